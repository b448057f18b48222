// Playing a playlist row: which files reach the player and how, the boxes of
// a missing or broken recording and the repair it offers, what the G-sensor
// graph and the car number get, the rear channel's offset from the registry,
// and a repair's result landing on the UI thread.
#include "app/MapProjection.h"
#include "app/NativeMapPage.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "playback/playback_trace.h"
#include "playback/player.h"
#include "recordings/CameraModel.h"
#include "recordings/RecordType.h"
#include "recordings/writers/AviWriter.h"
#include "tools/RepairFlow.h"
#include "tests/app/app_fixture.h"
#include "tests/recordings/support/MjpegFrame.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/other_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cwchar>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

using namespace rovana::test;
namespace fs = std::filesystem;

struct ChildViewPlayingPeer {
    static DataDirStruct& catalogue(CChildView& view) { return view.m_dataDir; }
    static CSkinListCtrl& list(CChildView& view) { return view.m_playlistDlg.GetListCtrl(); }
    static SensorDlg& sensor(CChildView& view) { return view.m_sensorDlg; }
    static MapBGDlg& map(CChildView& view) { return view.m_mapDlg; }
    static UINT_PTR progress_timer(CChildView& view) { return view.m_hTimerPlayProgress; }
    static CSliderCtrlEx& position(CChildView& view) { return view.m_skin.position; }
    static int gps_count(CChildView& view) { return view.m_gpsCount; }
    // Lists one file at the end of the playlist, as an added file is.
    static int add(CChildView& view, const fs::path& file)
    {
        return catalogue(view).AddFileOrFolder(platform::from_native(file).c_str(), &list(view));
    }
    static std::wstring row_key(CChildView& view, int row)
    {
        const DataDirStruct::Key* key = DataDirStruct::KeyOfItem(list(view).GetItemData(row));
        return key ? std::wstring(*key) : std::wstring();
    }
};
using Peer = ChildViewPlayingPeer;

namespace {

constexpr const char* kStem = "2024_06_01_10_00_00";
constexpr int kFrames = 20;

// The frames a short family-B recording holds; the front gets a text chunk
// with these axes (thousandths of g) after every tenth frame.
struct Axes {
    int32_t x, y, z;
};

void write_avi(const fs::path& path, int frames, const std::vector<Axes>& texts = {})
{
    recordings::AviWriter writer;
    for (int f = 0; f < frames; ++f) {
        writer.addFrame();
        const size_t second = static_cast<size_t>(f / 10);
        if (f % 10 == 9 && second < texts.size()) {
            const Axes& a = texts[second];
            writer.addChunk("02tx", recordings::AviTextChunk("$GPRMC,100000.00,A,3733.99,N,12658.68,E,10.0,90.0,010624,,,A*00", a.x, a.y, a.z));
        }
    }
    ASSERT_TRUE(writer.write(path));
}

// A front/rear pair of family B; the front's path.
fs::path write_pair(const fs::path& folder, int frames, const std::vector<Axes>& texts = {})
{
    fs::create_directories(folder);
    write_avi(folder / (std::string(kStem) + "_F_N.avi"), frames, texts);
    write_avi(folder / (std::string(kStem) + "_R_N.avi"), frames);
    return folder / (std::string(kStem) + "_F_N.avi");
}

// The box of a recording that cannot be played, naming its front file.
std::wstring malformed_box(const fs::path& front) { return L"Files are malformed or are missing.\n" + platform::from_native(front); }

// A family-B pair as a camera leaves it when the power fails: the camera's
// layout, no index, the last chunk cut. The front's path.
fs::path write_broken_pair(const fs::path& folder, const std::string& stem = kStem)
{
    fs::create_directories(folder);
    for (const char* channel : { "_F_N.avi", "_R_N.avi" }) {
        recordings::AviWriter writer;
        writer.setCameraLayout();
        writer.writeIndex = false;
        for (int i = 0; i < 3; ++i) {
            writer.addFrame(std::string(200, channel[1]));
            writer.addSound(std::string(32, '\0'));
        }
        const std::string bytes = writer.bytes();
        write_file(folder / (stem + channel), bytes.substr(0, bytes.size() - 5));
    }
    return folder / (stem + "_F_N.avi");
}

// A family-A front file of boxes alone: a video track of `frames` samples,
// then the vendor boxes.
fs::path write_mp4(const fs::path& folder, const std::string& boxes)
{
    using B = Mp4Builder;
    fs::create_directories(folder);
    const fs::path path = folder / (std::string(kStem) + "_F_norm.mp4");
    write_file(path, B::box("ftyp", std::string("isom\0\0\0\0isom", 12)) + B::container("moov", { B::track("vide", "avc1", kFrames) }) + boxes);
    return path;
}

SensorSample sample(float x, float y, float z)
{
    SensorSample s;
    s.x = x;
    s.y = y;
    s.z = z;
    return s;
}

std::vector<std::string> player_opens(const std::vector<std::string>& calls)
{
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        if (call.starts_with("player_open(") || call.starts_with("player_set_rear_offset("))
            kept.push_back(call);
    return kept;
}

// Every picture the player presents while it lives, as the event thread hands
// it on: what a test reads of the channels' times between its own looks can
// miss a moment that lasts a few pictures. Let it go after the player stops.
class PresentLog final : public PlaybackTrace {
public:
    PresentLog() { set_playback_trace(this); }
    ~PresentLog() override { set_playback_trace(nullptr); }
    struct Shown {
        int channel;
        double pts; // s
    };
    void on_present(const PresentRecord& record) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({ record.channel, record.pts });
    }
    void on_seek(const SeekRecord&) override { }
    std::vector<Shown> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

// Sets the process's locale for one scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name)
        : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        m_set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool set() const { return m_set; }

private:
    std::string m_saved;
    bool m_set = false;
};

} // namespace

class PlayingTest : public AppTest {
protected:
    // Whether `path` lies in the repair folder or one of its numbered folders.
    static bool IsRepairCopy(const fs::path& path)
    {
        const fs::path repair = platform::native_path(platform::data_folder()) / "repair";
        return path.parent_path() == repair || path.parent_path().parent_path() == repair;
    }
    TempDir m_files;
};

