// The video window with a test view, a recording player and injected input.
#include "playback/MovieWndDlg.h"

#include "platform/window/cwnd.h"
#include "platform/testing/headless.h"
#include "platform/framework/main_view.h"
#include "platform/base/trace.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform::headless;
namespace fs = std::filesystem;

namespace {

// Stand-ins for the two channels' states: the window only passes them on.
VideoState* const FRONT = reinterpret_cast<VideoState*>(0x1000);
VideoState* const REAR = reinterpret_cast<VideoState*>(0x2000);

std::string name_of(VideoState* is) { return is == FRONT ? "front" : is == REAR ? "rear" : "none"; }

class RecordingPlayer : public VideoWindowPlayer {
public:
    std::vector<std::string> calls;
    int display_enabled[2] = { 1, 1 };
    int display_channel = 0xFFFF;

    int IsDisplayEnabled(VideoState* is) override { return is ? display_enabled[is == REAR] : 0; }
    int SetDisplayEnabled(VideoState* is, int on) override
    {
        calls.push_back("display " + name_of(is) + " " + std::to_string(on));
        return 1;
    }
    int GetDisplayChannel() override { return display_channel; }
    void RequestRedraw(VideoState* is, int with_zoom) override
    {
        calls.push_back("redraw " + name_of(is) + " " + std::to_string(with_zoom));
    }
    void ZoomSelect(VideoState* is, int mode, int x1, int y1, int x2, int y2) override
    {
        calls.push_back("select " + name_of(is) + " " + std::to_string(mode) + " " + std::to_string(x1) + ","
            + std::to_string(y1) + "-" + std::to_string(x2) + "," + std::to_string(y2));
    }
    void ZoomTrack(VideoState* is, int x1, int y1, int x2, int y2) override
    {
        calls.push_back("track " + name_of(is) + " " + std::to_string(x1) + "," + std::to_string(y1) + "-"
            + std::to_string(x2) + "," + std::to_string(y2));
    }
};

// The main view's side: states, the channel setting, and a record of what was asked.
class TestView : public CWnd, public MovieWndView {
public:
    std::vector<std::string> calls;
    VideoState* states[2] = { FRONT, REAR };
    int channels = 2;
    CWnd* bar = nullptr;
    std::vector<std::pair<UINT, std::wstring>> opened;

    VideoState* GetChannelState(int channel) override { return channel == 0 || channel == 1 ? states[channel] : nullptr; }
    int GetNumberOfChannel() override { return channels; }
    int ToggleFullScreen(int channel, int enlarge) override
    {
        calls.push_back("fullscreen " + std::to_string(channel) + " " + std::to_string(enlarge));
        return 1;
    }
    void RedrawFrontWnd() override { calls.push_back("redraw front window"); }
    void RedrawRearWnd() override { calls.push_back("redraw rear window"); }
    CWnd* GetControlBar() override { return bar; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg == WM_OPEN_FOLDER || msg == WM_OPEN_RECFILE) {
            opened.emplace_back(msg, reinterpret_cast<const wchar_t*>(lp));
            return 0;
        }
        return CWnd::WindowProc(msg, wp, lp);
    }
};

class MovieWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(view.CreateEx(0, nullptr, L"view", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr, nullptr));
        g_hMainView = view.m_hWnd;
        window.SetView(&view);
        window.SetChannel(0);
        ASSERT_TRUE(window.CreateChild(&view));
        window.MoveWindow(0, 0, 320, 180);
        window.ShowWindow(SW_SHOW);
        session.run_until_idle();
        player.calls.clear();
    }
    void TearDown() override { g_hMainView = nullptr; }
    std::vector<std::string> all_calls() const
    {
        std::vector<std::string> out = player.calls;
        out.insert(out.end(), view.calls.begin(), view.calls.end());
        return out;
    }
    // Down, a move half way and up; the pump moves the pointer to the up point first.
    void drag(POINT from, POINT to)
    {
        mouse_down(Button::left, from);
        mouse_move({ (from.x + to.x) / 2, (from.y + to.y) / 2 });
        mouse_up(Button::left, to);
        session.run_until_idle();
    }

    Session session;
    RecordingPlayer player;
    TestView view;
    MovieWndDlg window { &player };
};

