// Recordings reaching the running program: a card or a plain folder sent as
// WM_OPEN_FOLDER, the folder browser and the file dialog, drops, a camera
// card reader's arrival with its pop-up and click, the card layout made for
// the settings editor, and paths that vanish, cannot be read or would block.
#include "app/program/TimedUse.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/system/volumes.h"
#include "recordings/CameraModel.h"
#include "strings/string_ids.h"
#include "platform/window/screen_user.h"
#include "platform/window/standard_controls.h"
#include "tests/app/app_fixture.h"
#include "tests/support/loop_steps.h"
#include "tests/support/other_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// The sample-card tool's --folders card, made once per test program; tests copy it.
const fs::path& folders_card()
{
    static TempDir folder;
    static const fs::path card = [] {
        const fs::path path = folder / "card";
        const int rc = run_program({ ROVANA_SAMPLE_CARD_TOOL, "--folders", path.string() });
        EXPECT_EQ(rc, 0) << "rovana_sample_card --folders";
        return path;
    }();
    return card;
}

void copy_card(const fs::path& to)
{
    fs::create_directories(to);
    fs::copy(folders_card(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The card's rows in ascending key order: type, date and time, front, rear.
const std::vector<std::string> kCardRows = {
    "Always | 2024-02-01 09:00:00 | O | O",
    "Always | 2024-02-01 09:00:02 | O | X", // its rear file is missing
    "Event | 2024-02-01 09:00:04 | O | O",
    "Manual | 2024-02-01 09:05:00 | O | O",
    "Parking Event | 2024-02-01 22:00:00 | O | O",
    "Motion Event | 2024-02-01 22:10:00 | O | O",
};

std::wstring W(const fs::path& path) { return platform::from_native(path); }

std::size_t count(const std::vector<std::string>& log, const std::string& entry) { return std::count(log.begin(), log.end(), entry); }

// An empty recording file of family B, named for its time and type.
fs::path touch_recording(const fs::path& folder, int day, int hour, int minute, int second, char channel = 'F', char type = 'N')
{
    char name[64];
    std::snprintf(name, sizeof name, "2024_05_%02d_%02d_%02d_%02d_%c_%c.avi", day, hour, minute, second, channel, type);
    fs::create_directories(folder);
    write_file(folder / name, "");
    return folder / name;
}

class OpeningTest : public AppTest {
protected:
    // The playlist's list control (the panel's own accessor).
    CSkinListCtrl& List() { return static_cast<PlaylistDlg&>(View().GetPanel("PlaylistDlg")).GetListCtrl(); }

    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        CSkinListCtrl& list = List();
        for (int i = 0; i < list.GetItemCount(); ++i) {
            std::string row;
            for (int column = 1; column <= 4; ++column)
                row += (column > 1 ? " | " : "") + platform::to_utf8(list.GetItemText(i, column));
            rows.push_back(row);
        }
        return rows;
    }

    // The user interface's steps while `action` ran.
    template <class F>
    std::vector<std::string> Logged(F&& action)
    {
        const std::size_t before = UiSteps().size();
        action();
        return UiSteps(before);
    }

    void OpenFolder(const fs::path& path)
    {
        const std::wstring wide = W(path);
        View().SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        m_session.run_until_idle();
    }

    // The same, on a machine where every read of the clock comes `step_ms`
    // after the last: a scan the user waits for.
    void OpenFolderSlowly(const fs::path& path, std::uint64_t step_ms = 500)
    {
        SteppingClock slow(m_session.clock(), step_ms);
        platform::set_clock(&slow);
        const std::wstring wide = W(path);
        View().SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        platform::set_clock(&m_session.clock());
        m_session.run_until_idle();
    }

    TempDir m_dir;

private:
    class SteppingClock final : public platform::Clock {
    public:
        SteppingClock(platform::VirtualClock& clock, std::uint64_t step_ms)
            : m_clock(clock)
            , m_step(step_ms)
        {
        }
        std::uint64_t now_ms() const override
        {
            m_clock.advance(m_step);
            return m_clock.now_ms();
        }
        void sleep_ms(std::uint32_t ms) override { m_clock.sleep_ms(ms); }

    private:
        platform::VirtualClock& m_clock;
        std::uint64_t m_step;
    };
};

} // namespace

TEST_F(OpeningTest, CardSentAsOpenFolderIsScannedBehindTheWaitingDialogOnceTheWaitIsLong)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    // A scan that ends at once shows no waiting dialog: it would flash up and go.
    const auto logged = Logged([&] { OpenFolder(card); });
    const std::vector<std::string> expected = {
        "OnOpenFolder(" + card.string() + ")",
        "CChildView.OpenPath(" + card.string() + ")",
        "Stop", // the card scan stops playback (WM_PLAY_ERROR 0) before it clears the catalogue
        "OptDlg.LoadConfig(0)",
    };
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(Rows(), kCardRows);
    // Its configuration file, check byte and all, was read without a question.
    EXPECT_TRUE(m_user.transcript().empty()) << m_user.transcript_text();

    // The playlist slides out at the frame's right edge, docked, on the next timer turn.
    m_session.advance(20);
    PlaylistDlg& playlist = View().GetPlaylist();
    ASSERT_TRUE(playlist.IsWindowVisible());
    EXPECT_EQ(playlist.IsDocked(), 1);
    CRect frame, panel;
    m_app->GetMainFrame()->GetWindowRect(&frame);
    playlist.GetWindowRect(&panel);
    EXPECT_EQ(panel.left, frame.right);
    EXPECT_EQ(panel.top, frame.top + 4);
    EXPECT_EQ(panel.bottom, frame.bottom - 4);

    // A scan the user waits for shows it while it reads, and then it goes.
    // A plain folder's add too.
    const fs::path plain = m_dir / "plain";
    touch_recording(plain, 1, 10, 0, 0);
    for (const fs::path& folder : { card, plain }) {
        const auto slow = Logged([&] { OpenFolderSlowly(folder); });
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(count(slow, "CWaitingDialog(File read is now processing.\\nPlease wait...)"), 1u);
        EXPECT_EQ(count(slow, "CWaitingDialog.Destroy"), 1u);
    }
    EXPECT_EQ(Rows().size(), kCardRows.size() + 1);
}