TEST_F(PlayingTest, PlayRecFile)
{
    ASSERT_TRUE(Start());
    CChildView& view = View();
    constexpr int kListedRow = -2; // the row the case listed
    constexpr int kAnyRow = -3;
    const std::string F = std::string(kStem) + "_F_N.avi", R = std::string(kStem) + "_R_N.avi";
    std::wstring carNumber30 = L"123456789012345678901234567890";
    struct Case {
        const char* name;
        // Writes the recording into the folder; the file to list (empty: list nothing).
        std::function<fs::path(const fs::path&)> make;
        // Damage done after listing.
        std::function<void(const fs::path&)> after_listing;
        int channels;
        int model;
        std::vector<std::pair<std::wstring, int>> boxes; // text, answer
        BOOL result;
        std::vector<std::string> player;
        bool front_open, rear_open;
        int row; // current and playing row afterwards
        std::function<void(const fs::path&)> check;
    };
    const std::vector<Case> cases = {
        { "an ordinary pair: front with sound, rear silent", [](const fs::path& d) { return write_pair(d, kFrames); }, {}, 2,
            CAMERA_MODEL_WEXA, {}, TRUE,
            { "player_open(" + F + ", audio on, 0)", "player_open(" + R + ", audio off, 1)", "player_set_rear_offset(0.000000)" },
            true, true, kListedRow,
            [&](const fs::path& d) {
                EXPECT_EQ(view.GetFrontPath(), platform::from_native(d / F));
                EXPECT_EQ(view.GetRearPath(), platform::from_native(d / R));
                EXPECT_EQ(Peer::progress_timer(view), TIMER_PLAY_PROGRESS);
                EXPECT_EQ(view.IsPaused(), 0);
                EXPECT_EQ(Peer::position(view).GetRangeMax(), kFrames);
            } },
        { "a missing front is not found and closes the earlier playback", [](const fs::path& d) { return write_pair(d, kFrames); },
            [&](const fs::path& d) { fs::remove(d / F); }, 2, CAMERA_MODEL_WEXA,
            { { L"This video files are not found", IDOK } }, FALSE, {}, false, false, kAnyRow, {} },
        { "the player starts neither channel", [](const fs::path& d) { return write_pair(d, kFrames); },
            [&](const fs::path&) { m_player.refuse_open = true; }, 2, CAMERA_MODEL_WEXA,
            { { L"Files are malformed or are missing.", IDOK } }, FALSE,
            { "player_open(" + F + ", audio on, 0)", "player_open(" + R + ", audio off, 1)" }, false, false, kAnyRow,
            [&](const fs::path&) { m_player.refuse_open = false; } },
        { "no row", [](const fs::path&) { return fs::path(); }, {}, 2, CAMERA_MODEL_WEXA,
            { { L"Files are malformed or are missing.", IDOK } }, FALSE, {}, false, false, kAnyRow, {} },
        { "zero frames, repair declined: stopped, no row", [](const fs::path& d) { return write_pair(d, 0); }, {}, 2,
            CAMERA_MODEL_WEXA,
            { { L"Files are malformed or are missing.", IDOK }, { L"Do you want to repair this broken file?", IDNO } }, FALSE,
            {}, false, false, -1, [&](const fs::path&) { EXPECT_TRUE(view.GetRepairStarter().GetJobs().empty()); } },
        { "zero frames, repair accepted: the job holds copies", [](const fs::path& d) { return write_pair(d, 0); }, {}, 2,
            CAMERA_MODEL_WEXA,
            { { L"Files are malformed or are missing.", IDOK }, { L"Do you want to repair this broken file?", IDYES },
                { L"Fail to repair video file\n<file>\nThe file is not laid out as this camera writes its recordings.", IDOK } },
            FALSE, {}, false, false, -1,
            [&](const fs::path& d) {
                ASSERT_EQ(view.GetRepairStarter().GetJobs().size(), 1u);
                const RepairAviJob& job = view.GetRepairStarter().GetJobs().back();
                const int row = Peer::list(view).GetItemCount() - 1;
                EXPECT_EQ(job.key, Peer::row_key(view, row));
                EXPECT_EQ(job.frontPath, platform::from_native(d / F));
                EXPECT_EQ(job.rearPath, platform::from_native(d / R));
                EXPECT_EQ(job.cameraModel, CAMERA_MODEL_WEXA);
                EXPECT_EQ(job.frontClip, L"ref_Pelto_F.mp4");
                EXPECT_EQ(job.rearClip, L"ref_Pelto_R.mp4");
                EXPECT_EQ(job.language, view.GetLanguageId());
                CRect rect;
                view.GetWindowRect(&rect);
                EXPECT_EQ(CRect(job.viewRect), rect);
            } },
        { "a _T_ file opens twice, even with one channel shown",
            [](const fs::path& d) {
                fs::create_directories(d);
                write_avi(d / (std::string(kStem) + "_T_N.avi"), kFrames);
                return d / (std::string(kStem) + "_T_N.avi");
            },
            {}, 1, CAMERA_MODEL_WEXA, {}, TRUE,
            { "player_open(" + std::string(kStem) + "_T_N.avi, audio on, 0)",
                "player_open(" + std::string(kStem) + "_T_N.avi, audio off, 1)", "player_set_rear_offset(0.000000)" },
            true, true, kListedRow, {} },
        { "one channel shown plays the front alone", [](const fs::path& d) { return write_pair(d, kFrames); }, {}, 1,
            CAMERA_MODEL_WEXA, {}, TRUE, { "player_open(" + F + ", audio on, 0)", "player_set_rear_offset(0.000000)" }, true,
            false, kListedRow, {} },
        { "an unreadable rear leaves the front playing", [](const fs::path& d) { return write_pair(d, kFrames); },
            [&](const fs::path& d) {
                fs::remove(d / R);
                fs::create_directory(d / R);
            },
            2, CAMERA_MODEL_WEXA, {}, TRUE, { "player_open(" + F + ", audio on, 0)", "player_set_rear_offset(0.000000)" }, true,
            false, kListedRow,
            [&](const fs::path&) {
                EXPECT_EQ(Peer::progress_timer(view), TIMER_PLAY_PROGRESS);
                EXPECT_EQ(view.GetRearPath(), L"");
            } },
        { "G-sensor values beyond 2 g are limited in the graph, kept as recorded in the catalogue",
            [](const fs::path& d) { return write_pair(d, kFrames, { { 2500, -3000, 1000 }, { 0, 2000, -2000 } }); }, {}, 2,
            CAMERA_MODEL_WEXA, {}, TRUE,
            { "player_open(" + F + ", audio on, 0)", "player_open(" + R + ", audio off, 1)", "player_set_rear_offset(0.000000)" },
            true, true, kListedRow,
            [&](const fs::path&) {
                using S = std::array<int, 3>;
                EXPECT_EQ(Peer::sensor(view).GetSamples(), (std::vector<S> { { 6000000, 2000000, 5000000 }, { 4000000, 6000000, 2000000 } }));
                const DataDirStruct::Key key(view.GetPlayingKey());
                const SensorSample first = Peer::catalogue(view).GetSensorSample(&key, 0);
                EXPECT_EQ(first.x, 2.5f);
                EXPECT_EQ(first.y, -3.0f);
                EXPECT_EQ(first.z, 1.0f);
            } },
        { "family A: a 30-character car number whole; a value not a number drawn at 0 g",
            [&](const fs::path& d) {
                return write_mp4(d, Mp4Builder::carn(platform::to_utf8(carNumber30))
                        + Mp4Builder::sens({ sample(std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.5f) }));
            },
            {}, 2, CAMERA_MODEL_QUENDA, {}, TRUE, { "player_open(" + std::string(kStem) + "_F_norm.mp4, audio on, 0)", "player_set_rear_offset(0.000000)" },
            true, false, kListedRow,
            [&](const fs::path&) {
                EXPECT_EQ(view.GetCarNumberText(), carNumber30);
                EXPECT_EQ(Peer::sensor(view).GetSamples(), (std::vector<std::array<int, 3>> { { 4000000, 4500000, 3500000 } }));
            } },
        { "family A: no car number keeps the previous one", [&](const fs::path& d) { return write_mp4(d, ""); }, {}, 2,
            CAMERA_MODEL_QUENDA, {}, TRUE, { "player_open(" + std::string(kStem) + "_F_norm.mp4, audio on, 0)", "player_set_rear_offset(0.000000)" },
            true, false, kListedRow, [&](const fs::path&) { EXPECT_EQ(view.GetCarNumberText(), carNumber30); } },
        { "family A: a car number not UTF-8 shows U+FFFD", [&](const fs::path& d) { return write_mp4(d, Mp4Builder::carn("12\xff" "34")); },
            {}, 2, CAMERA_MODEL_QUENDA, {}, TRUE, { "player_open(" + std::string(kStem) + "_F_norm.mp4, audio on, 0)", "player_set_rear_offset(0.000000)" },
            true, false, kListedRow, [&](const fs::path&) { EXPECT_EQ(view.GetCarNumberText(), L"12\uFFFD34"); } },
    };

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelScope model(c.model);
        const fs::path folder = m_files / ("case" + std::to_string(n++));
        const fs::path file = c.make(folder);
        CSkinListCtrl& list = Peer::list(view);
        if (!file.empty()) {
            ASSERT_TRUE(Peer::add(view, file));
        }
        const int row = file.empty() ? list.GetItemCount() : list.GetItemCount() - 1;
        if (c.after_listing)
            c.after_listing(folder);
        view.SetNumberOfChannel(c.channels);
        for (const auto& [text, answer] : c.boxes) {
            // A listed recording that cannot be played is named in its box.
            const bool named = !file.empty()
                && (std::wstring_view(text) == L"Files are malformed or are missing."
                    || std::wstring_view(text) == L"This video files are not found");
            std::wstring box = named ? std::wstring(text) + L"\n" + platform::from_native(file) : std::wstring(text);
            if (const size_t at = box.find(L"<file>"); at != std::wstring::npos)
                box.replace(at, 6, platform::from_native(file));
            m_user.expect_message_box().text(box).answer(answer);
        }
        m_player.calls.clear();

        EXPECT_EQ(view.PlayRecFile(row), c.result);
        m_session.run_until_idle();
        DrainRepairs();

        EXPECT_EQ(m_user.expectations_left(), 0u);
        EXPECT_EQ(player_opens(m_player.calls), c.player);
        EXPECT_EQ(view.GetChannelState(0) != nullptr, c.front_open);
        EXPECT_EQ(view.GetChannelState(1) != nullptr, c.rear_open);
        if (c.row != kAnyRow) {
            const int expected = c.row == kListedRow ? row : c.row;
            EXPECT_EQ(view.GetCurrentRow(), expected);
            EXPECT_EQ(view.GetPlayingRow(), expected);
        }
        if (c.check)
            c.check(folder);
    }
}

