// The side panels: how a sliding panel moves (on a frame of its own, virtual
// clock), the view's panel buttons and the frame carrying docked panels, and
// the playlist panel in the running program (headings, row colours, keys,
// resizing, Close and reopen).
#include "app/CSlideSon.h"
#include "app/DockedPanel.h"
#include "app/PlaylistDlg.h"
#include "platform/base/trace.h"
#include "platform/controls/common_controls.h"
#include "platform/system/files.h"
#include "platform/framework/CFrameWnd.h"
#include "platform/framework/main_view.h"
#include "platform/window/pump.h"
#include "res/PackageBuilder.h"
#include "res/SkinInventory.h"
#include "res/PackageWriter.h"
#include "skin/StaticEx.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// Rectangles and points as numbers in failure messages.
void PrintTo(const CRect& r, std::ostream* os) { *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}"; }
void PrintTo(const CPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const CSize& s, std::ostream* os) { *os << s.cx << " x " << s.cy; }

using namespace rovana::test;
using platform::headless::Button;

namespace {

// ---- A sliding panel on a frame of its own ------------------------------------

constexpr UINT IDD_TEST_PANEL = 0x7F01;
const CRect kFrame { 100, 50, 600, 350 }; // F: 500 x 300

const wchar_t* test_class()
{
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.lpszClassName = L"PanelsTestWindow";
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"PanelsTestWindow";
}

// The main frame's part: WM_SLIDESON_CLOSE arrives here, and commands go to the view.
class TestFrame : public CFrameWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> closes;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SLIDESON_CLOSE)
            closes.emplace_back(wParam, lParam);
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

class TestView : public CWnd {
public:
    std::vector<UINT> commands;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override
    {
        if (nCode == 0 && nID >= 32000) {
            commands.push_back(nID);
            return TRUE;
        }
        return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }
};

// Records every slide move (its flags are the slide's) with the clock's time.
class TestPanel : public DockedPanel {
public:
    struct Move {
        CRect rect;
        std::uint64_t at_ms;
    };
    std::vector<Move> moves;

protected:
    void OnWindowPosChanged(WINDOWPOS* pos) override
    {
        if (pos->flags == kSlideFlags)
            moves.push_back({ CRect(pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy), platform::clock().now_ms() });
        DockedPanel::OnWindowPosChanged(pos);
    }
};

class SlideTest : public ::testing::Test {
protected:
    SlideTest()
    {
        if (!platform::find_dialog_template(IDD_TEST_PANEL)) {
            DialogTemplate tmpl;
            tmpl.style = WS_POPUP;
            tmpl.cx = tmpl.cy = 40;
            platform::register_dialog_template(IDD_TEST_PANEL, tmpl);
        }
        m_frame.CreateEx(0, test_class(), L"", WS_POPUP | WS_VISIBLE, kFrame.left, kFrame.top, kFrame.Width(),
            kFrame.Height(), nullptr, nullptr);
        m_view.Create(test_class(), L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, kFrame.Width(), kFrame.Height()), &m_frame,
            AFX_IDW_PANE_FIRST);
        m_frame.SetActiveView(&m_view);
    }
    // A panel of the view, W x H, at the screen's corner.
    void CreatePanel(TestPanel& panel, SIZE size, CWnd* parent)
    {
        ASSERT_TRUE(panel.Create(IDD_TEST_PANEL, parent));
        panel.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    static CRect WindowRect(CWnd& window)
    {
        CRect r;
        window.GetWindowRect(&r);
        return r;
    }

    platform::headless::Session m_session;
    TestFrame m_frame;
    TestView m_view;
};

} // namespace