TEST_F(OpeningTest, KoreanRunWaitsAndListsInKorean)
{
    set_language_setting(L"0");
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    const auto logged = Logged([&] { OpenFolderSlowly(card); });
    EXPECT_EQ(count(logged, "CWaitingDialog(파일을 읽는 중입니다.\\n잠시만 기다려 주십시오.)"), 1u);
    ASSERT_EQ(Rows().size(), kCardRows.size());
    EXPECT_EQ(Rows()[0], "상시 | 2024-02-01 09:00:00 | O | O");
}

TEST_F(OpeningTest, CardOfFiftyThousandFilesListsEveryRecordingWithOnePaint)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "big";
    ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, "--recordings", "25000", card.string() }), 0);
    CWnd& playlist = View().GetPanel("PlaylistDlg");
    playlist.ShowWindow(SW_SHOW);
    m_session.run_until_idle();
    // The list's paints, seen through its window procedure.
    static int paints;
    static WNDPROC next;
    paints = 0;
    next = reinterpret_cast<WNDPROC>(SetWindowLongPtr(List().m_hWnd, GWLP_WNDPROC,
        reinterpret_cast<std::intptr_t>(+[](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            paints += message == WM_PAINT;
            return CallWindowProc(next, hwnd, message, wParam, lParam);
        })));
    OpenFolder(card);
    SetWindowLongPtr(List().m_hWnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(next));
    EXPECT_EQ(List().GetItemCount(), 25000);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(List().GetItemText(0, 2), L"2024-03-01 00:00:00");
    EXPECT_EQ(List().GetItemText(24999, 2), L"2024-03-18 08:39:00"); // a minute apart, in key order
}

TEST_F(OpeningTest, PlainFolderAddsItsRecordingsAfterWhatIsListed)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    OpenFolder(card);
    const fs::path plain = m_dir / "plain";
    touch_recording(plain, 1, 10, 0, 0, 'F');
    touch_recording(plain, 1, 10, 0, 0, 'R');
    touch_recording(plain, 1, 9, 0, 0, 'F', 'E');
    write_file(plain / "notes.txt", "not a recording");
    OpenFolder(plain);
    std::vector<std::string> expected = kCardRows;
    expected.push_back("Event | 2024-05-01 09:00:00 | O | X");
    expected.push_back("Always | 2024-05-01 10:00:00 | O | O");
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(count(UiSteps(), "OptDlg.LoadConfig(0)"), 1u); // a plain folder has no configuration
}

