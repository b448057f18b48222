// DataDirStruct, the recording catalogue: file-name grammar of both families,
// card scans, list rows, getters, messages, configuration access and the
// repair calls.
#include "recordings/DataDirStruct.h"

#include "recordings/CameraModel.h"
#include "recordings/FileIo.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/resource_strings.h"
#include "strings/string_ids.h"
#include "platform/testing/fake_user.h"
#include "platform/window/window.h"

#include "recordings/writers/AviWriter.h"
#include "tests/recordings/support/CheckByte.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/recordings/support/TestStrings.h"
#include "tests/support/fixtures.h"
#include "tests/support/write_faults.h"
#include "tests/support/other_users.h"
#include "res/ProgramResources.h"
#include "strings/program_text_ids.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FakeUser;
using platform::ScopedFakeUser;
using rovana::test::ModelScope;
using rovana::test::WithCheckByte;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::TestStrings;
using rovana::test::write_file;
using Key = DataDirStruct::Key;

namespace {

// The two camera families: their models differ in file-name grammar, extensions and configuration
// rules.
constexpr int kFamilyA = CAMERA_MODEL_QUENDA;
constexpr int kFamilyB = CAMERA_MODEL_WEXA;
// Language ids used to pick which texts the list and boxes show.
constexpr LANGID kEnglish = 2057;
constexpr LANGID kKorean = 1042;

std::wstring W(const fs::path& p) { return platform::from_utf8(p.string()); }
// A returned path as text, "<null>" for none, so a comparison never reads a null pointer.
std::wstring S(const wchar_t* text) { return text ? text : L"<null>"; }

// The messages of a failed configuration load and a failed save.
std::wstring ConfigIncorrect(const std::wstring& modelName)
{
    // The exact box texts, compared whole, so their wording here must match the catalogue's.
    return L"Config file is incorrect.\nCurrnet model is " + modelName + L".";
}
std::wstring SdFileMissing(const fs::path& file)
{
    return L"SD card doesn't have file " + W(file) + L".\nNo file creation is permitted on SD card.";
}

// Expected key: the name's first 22 characters, "_", the folder and "//E"; for folder /card/x and
// name short_F_.avi that is short_F_.avi_/card/x//E.
Key KeyOf(const std::string& stem22, const fs::path& folder)
{
    return Key(platform::from_utf8(stem22 + "_" + folder.string() + "/" + "/E"));
}

// A stand-in for the main view: a window that records what it receives and
// how many records the catalogue held at that moment.
struct FakeView {
    // A window procedure gets no object, so the catalogue and the received messages live in
    // statics shared by every FakeView.
    static inline const DataDirStruct* catalogue = nullptr;
    static inline std::vector<std::pair<UINT, size_t>> received;
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Only the configuration-loaded and play-error messages are kept, each with the record
        // count the catalogue held when it arrived.
        if (message == WM_CONFIG_LOADED || message == WM_PLAY_ERROR)
            received.emplace_back(message, catalogue ? catalogue->Records().size() : 0);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    explicit FakeView(const DataDirStruct& d)
    {
        catalogue = &d;
        received.clear();
        WNDCLASS wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"CatalogueFakeView";
        RegisterClass(&wc);
        window = CreateWindowEx(0, L"CatalogueFakeView", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The catalogue sends its notices to g_hMainView, so this window has to be installed there
        // for the test's lifetime.
        g_hMainView = window;
    }
    ~FakeView()
    {
        // Cleared before the window goes, so no notice reaches a destroyed window.
        g_hMainView = nullptr;
        DestroyWindow(window);
        catalogue = nullptr;
    }
    HWND window = nullptr;
};

// Every column's text of one row, in column order.
std::vector<std::wstring> Row(const CListCtrl& list, int row)
{
    std::vector<std::wstring> texts;
    for (int c = 0; c < CListCtrl::kColumns; ++c)
        texts.push_back(list.GetItemText(row, c));
    return texts;
}

// A box of the given type and payload (MP4 layout: 32-bit big-endian size, type).
std::string Box(const char* type, const std::string& payload)
{
    uint32_t size = static_cast<uint32_t>(8 + payload.size());
    std::string out { static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
        static_cast<char>(size) };
    return out + type + payload;
}

} // namespace

TEST(DataDirStructNames, GrammarOfBothFamilies)
{
    // result is ParseRecordingFile's answer; record says whether the catalogue gains a record.
    struct Case {
        int model;
        std::string name;
        int result;
        bool record;
    };
    // Date fields are checked digit by digit and range by range: month 00 and 31 February pass,
    // month 13, day 32 and hour 24 do not, and a non-digit fails; the separators between fields
    // are not checked. A rear (R) name returns 2 without a record, and family A gives a type but
    // no record for channels other than F.
    const std::vector<Case> cases = {
        { kFamilyA, "2020_01_01_12_00_00_F", 0, false },
        { kFamilyA, "2020_01_01_12_00_00_F.mp4", 0, false },
        { kFamilyA, "2020_01_01_12_00_00_F_norm.mp4", REC_TYPE_ALWAYS, true },
        { kFamilyA, "2020_01_01_12_00_00_F_normal.mp4", REC_TYPE_ALWAYS, true },
        { kFamilyA, "2020_01_01_12_00_00_F_norm.MP4", REC_TYPE_ALWAYS, true },
        { kFamilyA, "2020_01_01_12_00_00_F_norm.mov", 0, false },
        { kFamilyA, "2020_01_01_12_00_00_F_normal.mov", 0, false },
        { kFamilyA, "2020_01_01_12_00_00_F_normal1.mov", REC_TYPE_ALWAYS, true },
        { kFamilyA, "2020_01_01_12_00_00_F_pinf.mp4", REC_TYPE_PARKING_ALWAYS, true },
        { kFamilyA, "2020_01_01_12_00_00_F_Norm.mp4", 0, false },
        { kFamilyA, "2020_01_01_12_00_00_F_norm.avi", 0, false },
        { kFamilyA, "2020-01-01 12.00.00xFxeven.mp4", REC_TYPE_EVENT, true },
        { kFamilyA, "2020_0a_01_12_00_00_F_norm.mp4", 0, false },
        { kFamilyA, "2020_13_01_12_00_00_F_norm.mp4", 0, false },
        { kFamilyA, "2020_00_01_12_00_00_F_norm.mp4", REC_TYPE_ALWAYS, true },
        { kFamilyA, "2020_02_31_12_00_00_F_norm.mp4", REC_TYPE_ALWAYS, true },
        { kFamilyA, "2020_02_32_12_00_00_F_norm.mp4", 0, false },
        { kFamilyA, "2020_02_01_24_00_00_F_norm.mp4", 0, false },
        { kFamilyA, "0000_02_01_23_59_59_F_manu.mp4", REC_TYPE_MANUAL, true },
        { kFamilyA, "R_2020_01_01_12_00_00_F_park.mp4", REC_TYPE_PARKING_EVENT, true },
        { kFamilyA, "T_2020_01_01_12_00_00_F_moti.mp4", REC_TYPE_MOTION_EVENT, true },
        { kFamilyA, "2020_01_01_12_00_00_R_norm.mp4", 2, false },
        { kFamilyA, "2020_01_01_12_00_00_X_norm.mp4", REC_TYPE_ALWAYS, false },
        { kFamilyA, "2020_01_01_12_00_00_D_norm.mp4", REC_TYPE_ALWAYS, false },
        { kFamilyB, "2020_01_01_12_00_00_F_N.avi", REC_TYPE_ALWAYS, true },
        { kFamilyB, "2020_01_01_12_00_00_F_T.AVI", REC_TYPE_ALWAYS, true },
        { kFamilyB, "2020_01_01_12_00_00_F_L.avi", REC_TYPE_TIME_LAPSE, true },
        { kFamilyB, "2020_01_01_12_00_00_F_N.mp4", 0, false },
        { kFamilyB, "2020_01_01_12_00_00_F_NN.avi", 0, false },
        { kFamilyB, "2020_01_01_12_00_00_F_pinf.avi", 0, false },
        { kFamilyB, "2020_01_01_12_00_00_R_E.avi", 2, false },
        { kFamilyB, "2020_01_01_12_00_00_D_S.avi", REC_TYPE_PARKING_EVENT, true },
        { kFamilyB, "2020_01_01_12_00_00_Q_P.avi", REC_TYPE_MOTION_EVENT, true },
        { kFamilyB, "2020_01_01_12_00_00_X_M.avi", REC_TYPE_MANUAL, true }, // unmarked: all channels in one file
        { kFamilyB, "2020_01_01_12_00_00_X_M.avi_F_", REC_TYPE_MANUAL, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelScope family(c.model);
        TempDir dir;
        // The file must exist: the parser refuses what is not a regular file.
        write_file(dir / c.name, "");
        DataDirStruct catalogue;
        Key key;
        // The key is filled only when a record is made.
        EXPECT_EQ(catalogue.ParseRecordingFile(W(dir / c.name).c_str(), &key), c.result);
        ASSERT_EQ(catalogue.Records().size(), c.record ? 1u : 0u);
        if (c.record) {
            EXPECT_EQ(key, KeyOf(c.name.substr(0, 22), dir.path()));
            // KeyOfPath must give the same key from the path alone.
            EXPECT_EQ(key, DataDirStruct::KeyOfPath(W(dir / c.name)));
            EXPECT_EQ(catalogue.Records().begin()->second->frontPath, W(dir / c.name));
        }
    }
}

// A directory, a hidden dot name, a FIFO, a missing path and a null pointer all give 0 and add no
// record.
TEST(DataDirStructNames, RejectsWhatIsNoVisibleRegularFile)
{
    ModelScope family(kFamilyA);
    TempDir dir;
    const std::string name = "2020_01_01_12_00_00_F_norm.mp4";
    fs::create_directory(dir / name);
    write_file(dir / ("." + name), "");
    ASSERT_EQ(mkfifo((dir / ("2020_01_01_12_00_01_F_norm.mp4")).c_str(), 0600), 0);
    DataDirStruct catalogue;
    for (const std::string& n : { name, "." + name, std::string("2020_01_01_12_00_01_F_norm.mp4"), std::string("missing") })
        EXPECT_EQ(catalogue.ParseRecordingFile(W(dir / n).c_str()), 0) << n;
    EXPECT_EQ(catalogue.ParseRecordingFile(nullptr), 0);
    EXPECT_TRUE(catalogue.Records().empty());
}

TEST(DataDirStructScan, CardOfEachFamilyScansToTheExpectedRecords)
{
    struct Family {
        int model;
        const char* ext;
        const char* always;
        const char* event;
        const char* other;
    };
    // Each family brings its extension, its always and event suffixes, and the other family's
    // extension for a decoy.
    for (const Family& f : { Family { kFamilyA, ".mp4", "norm", "even", ".avi" }, Family { kFamilyB, ".avi", "N", "E", ".mp4" } }) {
        SCOPED_TRACE(f.model);
        ModelScope family(f.model);
        TestStrings strings;
        TempDir card;
        for (const char* folder : { "Drive", "DriveEvent", "Manual" })
            fs::create_directory(card / folder);
        auto name = [&](const char* time, char channel, const char* type) {
            return std::string("2020_01_01_") + time + "_" + channel + "_" + type + f.ext;
        };
        // A pair, a front without rear, an event pair in its own folder.
        for (const std::string& n : { name("12_00_00", 'F', f.always), name("12_00_00", 'R', f.always), name("12_01_00", 'F', f.always) })
            write_file(card / "Drive" / n, "");
        write_file(card / "DriveEvent" / name("12_02_00", 'F', f.event), "");
        write_file(card / "DriveEvent" / name("12_02_00", 'R', f.event), "");
        // Decoys: a folder and a FIFO named like recordings, a hidden name, the
        // other family's extension, a rear without its front, a socket.
        fs::create_directory(card / "Drive" / name("13_00_00", 'F', f.always));
        ASSERT_EQ(mkfifo((card / "Drive" / name("13_01_00", 'F', f.always)).c_str(), 0600), 0);
        write_file(card / "Drive" / ("." + name("13_02_00", 'F', f.always)), "");
        std::string otherFamily = name("13_03_00", 'F', f.always);
        otherFamily.replace(otherFamily.size() - 4, 4, f.other);
        write_file(card / "Drive" / otherFamily, "");
        write_file(card / "Manual" / name("13_04_00", 'R', f.always), "");
        // Two fronts with one stem: the type of the first, the path of the last.
        write_file(card / "Manual" / name("14_00_00", 'F', f.event), "");
        write_file(card / "Manual" / name("14_00_00", 'F', f.always), "");

        // ScanCardFolder may not leave the working directory changed.
        const fs::path cwd = fs::current_path();
        DataDirStruct catalogue;
        catalogue.SetLanguage(kEnglish);
        FakeView view(catalogue);
        // The second argument 0 asks for a full scan; with 1 only the configuration is loaded, as
        // the last test shows.
        ASSERT_EQ(catalogue.ScanCardFolder(W(card.path()).c_str(), 0), 1);
        EXPECT_EQ(fs::current_path(), cwd);

        struct Expected {
            Key key;
            int type;
            std::wstring front;
            std::wstring rear;
        };
        // Within a folder, names are met in sorted order: the first of the two fronts gives the
        // type, the last the path. For family A "even" sorts before "norm", so the record is an
        // event whose path is the norm file.
        const std::string lastSorted = std::max(name("14_00_00", 'F', f.always), name("14_00_00", 'F', f.event));
        const std::string firstSorted = std::min(name("14_00_00", 'F', f.always), name("14_00_00", 'F', f.event));
        // In key order: the pair, the lone front, the event pair and the merged pair; every decoy
        // and the rear without a front are absent.
        const std::vector<Expected> expected = {
            { KeyOf("2020_01_01_12_00_00_F_", card / "Drive"), REC_TYPE_ALWAYS, W(card / "Drive" / name("12_00_00", 'F', f.always)),
                W(card / "Drive" / name("12_00_00", 'R', f.always)) },
            { KeyOf("2020_01_01_12_01_00_F_", card / "Drive"), REC_TYPE_ALWAYS, W(card / "Drive" / name("12_01_00", 'F', f.always)), L"" },
            { KeyOf("2020_01_01_12_02_00_F_", card / "DriveEvent"), REC_TYPE_EVENT, W(card / "DriveEvent" / name("12_02_00", 'F', f.event)),
                W(card / "DriveEvent" / name("12_02_00", 'R', f.event)) },
            { KeyOf("2020_01_01_14_00_00_F_", card / "Manual"),
                firstSorted == name("14_00_00", 'F', f.always) ? REC_TYPE_ALWAYS : REC_TYPE_EVENT, W(card / "Manual" / lastSorted), L"" },
        };
        ASSERT_EQ(catalogue.Records().size(), expected.size());
        auto it = catalogue.Records().begin();
        for (const Expected& e : expected) {
            SCOPED_TRACE(platform::to_utf8(e.key));
            EXPECT_EQ(it->first, e.key);
            EXPECT_EQ(it->second->type, e.type);
            EXPECT_EQ(it->second->frontPath, e.front);
            EXPECT_EQ(it->second->rearPath, e.rear);
            ++it;
        }
        // Hour and year come from the name's date fields.
        EXPECT_EQ(catalogue.Records().begin()->second->hour, 12);
        EXPECT_EQ(catalogue.Records().begin()->second->year, 2020);
        // The card has no configuration file: there is no current file to save into.
        EXPECT_EQ(catalogue.GetFolderPath(), nullptr);

        CListCtrl list;
        // The third argument 1 lists rows in ascending key order; the last two columns mark
        // whether the front and rear files exist.
        ASSERT_EQ(catalogue.FillListCtrl(&list, REC_TYPE_ALL, 1), 1);
        ASSERT_EQ(list.GetItemCount(), 4);
        EXPECT_EQ(Row(list, 0), (std::vector<std::wstring> { L"Always", L"Always", L"2020-01-01 12:00:00", L"O", L"O" }));
        EXPECT_EQ(Row(list, 1), (std::vector<std::wstring> { L"Always", L"Always", L"2020-01-01 12:01:00", L"O", L"X" }));
        // Item data leads back to the key stored in the catalogue's own map, not to a copy of it.
        EXPECT_EQ(DataDirStruct::KeyOfItem(list.GetItemData(2)), &std::next(catalogue.Records().begin(), 2)->first);

        // The view was told to stop while every record was still held; a rescan
        // replaces the catalogue.
        ASSERT_EQ(view.received.size(), 1u);
        EXPECT_EQ(view.received[0], std::make_pair(WM_PLAY_ERROR, size_t(0)));
        // A second scan sends its stop notice while the four first-scan records are still held,
        // and ends with the same four.
        ASSERT_EQ(catalogue.ScanCardFolder(W(card.path()).c_str(), 0), 1);
        EXPECT_EQ(view.received.back(), std::make_pair(WM_PLAY_ERROR, size_t(4)));
        EXPECT_EQ(catalogue.Records().size(), 4u);

        // A root without the card folders is no card and changes nothing.
        TempDir plain;
        EXPECT_EQ(catalogue.ScanCardFolder(W(plain.path()).c_str(), 0), 0);
        EXPECT_EQ(catalogue.ScanCardFolder(nullptr, 0), 0);
        EXPECT_EQ(catalogue.Records().size(), 4u);
        // A refused root sends no notice.
        EXPECT_EQ(view.received.size(), 2u);
    }
}

// Doubled and trailing slashes in the root and the folder are normalised, so a scan, a folder add
// and KeyOfPath all give one key.
TEST(DataDirStructScan, SameFolderGivesTheSameKeysScannedOrAdded)
{
    ModelScope family(kFamilyA);
    FakeUser user; // asked nothing
    ScopedFakeUser installed(user);
    TempDir card;
    fs::create_directories(card / "Drive");
    fs::create_directories(card / "DriveEvent");
    write_file(card / "Drive" / "2020_01_01_12_00_00_F_norm.mp4", "");
    DataDirStruct scanned;
    ASSERT_EQ(scanned.ScanCardFolder((W(card.path()) + L"//").c_str(), 0), 1);
    DataDirStruct added;
    CListCtrl list;
    ASSERT_EQ(added.AddFolderFiles((W(card.path()) + L"//Drive//").c_str(), &list), 1);
    ASSERT_EQ(scanned.Records().size(), 1u);
    ASSERT_EQ(added.Records().size(), 1u);
    EXPECT_EQ(scanned.Records().begin()->first, added.Records().begin()->first);
    EXPECT_EQ(scanned.Records().begin()->first, KeyOf("2020_01_01_12_00_00_F_", card / "Drive"));
    EXPECT_EQ(scanned.Records().begin()->first,
        DataDirStruct::KeyOfPath(W(card.path()) + L"//Drive//2020_01_01_12_00_00_F_norm.mp4"));
}

TEST(DataDirStructNames, PublicKeyAndRearNameRules)
{
    // A name shorter than the key's 22 characters keys by all of it.
    EXPECT_EQ(DataDirStruct::KeyOfPath(L"/card//x/short_F_.avi"), Key(L"short_F_.avi_/card/x//E"));
    EXPECT_EQ(DataDirStruct::KeyOf(L"/card/x", L"short_F_.avi"), Key(L"short_F_.avi_/card/x//E"));
    // The rear name swaps the F at the channel place for R, after any leading R_ or T_; a name
    // that is not a front, or is too short, gives "".
    const std::vector<std::pair<std::wstring, std::wstring>> rears = {
        { L"2020_01_01_12_00_00_F_N.avi", L"2020_01_01_12_00_00_R_N.avi" },
        { L"R_2020_01_01_12_00_00_F_park.mp4", L"R_2020_01_01_12_00_00_R_park.mp4" },
        // Only the channel place counts, never an "_F_" elsewhere.
        { L"2020_01_01_12_00_00_X_F_.avi", L"" },
        { L"2020_01_01_12_00_00_R_N.avi", L"" },
        { L"short_F_.avi", L"" },
    };
    for (const auto& [front, rear] : rears)
        EXPECT_EQ(DataDirStruct::RearNameOf(front), rear) << platform::to_utf8(front);
}

TEST(DataDirStructScan, OddEntriesAndNamesOnTheCard)
{
    ModelScope family(kFamilyA);
    TempDir card;
    fs::create_directories(card / "Drive");
    fs::create_directories(card / "DriveEvent");
    // A name that is not UTF-8 keeps its bytes and reopens; a link to a front file counts.
    const std::string odd = "2020_01_01_12_00_00_F_norm\xFF.mp4";
    write_file(card / "Drive" / odd, "");
    write_file(card / "target.mp4", "");
    fs::create_symlink(card / "target.mp4", card / "Drive" / "2020_01_01_12_00_01_F_norm.mp4");
    // A dangling link and the socket are passed over: the scan keeps the non-UTF-8 name and the
    // link to a real file.
    fs::create_symlink(card / "nowhere", card / "Drive" / "2020_01_01_12_00_02_F_norm.mp4");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Bound by its name inside the folder: a socket's whole path may not fit
    // the address, however deep the temporary folder is.
    const std::string sockName = "2020_01_01_12_00_03_F_norm.mp4";
    std::copy(sockName.begin(), sockName.end(), addr.sun_path);
    const fs::path previous = fs::current_path();
    // bind takes the relative name, so the working directory is moved into the folder and restored
    // before anything can fail.
    fs::current_path(card / "Drive");
    const int bound = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fs::current_path(previous);
    ASSERT_EQ(bound, 0);

    DataDirStruct catalogue;
    ASSERT_EQ(catalogue.ScanCardFolder(W(card.path()).c_str(), 0), 1);
    // The socket is closed only after the scan, so it is on the card while the scan runs.
    close(sock);
    ASSERT_EQ(catalogue.Records().size(), 2u);
    // The non-UTF-8 name sorts first, before 12_00_01.
    const std::wstring& front = catalogue.Records().begin()->second->frontPath;
    struct stat st {};
    EXPECT_EQ(stat(platform::to_utf8(front).c_str(), &st), 0);
    EXPECT_EQ(platform::to_utf8(front), (card / "Drive" / odd).string());
}

TEST(DataDirStructList, FilterOrderAndTexts)
{
    ModelScope family(kFamilyB);
    TestStrings strings;
    TempDir dir;
    // Times 12:00 to 12:05: always, event, time-lapse, event, a D-tagged always and an A-tagged
    // always.
    for (const char* n : { "2020_01_01_12_00_00_F_N.avi", "2020_01_01_12_01_00_F_E.avi", "2020_01_01_12_02_00_F_L.avi",
             "2020_01_01_12_03_00_F_E.avi", "2020_01_01_12_04_00_D_N.avi", "2020_01_01_12_05_00_A_N.avi" })
        write_file(dir / n, "");
    DataDirStruct catalogue;
    CListCtrl list;
    // An empty catalogue fills nothing and returns 0.
    EXPECT_EQ(catalogue.FillListCtrl(&list, REC_TYPE_ALL, 1), 0);
    EXPECT_EQ(list.GetItemCount(), 0);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        catalogue.ParseRecordingFile(W(entry.path()).c_str());
    ASSERT_EQ(catalogue.Records().size(), 6u);

    // Descending order, reversed, must match ascending item for item.
    ASSERT_EQ(catalogue.FillListCtrl(&list, REC_TYPE_ALL, 1), 1);
    std::vector<DWORD_PTR> ascending;
    for (int i = 0; i < list.GetItemCount(); ++i)
        ascending.push_back(list.GetItemData(i));
    ASSERT_EQ(catalogue.FillListCtrl(&list, REC_TYPE_ALL, 0), 1);
    std::vector<DWORD_PTR> descending;
    for (int i = 0; i < list.GetItemCount(); ++i)
        descending.push_back(list.GetItemData(i));
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(ascending, descending);

    // The event filter keeps only the 12:01 and 12:03 recordings.
    ASSERT_EQ(catalogue.FillListCtrl(&list, REC_TYPE_EVENT, 1), 1);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 2), L"2020-01-01 12:01:00");
    EXPECT_EQ(list.GetItemText(1, 2), L"2020-01-01 12:03:00");

