// One channel enlarged to the monitor that holds the main view and back, on
// two fake monitors (the second above the primary's top edge, with a panel
// at its left), and the floating control bar: its placement, read-outs,
// hide timer on the virtual clock, forwarded sliders, keys and buttons.
#include "platform/base/messages.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/window/full_screen.h"
#include "playback/player.h"
#include "recordings/writers/AviWriter.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

using namespace rovana::test;
namespace fs = std::filesystem;

// Stands in for PlayRecFile (open channels, a position range, a playing row)
// and reads the view's own controls.
struct ChildViewFullScreenPeer {
    static void open(CChildView& view, bool front, bool rear)
    {
        view.m_state[0] = front ? FakePlayer::current().state(0) : nullptr;
        view.m_state[1] = rear ? FakePlayer::current().state(1) : nullptr;
        view.m_paused = 0;
    }
    static void play_row(CChildView& view, int row)
    {
        view.m_currentRow = view.m_playingRow = row;
        view.m_playingKey = *DataDirStruct::KeyOfItem(view.m_playlistDlg.GetListCtrl().GetItemData(row));
    }
    // The progress tick running from the start of a recording.
    static void start_ticks(CChildView& view)
    {
        view.m_skipCount = 0;
        view.m_endCount = 0;
        view.m_hTimerPlayProgress = view.SetTimer(TIMER_PLAY_PROGRESS, 500, nullptr);
    }
    static CSliderCtrlEx& position(CChildView& view) { return view.m_skin.position; }
    static CSliderCtrlEx& volume(CChildView& view) { return view.m_skin.volume; }
    static CSliderCtrlEx& speed(CChildView& view) { return view.m_skin.speed; }
    static DataDirStruct& catalogue(CChildView& view) { return view.m_dataDir; }
    static CSkinListCtrl& list(CChildView& view) { return view.m_playlistDlg.GetListCtrl(); }
};
using Peer = ChildViewFullScreenPeer;