// A card, folder or file that holds files but no recording this release
// reads (another camera family's MP4 card) is said in one box that names it
// and what is read. An empty folder explains itself.
TEST_F(OpeningTest, NothingReadableIsToldInOneBox)
{
    ASSERT_TRUE(Start());
    const fs::path mp4_card = m_dir / "mp4-card";
    for (const char* file : { "Drive/2024_05_01_10_00_00_F_norm.mp4", "Drive/2024_05_01_10_00_00_R_norm.mp4",
             "DriveEvent/2024_05_01_10_01_00_F_even.mp4" }) {
        fs::create_directories((mp4_card / file).parent_path());
        write_file(mp4_card / file, "");
    }
    const fs::path mp4_folder = mp4_card / "Drive";
    const fs::path empty = m_dir / "empty";
    fs::create_directories(empty);
    const fs::path empty_card = m_dir / "empty-card";
    fs::create_directories(empty_card / "Drive");
    fs::create_directories(empty_card / "DriveEvent");
    const fs::path avi_folder = m_dir / "avi";
    touch_recording(avi_folder, 1, 10, 0, 0);
    const std::wstring reads = L": it reads the AVI recordings of the Wexa/Wexa2 camera. (";
    const std::wstring none = L"There is no recording here that this release reads" + reads;
    const struct {
        const char* name;
        UINT message;
        fs::path path;
        std::wstring box; // empty: none
        std::size_t rows;
    } cases[] = {
        { "a card of MP4 recordings", WM_OPEN_FOLDER, mp4_card, none + W(mp4_card) + L" )", 0 },
        { "a folder of MP4 recordings", WM_OPEN_FOLDER, mp4_folder, none + W(mp4_folder) + L" )", 0 },
        { "one MP4 recording", WM_OPEN_RECFILE, mp4_folder / "2024_05_01_10_00_00_F_norm.mp4",
            L"This release does not read this recording" + reads + W(mp4_folder / "2024_05_01_10_00_00_F_norm.mp4") + L" )",
            0 },
        { "an empty folder", WM_OPEN_FOLDER, empty, L"", 0 },
        { "an empty card", WM_OPEN_FOLDER, empty_card, L"", 0 },
        { "a folder of AVI recordings", WM_OPEN_FOLDER, avi_folder, L"", 1 },
        // Its recordings are there, already listed: that box alone.
        { "the same folder again", WM_OPEN_FOLDER, avi_folder,
            L"This file is already added. (" + W(avi_folder / "2024_05_01_10_00_00_F_N.avi") + L" )", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.box.empty())
            m_user.expect_message_box().text(c.box).answer(IDOK);
        const std::wstring path = W(c.path);
        View().SendMessage(c.message, 0, reinterpret_cast<LPARAM>(path.c_str()));
        m_session.run_until_idle();
        EXPECT_EQ(Rows().size(), c.rows);
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    }
}

// In Korean the box is Korean but for the model's name and the path.
TEST_F(OpeningTest, NothingReadableIsToldInKorean)
{
    set_language_setting(L"0");
    ASSERT_TRUE(Start());
    const fs::path folder = m_dir / "mp4";
    const fs::path file = folder / "2024_05_01_10_00_00_F_norm.mp4";
    fs::create_directories(folder);
    write_file(file, "");
    const std::wstring reads = L". 이 버전은 AVI 녹화 파일을 읽습니다(카메라 모델: Wexa/Wexa2). (";
    const struct {
        UINT message;
        fs::path path;
        std::wstring box;
    } cases[] = {
        { WM_OPEN_FOLDER, folder, L"여기에는 이 버전에서 읽을 수 있는 녹화 파일이 없습니다" + reads + W(folder) + L" )" },
        { WM_OPEN_RECFILE, file, L"이 버전에서는 이 녹화 파일을 읽을 수 없습니다" + reads + W(file) + L" )" },
    };
    for (const auto& c : cases) {
        m_user.expect_message_box().text(c.box).answer(IDOK);
        const std::wstring path = W(c.path);
        View().SendMessage(c.message, 0, reinterpret_cast<LPARAM>(path.c_str()));
        m_session.run_until_idle();
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    }
}

TEST_F(OpeningTest, OpenFileAddsTheChosenPathsInDialogOrder)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    OpenFolder(card);
    const fs::path later = touch_recording(m_dir / "files", 2, 12, 0, 0);
    const fs::path duplicate = card / "Manual" / "2024_02_01_09_05_00_F_M.avi";
    const fs::path earlier = touch_recording(m_dir / "files", 1, 8, 0, 0);
    m_user.expect_open_file().answer_files({ W(later), W(duplicate), W(earlier) });
    m_user.expect_message_box().text(L"This file is already added. (" + W(duplicate) + L" )").answer(IDOK);
    View().OnOpenFile();
    std::vector<std::string> expected = kCardRows;
    expected.push_back("Always | 2024-05-02 12:00:00 | O | X");
    expected.push_back("Always | 2024-05-01 08:00:00 | O | X");
    EXPECT_EQ(Rows(), expected);
}

