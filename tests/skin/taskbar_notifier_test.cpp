// CTaskbarNotifier: where it slides from on configured work areas, its slide
// tick by tick on the virtual clock, the stay and the slide back, Show during
// the slide back, hover and click, the text centred in its rectangle, the
// region from a colour, and skins too small or missing.
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/image/bmp_file.h"
#include "platform/window/cursor.h"
#include "platform/window/window.h"
#include "res/ProgramResources.h"
#include "skin/TaskbarNotifier.h"
#include "tests/skin/skin_fixture.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace rovana::test;

// The view's set-up of its notifier.
constexpr UINT SKIN_ID = 314; // 200 x 83
// Size of the SKIN_ID skin, used to build the expected positions and the text rectangle.
constexpr int SKIN_WIDTH = 200, SKIN_HEIGHT = 83;
// Slide-in, stay and slide-out times in ms, as passed to Show.
constexpr DWORD SHOW_MS = 500, STAY_MS = 15000, HIDE_MS = 500;

// The owner: counts what the notifier posts it.
class COwner : public CWnd {
public:
    // A visible popup, so the notifier has a real owner window to post to.
    COwner() { CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr); }
    // The wParam and lParam of each WM_NOTIFIER_CLICKED received, in arrival order.
    std::vector<std::pair<WPARAM, LPARAM>> clicks;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NOTIFIER_CLICKED)
            clicks.emplace_back(wParam, lParam);
        // Every message, counted or not, still goes on to the default handling.
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

struct NotifierFixture : ::testing::Test {
    platform::headless::Session session;
    COwner owner;
    CTaskbarNotifier notifier;
    // Resources are installed first so that SetSkin(SKIN_ID) can find the skin. Then come the
    // font, the normal and selected colours, and a text rectangle 10 px in from the sides, 15 from
    // the top and 25 from the bottom.
    NotifierFixture()
    {
        InstallProgramResources();
        notifier.Create(&owner);
        notifier.SetSkin(SKIN_ID);
        notifier.SetTextFont(L"Arial", 90, 0, 4);
        notifier.SetTextColor(RGB(0, 0, 0), RGB(0, 0, 200));
        notifier.SetTextRect(CRect(10, 15, SKIN_WIDTH - 10, SKIN_HEIGHT - 25));
    }
    // Clears the configured monitors so that one test's work area does not reach the next.
    ~NotifierFixture() override { platform::headless::set_monitors({}); }
    // One primary 1920 x 1080 monitor with the given work area; the strip left outside it plays
    // the taskbar.
    static void work_area(RECT work)
    {
        platform::MonitorDescription monitor;
        monitor.area = RECT { 0, 0, 1920, 1080 };
        monitor.work_area = work;
        monitor.primary = true;
        platform::headless::set_monitors({ monitor });
    }
    CRect where() const
    {
        CRect r;
        notifier.GetWindowRect(&r);
        return r;
    }
    // Runs the timers until the state changes (at most `limit` ms); the time it took.
    std::uint64_t until_state(int state, std::uint64_t limit = 60000)
    {
        std::uint64_t spent = 0;
        // Steps the virtual clock 1 ms at a time, so the returned time is exact to the ms; it
        // returns limit when the state is never reached.
        while (notifier.GetState() != state && spent < limit) {
            session.advance(1);
            ++spent;
        }
        return spent;
    }
};