TEST_F(MovieWindowTest, PaintsBlackWithoutAStateAndAsksForARedrawWithOne)
{
    view.states[0] = nullptr;
    window.Invalidate();
    session.run_until_idle();
    Image shot = capture_window(window.m_hWnd);
    ASSERT_EQ(shot.width, 320);
    EXPECT_EQ(shot.pixel(5, 5), 0u);
    EXPECT_EQ(shot.pixel(319, 179), 0u);
    EXPECT_TRUE(player.calls.empty());

    view.states[0] = FRONT;
    window.Invalidate();
    session.run_until_idle();
    EXPECT_EQ(player.calls, std::vector<std::string> { "redraw front 1" });
    EXPECT_EQ(window.SendMessage(WM_ERASEBKGND, 0, 0), 0);
}

TEST_F(MovieWindowTest, DoubleClickEnlargesAndRestores)
{
    struct Case {
        const char* what;
        VideoState* front;
        VideoState* rear;
        int display;
        int enlarged;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "display on", FRONT, REAR, 1, 0, { "fullscreen 0 1" } },
        { "display on, enlarged", FRONT, REAR, 1, 1, { "fullscreen 0 0" } },
        { "display off", FRONT, REAR, 0, 0, {} },
        { "closed channel", nullptr, REAR, 1, 0, {} },
        { "enlarged, nothing open", nullptr, nullptr, 1, 1, { "fullscreen 0 0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.calls.clear();
        view.states[0] = c.front;
        view.states[1] = c.rear;
        player.display_enabled[0] = c.display;
        window.SetFullScreen(c.enlarged);
        window.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
        EXPECT_EQ(view.calls, c.expected);
    }
}

TEST_F(MovieWindowTest, KeysBeforeTheDialogSeesThem)
{
    platform::TraceCapture trace;
    auto pre = [&](UINT message, UINT vk) {
        MSG msg {};
        msg.hwnd = window.m_hWnd;
        msg.message = message;
        msg.wParam = vk;
        return window.PreTranslateMessage(&msg);
    };
    EXPECT_TRUE(pre(WM_KEYDOWN, VK_RETURN));
    EXPECT_TRUE(pre(WM_KEYDOWN, VK_ESCAPE));
    EXPECT_FALSE(pre(WM_KEYUP, VK_SPACE));
    pre(WM_KEYUP, VK_ESCAPE); // nothing enlarged: only the trace
    EXPECT_TRUE(view.calls.empty());
    player.display_channel = 1;
    pre(WM_KEYUP, VK_ESCAPE);
    EXPECT_EQ(view.calls, std::vector<std::string> { "fullscreen 1 0" });
    EXPECT_NE(trace.text().find("VK_ESCAPE!!!!!!!!!!!!!!!!\n"), std::string::npos);
}

TEST_F(MovieWindowTest, ZoomSelection)
{
    struct Case {
        const char* what;
        int channels;
        int display_channel;
        VideoState* own;
        POINT from, to;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> reset = { "select front 0 100,50-100,50", "display rear 1", "redraw rear window" };
    const Case cases[] = {
        { "a drag", 2, 0xFFFF, FRONT, { 100, 50 }, { 200, 120 },
            { "track front 100,50-150,85", "track front 100,50-200,120", "display rear 0", "select front 1 100,50-200,120" } },
        { "a click resets", 2, 0xFFFF, FRONT, { 100, 50 }, { 101, 90 }, { "track front 100,50-100,70", "track front 100,50-101,90" } },
        { "released outside", 2, 0xFFFF, FRONT, { 100, 50 }, { 400, 120 }, { "track front 100,50-250,85", "track front 100,50-400,120" } },
        { "one channel shown", 1, 0xFFFF, FRONT, { 100, 50 }, { 200, 120 }, {} },
        { "a channel enlarged", 2, 1, FRONT, { 100, 50 }, { 200, 120 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's press starts a new gesture, not the second half of a double click.
        session.advance(GetDoubleClickTime() + 1);
        player.calls.clear();
        view.calls.clear();
        view.channels = c.channels;
        player.display_channel = c.display_channel;
        view.states[0] = c.own;
        drag(c.from, c.to);
        std::vector<std::string> expected = c.expected;
        if (std::string(c.what) == "a click resets" || std::string(c.what) == "released outside")
            expected.insert(expected.end(), reset.begin(), reset.end());
        std::vector<std::string> got = all_calls();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(::GetCapture(), nullptr);
    }
}

TEST_F(MovieWindowTest, RightButtonEndsTheZoomAndUpWithoutDownDoesNothing)
{
    mouse_up(Button::left, { 50, 50 });
    session.run_until_idle();
    EXPECT_TRUE(all_calls().empty());
    drag({ 10, 10 }, { 100, 100 });
    player.calls.clear();
    mouse_down(Button::right, { 30, 30 });
    session.run_until_idle();
    EXPECT_EQ(all_calls(),
        (std::vector<std::string> { "select front 0 10,10-10,10", "display rear 1", "redraw rear window" }));
}

TEST_F(MovieWindowTest, EnlargedWindowShowsTheControlBarNearTheBottom)
{
    CWnd bar;
    ASSERT_TRUE(bar.CreateEx(0, nullptr, L"bar", WS_POPUP, 0, 300, 200, 40, nullptr, nullptr));
    view.bar = &bar;
    player.display_channel = 0;
    g_nMonitorHeight = 180;
    mouse_move({ 50, 100 });
    session.run_until_idle();
    EXPECT_FALSE(bar.IsWindowVisible());
    mouse_move({ 50, 115 });
    session.run_until_idle();
    EXPECT_TRUE(bar.IsWindowVisible());
    EXPECT_TRUE(player.calls.empty()) << "no zoom while enlarged";
}

TEST_F(MovieWindowTest, DropsReachTheViewInOrder)
{
    rovana::test::TempDir dir;
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "a_F_.mp4") << "x";
    std::ofstream(dir / "b_R_.mp4") << "x";
    fs::create_symlink(dir / "missing", dir / "dangling");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A name longer than 1023 characters, through nested folders.
    fs::path deep = dir.path();
    while (deep.native().size() < 1100)
        deep /= std::string(200, 'd');
    fs::create_directories(deep);
    fs::path long_file = deep / "long_F_.mp4";
    std::ofstream(long_file) << "x";

    std::vector<std::wstring> names = { (dir / "folder").wstring(), (dir / "dangling").wstring(),
        (dir / "a_F_.mp4").wstring(), (dir / "pipe").wstring(), L"/no/such/file", (dir / "b_R_.mp4").wstring(),
        long_file.wstring() };
    ASSERT_TRUE(drop_files({ 40, 40 }, names));
    session.run_until_idle();
    std::vector<std::pair<UINT, std::wstring>> expected = { { WM_OPEN_FOLDER, names[0] }, { WM_OPEN_RECFILE, names[2] },
        { WM_OPEN_RECFILE, names[5] }, { WM_OPEN_RECFILE, names[6] } };
    EXPECT_EQ(view.opened, expected);

    view.opened.clear();
    std::vector<std::wstring> many;
    for (int i = 0; i < 1000; ++i) {
        fs::path file = dir / ("rec" + std::to_string(i) + "_F_.mp4");
        std::ofstream(file) << "x";
        many.push_back(file.wstring());
    }
    ASSERT_TRUE(drop_files({ 40, 40 }, many));
    session.run_until_idle();
    ASSERT_EQ(view.opened.size(), 1000u);
    for (size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(view.opened[i].second, many[i]);
}

} // namespace