TEST_F(OpeningTest, FolderBrowserOpensTheChosenFolderAndCancelsChangeNothing)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    m_user.expect_folder().text(L"Select...").answer_path(W(card));
    auto logged = Logged([&] { View().OnOpenDirectory(); });
    // Playback is closed before the browser opens.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), "Stop");
    EXPECT_EQ(count(logged, "OnOpenFolder(" + card.string() + ")"), 1u);
    EXPECT_EQ(View().GetDrivePath(), W(card));
    EXPECT_EQ(Rows(), kCardRows);

    m_user.expect_folder().cancel();
    logged = Logged([&] { View().OnOpenDirectory(); });
    EXPECT_EQ(logged, std::vector<std::string> { "Stop" }); // stopped all the same
    m_user.expect_open_file().cancel();
    logged = Logged([&] { View().OnOpenFile(); });
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(Rows(), kCardRows);
}

TEST_F(OpeningTest, DropsAreListedInDropOrder)
{
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    frame.MoveWindow(0, 0, 975, 490);
    MovieWndDlg& front = View().GetVideoWindow(0);
    front.MoveWindow(400, 150, 320, 180);
    RECT r;
    front.GetWindowRect(&r);
    const POINT inside { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };

    const fs::path card = m_dir / "card";
    copy_card(card);
    ASSERT_TRUE(platform::headless::drop_files(inside, { W(card) }));
    m_session.run_until_idle();
    EXPECT_EQ(Rows(), kCardRows);

    // A thousand single files in a shuffled order, each a row at the end in that order.
    struct Dropped {
        fs::path path;
        std::string row;
    };
    std::vector<Dropped> files;
    for (int i = 0; i < 1000; ++i) {
        const int day = 1 + i / 60, hour = i / 60, minute = i % 60;
        char row[64];
        std::snprintf(row, sizeof row, "Always | 2024-05-%02d %02d:%02d:00 | O | X", day, hour, minute);
        files.push_back({ touch_recording(m_dir / "many", day, hour, minute, 0), row });
    }
    std::shuffle(files.begin(), files.end(), std::mt19937(22));
    std::vector<std::wstring> paths;
    for (const Dropped& f : files)
        paths.push_back(W(f.path));
    ASSERT_TRUE(platform::headless::drop_files(inside, paths));
    m_session.run_until_idle();
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), kCardRows.size() + files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(rows[kCardRows.size() + i], files[i].row) << i;
}

TEST_F(OpeningTest, BadPathsAreToldAndChangeNothing)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    OpenFolder(card);
    const fs::path gone = m_dir / "gone";
    fs::create_directories(gone / "Drive");
    fs::create_directories(gone / "DriveEvent");
    const fs::path file = touch_recording(m_dir / "files", 3, 1, 0, 0);
    const fs::path locked = m_dir / "locked";
    fs::create_directories(locked);
    touch_recording(locked, 3, 2, 0, 0);
    ::chmod(locked.c_str(), 0);
    const struct {
        const char* name;
        UINT message;
        fs::path path;
        std::wstring box;
    } cases[] = {
        { "card removed before the scan", WM_OPEN_FOLDER, gone, L"Cannot open the directory. (" + W(gone) + L" )" },
        { "a file sent as a folder", WM_OPEN_FOLDER, file, L"Cannot open the directory. (" + W(file) + L" )" },
        { "an unreadable folder", WM_OPEN_FOLDER, locked, L"Cannot open the directory. (" + W(locked) + L" )" },
        { "a file removed after the drop", WM_OPEN_RECFILE, m_dir / "none.avi",
            L"This video files are not found (" + W(m_dir / "none.avi") + L" )" },
    };
    fs::remove_all(gone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_user.expect_message_box().text(c.box).answer(IDOK);
        const std::wstring path = W(c.path);
        {
            // Root reads every folder: the open meets the modes as their owner would.
            const rovana::test::WithoutFileCapabilities asTheOwner;
            ASSERT_TRUE(asTheOwner.dropped());
            View().SendMessage(c.message, 0, reinterpret_cast<LPARAM>(path.c_str()));
        }
        EXPECT_EQ(Rows(), kCardRows);
        EXPECT_EQ(m_user.expectations_left(), 0u);
    }
    ::chmod(locked.c_str(), 0700);
}