    // Unmarked: "_D_" carries a further channel, a name with no tag does not.
    catalogue.SetLanguage(kEnglish);
    catalogue.FillListCtrl(&list, REC_TYPE_ALL, 1);
    // Row 2 is the time-lapse recording; in English its type columns are empty, while in Korean
    // the time-lapse filter shows its name.
    EXPECT_EQ(Row(list, 2), (std::vector<std::wstring> { L"", L"", L"2020-01-01 12:02:00", L"O", L"X" }));
    // Rows 4 and 5 are the D-tagged and A-tagged files: only the D one shows a further channel in
    // the last column.
    EXPECT_EQ(list.GetItemText(4, 4), L"O");
    EXPECT_EQ(list.GetItemText(5, 4), L"X");
    catalogue.SetLanguage(kKorean);
    catalogue.FillListCtrl(&list, REC_TYPE_TIME_LAPSE, 1);
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 0), L"타임 랩스");
    // Without a list nothing is filled and 0 comes back.
    EXPECT_EQ(catalogue.FillListCtrl(nullptr, REC_TYPE_ALL, 1), 0);
}

// The texts are those of the string library the program opens at start-up:
// nothing else has to be installed for the catalogue to speak.
TEST(DataDirStructList, TextsComeFromTheProgramsStringLibrary)
{
    ModelScope family(kFamilyB);
    // The library is opened from the folder of the built string library, before the catalogue asks
    // for any text.
    ASSERT_TRUE(platform::open_string_library(fs::path(ROVANA_STRING_LIBRARY).parent_path()));
    TempDir dir;
    const fs::path front = dir / "2020_01_01_12_00_00_F_N.avi";
    write_file(front, "");
    struct Case {
        LANGID language;
        std::wstring type;
        std::wstring added;
    };
    // Language 2052 reads the English texts; Korean reads its own.
    const std::vector<Case> cases = {
        { 2052, L"Always", L"This file is already added." },
        { kKorean, L"상시", L"파일 목록에 있는 파일입니다." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        FakeUser user;
        // A box text is the message, " (", the path and " )".
        user.expect_message_box().text(c.added + L" (" + W(front) + L" )").answer(IDOK);
        ScopedFakeUser installed(user);
        DataDirStruct catalogue;
        catalogue.SetLanguage(c.language);
        CListCtrl list;
        ASSERT_EQ(catalogue.AddFileOrFolder(W(front).c_str(), &list), 1);
        EXPECT_EQ(list.GetItemText(0, 0), c.type);
        // A second add of the same file shows the already-added box and returns 0.
        EXPECT_EQ(catalogue.AddFileOrFolder(W(front).c_str(), &list), 0);
        EXPECT_TRUE(user.verify());
    }
    platform::close_string_library();
}

TEST(DataDirStructAdd, MessagesAndResults)
{
    ModelScope family(kFamilyB);
    TestStrings strings;
    InstallProgramResources(); // the other family's box is made of the program's own texts
    FakeUser user;
    ScopedFakeUser installed(user);
    TempDir dir;
    const fs::path front = dir / "2020_01_01_12_00_00_F_N.avi";
    const fs::path rear = dir / "2020_01_01_12_00_00_R_N.avi";
    const fs::path wrongExt = dir / "2020_01_01_12_00_00_F_N.mp4";
    const fs::path oddChannel = dir / "2020_01_01_12_00_00_X_N.avi_F_"; // marked, channel 'X'
    const fs::path notes = dir / "notes.txt";
    for (const fs::path& p : { front, rear, wrongExt, oddChannel, notes })
        write_file(p, "");
    DataDirStruct catalogue;
    catalogue.SetLanguage(kEnglish);
    CListCtrl list;
    struct Case {
        fs::path path;
        int result;
        std::wstring box;
    };
    // The cases run in order on one catalogue: the repeated front gets its box, the rear joins the
    // front's record, and files that are no recordings, a missing file and a folder give 0 with no
    // box.
    const std::vector<Case> cases = {
        { front, 1, L"" },
        { front, 0, L"This file is already added. (" + W(front) + L" )" },
        { rear, 1, L"" },
        // Another camera family's recording is not a bad name of this one's.
        { wrongExt, 0,
            L"This release does not read this recording: it reads the AVI recordings of the Wexa/Wexa2 camera. (" + W(wrongExt)
                + L" )" },
        { oddChannel, 0, L"File name format is not correct. (" + W(oddChannel) + L" )" },
        { notes, 0, L"" },
        { dir / "missing.avi", 0, L"" },
        { dir.path(), 0, L"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        if (!c.box.empty())
            user.expect_message_box().text(c.box).answer(IDOK);
        EXPECT_EQ(catalogue.AddFileOrFolder(W(c.path).c_str(), &list), c.result);
        EXPECT_TRUE(user.verify());
    }
    // A null path or a null list returns 0 without a box.
    EXPECT_EQ(catalogue.AddFileOrFolder(nullptr, &list), 0);
    EXPECT_EQ(catalogue.AddFileOrFolder(W(front).c_str(), nullptr), 0);
    ASSERT_EQ(list.GetItemCount(), 1);
    // The list still has one row, and its record now has the rear path from the third case.
    EXPECT_EQ(S(catalogue.GetFilePath(DataDirStruct::KeyOfItem(list.GetItemData(0)), 2)), W(rear));
}

TEST(DataDirStructAdd, FolderShowsOneBoxOfEachKind)
{
    ModelScope family(kFamilyA);
    TestStrings strings;
    TempDir dir;
    // The family-B recording is passed over without a box: the view tells
    // about a folder that gives no row.
    for (const char* n : { "bad_1.mp4", "bad_2.mp4", "bad_3.mov", "2020_01_01_12_00_00_F_norm.mp4", "2020_01_01_12_00_01_F_norm.mp4",
             "2020_01_01_12_00_02_F_N.avi" })
        write_file(dir / n, "");
    const std::wstring badName = L"File name format is not correct. (" + W(dir / "bad_1.mp4") + L" )";
    FakeUser user;
    // The boxes come in this order: the first add adds two rows and shows one bad-name box for all
    // the bad names; the second adds none and shows one already-added box and one bad-name box.
    user.expect_message_box().text(badName).answer(IDOK);
    user.expect_message_box().text(L"This file is already added. (" + W(dir / "2020_01_01_12_00_00_F_norm.mp4") + L" )").answer(IDOK);
    user.expect_message_box().text(badName).answer(IDOK);
    ScopedFakeUser installed(user);
    DataDirStruct catalogue;
    CListCtrl list;
    ASSERT_EQ(catalogue.AddFolderFiles(W(dir.path()).c_str(), &list), 1);
    EXPECT_EQ(list.GetItemCount(), 2);
    ASSERT_EQ(catalogue.AddFolderFiles(W(dir.path()).c_str(), &list), 1);
    EXPECT_EQ(list.GetItemCount(), 2);
    // A folder that does not exist gives 0 and no box.
    EXPECT_EQ(catalogue.AddFolderFiles(W(dir / "none").c_str(), &list), 0);
}

TEST(DataDirStructAdd, ConfigurationFileBranch)
{
    ModelScope family(kFamilyA);
    FakeUser user;
    ScopedFakeUser installed(user);
    TempDir dir;
    // Files named like configurations, whatever their case, are loaded as the configuration
    // instead of being added as recordings.
    write_file(dir / "Settings.INI", "Mode=2\n");
    write_file(dir / "CONFIG.TXT", "Mode=3\n");
    DataDirStruct catalogue;
    FakeView view(catalogue);
    CListCtrl list;
    // A configuration returns 0 and adds no row, but becomes the current file.
    EXPECT_EQ(catalogue.AddFileOrFolder(W(dir / "Settings.INI").c_str(), &list), 0);
    wchar_t value[DataDirStruct::kConfigValueCapacity];
    catalogue.GetConfigValue(L"Mode", value);
    EXPECT_STREQ(value, L"2");
    EXPECT_EQ(S(catalogue.GetFolderPath()), W(dir / "Settings.INI"));
    // A configuration loads without a list as well.
    EXPECT_EQ(catalogue.AddFileOrFolder(W(dir / "CONFIG.TXT").c_str(), nullptr), 0);
    catalogue.GetConfigValue(L"Mode", value);
    EXPECT_STREQ(value, L"3");
    // One WM_CONFIG_LOADED for each successful load.
    ASSERT_EQ(view.received.size(), 2u);
    EXPECT_EQ(view.received[0].first, WM_CONFIG_LOADED);
    // A file that does not load (family B, a wrong check byte refused) keeps what is held.
    ModelScope familyB(kFamilyB);
    // "?" stands in the check byte's place; answering No to the checksum box ends in the
    // incorrect-file message.
    write_file(dir / "config.txt", "Mode=9\n?");
    user.expect_message_box().string_id(IDS_CHECKSUM_ERROR).answer(IDNO);
    user.expect_message_box().text(ConfigIncorrect(L"Wexa/Wexa2")).answer(IDOK);
    EXPECT_EQ(catalogue.AddFileOrFolder(W(dir / "config.txt").c_str(), &list), 0);
    catalogue.GetConfigValue(L"Mode", value);
    EXPECT_STREQ(value, L"3");
    // A refused load sends no notice.
    EXPECT_EQ(view.received.size(), 2u);
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(DataDirStructRecords, GettersOfParsedMetadata)
{
    ModelScope family(kFamilyA);
    TempDir dir;
    const fs::path front = dir / "2020_01_01_12_00_00_F_norm.mp4";
    std::string sensors;
    for (int i = 0; i < 100; ++i)
        sensors += static_cast<char>(i == 3 ? 0x3F : 0); // sample 0: x = 0.5f little-endian (00 00 00 3F)
    // 100 bytes of SENS payload hold 4 whole 24-byte samples (96 bytes); CARN carries the car
    // number.
    write_file(front, Box("SENS", sensors) + Box("CARN", "12AB3456"));
    DataDirStruct catalogue;
    Key key;
    ASSERT_EQ(catalogue.ParseRecordingFile(W(front).c_str(), &key), REC_TYPE_ALWAYS);
    // ParseRecord returns 0 here although it reads the boxes.
    EXPECT_EQ(catalogue.ParseRecord(&key), 0);
    int count = -1;
    ASSERT_NE(catalogue.GetSensorSamples(&key, &count), nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(catalogue.GetSensorSample(&key, 0).x, 0.5f);
    // An index outside 0 to 3 gives a zeroed sample.
    for (int index : { -1, 4, 1000000000 })
        EXPECT_EQ(catalogue.GetSensorSample(&key, index).x, 0.0f) << index;
    EXPECT_STREQ(catalogue.GetCarNumber(&key), "12AB3456");
    // The file has no video, so both frame counts stay 0.
    EXPECT_EQ(catalogue.GetFrameCount(&key), 0);
    EXPECT_EQ(catalogue.GetRearFrameCount(&key), 0);
    int gps = -1;
    EXPECT_EQ(catalogue.GetGpsRecords(&key, &gps), nullptr);
    EXPECT_EQ(S(catalogue.GetFilePath(&key, 1)), W(front));
    // No rear file exists, so channel 2 has no path.
    EXPECT_EQ(catalogue.GetFilePath(&key, 2), nullptr);

    // With an unknown or null key the getters return null and leave the count as it was.
    const Key missing(L"missing");
    count = -1;
    EXPECT_EQ(catalogue.GetSensorSamples(&missing, &count), nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(catalogue.GetSensorSamples(nullptr, &count), nullptr);
    EXPECT_EQ(catalogue.GetFilePath(&missing, 1), nullptr);
    EXPECT_EQ(catalogue.GetCarNumber(&missing), nullptr);
    EXPECT_EQ(catalogue.ParseRecord(&missing), 0);
}

TEST(DataDirStructRecords, RemoveAndMoveWithMissingAndCollidingKeys)
{
    ModelScope family(kFamilyB);
    TempDir dir;
    // A folder whose name has an F in it, to show that only the file name gives the rear name.
    fs::create_directory(dir / "F_repair");
    const fs::path a = dir / "2020_01_01_12_00_00_F_N.avi";
    const fs::path b = dir / "2020_01_01_12_01_00_F_N.avi";
    const fs::path moved = dir / "F_repair" / "2020_01_01_12_00_00_F_N.avi";
    const fs::path movedRear = dir / "F_repair" / "2020_01_01_12_00_00_R_N.avi";
    for (const fs::path& p : { a, b, moved, movedRear })
        write_file(p, "");
    DataDirStruct catalogue;
    CListCtrl list;
    catalogue.ParseRecordingFile(W(a).c_str());
    catalogue.ParseRecordingFile(W(b).c_str());
    catalogue.FillListCtrl(&list, REC_TYPE_ALL, 1);
    const Key missing(L"missing");
    EXPECT_EQ(catalogue.RemoveRecord(&missing), 0);
    EXPECT_EQ(catalogue.RemoveRecord(nullptr), 0);
    // Moves and removals naming a key that is not held do nothing and return 0.
    EXPECT_EQ(catalogue.MoveRecord(W(moved).c_str(), &missing, &missing, &list, 0), 0);
    EXPECT_EQ(catalogue.Records().size(), 2u);

    // Move the first record onto the second's key: the second is released.
    const Key* first = DataDirStruct::KeyOfItem(list.GetItemData(0));
    const Key* second = DataDirStruct::KeyOfItem(list.GetItemData(1));
    // Moving the first record onto the second's key leaves a single record holding the moved path.
    ASSERT_EQ(catalogue.MoveRecord(W(moved).c_str(), first, second, &list, 0), 1);
    ASSERT_EQ(catalogue.Records().size(), 1u);
    const Key* now = DataDirStruct::KeyOfItem(list.GetItemData(0));
    EXPECT_EQ(S(catalogue.GetFilePath(now, 1)), W(moved));
    // The channel letter of the name, not the 'F' of the folder, makes the rear name.
    EXPECT_EQ(S(catalogue.GetFilePath(now, 2)), W(movedRear));
    // The minute comes from the moved file's name, 12:00, not from the key it took over, which was
    // 12:01.
    EXPECT_EQ(catalogue.Records().begin()->second->minute, 0);

    // A move onto its own key, and removal through the item.
    ASSERT_EQ(catalogue.MoveRecord(W(b).c_str(), now, now, &list, 0), 1);
    EXPECT_EQ(catalogue.Records().begin()->second->rearPath, L"");
    EXPECT_EQ(catalogue.RemoveRecord(DataDirStruct::KeyOfItem(list.GetItemData(0))), 1);
    EXPECT_TRUE(catalogue.Records().empty());
}

TEST(DataDirStructRecords, ClearAndTestRecords)
{
    ModelScope family(kFamilyB);
    TempDir dir;
    const fs::path file = dir / "2020_01_01_12_00_00_D_N.avi";
    write_file(file, "not an avi");
    DataDirStruct catalogue;
    CListCtrl list;
    // A null path or a count of 0 adds nothing.
    EXPECT_EQ(catalogue.AddTestRecords(nullptr, 2, &list), 0);
    EXPECT_EQ(catalogue.AddTestRecords(W(file).c_str(), 0, &list), 0);
    // Three records keyed by an 18-digit counter from 0 and dated by their own rule; the file's
    // contents are not read.
    ASSERT_EQ(catalogue.AddTestRecords(W(file).c_str(), 3, &list), 1);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(*DataDirStruct::KeyOfItem(list.GetItemData(2)), L"000000000000000002");
    EXPECT_EQ(list.GetItemText(0, 2), L"2012-01-02 01:01:01");
    // The D tag leaves the name unmarked, so no rear path is made.
    EXPECT_EQ(catalogue.Records().begin()->second->rearPath, L""); // unmarked
    catalogue.SetPath(L"/somewhere/config.txt");
    // Clear(1) drops only the current configuration path; Clear(0) drops the records too.
    EXPECT_EQ(catalogue.Clear(1), 1);
    EXPECT_EQ(catalogue.Records().size(), 3u);
    EXPECT_EQ(catalogue.GetFolderPath(), nullptr);
    EXPECT_EQ(catalogue.Clear(0), 1);
    EXPECT_TRUE(catalogue.Records().empty());
}

TEST(DataDirStructConfig, EditorSequences)
{
    TestStrings strings;
    TempDir card;
    fs::create_directories(card / "Drive");
    fs::create_directories(card / "DriveEvent");
    fs::create_directories(card / "Parameter");
    // The defaults the editor resets to: a first empty record, then Mode 0 and Volume 3.
    const std::vector<CIniFile::Record> defaults { CIniFile::Record {}, CIniFile::Record { "", ' ', "", "Mode", "0" },
        CIniFile::Record { "", ' ', "", "Volume", "3" } };
    for (int model : { kFamilyA, kFamilyB }) {
        SCOPED_TRACE(model);
        ModelScope family(model);
        FakeUser user;
        ScopedFakeUser installed(user);
        // The configuration sits on the card at a path that depends on the family.
        const fs::path config = card.path().string() + platform::to_utf8(DataDirStruct::GetConfigPath());
        write_file(config, "# camera\nMode=2\nVolume=5\n" + std::string(40, '\n'));
        DataDirStruct catalogue;
        EXPECT_EQ(DataDirStruct::GetConfigPath(), model == kFamilyA ? L"/Parameter/config.txt" : L"/config.txt");
        EXPECT_FALSE(catalogue.HasConfigRecords());
        // With no current file a save does nothing and returns 0.
        EXPECT_EQ(catalogue.SaveConfigFile(), 0); // no path yet
        catalogue.SetKeyList(defaults);

        // Open the card (a family-B file without a valid check byte is read after Yes).
        if (model == kFamilyB)
            user.expect_message_box().text(L"This file has checksum error.\n" + W(config) + L"\nContinue reading?").answer(IDYES);
        ASSERT_EQ(catalogue.ScanCardFolder(W(card.path()).c_str(), 0), 1);
        EXPECT_TRUE(user.verify());
        EXPECT_EQ(S(catalogue.GetFolderPath()), W(config));
        wchar_t value[DataDirStruct::kConfigValueCapacity];
        catalogue.GetConfigValue(L"Mode", value);
        EXPECT_EQ(std::wcstol(value, nullptr, 10), 2);
        catalogue.GetConfigValue(L"Missing", value);
        EXPECT_STREQ(value, L"");

        // The editor writes every setting and saves; the file reloads the same.
        EXPECT_TRUE(catalogue.SetConfigValue(L"Mode", L"7"));
        // A 2000-character value, to see where each family cuts it.
        EXPECT_TRUE(catalogue.SetConfigValue(L"Speed", std::wstring(2000, L'9').c_str()));
        ASSERT_EQ(catalogue.SaveConfigFile(), 1);
        DataDirStruct reloaded;
        ASSERT_EQ(reloaded.LoadConfigFile(W(config).c_str()), 1);
        if (model == kFamilyA) {
            EXPECT_EQ(reloaded.ConfigRecords(), catalogue.ConfigRecords());
        }
        reloaded.GetConfigValue(L"Mode", value);
        EXPECT_STREQ(value, L"7");
        reloaded.GetConfigValue(L"Speed", value);
        // Values cross as at most 1023 bytes; family B reads back 199 bytes a line.
        EXPECT_EQ(std::wstring(value).size(), model == kFamilyA ? 1023u : 193u);

        // Reset to defaults keeps the path: the save writes the defaults to the card.
        catalogue.SetKeyList(defaults);
        ASSERT_EQ(catalogue.SaveConfigFile(), 1);
        ASSERT_EQ(reloaded.LoadConfigFile(W(config).c_str()), 1);
        reloaded.GetConfigValue(L"Volume", value);
        EXPECT_STREQ(value, L"3");

        // Export to a new file: family A creates it, family B refuses with text 241.
        const fs::path exported = card / ("export" + std::to_string(model) + ".ini");
        if (model == kFamilyB)
            user.expect_message_box().text(SdFileMissing(exported)).answer(IDOK);
        catalogue.SetPath(W(exported).c_str());
        EXPECT_EQ(catalogue.SaveConfigFile(), model == kFamilyA ? 1 : 0);
        EXPECT_EQ(fs::exists(exported), model == kFamilyA);
        EXPECT_TRUE(user.verify());
        // Import of a missing file: the message names the model, nothing held changes.
        user.expect_message_box().text(ConfigIncorrect(model == kFamilyA ? L"Quenda" : L"Wexa/Wexa2")).answer(IDOK);
        const auto held = catalogue.ConfigRecords();
        // A missing file still returns 1, but the held records and the current path stay as they
        // were.
        ASSERT_EQ(catalogue.LoadConfigFile(W(card / "none.ini").c_str()), 1);
        EXPECT_EQ(catalogue.ConfigRecords(), held);
        EXPECT_EQ(S(catalogue.GetFolderPath()), W(exported));
        EXPECT_TRUE(user.verify());
        // A null path returns 0.
        EXPECT_EQ(catalogue.LoadConfigFile(nullptr), 0);
        EXPECT_TRUE(catalogue.AddConfigSection(L"Extra"));
        EXPECT_TRUE(catalogue.HasConfigRecords());
    }
    ModelScope unknown(7);
    FakeUser user;
    user.expect_message_box().text(ConfigIncorrect(L"???")).answer(IDOK);
    ScopedFakeUser installed(user);
    DataDirStruct catalogue;
    catalogue.LoadConfigFile(L"/nonexistent/config.txt");
}

TEST(DataDirStructConfig, SaveChangesOnlyTheHeldKeysAndKeepsEveryOtherLine)
{
    struct Case {
        int model;
        std::string before;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> set; // in the order the editor sets them
        std::string after;
    };
    // Family A changes held keys in place, keeping their " = " spacing, and puts new keys after
    // the first section's last key line, before the comment; the same key in [vendor] is left
    // alone. Family B puts new keys before "[x]".
    const Case cases[] = {
        { kFamilyA,
            "# camera\r\nDriving Mode FrameF = 1\r\nMIC Volume = 0\r\n; vendor\r\n[vendor]\r\nlcd=1\r\nMIC Volume=9\r\n",
            { { L"MIC Volume", L"1" }, { L"Driving Mode FrameF", L"1" }, { L"Speaker Volume", L"1" },
                { L"Rear Mirror", L"0" } },
            "# camera\r\nDriving Mode FrameF = 1\r\nMIC Volume = 1\r\nSpeaker Volume=1\r\nRear Mirror=0\r\n; vendor\r\n"
            "[vendor]\r\nlcd=1\r\nMIC Volume=9\r\n" },
        { kFamilyB, WithCheckByte("mic_on=0\nlcd_off=3\nparking_timer=10\n[x]\nmic_on=5\n"),
            { { L"mic_on", L"1" }, { L"lcd_off", L"3" }, { L"speak_on", L"1" } },
            WithCheckByte("mic_on=1\nlcd_off=3\nparking_timer=10\nspeak_on=1\n[x]\nmic_on=5\n") },
        // A shorter value: the camera's file never shrinks, an LF fills up to the check byte.
        { kFamilyB, WithCheckByte("timezone=10\nlcd_off=3\n"), { { L"timezone", L"1" } },
            WithCheckByte("timezone=1\nlcd_off=3\n\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        ModelScope family(c.model);
        TempDir dir;
        const fs::path config = dir / "config.txt";
        write_file(config, c.before);
        DataDirStruct catalogue;
        ASSERT_EQ(catalogue.LoadConfigFile(W(config).c_str()), 1);
        // New keys are added in the order they are set.
        for (const auto& [key, value] : c.set)
            catalogue.SetConfigValue(key, value);
        ASSERT_EQ(catalogue.SaveConfigFile(), 1);
        EXPECT_EQ(read_file(config), c.after);
        // What is held reads as the file now does.
        DataDirStruct reloaded;
        ASSERT_EQ(reloaded.LoadConfigFile(W(config).c_str()), 1);
        EXPECT_EQ(reloaded.ConfigRecords(), catalogue.ConfigRecords());
    }
}

// The camera's file keeps its length over saves while the lines fit it: a
// longer value takes from the LF fill, a shorter one gives it back, and only
// a value too long for the file grows it (and then it never shrinks).
TEST(DataDirStructConfig, FamilyBSavesUseTheFillBeforeGrowing)
{
    const std::string longValue(28, '7');
    // The file starts at 42 bytes with 19 of fill: 100000 takes 5 of it, leaving 14; 1 gives them
    // back; the 28-character value needs 27 more than 19, so the file grows to 50 bytes; a later 1
    // then leaves 27 of fill.
    const struct {
        std::wstring timezone;
        std::string after;
    } saves[] = {
        { L"100000", WithCheckByte("lcd_off=3\n\ntimezone=100000\n" + std::string(14, '\n')) },
        { L"1", WithCheckByte("lcd_off=3\n\ntimezone=1\n" + std::string(19, '\n')) },
        { L"100000", WithCheckByte("lcd_off=3\n\ntimezone=100000\n" + std::string(14, '\n')) },
        { platform::from_utf8(longValue), WithCheckByte("lcd_off=3\n\ntimezone=" + longValue + "\n") },
        { L"1", WithCheckByte("lcd_off=3\n\ntimezone=1\n" + std::string(27, '\n')) },
    };
    ModelScope family(kFamilyB);
    TempDir dir;
    const fs::path config = dir / "config.txt";
    // 42 bytes: 22 of lines (an empty one among them stays), 19 of fill, the check byte.
    write_file(config, WithCheckByte("lcd_off=3\n\ntimezone=1\n" + std::string(19, '\n')));
    DataDirStruct catalogue;
    ASSERT_EQ(catalogue.LoadConfigFile(W(config).c_str()), 1);
    for (const auto& save : saves) {
        SCOPED_TRACE(platform::to_utf8(save.timezone));
        catalogue.SetConfigValue(L"timezone", save.timezone.c_str());
        ASSERT_EQ(catalogue.SaveConfigFile(), 1);
        EXPECT_EQ(read_file(config), save.after);
    }
}

// A last line without LF gets one before the check byte, which would
// otherwise join its value: saves of two values then settle on one length.
TEST(DataDirStructConfig, FamilyBSavesOfALastLineWithoutLineEndSettle)
{
    ModelScope family(kFamilyB);
    TempDir dir;
    const fs::path config = dir / "settings.ini";
    // A file with no LF and no check byte.
    write_file(config, "Fuzz=c");
    DataDirStruct catalogue;
    ASSERT_EQ(catalogue.LoadConfigFile(W(config).c_str()), 1);
    const struct {
        const wchar_t* value;
        std::string after;
    } saves[] = {
        { L"c1", WithCheckByte("Fuzz=c1\n") },
        { L"c", WithCheckByte("Fuzz=c\n\n") },
        { L"c1", WithCheckByte("Fuzz=c1\n") },
        { L"c", WithCheckByte("Fuzz=c\n\n") },
    };
    for (const auto& save : saves) {
        catalogue.SetConfigValue(L"Fuzz", save.value);
        ASSERT_EQ(catalogue.SaveConfigFile(), 1);
        EXPECT_EQ(read_file(config), save.after);
    }
}

// A configuration file no camera wrote is refused unread, by the card scan
// and the editor's load alike: a box names the file and why, and nothing of
// it is held. A link or a file of another kind is said as such, not as the
// system's error of the refused open.
TEST(DataDirStructConfig, RefusedFileIsNamedWithItsReason)
{
    TestStrings strings;
    InstallProgramResources();
    // The reason texts shown for a link and for a file that is not regular.
    const std::wstring link = L"It is a symbolic link, which is not followed.";
    const std::wstring notRegular = L"It is not a regular file (a FIFO, a device or a socket).";
    struct Case {
        const char* name;
        int model;
        std::function<void(const fs::path& card, const fs::path& config)> spoil;
        std::function<std::wstring(const fs::path& card)> reason;
        bool scanned = true; // also met by a card scan (a device cannot be put on a test's card)
        std::wstring path;   // the file loaded when not the card's
    };
    // A file whose length is one byte over kMaxKeyFileBytes, made by resizing, is refused with
    // EFBIG's text.
    const auto hole = [](const fs::path&, const fs::path& config) {
        write_file(config, "mic_on=1\n");
        fs::resize_file(config, recordings::kMaxKeyFileBytes + 1);
    };
    const auto pagemap = [](const fs::path&, const fs::path& config) { fs::create_symlink("/proc/self/pagemap", config); };
    const auto fifo = [](const fs::path&, const fs::path& config) { ASSERT_EQ(mkfifo(config.c_str(), 0600), 0); };
    // A bound socket at the configuration's path.
    const auto socket = [](const fs::path&, const fs::path& config) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The whole path has to fit sun_path for the bind.
        ASSERT_LT(config.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, config.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    };
    // Wraps a constant reason in the form the table takes.
    const auto fixed = [](std::wstring text) { return [text](const fs::path&) { return text; }; };
    const Case cases[] = {
        { "A: a hole past the cap", kFamilyA, hole, fixed(platform::errno_text(EFBIG)), true, L"" },
        { "B: a hole past the cap", kFamilyB, hole, fixed(platform::errno_text(EFBIG)), true, L"" },
        { "A: a link to /proc/self/pagemap", kFamilyA, pagemap, fixed(link), true, L"" },
        { "B: a link to /proc/self/pagemap", kFamilyB, pagemap, fixed(link), true, L"" },
        { "A: its folder leads off the card", kFamilyA,
            [](const fs::path& card, const fs::path&) {
                fs::create_directories(card / "elsewhere");
                write_file(card / "elsewhere" / "config.txt", "mic_on=1\r\n");
                fs::remove(card / "Parameter");
                fs::create_directory_symlink(card / "elsewhere", card / "Parameter");
            },
            [](const fs::path& card) { return L"Its folder is a symbolic link, which is not followed:\n" + W(card / "Parameter"); }, true, L"" },
        { "B: a FIFO", kFamilyB, fifo, fixed(notRegular), true, L"" },
        { "A: a FIFO", kFamilyA, fifo, fixed(notRegular), true, L"" },
        { "B: a socket", kFamilyB, socket, fixed(notRegular), true, L"" },
        { "B: a device chosen to load", kFamilyB, [](const fs::path&, const fs::path&) {}, fixed(notRegular), false, L"/dev/null" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelScope family(c.model);
        TempDir card;
        fs::create_directories(card / "Drive");
        fs::create_directories(card / "DriveEvent");
        // The configuration's path on this card, for the current family.
        const std::wstring cardPath = W(card.path()) + DataDirStruct::GetConfigPath();
        fs::create_directories(fs::path(platform::to_utf8(cardPath)).parent_path());
        c.spoil(card.path(), platform::to_utf8(cardPath));
        const std::wstring path = c.path.empty() ? cardPath : c.path;
        // Each case runs through a scan and through a direct load: both must show the same box and
        // leave no records and no current file.
        for (bool scan : { true, false }) {
            if (scan && !c.scanned)
                continue;
            FakeUser user;
            user.expect_message_box().string_id(IDS_FILE_NOT_READ).text(L"Cannot read the file.\n" + path + L"\n" + c.reason(card.path())).answer(IDOK);
            ScopedFakeUser installed(user);
            DataDirStruct catalogue;
            if (scan)
                EXPECT_EQ(catalogue.ScanCardFolder(W(card.path()).c_str(), 0), 1);
            else
                EXPECT_FALSE(catalogue.TryLoadConfigFile(path.c_str()));
            EXPECT_FALSE(catalogue.HasConfigRecords());
            EXPECT_EQ(catalogue.GetFolderPath(), nullptr);
            EXPECT_TRUE(user.verify()) << user.transcript_text();
        }
    }
}

// A save that fails says why: the library's "missing file" text only for a
// family-B file that is not there, else the path and the system's reason.
TEST(DataDirStructConfig, FailedSaveNamesItsCause)
{
    TestStrings strings;
    InstallProgramResources(); // a link's reason is one of the program's own texts
    struct Case {
        const char* name;
        int model;
        // Makes the card's folder fail the save.
        std::function<bool(const fs::path& dir)> spoil;
        UINT id;
        std::wstring reason;
        std::uint64_t fileLimit = 0; // a disk that fills after this many bytes; 0: none
    };
    const std::wstring tooBig = platform::errno_text(EFBIG);
    // Each case breaks the save in a different way and names the box it expects and the reason in
    // it.
    const Case cases[] = {
        { "A folder in its place", kFamilyA, [](const fs::path& dir) { fs::create_directory(dir / "config.txt"); return true; },
            IDS_FILE_NOT_SAVED, platform::errno_text(EISDIR) },
        { "a read-only card", kFamilyA,
            [](const fs::path& dir) {
                write_file(dir / "config.txt", "A=0\r\n");
                return chmod(dir.c_str(), 0500) == 0;
            },
            IDS_FILE_NOT_SAVED, platform::errno_text(EACCES) },
        { "a full card", kFamilyA, [](const fs::path& dir) { write_file(dir / "config.txt", "A=0\r\n"); return true; },
            IDS_FILE_NOT_SAVED, tooBig, 2 },
        { "B: no file", kFamilyB, [](const fs::path&) { return true; }, IDS_SD_FILE_MISSING, L"" },
        { "B: a read-only file", kFamilyB,
            [](const fs::path& dir) {
                write_file(dir / "config.txt", "A=0\n");
                return chmod((dir / "config.txt").c_str(), 0400) == 0;
            },
            IDS_FILE_NOT_SAVED, platform::errno_text(EACCES) },
        { "A: a link at the card's folder", kFamilyA,
            [](const fs::path& dir) {
                fs::create_directories(dir / "outside");
                fs::create_directories(dir / "card");
                write_file(dir / "outside" / "config.txt", "A=0\r\n");
                fs::create_directory_symlink(dir / "outside", dir / "card" / "Parameter");
                return true;
            },
            IDS_FILE_NOT_SAVED, L"Its folder is a symbolic link, which is not followed:" },
        { "B: a link to a file outside the card", kFamilyB,
            [](const fs::path& dir) {
                write_file(dir / "outside", "A=0\n");
                fs::create_directory(dir / "card");
                fs::create_symlink(dir / "outside", dir / "card" / "config.txt");
                return true;
            },
            IDS_FILE_NOT_SAVED, L"It is a symbolic link, which is not followed." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelScope family(c.model);
        TempDir dir;
        // A spoil that could not set its modes skips the case.
        if (!c.spoil(dir.path()))
            continue;
        // The config file sits in the temporary folder itself, or, where a card folder was made,
        // in its Parameter folder for family A or in the card for family B.
        const fs::path folder = !fs::exists(dir / "card") ? dir.path()
            : c.model == kFamilyA                             ? dir / "card" / "Parameter"
                                                              : dir / "card";
        const std::wstring path = W(folder / "config.txt");
        const std::wstring reason = c.reason;
        const UINT id = c.id;
        auto save = [&] {
            FakeUser user;
            auto& box = user.expect_message_box().string_id(id).containing(path);
            if (!reason.empty())
                box.containing(reason);
            box.answer(IDOK);
            ScopedFakeUser installed(user);
            DataDirStruct catalogue;
            // A 100-character value, so the save writes more than the full card's limit allows.
            catalogue.SetKeyList({ CIniFile::Record {}, CIniFile::Record { "", ' ', "", "A", std::string(100, '1') } });
            catalogue.SetPath(path.c_str());
            // Passes only if the save returns 0 and the expected box was shown.
            return catalogue.SaveConfigFile() == 0 && user.verify();
        };
        {
            // Root writes anywhere: the save meets the modes as their owner would.
            const rovana::test::WithoutFileCapabilities asTheOwner;
            ASSERT_TRUE(asTheOwner.dropped());
            EXPECT_TRUE(c.fileLimit ? rovana::test::InChildWithFileLimit(c.fileLimit, save) : save());
        }
        // Write access is restored so the temporary folder can be removed.
        chmod(dir.path().c_str(), 0700);
        // Files outside the card still begin with "A=0": no save wrote through a link.
        for (const char* outside : { "outside", "outside/config.txt" })
            if (fs::is_regular_file(dir / outside)) {
                EXPECT_EQ(read_file(dir / outside).substr(0, 3), "A=0") << outside;
            }
    }
}

TEST(DataDirStructRecords, RealRecordingsGiveFrameCountsForPlayAndRepair)
{
    struct Family {
        int model;
        const char* front;
        const char* rear;
        int rearFrames; // family B never parses the rear file
    };
    for (const Family& f : { Family { kFamilyA, "2020_01_01_12_00_00_F_norm.mp4", "2020_01_01_12_00_00_R_norm.mp4", 15 },
             Family { kFamilyB, "2020_01_01_12_00_00_F_N.avi", "2020_01_01_12_00_00_R_N.avi", 0 } }) {
        SCOPED_TRACE(f.model);
        ModelScope family(f.model);
        TempDir dir;
        if (f.model == kFamilyA) {
            rovana::test::RecordingRecipe recipe;
            recipe.audio_codec = "";
            recipe.fps = 15;
            recipe.seconds = 1.0;
            // A 15 fps clip of one second with no audio: 15 frames.
            const fs::path clip = rovana::test::recording(recipe);
            ASSERT_FALSE(clip.empty());
            fs::copy_file(clip, dir / f.front);
        } else {
            // The camera's AVI layout, with a text chunk after every fifth frame.
            recordings::AviWriter writer;
            for (int i = 1; i <= 15; ++i) {
                writer.addFrame();
                if (i % 5 == 0)
                    writer.addChunk("02tx", recordings::AviTextChunk("$GPRMC,120000,A,3731.0,N,12658.0,E,10.0,90.0,010120,,,A*00", 500, 0, 0));
            }
            ASSERT_TRUE(writer.write(dir / f.front));
        }
        // The rear is a copy of the front.
        fs::copy_file(dir / f.front, dir / f.rear);
        DataDirStruct catalogue;
        Key key;
        // Both names are fronts of a record type, so the answer is above 2.
        ASSERT_GT(catalogue.ParseRecordingFile(W(dir / f.front).c_str(), &key), 2);
        EXPECT_EQ(catalogue.GetFrameCount(&key), 0); // not parsed yet
        catalogue.ParseRecord(&key);
        EXPECT_EQ(catalogue.GetFrameCount(&key), 15);
        EXPECT_EQ(catalogue.GetRearFrameCount(&key), f.rearFrames);
        EXPECT_EQ(S(catalogue.GetFilePath(&key, 2)), W(dir / f.rear));
        if (f.model == kFamilyB) {
            int count = 0;
            const SensorSample* samples = catalogue.GetSensorSamples(&key, &count);
            ASSERT_NE(samples, nullptr);
            // 15 frames with text after every fifth give 3 samples; the sensor value 500 reads as
            // 0.5.
            EXPECT_EQ(count, 3);
            EXPECT_EQ(samples[0].x, 0.5f);
            EXPECT_EQ(catalogue.GetSensorSample(&key, 2).x, 0.5f);
        }
    }
}

TEST(DataDirStructScan, AConfigurationThatDidNotLoadIsNoCurrentFile)
{
    // A save into it would rewrite the camera's file with the editor's keys alone.
    ModelScope family(kFamilyB);
    TempDir card;
    fs::create_directories(card / "Drive");
    fs::create_directories(card / "DriveEvent");
    const std::string file = "mic_on=1\nlcd_off=1\nparking_timer=10\n";
    write_file(card / "config.txt", file); // no check byte
    // Both No and Cancel at the checksum box leave no current file, so the save does nothing and
    // the file keeps its bytes.
    for (int answer : { IDNO, IDCANCEL }) {
        FakeUser user;
        user.expect_message_box().string_id(242).answer(answer);
        ScopedFakeUser installed(user);
        DataDirStruct catalogue;
        ASSERT_EQ(catalogue.ScanCardFolder(W(card.path()).c_str(), 0), 1);
        EXPECT_EQ(catalogue.GetFolderPath(), nullptr);
        EXPECT_EQ(catalogue.SaveConfigFile(), 0);
        EXPECT_EQ(read_file(card / "config.txt"), file);
    }
}

// A scan with 1 loads the configuration alone and keeps the records already held.
TEST(DataDirStructScan, ConfigurationOnlyKeepsTheRecords)
{
    ModelScope family(kFamilyA);
    TempDir dir;
    fs::create_directories(dir / "Parameter");
    write_file(dir / "Parameter" / "config.txt", "Mode=4\n");
    write_file(dir / "2020_01_01_12_00_00_F_norm.mp4", "");
    DataDirStruct catalogue;
    catalogue.ParseRecordingFile(W(dir / "2020_01_01_12_00_00_F_norm.mp4").c_str());
    ASSERT_EQ(catalogue.ScanCardFolder(W(dir.path()).c_str(), 1), 1); // any root will do
    EXPECT_EQ(catalogue.Records().size(), 1u);
    wchar_t value[DataDirStruct::kConfigValueCapacity];
    catalogue.GetConfigValue(L"Mode", value);
    EXPECT_STREQ(value, L"4");
    EXPECT_EQ(S(catalogue.GetFolderPath()), W(dir.path()) + L"/Parameter/config.txt");
}