// A front file that is listed and there but cannot be opened: the user is
// told why, and nothing of the recording (graph, GPS, slider range) is
// loaded; the view stays stopped.
TEST_F(PlayingTest, FrontThatCannotBeOpenedIsToldAndNothingOfItLoads)
{
    ASSERT_TRUE(Start());
    CChildView& view = View();
    const std::string F = std::string(kStem) + "_F_N.avi";
    const struct {
        const char* what;
        std::function<void(const fs::path& front)> damage;
        const wchar_t* cause;
    } cases[] = {
        { "a folder in its place", [](const fs::path& front) { fs::remove(front); fs::create_directory(front); }, L"Is a directory" },
        { "no permission to read", [](const fs::path& front) { fs::permissions(front, fs::perms::none); }, L"Permission denied" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = m_files / ("unopened" + std::to_string(n++));
        const fs::path front = write_pair(folder, 7, { { 1000, 0, 0 } });
        ASSERT_TRUE(Peer::add(view, front));
        const int row = Peer::list(view).GetItemCount() - 1;
        c.damage(front);
        const int rangeBefore = Peer::position(view).GetRangeMax();
        m_user.expect_message_box()
            .text(L"Files are malformed or are missing.\n" + platform::from_native(front) + L"\n" + c.cause)
            .answer(IDOK);
        m_player.calls.clear();

        {
            // Root reads any file: the view's thread meets the file's mode as its owner would.
            const rovana::test::WithoutFileCapabilities asItsOwner;
            ASSERT_TRUE(asItsOwner.dropped());
            EXPECT_FALSE(view.PlayRecFile(row));
        }
        m_session.run_until_idle();

        EXPECT_EQ(m_user.expectations_left(), 0u);
        EXPECT_EQ(player_opens(m_player.calls), std::vector<std::string> {});
        EXPECT_EQ(Peer::position(view).GetRangeMax(), rangeBefore);
        EXPECT_TRUE(Peer::sensor(view).GetSamples().empty());
        EXPECT_EQ(Peer::gps_count(view), 0);
        EXPECT_EQ(view.GetPlayingRow(), -1);
        EXPECT_EQ(view.IsPaused(), 1);
        fs::permissions(front, fs::perms::owner_all);
    }
}

TEST_F(PlayingTest, RearCamSyncIsReadInTheCLocale)
{
    ASSERT_TRUE(Start());
    ScopedLocale comma("de_DE.UTF-8");
    if (!comma.set())
        GTEST_SKIP() << "no comma-decimal locale installed";
    const struct {
        const wchar_t* text; // null: no value
        double seconds;
    } cases[] = { { L"1.5", 1.5 }, { L" -0.5", -0.5 }, { L"+2", 2.0 }, { L"abc", 0.0 }, { L"", 0.0 }, { L"1e308", 0.0 },
        { L"nan", 0.0 }, { L"inf", 0.0 }, { nullptr, 0.0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? platform::to_utf8(c.text) : "none");
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Rovana\\conf", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        if (c.text)
            RegSetValueExW(key, L"RearCamSync", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.text),
                static_cast<DWORD>((std::wcslen(c.text) + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key, L"RearCamSync");
        RegCloseKey(key);
        EXPECT_EQ(View().ReadRearCamSync(), c.seconds);
    }
}

// A repair's result reaches the catalogue only through the UI thread, which
// finds the record again by key: once the record is gone, nothing changes.
TEST_F(PlayingTest, RepairResultForAKeyThatIsGoneChangesNothing)
{
    ASSERT_TRUE(Start());
    CChildView& view = View();
    CSkinListCtrl& list = Peer::list(view);
    const fs::path copy = m_files / "repair" / (std::string(kStem) + "_F_N.avi");
    write_pair(m_files / "repair", kFrames);
    for (const char* folder : { "a", "b", "c" })
        ASSERT_TRUE(Peer::add(view, write_pair(m_files / folder, 0)));
    const std::wstring keyA = Peer::row_key(view, 0), keyB = Peer::row_key(view, 1), keyC = Peer::row_key(view, 2);
    // Row 0's record goes (its row with it) while its repair runs.
    const DataDirStruct::Key removed(keyA);
    ASSERT_EQ(Peer::catalogue(view).RemoveRecord(&removed), 1);
    list.DeleteItem(0);

    RepairMoveRequest gone { keyA, L"new key", platform::from_native(copy) };
    EXPECT_EQ(SendToMainView(WM_REPAIR_MOVE_RECORD, 0, reinterpret_cast<LPARAM>(&gone)), 0);
    EXPECT_EQ(Peer::catalogue(view).Records().size(), 2u);
    EXPECT_EQ(Peer::catalogue(view).Records().count(DataDirStruct::Key(L"new key")), 0u);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(Peer::row_key(view, 0), keyB);
    EXPECT_EQ(Peer::row_key(view, 1), keyC);

    // Row b's record is still there: it and its row move to the copy, whose
    // key row c's record had; that record gives way with its row.
    RepairMoveRequest present { keyB, keyC, platform::from_native(copy) };
    EXPECT_EQ(SendToMainView(WM_REPAIR_MOVE_RECORD, 0, reinterpret_cast<LPARAM>(&present)), 1);
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(Peer::row_key(view, 0), keyC);
    EXPECT_EQ(Peer::catalogue(view).Records().size(), 1u);
    const DataDirStruct::Key moved(keyC);
    EXPECT_EQ(Peer::catalogue(view).GetFilePath(&moved, 1), platform::from_native(copy));
}

// An accepted family-B repair: the worker rebuilds rear and front into the
// repair folder; the wait window, the boxes and the record's move happen on
// the UI thread, the move only after the rebuild.
TEST_F(PlayingTest, AcceptedAviRepairMovesTheRecordAfterTheRebuild)
{
    ASSERT_TRUE(Start());
    CChildView& view = View();
    ModelScope model(CAMERA_MODEL_WEXA);
    CSkinListCtrl& list = Peer::list(view);
    const fs::path card = m_files / "card";
    const fs::path front = write_broken_pair(card);
    const std::string frontBytes = read_file(front);
    ASSERT_TRUE(Peer::add(view, front));
    const int row = list.GetItemCount() - 1;
    const std::wstring oldKey = Peer::row_key(view, row);
    m_user.expect_message_box().text(malformed_box(front)).answer(IDOK);
    m_user.expect_message_box().text(L"Do you want to repair this broken file?").answer(IDYES);
    m_user.expect_message_box().text(L"Complete").answer(IDOK);
    const std::size_t stepped = UiSteps().size();

    EXPECT_FALSE(view.PlayRecFile(row));
    DrainRepairs();

    EXPECT_EQ(m_user.expectations_left(), 0u);
    // The copies lie in the repair folder (or a numbered one beside an
    // earlier copy of the same name); the record and its row moved there.
    const DataDirStruct::Key newKey(Peer::row_key(view, row));
    EXPECT_EQ(Peer::catalogue(view).Records().count(DataDirStruct::Key(oldKey)), 0u);
    ASSERT_TRUE(Peer::catalogue(view).GetFilePath(&newKey, 1));
    const fs::path copy = platform::native_path(Peer::catalogue(view).GetFilePath(&newKey, 1));
    EXPECT_EQ(copy.filename(), front.filename());
    EXPECT_TRUE(IsRepairCopy(copy)) << copy;
    EXPECT_EQ(newKey, DataDirStruct::KeyOfPath(platform::from_native(copy)));
    ASSERT_TRUE(Peer::catalogue(view).GetFilePath(&newKey, 0));
    EXPECT_EQ(Peer::catalogue(view).GetFilePath(&newKey, 0), platform::from_native(copy.parent_path() / (std::string(kStem) + "_R_N.avi")));
    EXPECT_EQ(read_file(front), frontBytes); // the card is only read

    // The wait window was shown centred over the view, then hidden.
    std::vector<std::string> waits;
    for (const std::string& line : UiSteps(stepped))
        if (line.starts_with("RepairWaitDlg."))
            waits.push_back(line);
    EXPECT_EQ(waits, (std::vector<std::string> { "RepairWaitDlg.Show", "RepairWaitDlg.Hide" }));
    CWnd& wait = view.GetPanel("RepairWaitDlg");
    EXPECT_FALSE(wait.IsWindowVisible());
    CRect viewRect, waitRect;
    view.GetWindowRect(&viewRect);
    wait.GetWindowRect(&waitRect);
    const POINT at = CenterOver(viewRect, waitRect);
    EXPECT_EQ(waitRect.TopLeft(), CPoint(at));
}

// An accepted family-A repair without the converter beside the program: the
// user is told in one box that the repair failed and what is missing; the recording
// and the catalogue stay as they were, no work folder is left.
TEST_F(PlayingTest, AcceptedReferenceRepairWithoutTheConverter)
{
    ASSERT_TRUE(Start());
    CChildView& view = View();
    ModelScope model(CAMERA_MODEL_QUENDA);
    using B = Mp4Builder;
    const fs::path folder = m_files / "a";
    fs::create_directories(folder);
    const fs::path front = folder / (std::string(kStem) + "_F_norm.mp4");
    const std::string bytes = B::box("ftyp", std::string("isom\0\0\0\0isom", 12)) + B::container("moov", { B::track("vide", "avc1", 0) });
    write_file(front, bytes);
    ASSERT_TRUE(Peer::add(view, front));
    const int row = Peer::list(view).GetItemCount() - 1;
    const std::wstring key = Peer::row_key(view, row);
    m_user.expect_message_box().text(malformed_box(front)).answer(IDOK);
    m_user.expect_message_box().text(L"Do you want to repair this broken file?").answer(IDYES);
    m_user.expect_message_box()
        .containing(L"Fail to repair video file\n" + platform::from_native(front) + L"\nCheck 'ffmpeg.exe'\n")
        .answer(IDOK);
    const std::size_t stepped = UiSteps().size();

    EXPECT_FALSE(view.PlayRecFile(row));
    DrainRepairs();

    EXPECT_EQ(m_user.expectations_left(), 0u);
    EXPECT_EQ(read_file(front), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
    EXPECT_EQ(Peer::row_key(view, row), key);
    std::vector<std::string> waits;
    for (const std::string& line : UiSteps(stepped))
        if (line.starts_with("RepairWaitDlg."))
            waits.push_back(line);
    // Hidden before the box.
    EXPECT_EQ(waits, (std::vector<std::string> { "RepairWaitDlg.Show", "RepairWaitDlg.Hide" }));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::native_path(platform::cache_folder()), error))
        EXPECT_NE(entry.path().filename().string().rfind("repair-", 0), 0u) << entry.path();
}

// Two repairs run while the UI thread refills the playlist again and again:
// each record still moves to its own copy, found by key (run under
// ROVANA_SANITIZE=thread too).
TEST_F(PlayingTest, TwoRepairsWhileThePlaylistIsRefilled)
{
    ASSERT_TRUE(Start());
    CChildView& view = View();
    ModelScope model(CAMERA_MODEL_WEXA);
    CSkinListCtrl& list = Peer::list(view);
    const std::vector<std::string> stems = { "2024_06_01_10_00_00", "2024_06_01_10_01_00" };
    for (const std::string& stem : stems)
        ASSERT_TRUE(Peer::add(view, write_broken_pair(m_files / stem, stem)));
    for (int row = 0; row < 2; ++row) {
        const std::string& stem = stems[static_cast<size_t>(row)];
        m_user.expect_message_box().text(malformed_box(m_files / stem / (stem + "_F_N.avi"))).answer(IDOK);
        m_user.expect_message_box().text(L"Do you want to repair this broken file?").answer(IDYES);
        EXPECT_FALSE(view.PlayRecFile(row));
    }
    m_user.expect_message_box().text(L"Complete").answer(IDOK);
    m_user.expect_message_box().text(L"Complete").answer(IDOK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view.GetRepairStarter().Running() > 0 && std::chrono::steady_clock::now() < end) {
        list.DeleteAllItems();
        Peer::catalogue(view).FillListCtrl(&list, REC_TYPE_ALL, 1);
        m_session.run_until_idle();
    }
    DrainRepairs();
    EXPECT_EQ(m_user.expectations_left(), 0u);
    ASSERT_EQ(list.GetItemCount(), 2);
    std::set<fs::path> names;
    for (int row = 0; row < 2; ++row) {
        const DataDirStruct::Key key(Peer::row_key(view, row));
        ASSERT_TRUE(Peer::catalogue(view).GetFilePath(&key, 1));
        const fs::path copy = platform::native_path(Peer::catalogue(view).GetFilePath(&key, 1));
        EXPECT_TRUE(IsRepairCopy(copy)) << copy;
        names.insert(copy.filename());
    }
    EXPECT_EQ(names, (std::set<fs::path> { stems[0] + "_F_N.avi", stems[1] + "_F_N.avi" }));
}

// The program with the real player on the short card: the view's timers run
// on the virtual clock, the player in real time, so the test waits (with a
// time-out) for what the player does.
class PlayingEndToEndTest : public PlayingTest {
protected:
    PlayingEndToEndTest() { m_realPlayer = true; }
    // Polls `done` in real time; false after `seconds`.
    static bool WaitFor(const std::function<bool()>& done, double seconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Opens `card`, double-clicks its first row and waits until both channels
    // played past `pts` (µs); false, with a failure said, where they did not.
    bool PlayFirstRowPast(const fs::path& card, int64_t pts, VideoState*& front, VideoState*& rear)
    {
        CChildView& view = View();
        OpenFolder(card);
        if (!DoubleClickRow(0))
            return false;
        front = view.GetChannelState(0);
        rear = view.GetChannelState(1);
        if (!front || !rear) {
            ADD_FAILURE() << "a channel did not open";
            return false;
        }
        const bool played = WaitFor([&] {
            m_session.run_until_idle();
            return player_get_pts(front) > pts && player_get_pts(rear) > pts;
        });
        EXPECT_TRUE(played) << "the channels did not play past " << pts << " µs";
        return played;
    }
};

TEST_F(PlayingEndToEndTest, DoubleClickOnTheFirstRowPlaysBothChannels)
{
    const fs::path card = m_files / "card";
    ASSERT_TRUE(MakeShortCard(card));
    ASSERT_TRUE(Start());
    CChildView& view = View();
    OpenFolder(card);
    CSkinListCtrl& list = Peer::list(view);
    ASSERT_EQ(list.GetItemCount(), 4);
    ASSERT_TRUE(view.GetPlaylist().IsWindowVisible());
    ASSERT_TRUE(DoubleClickRow(0));

    VideoState* front = view.GetChannelState(0);
    VideoState* rear = view.GetChannelState(1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(rear, nullptr);
    EXPECT_EQ(Peer::progress_timer(view), TIMER_PLAY_PROGRESS);
    EXPECT_EQ(view.GetPlayingRow(), 0);
    EXPECT_EQ(fs::path(view.GetFrontPath()).filename(), "2024_01_02_08_00_00_F_N.avi");
    EXPECT_EQ(fs::path(view.GetRearPath()).filename(), "2024_01_02_08_00_00_R_N.avi");
    EXPECT_EQ(Peer::position(view).GetRangeMax(), 30);
    // The first second's 2.5 g and -3.0 g are drawn at the graph's edges.
    ASSERT_EQ(Peer::sensor(view).GetSamples().size(), 3u);
    EXPECT_EQ(Peer::sensor(view).GetSamples()[0], (std::array<int, 3> { 6000000, 2000000, 5000000 }));
    // Both channels play: their positions move on in real time.
    EXPECT_TRUE(WaitFor([&] { return player_get_position(front) > 0 && player_get_position(rear) > 0; }));

    const int flip = g_bFlipRear;
    view.OnSkinButton(BTN_FLIP);
    EXPECT_EQ(g_bFlipRear, flip ? 0 : 1);
    view.OnSkinButton(BTN_FLIP);
    EXPECT_EQ(g_bFlipRear, flip);

    // What the first recording's ticks must show: its fixes on the map (C
    // locale), its 10 knots as km/h, its G-sensor values as recorded.
    const DataDirStruct::Key key(Peer::row_key(view, 0));
    int fixes = 0, samples = 0;
    const GpsRecord* gps = Peer::catalogue(view).GetGpsRecords(&key, &fixes);
    const SensorSample* sensor = Peer::catalogue(view).GetSensorSamples(&key, &samples);
    ASSERT_GT(fixes, 0);
    ASSERT_GT(samples, 0);
    const std::string firstFix = platform::format("javascript:MoveTo(%f, %f);", gps[0].latitude, gps[0].longitude);
    std::set<std::array<double, 3>> expectedReadouts;
    for (int i = 0; i < samples; ++i)
        expectedReadouts.insert({ sensor[i].x, sensor[i].y, sensor[i].z });

    // The view's timers tick on the virtual clock while the player runs in
    // real time: each pass lets the player go on for a moment, then ticks.
    bool sliderRose = false, fixShown = false, speedShown = false, readoutShown = false, togetherPlayed = false,
         markerAtFix = false;
    std::set<int> rowsPlayed;
    const auto tick = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_session.advance(500);
        if (view.GetPlayingRow() == 0) {
            sliderRose |= Peer::position(view).GetPos() > 0;
            const auto& scripts = Peer::map(view).GetScripts();
            fixShown |= std::find(scripts.begin(), scripts.end(), firstFix) != scripts.end();
            // The map's marker stands on the first fix's pixel at some tick.
            const auto& page = static_cast<NativeMapPage&>(Peer::map(view).GetMapDlg().GetPage());
            const WorldPoint fix = ToWorld(gps[0].latitude, gps[0].longitude, kMapZoom);
            markerAtFix |= page.HasMarker() && page.GetMarkerPixel().x == static_cast<LONG>(std::floor(fix.x))
                && page.GetMarkerPixel().y == static_cast<LONG>(std::floor(fix.y));
            speedShown |= view.GetSpeedText() == L"    18";
            readoutShown |= expectedReadouts.count(Peer::sensor(view).GetReadouts()) != 0;
        }
        if (view.GetPlayingRow() >= 0)
            rowsPlayed.insert(view.GetPlayingRow());
        // The third recording is a "_T_" file: both channels from its two picture streams.
        if (view.GetPlayingRow() == 2)
            togetherPlayed |= view.GetChannelState(0) && view.GetChannelState(1) && player_get_position(view.GetChannelState(1)) > 0;
        return view.GetChannelState(0) == nullptr && view.GetChannelState(1) == nullptr;
    };
    EXPECT_TRUE(WaitFor(tick, 60)) << "the card did not play to its end";
    EXPECT_TRUE(sliderRose);
    EXPECT_TRUE(fixShown) << firstFix;
    EXPECT_TRUE(markerAtFix);
    EXPECT_TRUE(speedShown);
    EXPECT_TRUE(readoutShown);
    // Every row played in turn, each after the end of the one before.
    EXPECT_EQ(rowsPlayed, (std::set<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE(togetherPlayed);
    EXPECT_EQ(Peer::position(view).GetPos(), 0);
    EXPECT_EQ(view.IsPaused(), 1);
}

// A rear file that opens but cannot be decoded (the camera's HEVC layout
// around pictures that are not HEVC): the front plays on alone, nobody is
// asked anything (the script expects no box), and the rear window shows no
// picture while the front's shows its recording.
TEST_F(PlayingEndToEndTest, RearThatCannotBeDecodedLeavesTheFrontPlaying)
{
    const fs::path card = m_files / "card";
    ASSERT_TRUE(MakeShortCard(card));
    const fs::path rear = card / "Drive" / "2024_01_02_08_00_00_R_N.avi";
    ASSERT_TRUE(fs::exists(rear));
    recordings::AviWriter writer;
    writer.setCameraLayout();
    for (int f = 0; f < 30; ++f)
        writer.addFrame();
    ASSERT_TRUE(writer.write(rear));
    ASSERT_TRUE(Start());
    CChildView& view = View();
    OpenFolder(card);
    ASSERT_TRUE(DoubleClickRow(0));
    VideoState* front = view.GetChannelState(0);
    ASSERT_NE(front, nullptr);
    EXPECT_TRUE(WaitFor([&] {
        m_session.run_until_idle();
        return view.GetChannelState(1) == nullptr;
    })) << "the rear channel was not closed";
    ASSERT_EQ(view.GetChannelState(0), front);
    const double at = player_get_position(front);
    EXPECT_TRUE(WaitFor([&] {
        m_session.run_until_idle();
        return player_get_position(front) > at + 0.05;
    })) << "the front did not play on";
    EXPECT_EQ(view.GetPlayingRow(), 0);
    EXPECT_EQ(view.IsPaused(), 0);
    m_session.run_until_idle();
    const auto lit = [](const platform::headless::Image& image) {
        return std::count_if(image.pixels.begin(), image.pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; });
    };
    const platform::headless::Image rearShown = platform::headless::capture_window(view.GetVideoWindow(1).m_hWnd);
    const platform::headless::Image frontShown = platform::headless::capture_window(view.GetVideoWindow(0).m_hWnd);
    ASSERT_GT(rearShown.width, 0);
    EXPECT_EQ(lit(rearShown), 0);
    EXPECT_GT(lit(frontShown), frontShown.width * frontShown.height / 2);
    EXPECT_EQ(m_user.transcript().size(), 0u) << m_user.transcript_text();
}

// A front file cut short while the pair plays (as a card pulled and written
// again, or a tool truncating it), then a release at 80 % on the position
// slider: both channels go to the last part the front still holds, in step,
// the slider shows where, and one box names the file. The seek is made
// paused, so that the pictures stay where it landed.
TEST_F(PlayingEndToEndTest, ASeekPastTheEndOfAFileCutShortKeepsTheChannelsInStep)
{
    const fs::path card = m_files / "card";
    ASSERT_TRUE(MakeShortCard(card));
    const fs::path front = card / "Drive" / "2024_01_02_08_00_00_F_N.avi";
    ASSERT_TRUE(Start());
    CChildView& view = View();
    VideoState* frontState = nullptr;
    VideoState* rearState = nullptr;
    ASSERT_TRUE(PlayFirstRowPast(card, 300000, frontState, rearState));
    view.Pause();
    // The front keeps its first 40 %: about a second of its three.
    const auto size = fs::file_size(front);
    fs::resize_file(front, size * 2 / 5);
    const double rearBefore = static_cast<double>(player_get_pts(rearState)) / 1e6;

    m_user.expect_message_box().text(L"The file is shorter than when it was opened: playing goes on from the last part it still holds.\n"
        + platform::from_native(front)).answer(IDOK);
    CSliderCtrlEx& slider = Peer::position(view);
    const int max = slider.GetRangeMax();
    view.SendMessage(WM_HSCROLL, platform::make_scroll_wparam(SB_ENDSCROLL, max * 8 / 10), reinterpret_cast<LPARAM>(slider.m_hWnd));
    EXPECT_EQ(m_user.expectations_left(), 0u) << m_user.transcript_text();
    // Paused, each channel shows a few pictures after where it landed, then stays.
    EXPECT_TRUE(WaitFor([&] {
        m_session.run_until_idle();
        return static_cast<double>(player_get_pts(rearState)) / 1e6 != rearBefore;
    })) << "the rear did not move";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    m_session.run_until_idle();
    const double frontAt = static_cast<double>(player_get_pts(frontState)) / 1e6;
    const double rearAt = static_cast<double>(player_get_pts(rearState)) / 1e6;
    EXPECT_LT(rearAt, 1.6) << "the rear went past what the front holds";
    EXPECT_NEAR(frontAt, rearAt, 0.35);
    // The slider stands where they are, not at 80 %.
    EXPECT_LT(slider.GetPos(), max * 6 / 10);
    EXPECT_GT(slider.GetPos(), 0);
}

// Paused, a release on the position slider among the row's last pictures,
// where fewer follow the target than a paused seek shows elsewhere (or none,
// at its very end): both channels show their last picture and the slider
// stays there, tick after tick, the row still the one playing.
TEST_F(PlayingEndToEndTest, APausedSeekAmongTheLastPicturesShowsTheLastAndStaysThere)
{
    const fs::path card = m_files / "card";
    ASSERT_TRUE(MakeShortCard(card));
    ASSERT_TRUE(Start());
    CChildView& view = View();
    CSliderCtrlEx& slider = Peer::position(view);
    for (const int percent : { 97, 100 }) {
        SCOPED_TRACE(percent);
        VideoState* front = nullptr;
        VideoState* rear = nullptr;
        ASSERT_TRUE(PlayFirstRowPast(card, 200000, front, rear));
        view.Pause();
        const int max = slider.GetRangeMax();
        const int target = max * percent / 100;
        view.SendMessage(WM_HSCROLL, platform::make_scroll_wparam(SB_ENDSCROLL, target), reinterpret_cast<LPARAM>(slider.m_hWnd));
        // The last of the row's 30 pictures stands at 29/30 of it.
        const bool landed = WaitFor([&] {
            m_session.run_until_idle();
            return player_get_position(front) > 0.95 && player_get_position(rear) > 0.95;
        });
        EXPECT_TRUE(landed) << "front at " << player_get_position(front) << ", rear at " << player_get_position(rear);
        int lowest = max;
        for (int tick = 0; tick < 8; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_session.advance(500);
            lowest = std::min(lowest, slider.GetPos());
        }
        EXPECT_GE(lowest, max - 1) << "the slider went back";
        EXPECT_EQ(view.GetPlayingRow(), 0);
        EXPECT_EQ(view.IsPaused(), 1);
        EXPECT_EQ(view.GetChannelState(0), front);
    }
}

// A front file cut short while the pair plays, where the player has not read
// it yet (a recording without sound is read only a few pictures ahead), left
// alone or followed by a release at 80 % on the position slider: one box
// names the file, the channels stay within a second of each other (neither
// plays past the last time both hold), and the row ends as at its natural end.
TEST_F(PlayingEndToEndTest, AFileCutShortWhilePlayingIsToldOnceAndTheChannelsStayInStep)
{
    // Ten seconds of pictures at 30 a second, each one a key frame.
    const std::string picture = MjpegFrame();
    ASSERT_FALSE(picture.empty());
    recordings::AviWriter writer(64, 36, picture, 30);
    for (int f = 0; f < 300; ++f)
        writer.addFrame();
    const fs::path pair = m_files / "pair.avi";
    ASSERT_TRUE(writer.write(pair));
    const struct {
        const char* name;
        bool seek;
        double compared_from; // s: both channels past this before they are compared (a seek lands)
    } rows[] = {
        { "left alone", false, 0.0 },
        { "a release at 80 %", true, 2.0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path card = m_files / (row.seek ? "sought" : "alone");
        fs::create_directories(card / "Drive");
        fs::create_directories(card / "DriveEvent");
        const fs::path front = card / "Drive" / "2024_01_02_08_00_00_F_N.avi";
        fs::copy_file(pair, front);
        fs::copy_file(pair, card / "Drive" / "2024_01_02_08_00_00_R_N.avi");
        ASSERT_TRUE(Start());
        CChildView& view = View();
        PresentLog log;
        VideoState* frontState = nullptr;
        VideoState* rearState = nullptr;
        ASSERT_TRUE(PlayFirstRowPast(card, 500000, frontState, rearState));
        // The front keeps its first 40 %: about four seconds of its ten.
        fs::resize_file(front, fs::file_size(front) * 2 / 5);
        const std::size_t cutAt = log.shown().size();
        const std::size_t asked = m_user.transcript().size();
        m_user.expect_message_box()
            .text(L"The file is shorter than when it was opened: playing goes on from the last part it still holds.\n"
                + platform::from_native(front))
            .answer(IDOK);
        if (row.seek) {
            CSliderCtrlEx& slider = Peer::position(view);
            view.SendMessage(WM_HSCROLL, platform::make_scroll_wparam(SB_ENDSCROLL, slider.GetRangeMax() * 8 / 10),
                reinterpret_cast<LPARAM>(slider.m_hWnd));
        }
        // The view's ticks on the virtual clock, the player in real time.
        auto lastTick = std::chrono::steady_clock::now();
        const bool ended = WaitFor(
            [&] {
                m_session.run_until_idle();
                if (std::chrono::steady_clock::now() - lastTick > std::chrono::milliseconds(250)) {
                    lastTick = std::chrono::steady_clock::now();
                    m_session.advance(500);
                }
                return !view.GetChannelState(0) && !view.GetChannelState(1);
            },
            20);
        // Each channel's last picture after every picture shown since the cut.
        constexpr double kPicture = 1.0 / 30; // s: what a picture adds to the play position
        double last[2] = { -1, -1 }, apart = 0, rearMost = 0;
        double apartAt[2] = { -1, -1 };
        bool compared = false;
        const std::vector<PresentLog::Shown> shown = log.shown();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            last[shown[i].channel] = shown[i].pts;
            if (i < cutAt)
                continue;
            compared |= last[0] + kPicture > row.compared_from && last[1] + kPicture > row.compared_from;
            if (compared) {
                if (std::abs(last[0] - last[1]) > apart) {
                    apart = std::abs(last[0] - last[1]);
                    std::copy(last, last + 2, apartAt);
                }
                rearMost = std::max(rearMost, last[1] + kPicture);
            }
        }
        EXPECT_TRUE(ended) << "the row did not end; front at " << last[0] << " s, rear at " << last[1] << " s";
        EXPECT_TRUE(compared);
        EXPECT_LT(apart, 1.0) << "most apart: the front at " << apartAt[0] << " s, the rear at " << apartAt[1] << " s";
        EXPECT_LT(rearMost, 5.0) << "the rear played past what the front holds; the front last at " << last[0] << " s";
        EXPECT_EQ(m_user.expectations_left(), 0u) << m_user.transcript_text();
        EXPECT_EQ(m_user.transcript().size(), asked + 1) << m_user.transcript_text();
        Exit();
    }
}

// Damaged recordings opened, offered a repair, Yes: a failure is one box, the
// failure, the recording and why, in the view's language; the short card's
// camera pair cut by a power loss is mended and then plays, both channels,
// from the repair folder.
TEST_F(PlayingEndToEndTest, RepairOfADamagedRecordingSaysWhyOrPlaysAfter)
{
    ModelScope model(CAMERA_MODEL_WEXA);
    const fs::path card = m_files / "card";
    ASSERT_TRUE(MakeShortCard(card));
    // A sample recording cut short as by `head -c`: MJPEG, which the rebuild never takes.
    const fs::path cut = m_files / "cut";
    fs::create_directories(cut);
    for (const char* channel : { "_F_N.avi", "_R_N.avi" }) {
        const std::string name = std::string("2024_01_02_08_00_00") + channel;
        const std::string bytes = read_file(card / "Drive" / name);
        write_file(cut / name, bytes.substr(0, bytes.size() / 2));
    }
    const fs::path frameless = card / "Damaged" / "2024_01_02_08_01_00_F_N.avi";
    const fs::path powerCut = card / "Damaged" / "2024_01_02_08_02_00_F_N.avi";
    const fs::path repair = platform::native_path(platform::data_folder()) / "repair";
    const struct {
        const char* name;
        const wchar_t* language; // the LanguageID setting
        fs::path front;
        std::wstring box; // the repair's last word
        bool fileForTheRepairFolder = false;
    } cases[] = {
        { "cut before its first frame, in Korean", L"0", frameless,
            L"파일 복원에 실패하였습니다.\n" + platform::from_native(frameless) + L"\n이 파일에는 영상 프레임이 없습니다." },
        { "MJPEG cut short", L"2", cut / "2024_01_02_08_00_00_F_N.avi",
            L"Fail to repair video file\n" + platform::from_native(cut / "2024_01_02_08_00_00_F_N.avi")
                + L"\nThe file is not laid out as this camera writes its recordings." },
        { "a file where the repair folder goes", L"2", powerCut,
            L"Fail to repair video file\n" + platform::from_native(powerCut) + L"\n" + platform::from_native(repair) + L"\n"
                + platform::errno_text(ENOTDIR),
            true },
        { "the camera's layout cut by a power loss", L"2", powerCut, L"Complete" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(repair); // the empty folder of a failed repair, or the file of the row before
        if (c.fileForTheRepairFolder)
            write_file(repair, "");
        set_language_setting(c.language);
        ASSERT_TRUE(Start());
        CChildView& view = View();
        OpenFolder(c.front.parent_path());
        int row = -1;
        for (int r = 0; r < Peer::list(view).GetItemCount(); ++r)
            if (Peer::row_key(view, r) == std::wstring(DataDirStruct::KeyOfPath(platform::from_native(c.front))))
                row = r;
        ASSERT_NE(row, -1);
        m_user.expect_message_box().answer(IDOK); // the damage
        m_user.expect_message_box().answer(IDYES); // the offer of a repair
        m_user.expect_message_box().text(c.box).answer(IDOK);
        ASSERT_TRUE(DoubleClickRow(row));
        DrainRepairs();
        EXPECT_EQ(m_user.expectations_left(), 0u) << m_user.transcript_text();
        if (c.box == L"Complete") {
            ASSERT_TRUE(DoubleClickRow(row));
            EXPECT_TRUE(IsRepairCopy(platform::native_path(view.GetFrontPath()))) << platform::to_utf8(view.GetFrontPath());
            EXPECT_EQ(Peer::position(view).GetRangeMax(), 20);
            VideoState* front = view.GetChannelState(0);
            VideoState* rear = view.GetChannelState(1);
            ASSERT_NE(front, nullptr);
            ASSERT_NE(rear, nullptr);
            EXPECT_TRUE(WaitFor([&] {
                m_session.run_until_idle();
                return player_get_position(front) > 0.5 && view.GetChannelState(1) == rear && player_get_position(rear) > 0.5;
            })) << "the repaired pair did not play";
        }
        Exit();
    }
}