// A card whose folders cannot all be read lists the recordings of those it
// can and names each folder it could not read, with the system's reason.
TEST_F(OpeningTest, ACardFolderThatCannotBeReadIsNamedAndTheOthersListed)
{
    ASSERT_TRUE(Start());
    const std::wstring denied = platform::errno_text(EACCES);
    const struct {
        const char* what;
        std::vector<const char*> locked;
        std::vector<std::string> rows;
    } cases[] = {
        { "Drive", { "Drive" }, { kCardRows[2], kCardRows[3], kCardRows[4], kCardRows[5] } },
        { "DriveEvent", { "DriveEvent" }, { kCardRows[0], kCardRows[1], kCardRows[3], kCardRows[4], kCardRows[5] } },
        { "Drive and Parking", { "Drive", "Parking" }, { kCardRows[2], kCardRows[3] } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path card = m_dir / ("card" + std::to_string(++n));
        copy_card(card);
        std::wstring box = L"The card's recordings are listed, except those in the following folders, which could not be read:";
        for (const char* folder : c.locked) {
            ASSERT_EQ(::chmod((card / folder).c_str(), 0), 0);
            box += L"\n" + W(card / folder) + L"\n" + denied;
        }
        m_user.expect_message_box().text(box).answer(IDOK);
        {
            // Root reads every folder: the scan meets the modes as their owner would.
            const rovana::test::WithoutFileCapabilities asTheOwner;
            ASSERT_TRUE(asTheOwner.dropped());
            OpenFolder(card);
        }
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
        for (const char* folder : c.locked)
            ::chmod((card / folder).c_str(), 0700);
    }
}

TEST_F(OpeningTest, FifosInACardOrFolderNeitherBlockNorList)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    ASSERT_EQ(::mkfifo((card / "Drive" / "2024_02_01_23_00_00_F_N.avi").c_str(), 0600), 0);
    const fs::path plain = m_dir / "plain";
    fs::create_directories(plain);
    ASSERT_EQ(::mkfifo((plain / "2024_05_01_00_00_00_F_N.avi").c_str(), 0600), 0);
    OpenFolder(card);
    OpenFolder(plain);
    const std::wstring fifo = W(plain / "2024_05_01_00_00_00_F_N.avi");
    View().SendMessage(WM_OPEN_RECFILE, 0, reinterpret_cast<LPARAM>(fifo.c_str()));
    EXPECT_EQ(Rows(), kCardRows);
    EXPECT_TRUE(m_user.transcript().empty()) << m_user.transcript_text();
}