namespace {

// The primary monitor with a task bar below, and a smaller one right of it
// whose top is 200 px above the primary's and whose work area starts 40 px
// in (a panel at its left edge).
const RECT kPrimary { 0, 0, 1920, 1080 };
const RECT kSecond { 1920, -200, 3200, 824 };
const RECT kSecondWork { 1960, -200, 3200, 824 };
// The package's bar is 800 x 64: centred on the second monitor's bottom edge.
const RECT kBarOnSecond { 1920 + (1280 - 800) / 2, -200 + 1024 - 64, 1920 + (1280 - 800) / 2 + 800, 824 };

CRect WindowRect(const CWnd& window)
{
    CRect r;
    window.GetWindowRect(&r);
    return r;
}

POINT Centre(const RECT& r) { return POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

const char* const kPanels[] = { "SensorDlg", "MapBGDlg", "PlaylistDlg", "OptDlg", "DefogDlg" };

void WriteCard(const fs::path& root, int recordings)
{
    fs::create_directories(root / "Drive");
    fs::create_directories(root / "DriveEvent");
    for (int minute = 0; minute < recordings; ++minute)
        for (const char* channel : { "F", "R" }) {
            recordings::AviWriter writer;
            for (int f = 0; f < 20; ++f)
                writer.addFrame();
            ASSERT_TRUE(writer.write(root / "Drive" / platform::format("2024_01_01_12_%02d_00_%s_N.avi", minute, channel)));
        }
}

} // namespace

class FullScreenTest : public AppTest {
protected:
    // The program on two monitors, its frame moved onto the second one.
    void StartOnSecondMonitor()
    {
        platform::headless::set_monitors({
            { kPrimary, RECT { 0, 0, 1920, 1040 }, 32, true },
            { kSecond, kSecondWork, 32, false },
        });
        ASSERT_TRUE(Start());
        Frame().MoveWindow(2000, 0, 980, 560, TRUE);
        m_session.run_until_idle();
    }
    CWnd& Frame() { return *View().GetParent(); }
    PlaybackControlDialog& Bar() { return View().GetControlBarDialog(); }
    MovieWndDlg& Video(int channel) { return View().GetVideoWindow(channel); }
    std::vector<bool> PanelsShown()
    {
        std::vector<bool> shown;
        for (const char* name : kPanels)
            shown.push_back(View().GetPanel(name).IsWindowVisible() != FALSE);
        return shown;
    }
    int Toggle(int channel, int enlarge)
    {
        const int result = View().ToggleFullScreen(channel, enlarge);
        m_session.run_until_idle();
        return result;
    }
};

TEST_F(FullScreenTest, EnlargesOnTheMonitorOfTheViewAndReturns)
{
    StartOnSecondMonitor();
    Peer::open(View(), true, true);
    const CRect frame = WindowRect(Frame());
    const CRect windows[2] = { WindowRect(Video(0)), WindowRect(Video(1)) };
    const std::vector<bool> panels = PanelsShown();
    ASSERT_TRUE(panels[0] && panels[1]) << "the G-sensor and map panels start shown";
    const char* const names[2] = { "front", "rear" };

    for (int channel : { 0, 1 }) {
        SCOPED_TRACE(names[channel]);
        const int other = 1 - channel;
        m_player.calls.clear();
        EXPECT_EQ(Toggle(channel, 1), 1);
        EXPECT_EQ(WindowRect(Frame()), CRect(kSecond));
        EXPECT_TRUE(platform::is_fullscreen(Frame().m_hWnd));
        EXPECT_EQ(WindowRect(Video(channel)), CRect(kSecond));
        EXPECT_TRUE(Video(channel).IsWindowVisible());
        EXPECT_EQ(Video(channel).GetFullScreen(), 1);
        EXPECT_FALSE(Video(other).IsWindowVisible());
        EXPECT_EQ(PanelsShown(), std::vector<bool>(std::size(kPanels), false));
        EXPECT_EQ(WindowRect(Bar()), CRect(kBarOnSecond));
        EXPECT_FALSE(Bar().IsWindowVisible()) << "the video window shows it near the bottom edge";
        EXPECT_EQ(g_nMonitorLeft, 1920);
        EXPECT_EQ(g_nMonitorTop, -200);
        EXPECT_EQ(g_nMonitorWidth, 1280);
        EXPECT_EQ(g_nMonitorHeight, 1024);
        EXPECT_EQ(m_player.display_channel, channel);
        const std::vector<std::string> enlarged = {
            "player_set_display_enabled(" + std::string(names[other]) + ", 0)",
            "player_set_display_mode(" + std::string(names[channel]) + ", 1)",
            "player_show_osd_text(front)",
            "player_show_osd_text(rear)",
        };
        EXPECT_EQ(m_player.calls, enlarged);
        // The manager reports the frame's old size, then the monitor's (a
        // full-screen state applied late): the channel fills it still, alone.
        Frame().SetWindowPos(nullptr, frame.left, frame.top, frame.Width(), frame.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        Frame().SetWindowPos(nullptr, kSecond.left, kSecond.top, kSecond.right - kSecond.left, kSecond.bottom - kSecond.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        m_session.run_until_idle();
        EXPECT_EQ(WindowRect(Video(channel)), CRect(kSecond));
        EXPECT_FALSE(Video(other).IsWindowVisible());

        Bar().ShowWindow(SW_SHOW);
        m_player.calls.clear();
        EXPECT_EQ(Toggle(channel, 0), 1);
        EXPECT_EQ(WindowRect(Frame()), frame);
        EXPECT_FALSE(platform::is_fullscreen(Frame().m_hWnd));
        EXPECT_EQ(WindowRect(Video(0)), windows[0]);
        EXPECT_EQ(WindowRect(Video(1)), windows[1]);
        EXPECT_TRUE(Video(other).IsWindowVisible());
        EXPECT_EQ(PanelsShown(), panels);
        EXPECT_FALSE(Bar().IsWindowVisible());
        EXPECT_EQ(m_player.display_channel, 0xFFFF);
        const std::vector<std::string> returned = {
            "player_set_display_enabled(" + std::string(names[other]) + ", 1)",
            "player_set_display_mode(" + std::string(names[channel]) + ", 0)",
            "player_show_osd_text(front)",
            "player_show_osd_text(rear)",
        };
        EXPECT_EQ(m_player.calls, returned);
    }
}

TEST_F(FullScreenTest, CallsThatRestoreOrOnlyRefresh)
{
    StartOnSecondMonitor();
    const CRect start = WindowRect(Frame());

    // Channel 0xFFFF (nothing enlarged): only the monitor values change.
    g_nMonitorLeft = g_nMonitorTop = g_nMonitorWidth = g_nMonitorHeight = 7;
    EXPECT_EQ(Toggle(0xFFFF, 0), 0);
    EXPECT_EQ(WindowRect(Frame()), start);
    EXPECT_EQ(g_nMonitorLeft, 1920);
    EXPECT_EQ(g_nMonitorTop, -200);
    EXPECT_EQ(g_nMonitorWidth, 1280);
    EXPECT_EQ(g_nMonitorHeight, 1024);
    EXPECT_TRUE(m_player.calls.size() == 1) << "player_init only";

    // A channel without a stream restores the layout instead of enlarging:
    // the frame goes to the skin's start position at the skin's size.
    Peer::open(View(), false, true);
    const CRect rear = WindowRect(Video(1));
    m_player.calls.clear();
    EXPECT_EQ(Toggle(0, 1), 1);
    // Centred across the primary monitor, as high as its docked panels need (1040 - 560 - 320).
    EXPECT_EQ(WindowRect(Frame()), CRect(CPoint(470, 160), CSize(980, 560)));
    EXPECT_FALSE(platform::is_fullscreen(Frame().m_hWnd));
    EXPECT_TRUE(Video(1).IsWindowVisible());
    EXPECT_EQ(WindowRect(Video(1)).Size(), rear.Size());
    EXPECT_EQ(m_player.calls, (std::vector<std::string> { "player_show_osd_text(null)", "player_show_osd_text(rear)" }));

    // One channel shown: returning from the front leaves its place to the layout.
    Frame().MoveWindow(2000, 0, 980, 560, TRUE);
    Peer::open(View(), true, true);
    View().SetNumberOfChannel(1);
    View().Relayout();
    m_session.run_until_idle();
    const CRect front = WindowRect(Video(0));
    ASSERT_EQ(Toggle(0, 1), 1);
    ASSERT_EQ(WindowRect(Video(0)), CRect(kSecond));
    ASSERT_EQ(Toggle(0, 0), 1);
    EXPECT_EQ(WindowRect(Video(0)), front);
    EXPECT_EQ(WindowRect(Frame()), CRect(CPoint(2000, 0), CSize(980, 560)));

    // The monitor goes while the channel is enlarged: the return still puts
    // the frame where it was.
    ASSERT_EQ(Toggle(0, 1), 1);
    platform::headless::set_monitors({ { kPrimary, RECT { 0, 0, 1920, 1040 }, 32, true } });
    ASSERT_EQ(Toggle(0, 0), 1);
    EXPECT_EQ(WindowRect(Frame()), CRect(CPoint(2000, 0), CSize(980, 560)));
    EXPECT_EQ(g_nMonitorLeft, 0);
    EXPECT_EQ(g_nMonitorHeight, 1080);
}

TEST_F(FullScreenTest, DoubleClickEnlargesAndEscReturns)
{
    StartOnSecondMonitor();
    Peer::open(View(), true, true);
    const CRect frame = WindowRect(Frame());
    const POINT front = Centre(WindowRect(Video(0)));
    platform::headless::click(front);
    platform::headless::click(front);
    m_session.run_until_idle();
    EXPECT_EQ(WindowRect(Frame()), CRect(kSecond));
    EXPECT_EQ(m_player.display_channel, 0);

    // Near the bottom edge the video window shows the bar.
    platform::headless::mouse_move(POINT { 2000, kSecond.bottom - 20 });
    m_session.run_until_idle();
    EXPECT_TRUE(Bar().IsWindowVisible());

    Video(0).SetFocus();
    platform::headless::key_press(VK_ESCAPE);
    m_session.run_until_idle();
    EXPECT_EQ(WindowRect(Frame()), frame);
    EXPECT_EQ(m_player.display_channel, 0xFFFF);
    EXPECT_FALSE(Bar().IsWindowVisible());
}

// Esc's release returns wherever the keys go while the channel is enlarged:
// to the frame, which the double click on the picture made active while the
// focus went with the playlist that hid; or to a side panel that was the
// active window when the channel was enlarged (hidden with the others).
TEST_F(FullScreenTest, EscReturnsWhereverTheKeysGo)
{
    StartOnSecondMonitor();
    const CRect frame = WindowRect(Frame());
    const POINT front = Centre(WindowRect(Video(0)));
    const struct {
        const char* what;
        const char* active; // the panel made active before enlarging; null: the playlist's list focused, then a double click
    } rows[] = {
        { "the frame, after a row of the playlist was played", nullptr },
        { "the playlist", "PlaylistDlg" },
        { "the map panel", "MapBGDlg" },
        { "the G-sensor panel", "SensorDlg" },
    };
    View().ToggleSlidingPanel(BTN_PLAYLIST);
    m_session.run_until_idle();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Peer::open(View(), true, true);
        if (row.active) {
            ::SetActiveWindow(View().GetPanel(row.active).m_hWnd);
            ASSERT_EQ(Toggle(0, 1), 1);
        } else {
            Peer::list(View()).SetFocus();
            m_session.advance(1000); // no double click with the row's
            platform::headless::click(front);
            platform::headless::click(front);
            m_session.run_until_idle();
        }
        ASSERT_EQ(m_player.display_channel, 0);
        platform::headless::key_press(VK_ESCAPE);
        m_session.run_until_idle();
        EXPECT_EQ(m_player.display_channel, 0xFFFF);
        EXPECT_EQ(WindowRect(Frame()), frame);
        EXPECT_TRUE(View().GetPanel(row.active ? row.active : "PlaylistDlg").IsWindowVisible());
        Toggle(0, 0);
        m_session.advance(1000);
    }
}

TEST_F(FullScreenTest, StopTheEndOfTheListAndADialogReturnToTheNormalLayout)
{
    TempDir card;
    WriteCard(card.path(), 2);
    StartOnSecondMonitor();
    ASSERT_EQ(Peer::catalogue(View()).ScanCardFolder(platform::from_native(card.path()).c_str(), 0), 1);
    Peer::list(View()).Init(&View());
    View().SendMessage(WM_COMMAND, 32775); // every record, ascending
    m_session.run_until_idle();
    ASSERT_EQ(Peer::list(View()).GetItemCount(), 2);
    const CRect frame = WindowRect(Frame());
    const CRect windows[2] = { WindowRect(Video(0)), WindowRect(Video(1)) };
    const std::vector<bool> panels = PanelsShown();
    // The main window's face where an enlarged picture would cover it: the
    // title bar and the panel below the transport buttons.
    const POINT face[] = { { 300, 15 }, { 300, 545 } };
    std::vector<std::uint32_t> normalFace;
    for (const POINT& p : face)
        normalFace.push_back(platform::headless::capture_window(Frame().m_hWnd).pixel(p.x, p.y));

    const auto endOfRow = [&] {
        Peer::start_ticks(View());
        m_player.positions = { -1, -1 };
        m_session.advance(500);
        m_session.advance(500);
    };
    const struct {
        const char* what;
        int row; // the playing row of the two
        std::function<void()> act;
        bool returned; // else the next recording fills the enlarged channel
    } cases[] = {
        { "Stop on the control bar", 0,
            [&] {
                Bar().ShowWindow(SW_SHOW);
                Bar().SendMessage(WM_COMMAND, MAKEWPARAM(PlaybackControlDialog::IDC_STOP, BN_CLICKED),
                    reinterpret_cast<LPARAM>(Bar().GetButton(PlaybackControlDialog::IDC_STOP).m_hWnd));
            },
            true },
        { "Stop in the main window", 0, [&] { View().SendMessage(WM_COMMAND, BTN_STOP); }, true },
        { "the end of the list", 1, endOfRow, true },
        { "the end of a row with one after it", 0, endOfRow, false },
        { "the end of a row before one whose files are gone", 0,
            [&] {
                fs::rename(card.path() / "Drive", card.path() / "Moved");
                m_user.expect_message_box().containing(L"This video files are not found").answer(IDOK);
                endOfRow();
                fs::rename(card.path() / "Moved", card.path() / "Drive");
            },
            true },
        { "Next File on the bar onto a row whose files are gone", 0,
            [&] {
                fs::rename(card.path() / "Drive", card.path() / "Moved");
                m_user.expect_message_box().containing(L"This video files are not found").answer(IDOK);
                Bar().ShowWindow(SW_SHOW);
                Bar().SendMessage(WM_COMMAND, MAKEWPARAM(PlaybackControlDialog::IDC_NEXT_FILE, BN_CLICKED),
                    reinterpret_cast<LPARAM>(Bar().GetButton(PlaybackControlDialog::IDC_NEXT_FILE).m_hWnd));
                fs::rename(card.path() / "Moved", card.path() / "Drive");
            },
            true },
        { "a dialog: capture to a file", 0,
            [&] {
                m_user.expect_save_file().cancel();
                View().SendMessage(WM_COMMAND, ID_CAPTURE_TOFILE);
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Peer::open(View(), true, true);
        Peer::play_row(View(), c.row);
        ASSERT_EQ(Toggle(0, 1), 1);
        ASSERT_EQ(WindowRect(Frame()), CRect(kSecond));
        c.act();
        m_session.run_until_idle();
        if (!c.returned) {
            EXPECT_EQ(WindowRect(Frame()), CRect(kSecond));
            EXPECT_EQ(m_player.display_channel, 0);
            EXPECT_EQ(View().GetCurrentRow(), c.row + 1);
        } else {
            EXPECT_EQ(WindowRect(Frame()), frame);
            EXPECT_FALSE(platform::is_fullscreen(Frame().m_hWnd));
            EXPECT_EQ(WindowRect(Video(0)), windows[0]);
            EXPECT_EQ(WindowRect(Video(1)), windows[1]);
            EXPECT_TRUE(Video(0).IsWindowVisible());
            EXPECT_TRUE(Video(1).IsWindowVisible());
            EXPECT_EQ(Video(0).GetFullScreen(), 0);
            EXPECT_EQ(PanelsShown(), panels);
            EXPECT_FALSE(Bar().IsWindowVisible());
            EXPECT_EQ(m_player.display_channel, 0xFFFF);
            for (std::size_t i = 0; i < std::size(face); ++i)
                EXPECT_EQ(platform::headless::capture_window(Frame().m_hWnd).pixel(face[i].x, face[i].y), normalFace[i])
                    << face[i].x << "," << face[i].y;
        }
        // Each row from the normal layout, whatever the last one left.
        Toggle(0, 0);
        View().Stop(0, 1);
        m_player.display_channel = 0xFFFF;
        m_session.run_until_idle();
    }
    EXPECT_TRUE(m_user.verify());
}

namespace {

class FullScreenEndToEndTest : public FullScreenTest {
protected:
    FullScreenEndToEndTest() { m_realPlayer = true; }
    // Polls `done` in real time while the view's messages run; false after `seconds`.
    bool WaitFor(const std::function<bool()>& done, double seconds = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_session.run_until_idle();
        }
        return true;
    }
};

} // namespace

// The next recording plays in the enlarged front channel, from the bar's
// Next File or at the end of the one before, and nothing of the rear is drawn
// over it. The short card's front pictures are dark where the rear's are
// white: in its second recording (frames 30 to 49) the right quarter of a
// front picture is dark whole, where the rear's is white.
TEST_F(FullScreenEndToEndTest, TheNextRecordingFillsTheEnlargedChannelAlone)
{
    TempDir files;
    const fs::path card = files.path() / "card";
    ASSERT_TRUE(MakeShortCard(card));
    ASSERT_TRUE(Start());
    OpenFolder(card);
    const struct {
        const char* what;
        std::function<void()> next;
    } rows[] = {
        { "Next File on the bar",
            [&] {
                Bar().SendMessage(WM_COMMAND, MAKEWPARAM(PlaybackControlDialog::IDC_NEXT_FILE, BN_CLICKED),
                    reinterpret_cast<LPARAM>(Bar().GetButton(PlaybackControlDialog::IDC_NEXT_FILE).m_hWnd));
            } },
        { "the end of the first recording",
            [&] {
                // The progress tick on the virtual clock while the player runs in real time.
                ASSERT_TRUE(WaitFor([&] {
                    m_session.advance(500);
                    return View().GetPlayingRow() == 1;
                }));
            } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(DoubleClickRow(0));
        ASSERT_EQ(View().GetPlayingRow(), 0);
        ASSERT_EQ(Toggle(0, 1), 1);
        row.next();
        m_session.run_until_idle();
        ASSERT_EQ(View().GetPlayingRow(), 1);
        VideoState* front = View().GetChannelState(0);
        ASSERT_NE(front, nullptr);
        ASSERT_TRUE(WaitFor([&] { return player_get_position(front) > 0.5; }));
        m_session.run_until_idle();
        EXPECT_EQ(player_get_display_channel(), 0);
        // Both channels present as they play: what is drawn last shows, so
        // the picture is looked at again and again for a second.
        int white = 0, dark = 0;
        for (int shot = 0; shot < 25; ++shot) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            const platform::headless::Image image = platform::headless::capture_window(Video(0).m_hWnd);
            ASSERT_EQ(CSize(image.width, image.height), CSize(1920, 1080));
            for (int y = 100; y < image.height - 100; y += 8)
                for (int x = image.width * 3 / 4 + 8; x < image.width - 8; x += 8)
                    ((image.pixel(x, y) >> 8 & 0xFF) > 128 ? white : dark) += 1;
        }
        EXPECT_EQ(white, 0) << dark << " dark";
        EXPECT_GT(dark, 0);
        Toggle(0, 0);
        View().Stop(0, 1);
        m_session.run_until_idle();
    }
}

TEST_F(FullScreenTest, BarReadOuts)
{
    ASSERT_TRUE(Start());
    PlaybackControlDialog& bar = Bar();
    const HWND background = ::GetDlgItem(bar.m_hWnd, PlaybackControlDialog::IDC_BACKGROUND);
    ASSERT_TRUE(background);
    // Created hidden, at the bottom of the screen, Pause hidden.
    EXPECT_FALSE(bar.IsWindowVisible());
    EXPECT_EQ(WindowRect(bar), CRect(CPoint((1920 - 800) / 2, 1080 - 64), CSize(800, 64)));
    EXPECT_TRUE(GetExStyle(bar.m_hWnd) & WS_EX_TOPMOST);
    EXPECT_TRUE(bar.GetButton(PlaybackControlDialog::IDC_PLAY).GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(bar.GetButton(PlaybackControlDialog::IDC_PAUSE).GetStyle() & WS_VISIBLE);
    for (UINT id : { PlaybackControlDialog::IDC_POSITION, PlaybackControlDialog::IDC_VOLUME, PlaybackControlDialog::IDC_SPEED,
             PlaybackControlDialog::IDC_VEHICLE_SPEED, PlaybackControlDialog::IDC_PLAY_SPEED })
        EXPECT_TRUE(::GetDlgItem(background, static_cast<int>(id))) << id;
    EXPECT_EQ(bar.GetPositionSlider().GetRangeMax(), 100);
    EXPECT_EQ(bar.GetVolumeSlider().GetRangeMax(), 128);
    EXPECT_EQ(bar.GetSpeedSlider().GetPos(), 3);

    const struct {
        int value;
        const wchar_t* text;
    } speeds[] = { { -1, L"    ---" }, { 0, L"    0" }, { 123, L"    123" }, { -40, L"    ---" } };
    for (const auto& s : speeds) {
        bar.SetSpeed(s.value);
        EXPECT_EQ(GetWindowText(::GetDlgItem(background, PlaybackControlDialog::IDC_VEHICLE_SPEED)), s.text) << s.value;
        EXPECT_EQ(bar.GetSpeed(), s.value);
    }

    // Play state and unit: 1 shows play and mph; anything else pause and km/h.
    for (int value : { 1, 0, 2, 1 }) {
        bar.SetPlayState(value);
        bar.SetSpeedUnit(value);
        const bool one = value == 1;
        EXPECT_EQ((bar.GetButton(PlaybackControlDialog::IDC_PLAY).GetStyle() & WS_VISIBLE) != 0, one) << value;
        EXPECT_EQ((bar.GetButton(PlaybackControlDialog::IDC_PAUSE).GetStyle() & WS_VISIBLE) != 0, !one) << value;
        EXPECT_EQ((bar.GetUnitIcon(1).GetStyle() & WS_VISIBLE) != 0, one) << value;
        EXPECT_EQ((bar.GetUnitIcon(0).GetStyle() & WS_VISIBLE) != 0, !one) << value;
    }
}

TEST_F(FullScreenTest, BarWithoutPackageIsNotBuiltAndStaysPut)
{
    ASSERT_TRUE(Start());
    PlaybackControlDialog bar;
    ASSERT_TRUE(bar.Create(PlaybackControlDialog::IDD, &View()));
    bar.MoveWindow(10, 20, 30, 40, FALSE);
    EXPECT_FALSE(bar.CreateControls());
    EXPECT_FALSE(::GetDlgItem(bar.m_hWnd, PlaybackControlDialog::IDC_BACKGROUND));
    bar.PlaceBar(1280, 1024);
    EXPECT_EQ(WindowRect(bar), CRect(10, 20, 40, 60));
    bar.DestroyWindow();
}

TEST_F(FullScreenTest, BarHidesAfterFiveSecondsAwayFromTheBottom)
{
    StartOnSecondMonitor();
    Peer::open(View(), true, true);
    ASSERT_EQ(Toggle(0, 1), 1);
    const POINT nearBottom { 2000, kSecond.bottom - 20 }; // over the video window, inside the 70 px
    const POINT high { 2000, 0 };
    const POINT onBar { 2500, kBarOnSecond.top + 10 };

    platform::headless::mouse_move(nearBottom);
    m_session.run_until_idle();
    ASSERT_TRUE(Bar().IsWindowVisible());
    // Near the bottom edge it never hides.
    for (int i = 0; i < 4; ++i)
        m_session.advance(5000);
    EXPECT_TRUE(Bar().IsWindowVisible());
    // Higher up it hides within 5 s.
    platform::headless::mouse_move(high);
    m_session.advance(5000);
    EXPECT_FALSE(Bar().IsWindowVisible());
    EXPECT_EQ(Bar().GetHideTimer(), 0u);

    // A mouse move over the bar, or a command, starts the 5 s again.
    struct Restart {
        const char* what;
        std::function<void()> act;
    };
    const Restart restarts[] = {
        { "mouse move over the bar", [&] { platform::headless::mouse_move(onBar); platform::headless::mouse_move(high); } },
        { "a command", [&] { platform::headless::mouse_move(high); Bar().SendMessage(WM_COMMAND, MAKEWPARAM(23001, BN_CLICKED), 0); } },
    };
    for (const Restart& r : restarts) {
        SCOPED_TRACE(r.what);
        platform::headless::mouse_move(nearBottom);
        m_session.run_until_idle();
        ASSERT_TRUE(Bar().IsWindowVisible());
        m_session.advance(4000);
        r.act();
        m_session.run_until_idle();
        m_session.advance(4500);
        EXPECT_TRUE(Bar().IsWindowVisible());
        m_session.advance(600);
        EXPECT_FALSE(Bar().IsWindowVisible());
    }
}

TEST_F(FullScreenTest, BarSlidersScrollTheViewsOwn)
{
    StartOnSecondMonitor();
    Peer::open(View(), true, true);
    Peer::position(View()).SetRange(0, 70000);
    Bar().SetPositionRange(0, 70000);
    const struct {
        const char* what;
        CSliderCtrlEx& (PlaybackControlDialog::*slider)();
        UINT code;
        int position;
        // The view's position, volume and speed sliders afterwards, and the player's calls.
        int viewPosition, viewVolume, viewSpeed;
        std::vector<std::string> calls;
    } cases[] = {
        { "speed drag", &PlaybackControlDialog::GetSpeedSlider, SB_THUMBTRACK, 5, 0, 50, 5, {} },
        { "speed release", &PlaybackControlDialog::GetSpeedSlider, SB_ENDSCROLL, 4, 0, 50, 4,
            { "player_set_speed(front, 2, 1)", "player_set_speed(rear, 2, 1)" } },
        { "position drag", &PlaybackControlDialog::GetPositionSlider, SB_THUMBTRACK, 35000, 0, 50, 4, {} },
        { "position release, whole at 32 bits", &PlaybackControlDialog::GetPositionSlider, SB_ENDSCROLL, 69999, 69999, 50, 4,
            { "player_seek_fraction(front, 0.999986)", "player_seek_us(rear, 9999857)" } },
        { "volume drag", &PlaybackControlDialog::GetVolumeSlider, SB_THUMBTRACK, 10, 69999, 50, 4, {} },
        { "volume release", &PlaybackControlDialog::GetVolumeSlider, SB_ENDSCROLL, 100, 69999, 100, 4, { "player_set_volume(100)" } },
        { "other code", &PlaybackControlDialog::GetVolumeSlider, SB_LINELEFT, 7, 69999, 100, 4, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_player.calls.clear();
        CSliderCtrlEx& slider = (Bar().*c.slider)();
        Bar().SendMessage(WM_HSCROLL, platform::make_scroll_wparam(c.code, c.position), reinterpret_cast<LPARAM>(slider.m_hWnd));
        m_session.run_until_idle();
        EXPECT_EQ(Peer::position(View()).GetPos(), c.viewPosition);
        EXPECT_EQ(Peer::volume(View()).GetPos(), c.viewVolume);
        EXPECT_EQ(Peer::speed(View()).GetPos(), c.viewSpeed);
        EXPECT_EQ(m_player.calls, c.calls);
    }
}

TEST_F(FullScreenTest, BarKeys)
{
    StartOnSecondMonitor();
    Peer::open(View(), true, true);
    ASSERT_EQ(Toggle(1, 1), 1);
    const struct {
        UINT message;
        WPARAM key;
        BOOL swallowed;
    } keys[] = { { WM_KEYDOWN, VK_RETURN, TRUE }, { WM_KEYDOWN, VK_ESCAPE, TRUE }, { WM_KEYDOWN, VK_SPACE, FALSE },
        { WM_KEYDOWN, 'A', FALSE } };
    for (const auto& k : keys) {
        MSG msg { Bar().m_hWnd, k.message, k.key, 0, 0, {} };
        EXPECT_EQ(Bar().PreTranslateMessage(&msg), k.swallowed) << k.key;
    }

    // Space released on the bar plays or pauses; Esc leaves full screen.
    Bar().ShowWindow(SW_SHOW);
    Bar().SetFocus();
    m_player.calls.clear();
    platform::headless::key_press(VK_SPACE);
    m_session.run_until_idle();
    EXPECT_EQ(m_player.calls, (std::vector<std::string> { "player_pause(front)", "player_pause(rear)" }));
    platform::headless::key_press(VK_ESCAPE);
    m_session.run_until_idle();
    EXPECT_EQ(m_player.display_channel, 0xFFFF);
    EXPECT_FALSE(platform::is_fullscreen(Frame().m_hWnd));
    EXPECT_FALSE(Bar().IsWindowVisible());
}

TEST_F(FullScreenTest, BarButtonsCallTheView)
{
    TempDir card;
    WriteCard(card.path(), 3);
    ASSERT_TRUE(Start());
    ASSERT_EQ(Peer::catalogue(View()).ScanCardFolder(platform::from_native(card.path()).c_str(), 0), 1);
    Peer::list(View()).Init(&View());
    View().SendMessage(WM_COMMAND, 32775); // every record, ascending
    m_session.run_until_idle();
    ASSERT_EQ(Peer::list(View()).GetItemCount(), 3);

    const struct {
        UINT id;
        // What the call leaves: a line of the player's calls or of the view's
        // log, and whether the defog viewer shows the pictures.
        std::string player, view;
        bool defogShown = false;
    } buttons[] = {
        { PlaybackControlDialog::IDC_PREV_FILE, "", "PlayRecFile(0)" },
        { PlaybackControlDialog::IDC_PLAY, "player_resume(front)", "" },
        { PlaybackControlDialog::IDC_PAUSE, "player_pause(front)", "" },
        { PlaybackControlDialog::IDC_STOP, "player_close({ front, rear })", "Stop" },
        { PlaybackControlDialog::IDC_NEXT_FRAME, "player_step_frame(front)", "" },
        { PlaybackControlDialog::IDC_NEXT_FILE, "", "PlayRecFile(2)" },
        { PlaybackControlDialog::IDC_CAPTURE, "", "" },
        { PlaybackControlDialog::IDC_DEFOG, "player_pause(front)", "", true },
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.id);
        Peer::open(View(), true, true);
        Peer::play_row(View(), 1);
        if (b.id == PlaybackControlDialog::IDC_CAPTURE)
            m_user.expect_popup_menu().cancel();
        m_player.calls.clear();
        const std::size_t logged = UiSteps().size();
        Bar().SendMessage(WM_COMMAND, MAKEWPARAM(b.id, BN_CLICKED),
            reinterpret_cast<LPARAM>(Bar().GetButton(b.id).m_hWnd));
        m_session.run_until_idle();
        if (!b.player.empty()) {
            EXPECT_NE(std::find(m_player.calls.begin(), m_player.calls.end(), b.player), m_player.calls.end());
        }
        const std::vector<std::string> log = UiSteps();
        if (!b.view.empty()) {
            EXPECT_NE(std::find(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end(), b.view), log.end());
        }
        EXPECT_EQ(View().GetPanel("DefogDlg").IsWindowVisible() != FALSE, b.defogShown);
        View().GetPanel("DefogDlg").ShowWindow(SW_HIDE);
        Bar().ShowWindow(SW_HIDE);
    }
    EXPECT_TRUE(m_user.verify());
}