TEST_F(SlideTest, SlideOutStepsFromBehindTheFrame)
{
    const struct {
        const char* name;
        int direction, align, delay;
        SIZE size;
        int steps;
        POINT first, last; // top-left of the first and last step
        SIZE moved;        // the size every step gives the panel
        std::uint64_t waited_ms;
    } rows[] = {
        // Beside the frame: 4 pixels shorter at top and bottom; ⌊203/5⌋ + 1 steps.
        { "right, 10 ms", 1, 0, 10, { 203, 100 }, 41, { 600 - 203, 54 }, { 600 - 3, 54 }, { 203, 292 }, 410 },
        { "right, no delay", 1, 0, 0, { 203, 100 }, 0, {}, {}, {}, 0 },
        { "left, 10 ms", 0, 0, 10, { 203, 100 }, 41, { 100, 54 }, { 100 - 200, 54 }, { 203, 292 }, 410 },
        // Under the frame: one step without a delay.
        { "down, left aligned", 3, 0, 0, { 150, 80 }, 1, { 100, 350 }, { 100, 350 }, { 150, 80 }, 0 },
        // (500 - 601) / 2 truncates to -50: the left edge is 50 pixels left of the frame's.
        { "down, centred, wider than the frame", 3, 1, 0, { 601, 80 }, 1, { 50, 350 }, { 50, 350 }, { 601, 80 }, 0 },
        { "down, right aligned, 10 ms", 3, 2, 10, { 150, 80 }, 17, { 450, 270 }, { 450, 350 }, { 150, 80 }, 170 },
        { "unknown alignment", 3, 4, 0, { 150, 80 }, 0, {}, {}, {}, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestPanel panel;
        CreatePanel(panel, row.size, &m_view);
        EXPECT_EQ(panel.GetDockWnd(), &m_frame);
        panel.SetStepDelay(row.delay);
        panel.SetDirection(row.direction, row.align, 0);
        const std::uint64_t start = m_session.clock().now_ms();
        EXPECT_TRUE(panel.SlideOut());
        EXPECT_EQ(m_session.clock().now_ms() - start, row.waited_ms);
        ASSERT_EQ(static_cast<int>(panel.moves.size()), row.steps);
        if (row.steps == 0)
            continue;
        EXPECT_EQ(panel.moves.front().rect.TopLeft(), CPoint(row.first));
        EXPECT_EQ(panel.moves.back().rect.TopLeft(), CPoint(row.last));
        for (const auto& move : panel.moves)
            EXPECT_EQ(move.rect.Size(), CSize(row.moved));
        if (row.delay > 0) {
            EXPECT_EQ(panel.moves[1].at_ms - panel.moves[0].at_ms, static_cast<std::uint64_t>(row.delay));
        }
        EXPECT_TRUE(panel.IsWindowVisible());
    }
}

TEST_F(SlideTest, RedockAndPrepareSlidePlaceThePanel)
{
    const struct {
        const char* name;
        int direction, align;
        CRect docked;  // after Redock
        CRect prepared; // after PrepareSlide with a 120 x 70 size
    } rows[] = {
        { "right", 1, 0, { 600, 54, 800, 346 }, { 600, 54, 800, 346 } },
        // Direction 0 docks at the right edge too.
        { "left", 0, 0, { 600, 54, 800, 346 }, { 600, 54, 800, 346 } },
        { "down, left", 3, 0, { 100, 350, 300, 450 }, { 100, 250, 220, 320 } },
        { "down, centred", 3, 1, { 250, 350, 450, 450 }, { 250, 250, 370, 320 } },
        { "down, right", 3, 2, { 400, 350, 600, 450 }, { 400, 250, 520, 320 } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestPanel panel;
        CreatePanel(panel, { 200, 100 }, &m_view);
        panel.SetDirection(row.direction, row.align);
        panel.SetDocked(1);
        EXPECT_TRUE(panel.Redock());
        EXPECT_EQ(WindowRect(panel), row.docked);
        EXPECT_TRUE(panel.IsWindowVisible());

        panel.SetWindowPos(nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        panel.SetDocked(0);
        EXPECT_FALSE(panel.Redock());
        EXPECT_EQ(WindowRect(panel), CRect(0, 0, 200, 100));
        EXPECT_TRUE(panel.PrepareSlide(CRect(0, 0, 120, 70)));
        EXPECT_EQ(panel.IsDocked(), 1);
        EXPECT_EQ(WindowRect(panel), row.prepared);
    }
}

TEST_F(SlideTest, SlideInRunsTheSlideBackwards)
{
    const struct {
        const char* name;
        int direction;
        int steps;
        int first_x, last_x;
    } rows[] = {
        { "right", 1, 41, 600, 600 - 200 },
        // Leftwards panels come back from where they stand (docked at the right edge).
        { "left", 0, 41, 600, 600 + 200 },
        { "down", 3, 0, 0, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestPanel panel;
        CreatePanel(panel, { 203, 100 }, &m_view);
        panel.SetDirection(row.direction, 0);
        panel.SetStepDelay(10);
        panel.SetDocked(1);
        panel.Redock();
        const std::uint64_t start = m_session.clock().now_ms();
        EXPECT_TRUE(panel.SlideIn());
        ASSERT_EQ(static_cast<int>(panel.moves.size()), row.steps);
        EXPECT_EQ(m_session.clock().now_ms() - start, static_cast<std::uint64_t>(row.steps * 10));
        if (row.steps == 0)
            continue;
        EXPECT_EQ(panel.moves.front().rect.left, row.first_x);
        EXPECT_EQ(panel.moves.back().rect.left, row.last_x);
        EXPECT_TRUE(panel.IsWindowVisible());
    }
}

TEST_F(SlideTest, CloseTellsTheDockWindowWhenThereIsOne)
{
    TestPanel docked, lone;
    CreatePanel(docked, { 200, 100 }, &m_view); // docks to the view's frame
    CreatePanel(lone, { 200, 100 }, &m_frame);  // the frame has no parent: no dock window
    ASSERT_EQ(lone.GetDockWnd(), nullptr);
    for (TestPanel* panel : { &docked, &lone })
        panel->ShowWindow(SW_SHOW);
    docked.OnCancel();
    lone.OnCancel();
    lone.ShowWindow(SW_SHOW);
    lone.OnOK();
    EXPECT_EQ(m_frame.closes, (std::vector<std::pair<WPARAM, LPARAM>> { { 1, 0 } }));
    EXPECT_FALSE(docked.IsWindowVisible());
    EXPECT_FALSE(lone.IsWindowVisible());
}

TEST_F(SlideTest, CommandsThePanelLeavesGoThroughTheFrameToTheView)
{
    TestPanel panel;
    CreatePanel(panel, { 200, 100 }, &m_view);
    panel.PostMessage(WM_COMMAND, MAKEWPARAM(32778, 0), 0);
    m_session.run_until_idle();
    EXPECT_EQ(m_view.commands, std::vector<UINT> { 32778 });
}

TEST_F(SlideTest, PlaylistWithoutAResourceStoreBuildsNothing)
{
    InitCommonControls(); // the program does so at start: the list's class
    PlaylistDlg playlist;
    ASSERT_TRUE(playlist.Create(PlaylistDlg::IDD, &m_view));
    playlist.SetResStorage(nullptr);
    EXPECT_FALSE(playlist.CreateControls());
    // Only the template's list.
    HWND child = ::GetWindow(playlist.m_hWnd, GW_CHILD);
    ASSERT_TRUE(child);
    EXPECT_EQ(::GetDlgCtrlID(child), 1066);
    EXPECT_FALSE(::GetWindow(child, GW_HWNDNEXT));
    EXPECT_FALSE(playlist.GetToolTip());
    EXPECT_FALSE(playlist.IsWindowVisible());
}

// ---- The panels of the running program -----------------------------------------

namespace {

constexpr UINT kSensorButton = 20005;
constexpr UINT kPlaylistButton = 20006;
constexpr UINT kMapButton = 20015;
// The generated skin's panel sizes.
constexpr SIZE kSensorSize { 420, 300 };
constexpr SIZE kMapSize { 400, 320 };
constexpr SIZE kPlaylistSize { 300, 420 };
// A 0 ms timer fires after the system's shortest interval.
constexpr std::uint64_t kTimerTurnMs = 10;
// Longer than the double-click time.
constexpr std::uint64_t kDoubleClickGapMs = 1000;

CRect window_rect(HWND hwnd)
{
    CRect r;
    ::GetWindowRect(hwnd, &r);
    return r;
}

CRect window_rect(CWnd& window) { return window_rect(window.m_hWnd); }

// Where each panel docks to a frame F.
CRect docked_sensor(const CRect& F) { return { F.left, F.bottom, F.left + kSensorSize.cx, F.bottom + kSensorSize.cy }; }
CRect docked_map(const CRect& F) { return { F.right - kMapSize.cx, F.bottom, F.right, F.bottom + kMapSize.cy }; }
CRect docked_playlist(const CRect& F) { return { F.right, F.top + 4, F.right + kPlaylistSize.cx, F.bottom - 4 }; }

int count(const std::vector<std::string>& log, const std::string& entry) { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }

class PanelsTest : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        m_frame = m_app->GetMainFrame();
    }
    DockedPanel& Sensor() { return dynamic_cast<DockedPanel&>(View().GetPanel("SensorDlg")); }
    DockedPanel& Map() { return dynamic_cast<DockedPanel&>(View().GetPanel("MapBGDlg")); }
    PlaylistDlg& Playlist() { return View().GetPlaylist(); }
    CRect Frame() { return window_rect(*m_frame); }
    // The playlist button and one turn of the clock: the playlist is out.
    void OpenPlaylist()
    {
        View().ToggleSlidingPanel(kPlaylistButton);
        m_session.advance(kTimerTurnMs);
        ASSERT_TRUE(Playlist().IsWindowVisible());
    }
    void MoveFrameBy(int dx, int dy)
    {
        const CRect F = Frame();
        m_frame->SetWindowPos(nullptr, F.left + dx, F.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_session.run_until_idle();
    }
    // A press on a grip of the playlist at `at` (screen), a move to `to`, the release.
    void Drag(POINT at, POINT to)
    {
        // Not a double click with the press before.
        m_session.advance(kDoubleClickGapMs);
        platform::headless::mouse_move(at);
        platform::headless::mouse_down(Button::left, at);
        m_session.run_until_idle();
        platform::headless::mouse_move(to);
        m_session.run_until_idle();
        platform::headless::mouse_up(Button::left, to);
        m_session.run_until_idle();
    }

    CMainFrame* m_frame = nullptr;
};

} // namespace

TEST_F(PanelsTest, ButtonsSlideHiddenPanelsOutDocked)
{
    const CRect F = Frame();
    // A visible map or G-sensor panel is hidden by its button.
    for (UINT button : { kMapButton, kSensorButton })
        View().ToggleSlidingPanel(button);
    EXPECT_FALSE(Map().IsWindowVisible());
    EXPECT_FALSE(Sensor().IsWindowVisible());

    const struct {
        const char* name;
        UINT button;
        DockedPanel* panel;
        CRect parked; // behind the frame, before the clock turns
        CRect out;
    } rows[] = {
        { "map", kMapButton, &Map(), { F.right - 400, F.bottom - 320, F.right, F.bottom }, docked_map(F) },
        { "G-sensor", kSensorButton, &Sensor(), { F.left, F.bottom - 300, F.left + 420, F.bottom }, docked_sensor(F) },
        // Beside the frame the parked place is the docked one.
        { "playlist", kPlaylistButton, &Playlist(), docked_playlist(F), docked_playlist(F) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.panel->SetDocked(0);
        View().ToggleSlidingPanel(row.button);
        EXPECT_EQ(window_rect(*row.panel), row.parked);
        m_session.advance(kTimerTurnMs);
        EXPECT_EQ(window_rect(*row.panel), row.out);
        EXPECT_TRUE(row.panel->IsWindowVisible());
        EXPECT_EQ(row.panel->IsDocked(), 1);
    }

    // The playlist button does nothing while the playlist is out (its Close button hides it).
    Playlist().SetWindowPos(nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    View().ToggleSlidingPanel(kPlaylistButton);
    m_session.advance(kTimerTurnMs);
    EXPECT_TRUE(Playlist().IsWindowVisible());
    EXPECT_EQ(window_rect(Playlist()).TopLeft(), CPoint(10, 20));
}

// The frame starts centred on the screen, moved just enough that the panels
// docked under it (G-sensor, map) and beside it (the playlist, once out) lie
// in the primary monitor's work area; a work area too small for them all
// takes the frame at its top-left corner.
TEST_F(AppTest, FrameStartsWhereItsDockedPanelsFitTheWorkArea)
{
    const struct {
        const char* name;
        RECT monitor, work;
        POINT frame;  // its top-left
        bool allFit;  // every panel inside the work area
    } rows[] = {
        { "1920 x 1080, a task bar of 40 below", { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, { 470, 160 }, true },
        { "1920 x 1080, no task bar", { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, { 470, 200 }, true },
        { "1280 x 1024, a task bar of 40 above", { 0, 0, 1280, 1024 }, { 0, 40, 1280, 1024 }, { 0, 144 }, true },
        { "1024 x 768: too small for them all", { 0, 0, 1024, 768 }, { 0, 0, 1024, 728 }, { 0, 0 }, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::headless::set_monitors({ { row.monitor, row.work, 32, true } });
        ASSERT_TRUE(Start());
        CWnd& frame = *m_app->GetMainFrame();
        EXPECT_EQ(window_rect(frame).TopLeft(), CPoint(row.frame));
        View().ToggleSlidingPanel(kPlaylistButton);
        m_session.advance(kTimerTurnMs);
        const CRect work(row.work);
        for (const char* name : { "SensorDlg", "MapBGDlg", "PlaylistDlg" }) {
            CWnd& panel = View().GetPanel(name);
            ASSERT_TRUE(panel.IsWindowVisible()) << name;
            CRect inside;
            inside.IntersectRect(window_rect(panel), work);
            EXPECT_EQ(inside == window_rect(panel), row.allFit) << name;
        }
        Exit();
    }
    platform::headless::set_monitors({});
}

TEST_F(PanelsTest, TheFrameCarriesVisibleDockedPanels)
{
    OpenPlaylist();
    const struct {
        const char* name;
        int display_channel; // 0xFFFF: nothing enlarged
        bool follow;
    } rows[] = {
        { "docked panels follow", 0xFFFF, true },
        { "front enlarged", 0, false },
        { "rear enlarged", 1, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_player.display_channel = row.display_channel;
        const CRect before[] = { window_rect(Sensor()), window_rect(Map()), window_rect(Playlist()) };
        MoveFrameBy(40, 25);
        const CRect F = Frame();
        const CRect after[] = { window_rect(Sensor()), window_rect(Map()), window_rect(Playlist()) };
        const CRect docked[] = { docked_sensor(F), docked_map(F), docked_playlist(F) };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(after[i], row.follow ? docked[i] : before[i]) << i;
    }
    m_player.display_channel = 0xFFFF;

    // Dragged away by its top grip's middle, the playlist stays where it was put.
    const CRect list = window_rect(Playlist());
    const POINT grip { list.left + 150, list.top + 12 };
    Drag(grip, { grip.x - 60, grip.y + 30 });
    const CRect dragged = window_rect(Playlist());
    EXPECT_EQ(dragged.TopLeft(), CPoint(list.left - 60, list.top + 30));
    EXPECT_EQ(Playlist().IsDocked(), 0);
    MoveFrameBy(-30, 0);
    EXPECT_EQ(window_rect(Playlist()), dragged);
    EXPECT_EQ(window_rect(Map()), docked_map(Frame()));
}

// Sizes and places given from outside (xdotool windowsize, a window manager's
// maximise and restore), in a row: each lays the face out at the new size and
// re-docks every visible panel, the playlist too, at whatever edge the frame
// has then (maximised, the panels are away).
TEST_F(PanelsTest, ResizesFromOutsideLayTheFaceOutAndRedockThePanels)
{
    OpenPlaylist();
    const CRect start = Frame();
    const auto at_start = [&](int width, int height) { return CRect(start.TopLeft(), CSize(width, height)); };
    const struct {
        const char* name;
        CRect frame;
    } rows[] = {
        { "wider and higher", at_start(1300, 600) },
        { "back down", at_start(980, 560) },
        { "wider and higher again", at_start(1300, 600) },
        { "back down again", at_start(980, 560) },
        { "maximised to the work area", { 0, 0, 1920, 1040 } },
        { "restored", start },
    };
    const HWND view = View().m_hWnd;
    const HWND background = ::GetDlgItem(view, 20020), panel = ::GetDlgItem(view, 20024);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::headless::configure(m_frame->m_hWnd, row.frame);
        m_session.run_until_idle();
        const CRect F = Frame();
        ASSERT_EQ(F, row.frame);
        // The face: the title bar's buttons inside the window, the borders and
        // the control panel at its edges, drawn out to its far corner.
        for (int button : { 20001, 20002 }) {
            CRect inside;
            inside.IntersectRect(window_rect(::GetDlgItem(background, button)), F);
            EXPECT_EQ(inside, window_rect(::GetDlgItem(background, button))) << button;
        }
        EXPECT_EQ(window_rect(::GetDlgItem(view, 20023)).right, F.right);
        EXPECT_EQ(window_rect(panel).right, F.right);
        EXPECT_EQ(window_rect(panel).bottom, F.bottom);
        const auto shot = platform::headless::capture_window(view);
        ASSERT_EQ(CSize(shot.width, shot.height), F.Size());
        EXPECT_NE(shot.pixel(shot.width - 3, shot.height - 3), 0u);
        // The panels: the G-sensor's and the map's under the frame (left and
        // right edges flush), the playlist beside it; put away while the
        // frame fills the work area (MaximisedTheDockedPanelsGoAwayAndComeBackDocked).
        if (F == CRect(0, 0, 1920, 1040)) {
            EXPECT_FALSE(Playlist().IsWindowVisible());
            continue;
        }
        const CRect sensor = window_rect(Sensor()), map = window_rect(Map()), list = window_rect(Playlist());
        EXPECT_EQ(sensor.TopLeft(), CPoint(F.left, F.bottom));
        EXPECT_EQ(CPoint(map.right, map.top), CPoint(F.right, F.bottom));
        EXPECT_EQ(list.left, F.right);
        EXPECT_GT(list.top, F.top);
        EXPECT_LT(list.bottom, F.bottom);
        EXPECT_EQ(Playlist().IsDocked(), 1);
    }
    // Back at its place the playlist can be closed again: its Close button is on the screen.
    const CRect close = window_rect(Playlist().GetButton(PlaylistDlg::IDC_PLAYLIST_CLOSE));
    EXPECT_TRUE(CRect(0, 0, 1920, 1040).PtInRect(close.CenterPoint())) << close;
}

// While the frame fills the work area, maximised by a window manager (a size
// from outside) or by its own SW_MAXIMIZE, its docked panels would stand off
// the screen, or over the frame where a manager keeps windows on the screen:
// they are put away, nothing covers the exit button, which answers a click
// where it is drawn, and a restore brings each back docked.
TEST_F(PanelsTest, MaximisedTheDockedPanelsGoAwayAndComeBackDocked)
{
    OpenPlaylist();
    const CRect start = Frame();
    const CRect work { 0, 0, 1920, 1040 };
    const HWND frame = m_frame->m_hWnd;
    const struct {
        const char* name;
        std::function<void()> maximise, restore;
    } rows[] = {
        { "by a window manager", [&] { platform::headless::configure(frame, work); },
            [&] { platform::headless::configure(frame, start); } },
        { "by the program", [&] { m_frame->ShowWindow(SW_MAXIMIZE); }, [&] { m_frame->ShowWindow(SW_RESTORE); } },
    };
    const HWND exit = ::GetDlgItem(::GetDlgItem(View().m_hWnd, 20020), BTN_EXIT);
    ASSERT_TRUE(exit);
    const auto exitCentre = [&] { return window_rect(exit).CenterPoint(); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.maximise();
        m_session.run_until_idle();
        ASSERT_EQ(Frame(), work);
        EXPECT_FALSE(Sensor().IsWindowVisible());
        EXPECT_FALSE(Map().IsWindowVisible());
        EXPECT_FALSE(Playlist().IsWindowVisible());
        EXPECT_EQ(::WindowFromPoint(exitCentre()), exit);
        const CPoint at = exitCentre();
        EXPECT_EQ(platform::headless::capture_screen().pixel(at.x, at.y),
            platform::headless::capture_window(frame).pixel(at.x - work.left, at.y - work.top));

        row.restore();
        m_session.run_until_idle();
        const CRect F = Frame();
        ASSERT_EQ(F, start);
        EXPECT_EQ(window_rect(Sensor()), docked_sensor(F));
        EXPECT_EQ(window_rect(Map()), docked_map(F));
        EXPECT_EQ(window_rect(Playlist()), docked_playlist(F));
        for (CWnd* panel : { static_cast<CWnd*>(&Sensor()), static_cast<CWnd*>(&Map()), static_cast<CWnd*>(&Playlist()) })
            EXPECT_TRUE(panel->IsWindowVisible());
        EXPECT_EQ(Playlist().IsDocked(), 1);
    }

    // Maximised, a panel put away counts as shown: the frame hidden and shown
    // again (as around a box) leaves them away, and the map button hides the
    // map for good, which stays hidden on restore.
    platform::headless::configure(frame, work);
    m_session.run_until_idle();
    View().ShowMainWindow(0);
    View().ShowMainWindow(1);
    m_session.run_until_idle();
    EXPECT_TRUE(m_frame->IsWindowVisible());
    EXPECT_FALSE(Sensor().IsWindowVisible());
    EXPECT_FALSE(Playlist().IsWindowVisible());
    View().ToggleSlidingPanel(kMapButton);
    m_session.advance(kTimerTurnMs);
    EXPECT_FALSE(Map().IsWindowVisible());
    platform::headless::configure(frame, start);
    m_session.run_until_idle();
    EXPECT_TRUE(Sensor().IsWindowVisible());
    EXPECT_TRUE(Playlist().IsWindowVisible());
    EXPECT_FALSE(Map().IsWindowVisible());

    // Maximised, the exit button ends the program.
    platform::headless::configure(frame, work);
    m_session.run_until_idle();
    platform::headless::click(exitCentre());
    m_session.run_until_idle();
    EXPECT_FALSE(::IsWindow(frame));
}

TEST_F(PanelsTest, ShowMainWindowRestoresEachPanelsVisibility)
{
    const struct {
        const char* name;
        bool map, sensor, playlist;
    } rows[] = {
        { "as started", true, true, false },
        { "map hidden, playlist out", false, true, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.map)
            View().ToggleSlidingPanel(kMapButton);
        if (row.playlist)
            OpenPlaylist();
        View().ShowMainWindow(0);
        m_session.run_until_idle();
        EXPECT_FALSE(m_frame->IsWindowVisible());
        for (CWnd* panel : { static_cast<CWnd*>(&Map()), static_cast<CWnd*>(&Sensor()), static_cast<CWnd*>(&Playlist()) })
            EXPECT_FALSE(panel->IsWindowVisible());
        View().ShowMainWindow(1);
        m_session.run_until_idle();
        EXPECT_TRUE(m_frame->IsWindowVisible());
        EXPECT_EQ(Map().IsWindowVisible() != FALSE, row.map);
        EXPECT_EQ(Sensor().IsWindowVisible() != FALSE, row.sensor);
        EXPECT_EQ(Playlist().IsWindowVisible() != FALSE, row.playlist);
        EXPECT_FALSE(View().GetPanel("OptDlg").IsWindowVisible());
        EXPECT_FALSE(View().GetPanel("DefogDlg").IsWindowVisible());
    }
}

TEST_F(PanelsTest, PlaylistIsBuiltFromTheSkin)
{
    PlaylistDlg& playlist = Playlist();
    EXPECT_EQ(window_rect(playlist).Size(), CSize(kPlaylistSize));
    EXPECT_FALSE(playlist.IsWindowVisible());
    EXPECT_EQ(playlist.GetDirection(), 1);
    EXPECT_EQ(playlist.IsDocked(), 1);

    CSkinListCtrl& list = playlist.GetListCtrl();
    ASSERT_TRUE(list.m_hWnd);
    EXPECT_EQ(list.GetDlgCtrlID(), 1066);
    EXPECT_EQ(list.GetExtendedStyle(), 0x31u);
    const struct {
        const wchar_t* heading;
        int format, width;
    } columns[] = {
        { L"BLANK", LVCFMT_LEFT, 0 },
        { L"Type", LVCFMT_CENTER, 100 },
        { L"Date&Time", LVCFMT_CENTER, 140 },
        { L"Front Camera", LVCFMT_CENTER, 90 },
        { L"Rear Camera", LVCFMT_CENTER, 90 },
    };
    CHeaderCtrl* header = list.GetHeaderCtrl();
    ASSERT_TRUE(header);
    ASSERT_EQ(header->GetItemCount(), 5);
    for (int i = 0; i < 5; ++i) {
        wchar_t text[64] = {};
        HDITEM item;
        item.mask = HDI_TEXT | HDI_FORMAT | HDI_WIDTH;
        item.pszText = text;
        item.cchTextMax = 64;
        ASSERT_TRUE(header->GetItem(i, &item));
        EXPECT_STREQ(text, columns[i].heading);
        EXPECT_EQ(item.fmt & 3, columns[i].format) << i;
        EXPECT_EQ(item.cxy, columns[i].width) << i;
    }

    // The buttons, their tips, and the grips' edges.
    const struct {
        UINT id;
        const wchar_t* tip;
    } buttons[] = { { 23554, L"Add" }, { 23555, L"Delete" }, { 23556, L"Close" } };
    ASSERT_TRUE(playlist.GetToolTip());
    for (const auto& button : buttons) {
        CButtonEx& control = playlist.GetButton(button.id);
        ASSERT_TRUE(control.m_hWnd) << button.id;
        EXPECT_EQ(control.GetDlgCtrlID(), static_cast<int>(button.id));
        EXPECT_EQ(control.GetParent(), &playlist.GetBottomStrip());
        EXPECT_EQ(playlist.GetToolTip()->GetText(&control), button.tip);
    }
    EXPECT_EQ(playlist.GetTopGrip().GetResizeMode(), RESIZE_TOP);
    EXPECT_EQ(playlist.GetBottomStrip().GetResizeMode(), RESIZE_BOTTOM);
}

TEST_F(PanelsTest, PlaylistRowsAreDrawnInTheListsColours)
{
    CSkinListCtrl& list = Playlist().GetListCtrl();
    for (int row = 0; row < 3; ++row) {
        list.InsertItem(row, L"");
        list.SetItemText(row, 1, L"Event");
    }
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    OpenPlaylist();
    m_session.run_until_idle();
    const auto image = platform::headless::capture_window(list.m_hWnd);
    ASSERT_GT(image.width, 0);
    // 0x00RRGGBB of the COLORREFs (0x00BBGGRR).
    const struct {
        int row;
        std::uint32_t background;
    } probes[] = { { 0, 0x30262C }, { 1, 0x737BA5 }, { 2, 0x30262C } };
    for (const auto& probe : probes) {
        CRect r;
        ASSERT_TRUE(list.GetItemRect(probe.row, &r, LVIR_BOUNDS));
        EXPECT_EQ(image.pixel(r.left + 4, (r.top + r.bottom) / 2), probe.background) << probe.row;
    }
}

// The columns are wider than the panel at its skin size: the horizontal bar
// scrolls the headings with the cells, so a press past the thumb shows the
// last columns whole under headings that stay over them.
TEST_F(PanelsTest, PlaylistHeaderScrollsWithTheCells)
{
    CSkinListCtrl& list = Playlist().GetListCtrl();
    for (int row = 0; row < 3; ++row) {
        list.InsertItem(row, L"");
        for (int column = 1; column < 5; ++column)
            list.SetItemText(row, column, L"cell");
    }
    OpenPlaylist();
    m_session.run_until_idle();
    CRect client;
    list.GetClientRect(&client);
    ASSERT_LT(client.Width(), 420) << "the columns do not fit at the skin size";
    // Where each heading and each cell of the first row stands in the list's client pixels.
    const auto heading = [&](int column) {
        CRect r;
        list.GetHeaderCtrl()->GetItemRect(column, &r);
        CRect header = window_rect(*list.GetHeaderCtrl());
        list.ScreenToClient(&header);
        r.OffsetRect(header.left, 0);
        return r;
    };
    const auto cell = [&](int column) {
        CRect r;
        list.GetItemRect(0, &r, LVIR_BOUNDS);
        for (int before = 0; before < column; ++before)
            r.left += list.GetColumnWidth(before);
        r.right = r.left + list.GetColumnWidth(column);
        return r;
    };
    const CRect bar = window_rect(list.GetHorizontalBar());
    for (int press = 0; press < 5; ++press) {
        platform::headless::click(POINT { bar.right - 30, bar.top + bar.Height() / 2 });
        m_session.run_until_idle();
    }
    EXPECT_GT(list.GetScrollPos(SB_HORZ), 0);
    for (int column = 1; column < 5; ++column) {
        EXPECT_EQ(heading(column).left, cell(column).left) << column;
        EXPECT_EQ(heading(column).right, cell(column).right) << column;
    }
    EXPECT_LE(heading(4).right, client.right) << "the last heading whole";
    EXPECT_GE(heading(3).left, client.left) << "the front camera's heading whole";
}

TEST_F(PanelsTest, PlaylistKeys)
{
    OpenPlaylist();
    CSkinListCtrl& list = Playlist().GetListCtrl();
    list.SetFocus();
    // Enter, Esc and Cancel never close it; Space acts on its release, once.
    for (UINT key : { VK_RETURN, VK_ESCAPE, VK_CANCEL, VK_SPACE }) {
        platform::headless::key_press(key);
        m_session.run_until_idle();
        EXPECT_TRUE(Playlist().IsWindowVisible()) << key;
    }
    EXPECT_EQ(count(UiSteps(), "OnTogglePlay"), 1);

    // Delete removes the selection unless a channel is enlarged.
    const struct {
        int display_channel;
        bool deletes;
    } rows[] = { { 0, false }, { 1, false }, { 0xFFFF, true } };
    for (const auto& row : rows) {
        m_player.display_channel = row.display_channel;
        platform::TraceCapture trace;
        platform::headless::key_press(VK_DELETE);
        m_session.run_until_idle();
        EXPECT_EQ(trace.contains("DEL!!DEL!!DEL!!DEL!!"), row.deletes) << row.display_channel;
    }

    // Alt+F4 over the panel ends the program.
    const HWND frame = m_frame->m_hWnd;
    platform::headless::key_down(VK_MENU);
    platform::headless::key_press(VK_F4);
    platform::headless::key_up(VK_MENU);
    m_session.run_until_idle();
    EXPECT_FALSE(::IsWindow(frame));
    EXPECT_TRUE(platform::quit_requested());
}

TEST_F(PanelsTest, PlaylistResizesVerticallyOnly)
{
    OpenPlaylist();
    const CRect start = window_rect(Playlist());
    const int W = kPlaylistSize.cx, H = kPlaylistSize.cy;
    ASSERT_GT(start.Height(), H + 40);
    const CRect top = window_rect(Playlist().GetTopGrip());
    const CRect bottom = window_rect(Playlist().GetBottomStrip());
    const POINT top_edge { top.left + 150, top.top + 2 };
    const POINT bottom_edge { bottom.left + 150, bottom.bottom - 2 };
    // The held edge goes to the cursor; then the width returns to the skin's
    // and a height below the skin's grows back, away from the held edge.
    const POINT up { top_edge.x, top_edge.y - 40 }, down { top_edge.x, top_edge.y + 200 };
    const POINT far_up { bottom_edge.x, bottom_edge.y - 300 }, lower { bottom_edge.x + 70, bottom_edge.y + 30 };
    const struct {
        const char* name;
        POINT press;
        POINT release;
        CRect expected;
    } rows[] = {
        { "top edge up", top_edge, up, { start.left, up.y, start.left + W, start.bottom } },
        { "top edge far down", top_edge, down, { start.left, start.bottom - H, start.left + W, start.bottom } },
        { "bottom edge far up", bottom_edge, far_up, { start.left, start.top, start.left + W, start.top + H } },
        { "bottom edge down, sideways", bottom_edge, lower, { start.left, start.top, start.left + W, lower.y } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Playlist().SetWindowPos(nullptr, start.left, start.top, start.Width(), start.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        Playlist().SetDocked(1);
        m_session.run_until_idle();
        Drag(row.press, row.release);
        EXPECT_EQ(window_rect(Playlist()), row.expected);
        EXPECT_EQ(Playlist().IsDocked(), 0);
        EXPECT_TRUE(Playlist().GetRubberRect().IsRectEmpty());
    }
}

// Its Close button and the window manager's close box close it alike: the
// view's playlist button comes back, and reopening docks it again.
TEST_F(PanelsTest, PlaylistCloseThenReopenDocksIt)
{
    const struct {
        const char* name;
        std::function<void()> close;
    } rows[] = {
        { "its Close button",
            [&] {
                const CRect close = window_rect(Playlist().GetButton(23556));
                platform::headless::click({ close.left + close.Width() / 2, close.top + close.Height() / 2 });
            } },
        { "the window manager's close box", [&] { platform::headless::request_close(Playlist().m_hWnd); } },
    };
    const HWND playlistButton = ::GetDlgItem(::GetDlgItem(View().m_hWnd, 20024), kPlaylistButton);
    ASSERT_TRUE(playlistButton);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenPlaylist();
        EXPECT_FALSE(::IsWindowVisible(playlistButton));
        // Away from the frame, which lies above it.
        Playlist().SetWindowPos(nullptr, 1300, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Playlist().SetDocked(0);
        row.close();
        m_session.run_until_idle();
        EXPECT_FALSE(Playlist().IsWindowVisible());
        EXPECT_TRUE(::IsWindowVisible(playlistButton));
        EXPECT_TRUE(m_frame->IsWindowVisible());
        OpenPlaylist();
        EXPECT_EQ(window_rect(Playlist()), docked_playlist(Frame()));
        EXPECT_EQ(Playlist().IsDocked(), 1);
        Playlist().ShowWindow(SW_HIDE);
        View().ShowPlaylistButton(SW_SHOW);
    }
}

TEST_F(PanelsTest, PlaylistDoubleClickAndAddMenu)
{
    CSkinListCtrl& list = Playlist().GetListCtrl();
    for (int row = 0; row < 2; ++row)
        list.InsertItem(row, L"");
    OpenPlaylist();
    m_session.run_until_idle();
    // A double click on row 1 plays it; below the last row nothing happens.
    // The row has no recording behind it, which the view says.
    m_user.expect_message_box().text(L"Files are malformed or are missing.").answer(IDOK);
    CRect r;
    ASSERT_TRUE(list.GetItemRect(1, &r, LVIR_BOUNDS));
    CRect screen = window_rect(list);
    const POINT row1 { screen.left + r.left + 20, screen.top + (r.top + r.bottom) / 2 };
    const POINT below { row1.x, row1.y + 5 * r.Height() };
    for (POINT at : { row1, below }) {
        platform::headless::click(at);
        platform::headless::click(at);
        m_session.run_until_idle();
    }
    const std::vector<std::string> log = UiSteps();
    EXPECT_EQ(count(log, "PlayRecFile(1)"), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("PlayRecFile("); }), 1);

    // Add offers the open menu in the store's language.
    m_user.expect_popup_menu().containing(L"Drive/Directory").cancel();
    const CRect add = window_rect(Playlist().GetButton(23554));
    platform::headless::click({ add.left + add.Width() / 2, add.top + add.Height() / 2 });
    m_session.run_until_idle();
    ASSERT_FALSE(m_user.transcript().empty());
    EXPECT_EQ(m_user.transcript().back().text, L"Drive/Directory|File");
}

namespace {
// The package's "LanguageID" "0": Korean (1042).
class PanelsKoreanTest : public AppTest {
protected:
    PanelsKoreanTest() { set_language_setting(L"0"); }
};
} // namespace

TEST_F(PanelsKoreanTest, PlaylistHeadingsInKorean)
{
    ASSERT_TRUE(Start());
    PlaylistDlg& playlist = View().GetPlaylist();
    EXPECT_EQ(playlist.GetLanguageId(), 1042);
    const wchar_t* expected[] = { L"BLANK", L"유형", L"날짜&시간", L"전방 카메라", L"후방 카메라" };
    CHeaderCtrl* header = playlist.GetListCtrl().GetHeaderCtrl();
    ASSERT_TRUE(header);
    for (int i = 0; i < 5; ++i) {
        wchar_t text[64] = {};
        HDITEM item;
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        ASSERT_TRUE(header->GetItem(i, &item));
        EXPECT_STREQ(text, expected[i]);
    }
    EXPECT_EQ(playlist.GetToolTip()->GetText(&playlist.GetButton(23554)), L"추가");
}


TEST_F(AppTest, PlaylistWithoutItsSkinComponentsStillOpens)
{
    TempDir folder;
    auto inventory = *res::load_inventory(ROVANA_SKIN_INVENTORY);
    std::erase_if(inventory, [](const res::InventoryComponent& c) { return c.window == "playlist"; });
    write_file(folder / "ResStorage.dat", res::pack_package(res::build_package_entries(inventory).value()));
    ASSERT_TRUE(Start(platform::from_native(folder / "ResStorage.dat")));
    PlaylistDlg& playlist = View().GetPlaylist();
    EXPECT_EQ(window_rect(playlist).Size(), CSize(0, 0));
    EXPECT_EQ(window_rect(playlist.GetButton(23556)).Size(), CSize(0, 0));
    View().ToggleSlidingPanel(kPlaylistButton);
    m_session.advance(kTimerTurnMs);
    const CRect F = window_rect(*m_app->GetMainFrame());
    EXPECT_TRUE(playlist.IsWindowVisible());
    EXPECT_EQ(window_rect(playlist), CRect(F.right, F.top + 4, F.right, F.bottom - 4));
    EXPECT_EQ(playlist.IsDocked(), 1);
}