TEST_F(OpeningTest, CardReaderArrivalOffersTheCardAndAClickOpensIt)
{
    ASSERT_TRUE(Start());
    const fs::path mount = m_machine.add_reader(kCameraVendor, kCameraB2); // D:
    copy_card(mount);
    m_volumes->rescan();
    CMainFrame& frame = *m_app->GetMainFrame();
    CTaskbarNotifier& notifier = View().GetNotifier();
    auto arrive = [&](wchar_t letter) {
        DEV_BROADCAST_VOLUME volume;
        volume.dbcv_unitmask = platform::unit_mask_of(letter);
        frame.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
        m_session.run_until_idle();
    };

    const auto logged = Logged([&] { arrive(L'D'); });
    const std::vector<std::string> expected = { "OnVolumeArrived(D)",
        "CTaskbarNotifier.Show(The USB device is detected. Do you want to open this device? [Rovana B2], 500, 15000, 500)" };
    EXPECT_EQ(logged, expected);
    // Out in about 500 ms, 15 s shown, back in about 500 ms.
    const struct {
        std::uint64_t at_ms;
        int state;
    } phases[] = { { 400, CTaskbarNotifier::STATE_APPEARING }, { 600, CTaskbarNotifier::STATE_SHOWN },
        { 15400, CTaskbarNotifier::STATE_SHOWN }, { 15700, CTaskbarNotifier::STATE_DISAPPEARING },
        { 16600, CTaskbarNotifier::STATE_HIDDEN } };
    std::uint64_t now = 0;
    for (const auto& phase : phases) {
        m_session.advance(phase.at_ms - now);
        now = phase.at_ms;
        EXPECT_EQ(notifier.GetState(), phase.state) << phase.at_ms << " ms";
    }
    EXPECT_FALSE(notifier.IsWindowVisible());

    arrive(L'D');
    m_session.advance(600);
    RECT r;
    notifier.GetWindowRect(&r);
    const bool sensorShown = View().GetPanel("SensorDlg").IsWindowVisible();
    const bool mapShown = View().GetPanel("MapBGDlg").IsWindowVisible();
    platform::headless::click({ (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
    m_session.run_until_idle();
    EXPECT_FALSE(notifier.IsWindowVisible());
    // The window and its panels step aside while the card is read.
    EXPECT_FALSE(frame.IsWindowVisible());
    EXPECT_FALSE(View().GetPanel("SensorDlg").IsWindowVisible());
    EXPECT_FALSE(View().GetPanel("MapBGDlg").IsWindowVisible());
    LoadingMsgDlg* loading = View().GetLoadingDialog();
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->IsWindowVisible());
    EXPECT_EQ(GetWindowText(GetDlgItem(loading->m_hWnd, IDC_LOADING_TEXT)), L"Analyzing recorded files...");
    EXPECT_EQ(count(UiSteps(), "CChildView.OpenPath(" + mount.string() + ")"), 0u);
    m_session.advance(5);
    EXPECT_EQ(count(UiSteps(), "CChildView.OpenPath(" + mount.string() + ")"), 0u);
    m_session.advance(5);
    EXPECT_EQ(count(UiSteps(), "CChildView.OpenPath(" + mount.string() + ")"), 1u);
    EXPECT_EQ(Rows(), kCardRows);
    EXPECT_FALSE(loading->IsWindowVisible());
    EXPECT_TRUE(frame.IsWindowVisible());
    EXPECT_EQ(View().GetPanel("SensorDlg").IsWindowVisible(), sensorShown);
    EXPECT_EQ(View().GetPanel("MapBGDlg").IsWindowVisible(), mapShown);
}

TEST_F(OpeningTest, OnlyAKnownCameraReaderIsOffered)
{
    m_machine.add_reader("0bda", "0158"); // D: another maker's card reader
    m_machine.add_reader("0000", "0000"); // E: no USB ids
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    for (wchar_t letter : { L'D', L'E', L'K' }) { // K: gone from the table
        SCOPED_TRACE(static_cast<char>(letter));
        DEV_BROADCAST_VOLUME volume;
        volume.dbcv_unitmask = platform::unit_mask_of(letter);
        const auto logged = Logged([&] {
            frame.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
            m_session.run_until_idle();
        });
        EXPECT_EQ(logged, std::vector<std::string> { std::string("OnVolumeArrived(") + static_cast<char>(letter) + ")" });
        EXPECT_EQ(View().GetNotifier().GetState(), CTaskbarNotifier::STATE_HIDDEN);
        EXPECT_FALSE(View().GetNotifier().IsWindowVisible());
    }
}

TEST_F(OpeningTest, ClickedCardThatCannotBeOpenedIsToldAndTheWindowComesBack)
{
    ASSERT_TRUE(Start());
    m_machine.add_reader(kCameraVendor, kCameraK5); // D:, an empty volume
    m_volumes->rescan();
    DEV_BROADCAST_VOLUME volume;
    volume.dbcv_unitmask = platform::unit_mask_of(L'D');
    m_app->GetMainFrame()->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    m_user.expect_message_box().text(L"Cannot open the directory.").answer(IDOK);
    View().SendMessage(WM_NOTIFIER_CLICKED, 0, 0);
    m_session.advance(10);
    EXPECT_EQ(m_user.expectations_left(), 0u);
    const std::vector<std::string> log = UiSteps();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "LoadingMsgDlg.Hide");
    EXPECT_FALSE(View().GetLoadingDialog()->IsWindowVisible());
    EXPECT_TRUE(Rows().empty());
}

TEST_F(OpeningTest, CameraConfigLayoutIsMadeThenTheFolderOpens)
{
    ASSERT_TRUE(Start());
    // Nothing chosen yet: nothing is made anywhere.
    EXPECT_TRUE(Logged([&] { View().OpenCameraConfig(); }).empty());

    const struct {
        const char* name;
        int model;
        std::vector<const char*> folders;
        const char* config;
    } cases[] = {
        { "family B", CAMERA_MODEL_WEXA, { "Blackbox", "Event", "Parking", "ParkingEvent" }, "config.txt" },
        { "family A", CAMERA_MODEL_QUENDA, { "Parameter", "Blackbox", "Event", "Parking", "ParkingEvent" },
            "Parameter/config.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCameraModel(c.model);
        TempDir root;
        fs::create_directories(root / "Blackbox");
        write_file(root / "Blackbox" / "kept.txt", "a file already on the card stays");
        m_user.expect_folder().answer_path(W(root.path()));
        View().OnOpenDirectory();
        if (c.model == CAMERA_MODEL_WEXA) {
            // The new empty configuration at the root is read with the folder: it has no check byte and no records.
            m_user.expect_message_box().string_id(IDS_CHECKSUM_ERROR).answer(IDNO);
            m_user.expect_message_box().containing(L"Config file is incorrect.").answer(IDOK);
        }
        const auto logged = Logged([&] { View().OpenCameraConfig(); });
        EXPECT_EQ(count(logged, "OnOpenFolder(" + root.path().string() + ")"), 1u);
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(root.path()))
            if (entry.is_directory())
                made.push_back(entry.path().filename().string());
        std::sort(made.begin(), made.end());
        std::vector<std::string> folders(c.folders.begin(), c.folders.end());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(made, folders);
        EXPECT_TRUE(fs::is_regular_file(root / c.config));
        EXPECT_EQ(fs::file_size(root / c.config), 0u);
        EXPECT_EQ(read_file(root / "Blackbox" / "kept.txt"), "a file already on the card stays");
        EXPECT_EQ(m_user.expectations_left(), 0u);
    }
    SetCameraModel(CAMERA_MODEL_WEXA);
}

// The playlist's Delete key leaves the rows alone while a channel is shown
// enlarged; its Delete button removes the selection in any case.
// Opening a card again asks the check-byte question of its configuration in
// a box whose loop runs while the playlist still lists the rows it had. Only
// the box takes input meanwhile: a click, Delete and a double click on the
// rows reach no record (under ASan, a row pointing at a freed record would be
// caught here), and the rows afterwards are the card's.
TEST_F(OpeningTest, RowsTakeNoInputWhileTheCheckByteQuestionIsUp)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    OpenFolder(card);
    m_session.advance(20); // the playlist slides out
    ASSERT_TRUE(View().GetPlaylist().IsWindowVisible());
    ASSERT_EQ(Rows(), kCardRows);
    std::string config = read_file(card / "config.txt");
    config.back() = static_cast<char>(config.back() ^ 0x55);
    write_file(card / "config.txt", config);

    const std::optional<POINT> first = PlaylistRowPoint(View(), 0), second = PlaylistRowPoint(View(), 1);
    ASSERT_TRUE(first && second);
    const std::size_t playerCalls = m_player.calls.size();
    HWND under = nullptr;
    // The box: the top-level window with a Yes button.
    auto box = [] {
        for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT))
            if (::IsWindowVisible(w) && ::GetDlgItem(w, IDYES))
                return w;
        return static_cast<HWND>(nullptr);
    };
    bool asked = false;
    platform::set_user(&platform::screen_user());
    {
        LoopSteps steps({ [&] {
                             asked = box() != nullptr;
                             under = ::GetAncestorRoot(::WindowFromPoint(*first));
                             platform::headless::click(*second);
                             platform::headless::key_press(VK_DELETE);
                             platform::headless::click(*first);
                             platform::headless::click(*first);
                         },
            [&] {
                RECT yes {};
                ::GetWindowRect(::GetDlgItem(box(), IDYES), &yes);
                platform::headless::click(POINT { (yes.left + yes.right) / 2, (yes.top + yes.bottom) / 2 });
            } });
        OpenFolder(card);
    }
    platform::set_user(&m_user);
    EXPECT_TRUE(asked);
    EXPECT_EQ(under, View().GetPlaylist().m_hWnd) << "the rows lay open to the clicks";
    EXPECT_EQ(Rows(), kCardRows);
    EXPECT_EQ(std::vector<std::string>(m_player.calls.begin() + static_cast<std::ptrdiff_t>(playerCalls), m_player.calls.end()),
        std::vector<std::string> {}) << "nothing was played";
    // The rows take input again.
    ASSERT_TRUE(DoubleClickRow(0));
    EXPECT_NE(m_player.calls.size(), playerCalls);
}