TEST_F(NotifierFixture, EdgeFromTheWorkArea)
{
    struct Case {
        const char* taskbar;
        RECT work;
        int edge;
        POINT start;
        DWORD appear_step;
    } const cases[] = {
        { "bottom", { 0, 0, 1920, 1040 }, CTaskbarNotifier::EDGE_BOTTOM, { 1720, 1040 }, 12 }, // 500 / (83 / 2)
        { "left", { 60, 0, 1920, 1080 }, CTaskbarNotifier::EDGE_LEFT, { -140, 997 }, 5 },     // 500 / (200 / 2)
        { "right", { 0, 0, 1860, 1080 }, CTaskbarNotifier::EDGE_RIGHT, { 1860, 997 }, 5 },
        { "top", { 0, 40, 1920, 1080 }, CTaskbarNotifier::EDGE_TOP, { 1720, -43 }, 12 },
        { "auto-hidden", { 0, 0, 1920, 1080 }, CTaskbarNotifier::EDGE_BOTTOM, { 1720, 1080 }, 12 },
    };
    // Start points sit just outside the work area at its far corner. Bottom gives x 1920 − 200 =
    // 1720 and y 1040; left gives x 60 − 200 = −140 and y 1080 − 83 = 997; top gives y 40 − 83 =
    // −43. A work area equal to the monitor is expected to slide from the bottom, starting at y
    // 1080.
    for (const Case& c : cases) {
        work_area(c.work);
        notifier.Show(L"Camera card", SHOW_MS, STAY_MS, HIDE_MS);
        EXPECT_EQ(notifier.GetEdge(), c.edge) << c.taskbar;
        EXPECT_EQ(notifier.GetAppearStep(), c.appear_step) << c.taskbar;
        EXPECT_TRUE(notifier.IsWindowVisible()) << c.taskbar;
        session.advance(c.appear_step < 10 ? 10 : c.appear_step); // the first tick (timers tick at 10 ms at least)
        const CRect r = where();
        // The first tick moves the window 2 px inward from its start point, toward the work area.
        const int dx = c.edge == CTaskbarNotifier::EDGE_LEFT ? 2 : c.edge == CTaskbarNotifier::EDGE_RIGHT ? -2 : 0;
        const int dy = c.edge == CTaskbarNotifier::EDGE_TOP ? 2 : c.edge == CTaskbarNotifier::EDGE_BOTTOM ? -2 : 0;
        EXPECT_EQ(r.TopLeft(), CPoint(c.start.x + dx, c.start.y + dy)) << c.taskbar;
        EXPECT_EQ(r.Width(), SKIN_WIDTH) << c.taskbar;
        EXPECT_EQ(r.Height(), SKIN_HEIGHT) << c.taskbar;
        EXPECT_TRUE(::GetWindowLongPtr(notifier.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) << c.taskbar;
        // Each case must end hidden, so the next Show starts from nothing.
        notifier.Hide();
        EXPECT_FALSE(notifier.IsWindowVisible());
        EXPECT_EQ(notifier.GetState(), CTaskbarNotifier::STATE_HIDDEN);
    }
}

TEST_F(NotifierFixture, SlidesTickByTickStaysAndHides)
{
    work_area(RECT { 0, 0, 1920, 1040 });
    notifier.Show(L"A camera card arrived", SHOW_MS, STAY_MS, HIDE_MS);
    // 83 / 2 is 41 in integer arithmetic, and 500 / 41 = 12 ms per step; the slide back uses the
    // same step.
    EXPECT_EQ(notifier.GetAppearStep(), 12u);
    EXPECT_EQ(notifier.GetDisappearStep(), 12u);
    // Each 12 ms the window rises 2 px from the work area's bottom edge, at its right edge.
    for (int tick = 1; tick <= 10; ++tick) {
        session.advance(11);
        if (tick > 1) { // before the first tick the window has no place yet
            EXPECT_EQ(where().top, 1040 - 2 * (tick - 1)) << "before tick " << tick;
        }
        session.advance(1);
        EXPECT_EQ(where().top, 1040 - 2 * tick) << "tick " << tick;
        EXPECT_EQ(where().left, 1720);
        EXPECT_EQ(notifier.GetState(), CTaskbarNotifier::STATE_APPEARING);
    }
    // 42 ticks of 2 px cover the 83-px height, so the last tick may leave the top up to 2 px above
    // 1040 − 83; the bounds allow for that.
    until_state(CTaskbarNotifier::STATE_SHOWN);
    const int shown_top = where().top;
    EXPECT_LE(shown_top, 1040 - SKIN_HEIGHT);
    EXPECT_GE(shown_top, 1040 - SKIN_HEIGHT - 2);
    // The stay: nothing moves for 15 s.
    session.advance(STAY_MS - 1);
    EXPECT_EQ(where().top, shown_top);
    EXPECT_EQ(notifier.GetState(), CTaskbarNotifier::STATE_SHOWN);
    // One more ms ends the stay, and 12 more bring the first slide-back tick, 2 px down.
    session.advance(1 + 12);
    EXPECT_EQ(notifier.GetState(), CTaskbarNotifier::STATE_DISAPPEARING);
    EXPECT_EQ(where().top, shown_top + 2);
    // Sliding back takes about 42 ticks of 12 ms; the 24-ms tolerance allows two ticks either way.
    const std::uint64_t back = until_state(CTaskbarNotifier::STATE_HIDDEN);
    EXPECT_NEAR(static_cast<double>(back), 42 * 12, 24);
    EXPECT_FALSE(notifier.IsWindowVisible());
    // Once hidden, the window's rectangle has no width.
    EXPECT_EQ(where().Width(), 0);
}

TEST_F(NotifierFixture, ShowDuringTheSlideBackStaysAgainFromTheShownPlace)
{
    work_area(RECT { 0, 0, 1920, 1040 });
    notifier.Show(L"First", SHOW_MS, STAY_MS, HIDE_MS);
    until_state(CTaskbarNotifier::STATE_SHOWN);
    // Waiting for the slide back and then five ticks (60 ms) leaves the window part of the way
    // down.
    until_state(CTaskbarNotifier::STATE_DISAPPEARING);
    session.advance(12 * 5);
    ASSERT_GT(where().top, 1040 - SKIN_HEIGHT);
    // Show now puts the window straight back at the fully shown top and restarts the stay, while
    // the reported state remains DISAPPEARING.
    notifier.Show(L"Second", SHOW_MS, STAY_MS, HIDE_MS);
    EXPECT_EQ(where().top, 1040 - SKIN_HEIGHT) << "back at the fully shown place";
    EXPECT_EQ(notifier.GetState(), CTaskbarNotifier::STATE_DISAPPEARING);
    session.advance(100);
    EXPECT_EQ(where().top, 1040 - SKIN_HEIGHT) << "no tick jumps back to the old slide position";
    // 100 + (STAY_MS − 100) + 12 is the full stay, counted from the second Show, plus one slide
    // tick.
    session.advance(STAY_MS - 100 + 12);
    EXPECT_EQ(where().top, 1040 - SKIN_HEIGHT + 2) << "the slide back goes on from the shown place";
    until_state(CTaskbarNotifier::STATE_HIDDEN);
    EXPECT_FALSE(notifier.IsWindowVisible());
    // Hide while it stays after such a Show leaves no timer behind.
    notifier.Show(L"Third", SHOW_MS, STAY_MS, HIDE_MS);
    until_state(CTaskbarNotifier::STATE_SHOWN);
    until_state(CTaskbarNotifier::STATE_DISAPPEARING);
    // Show during the slide back, followed at once by Hide: after more than a full stay, nothing
    // may reappear or move.
    notifier.Show(L"Fourth", SHOW_MS, STAY_MS, HIDE_MS);
    notifier.Hide();
    session.advance(STAY_MS + 2000);
    EXPECT_FALSE(notifier.IsWindowVisible());
    EXPECT_EQ(where().Width(), 0);
}

TEST_F(NotifierFixture, HoverLightsTheTextAndAClickTellsTheOwner)
{
    work_area(RECT { 0, 0, 1920, 1040 });
    notifier.Show(L"Open the camera card", SHOW_MS, STAY_MS, HIDE_MS);
    until_state(CTaskbarNotifier::STATE_SHOWN);
    const CRect r = where();
    // The same rectangle the fixture sets, in window coordinates.
    const CRect text(10, 15, SKIN_WIDTH - 10, SKIN_HEIGHT - 25);
    // Text pixels: darker than the skin's ground (black text, smoothed), or blue (the selected colour).
    auto count = [&](bool blue) {
        session.run_until_idle();
        const auto image = platform::headless::capture_window(notifier.m_hWnd);
        int n = 0;
        for (int y = text.top; y < text.bottom; ++y)
            for (int x = text.left; x < text.right; ++x) {
                const std::uint32_t p = image.pixel(x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // Black text counts when its channel sum is at least 24 below the sum of the
                // listed ground channels; blue text needs strong blue with little red or green.
                n += blue ? (b > 0x60 && r < 0x20 && g < 0x30) : (r + g + b < 0x18 + 0x1C + 0x24 - 24);
            }
        return n;
    };
    EXPECT_GT(count(false), 20) << "normal text in black";
    EXPECT_EQ(count(true), 0);
    // A point well inside both the window and its text rectangle.
    const POINT inside { r.left + 50, r.top + 30 };
    platform::headless::mouse_move(inside);
    session.run_until_idle();
    session.advance(2);
    EXPECT_TRUE(notifier.IsMouseOver());
    EXPECT_GT(count(true), 20) << "hovered text in the selected colour";
    EXPECT_EQ(count(false), 0);
    // Over the notifier the pointer becomes the system hand cursor.
    EXPECT_EQ(platform::headless::current_cursor(), ::LoadCursor(nullptr, IDC_HAND));
    platform::headless::click(inside);
    session.run_until_idle();
    ASSERT_EQ(owner.clicks.size(), 1u);
    // The click is reported to the owner with both parameters zero.
    EXPECT_EQ(owner.clicks[0], (std::pair<WPARAM, LPARAM> { 0, 0 }));
    // (5, 5) lies far outside the notifier at the bottom right, so hover must clear and the text
    // must turn black again.
    platform::headless::mouse_move(POINT { 5, 5 });
    session.run_until_idle();
    EXPECT_FALSE(notifier.IsMouseOver());
    EXPECT_GT(count(false), 20);
    EXPECT_EQ(count(true), 0);
}

TEST_F(NotifierFixture, TextIsCentredVertically)
{
    work_area(RECT { 0, 0, 1920, 1040 });
    // A taller text rectangle, 5 px in at the top and bottom, so the centring has room to show.
    notifier.SetTextRect(CRect(10, 5, SKIN_WIDTH - 10, SKIN_HEIGHT - 5));
    for (const wchar_t* caption : { L"One line", L"A longer notice that the word break puts on two lines" }) {
        // Hide comes first so that each caption slides in from the start and is painted anew.
        notifier.Hide();
        notifier.Show(caption, SHOW_MS, STAY_MS, HIDE_MS);
        until_state(CTaskbarNotifier::STATE_SHOWN);
        session.run_until_idle();
        const auto image = platform::headless::capture_window(notifier.m_hWnd);
        // top starts past the last row and bottom before the first, so a capture with no black
        // pixel fails the next assertion.
        int top = SKIN_HEIGHT, bottom = -1;
        for (int y = 5; y < SKIN_HEIGHT - 5; ++y)
            for (int x = 10; x < SKIN_WIDTH - 10; ++x)
                if (image.pixel(x, y) == 0) { // the cores of black glyphs
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, top);
        // Glyph ink sits a little off the line box's middle; the block is centred within a few pixels.
        EXPECT_NEAR((top + bottom) / 2.0, SKIN_HEIGHT / 2.0, 4.0) << platform::to_utf8(caption);
    }
}

TEST_F(NotifierFixture, RegionFromAColourAndOddSkins)
{
    TempDir dir;
    // 30 x 10 (not a multiple of 4): magenta left half of each row, green elsewhere.
    auto bitmap = platform::Bitmap::create(30, 10, 24);
    // Columns below 8 get the 0xFF00FF value that SetSkin is told to key out; the rest are green.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            bitmap->row(y)[x] = x < 8 ? 0xFF00FF : 0x00FF00;
    const auto keyed = dir.path() / "keyed.bmp";
    ASSERT_TRUE(platform::BmpFile::save(keyed, *bitmap));
    const std::wstring keyed_path = platform::from_utf8(keyed.string());
    work_area(RECT { 0, 0, 1920, 1040 });
    // The same skin, with and without a transparency colour.
    for (bool with_colour : { true, false }) {
        CTaskbarNotifier keyed_notifier;
        keyed_notifier.Create(&owner);
        // (255, 0, 255) cuts matching pixels out of the window region, and a −1 component turns
        // this off.
        ASSERT_TRUE(with_colour ? keyed_notifier.SetSkin(keyed_path.c_str(), 255, 0, 255)
                                : keyed_notifier.SetSkin(keyed_path.c_str(), 255, -1, 255));
        // An empty region to receive a copy of the window's region; GetWindowRgn returns ERROR
        // when the window has none.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        const int kind = GetWindowRgn(keyed_notifier.m_hWnd, region);
        if (with_colour) {
            ASSERT_NE(kind, ERROR);
            EXPECT_FALSE(PtInRegion(region, 3, 5)) << "magenta is cut out";
            EXPECT_TRUE(PtInRegion(region, 10, 5));
            EXPECT_TRUE(PtInRegion(region, 29, 9)) << "the columns past a multiple of 4 stay";
        } else {
            EXPECT_EQ(kind, ERROR) << "a -1 gives a rectangular window";
        }
        DeleteObject(region);
    }

    // A 1 x 1 skin takes one step of the whole show time; a missing skin changes nothing.
    auto dot = platform::Bitmap::create(1, 1, 24);
    const auto one = dir.path() / "one.bmp";
    ASSERT_TRUE(platform::BmpFile::save(one, *dot));
    // small keeps the text rectangle it is given until SetSkin, which replaces it with the 1 x 1
    // skin's bounds, so right becomes 1.
    CTaskbarNotifier small;
    small.Create(&owner);
    small.SetTextRect(CRect(1, 1, 5, 5));
    ASSERT_TRUE(small.SetSkin(platform::from_utf8(one.string()).c_str()));
    EXPECT_EQ(small.GetTextRect().right, 1) << "SetSkin resets the text rectangle to the skin";
    EXPECT_FALSE(small.SetSkin(999));
    EXPECT_FALSE(small.SetSkin(L"/nonexistent.bmp"));
    small.Show(L"", 0, 0, 0); // show time 0: steps of 0 ms (the timers' 10 ms)
    EXPECT_EQ(small.GetAppearStep(), 0u);
    // With all times zero, the whole show is over within the 1000 ms.
    session.advance(1000);
    EXPECT_EQ(small.GetState(), CTaskbarNotifier::STATE_HIDDEN);
    // The skin is smaller than one increment, so appearing is a single step of the whole 500 ms.
    small.Show(L"a very long text that cannot fit a one-pixel notifier in any way at all", 500, 0, 500);
    EXPECT_EQ(small.GetAppearStep(), 500u) << "one step when the skin is smaller than the increment";
    session.advance(1100); // one step out, then the check that it is out
    EXPECT_EQ(small.GetState(), CTaskbarNotifier::STATE_SHOWN);
    // A zero stay and then a 500-ms slide back, both done well within 3000 ms.
    session.advance(3000);
    EXPECT_EQ(small.GetState(), CTaskbarNotifier::STATE_HIDDEN);
    EXPECT_FALSE(small.IsWindowVisible());
}

} // namespace