TEST_F(OpeningTest, DeleteKeyAndButtonRemoveTheSelectedRecordings)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    OpenFolder(card);
    m_session.advance(20);
    PlaylistDlg& playlist = View().GetPlaylist();
    ASSERT_TRUE(playlist.IsWindowVisible());
    CSkinListCtrl& list = List();
    auto select_first = [&] {
        list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list.SetFocus();
    };
    std::vector<std::string> rows = kCardRows;
    const struct {
        const char* how;
        int display_channel;
        bool deletes;
    } steps[] = { { "key", 0, false }, { "button", 0, true }, { "key", 1, false }, { "key", 0xFFFF, true } };
    for (const auto& step : steps) {
        m_player.display_channel = step.display_channel;
        select_first();
        if (std::string(step.how) == "key")
            platform::headless::key_press(VK_DELETE);
        else
            playlist.SendMessage(WM_COMMAND, MAKEWPARAM(23555, BN_CLICKED), 0);
        m_session.run_until_idle();
        if (step.deletes)
            rows.erase(rows.begin());
        EXPECT_EQ(Rows(), rows) << step.how << " with display channel " << step.display_channel;
    }
    // What was deleted is gone from the catalogue too: a refill does not bring it back.
    View().SendMessage(WM_COMMAND, 32775, 0); // "All"
    EXPECT_EQ(Rows(), rows);
}

// The playlist selects as a desktop list does: a click picks one row and
// anchors there, Ctrl+click toggles a row and anchors there, and Shift with a
// click or an arrow key selects the rows from the anchor to the focus row it
// moves (Ctrl+Shift+click adds them to what is selected).
TEST_F(OpeningTest, TheListSelectsARangeWithShift)
{
    ASSERT_TRUE(Start());
    const fs::path card = m_dir / "card";
    copy_card(card);
    OpenFolder(card);
    m_session.advance(20);
    ASSERT_TRUE(View().GetPlaylist().IsWindowVisible());
    CSkinListCtrl& list = List();
    auto click = [&](int row, std::vector<UINT> held) {
        return [=, this] {
            for (UINT key : held)
                platform::headless::key_down(key);
            const std::optional<POINT> at = PlaylistRowPoint(View(), row);
            ASSERT_TRUE(at);
            platform::headless::click(*at);
            for (UINT key : held)
                platform::headless::key_up(key);
        };
    };
    auto press = [](UINT key, std::vector<UINT> held) {
        return [=] {
            for (UINT k : held)
                platform::headless::key_down(k);
            platform::headless::key_press(key);
            for (UINT k : held)
                platform::headless::key_up(k);
        };
    };
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<int> selected;
        int focus;
    } steps[] = {
        { "click row 1", click(1, {}), { 1 }, 1 },
        { "Shift+click row 4", click(4, { VK_SHIFT }), { 1, 2, 3, 4 }, 4 },
        { "Shift+click row 0: the anchor stays", click(0, { VK_SHIFT }), { 0, 1 }, 0 },
        { "Shift+Down", press(VK_DOWN, { VK_SHIFT }), { 1 }, 1 },
        { "Shift+Down again", press(VK_DOWN, { VK_SHIFT }), { 1, 2 }, 2 },
        { "Shift+Down a third time", press(VK_DOWN, { VK_SHIFT }), { 1, 2, 3 }, 3 },
        { "Shift+Up", press(VK_UP, { VK_SHIFT }), { 1, 2 }, 2 },
        { "Ctrl+click row 5 anchors there", click(5, { VK_CONTROL }), { 1, 2, 5 }, 5 },
        { "Shift+click row 3", click(3, { VK_SHIFT }), { 3, 4, 5 }, 3 },
        { "Ctrl+click row 0", click(0, { VK_CONTROL }), { 0, 3, 4, 5 }, 0 },
        { "Ctrl+Shift+click row 1 adds", click(1, { VK_CONTROL, VK_SHIFT }), { 0, 1, 3, 4, 5 }, 1 },
        { "Down alone picks one row", press(VK_DOWN, {}), { 2 }, 2 },
        { "Shift+Up twice", [&] { press(VK_UP, { VK_SHIFT })(); press(VK_UP, { VK_SHIFT })(); }, { 0, 1, 2 }, 0 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        m_session.run_until_idle();
        std::vector<int> selected;
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemState(i, LVIS_SELECTED))
                selected.push_back(i);
        EXPECT_EQ(selected, step.selected);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), step.focus);
    }
    // The range is what Delete removes.
    platform::headless::key_press(VK_DELETE);
    m_session.run_until_idle();
    EXPECT_EQ(Rows(), std::vector<std::string>(kCardRows.begin() + 3, kCardRows.end()));
}

// The drive picker: the drive dialog lists the removable drives with the
// last one chosen; Enter opens that drive's card as a dropped folder, Esc
// leaves everything as it was. Playback stops first either way.
TEST_F(OpeningTest, DrivePickerOpensTheChosenDrivesCard)
{
    // Another maker's readers: the start-up scan opens neither.
    m_machine.add_reader("0bda", "0158");                   // D:, empty
    const fs::path card = m_machine.add_reader("0bda", "0158"); // E:, a camera card
    copy_card(card);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Rows().empty());
    const struct {
        const char* what;
        UINT key;
        std::vector<std::string> rows;
        std::wstring drivePath;
        bool opened;
    } cases[] = {
        { "Esc: nothing opens", VK_ESCAPE, {}, L"", false },
        { "Enter: the last drive's card", VK_RETURN, kCardRows, W(card), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t stepped = UiSteps().size();
        platform::headless::key_press(c.key); // taken by the dialog once it runs
        View().SelectDriveAndOpen();
        m_session.advance(1000); // the playlist slides out
        const std::vector<std::string> steps = UiSteps(stepped);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), "Stop");
        EXPECT_EQ(count(steps, "OnOpenFolder(" + card.string() + ")"), c.opened ? 1u : 0u);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(View().GetDrivePath(), c.drivePath);
        EXPECT_EQ(View().GetPanel("PlaylistDlg").IsWindowVisible() != FALSE, c.opened);
    }
    EXPECT_TRUE(m_user.transcript().empty()) << m_user.transcript_text();
}
