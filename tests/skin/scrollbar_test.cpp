// The skinned list's bitmap scroll bars: thumb placement from the list's
// scroll state (including the states with nothing to divide by), what a
// release does where, auto-repeat and drags on the virtual clock.
#include "platform/testing/headless.h"
#include "platform/window/window_system.h"
#include "skin/SkinListCtrl.h"
#include "tests/skin/skin_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace platform::headless;
using rovana::test::shown_at;

// Pieces of one flat colour each, at the sizes a case asks for.
class Pieces {
public:
    static constexpr COLORREF TOP = RGB(200, 0, 0), BOTTOM = RGB(0, 200, 0), UP = RGB(0, 0, 200), DOWN = RGB(200, 200, 0),
                              SPAN = RGB(0, 200, 200), THUMB = RGB(200, 0, 200), LEFT = RGB(100, 0, 0),
                              RIGHT = RGB(0, 100, 0), HTHUMB = RGB(0, 0, 100), HSPAN = RGB(100, 100, 0);
    explicit Pieces(int right_width = 16)
    {
        const struct {
            int w, h;
            COLORREF c;
        } specs[13] = {
            { 8, 20, RGB(1, 1, 1) }, { 8, 20, RGB(2, 2, 2) }, { 8, 20, RGB(3, 3, 3) }, // header
            { 16, 16, LEFT }, { right_width, 16, RIGHT }, { 16, 16, HTHUMB }, { 8, 16, HSPAN },
            { 16, 16, TOP }, { 16, 16, BOTTOM }, { 16, 16, UP }, { 16, 16, DOWN }, { 16, 8, SPAN }, { 16, 16, THUMB },
        };
        for (int i = 0; i < 13; ++i) {
            CDC dc;
            dc.CreateCompatibleDC(nullptr);
            handles[static_cast<std::size_t>(i)] = CreateCompatibleBitmap(nullptr, specs[i].w, specs[i].h);
            HGDIOBJ old = ::SelectObject(dc, handles[static_cast<std::size_t>(i)]);
            dc.FillSolidRect(0, 0, specs[i].w, specs[i].h, specs[i].c);
            ::SelectObject(dc, old);
        }
    }
    ~Pieces()
    {
        for (HBITMAP b : handles)
            DeleteObject(b);
    }
    std::array<HBITMAP, 13> handles {};
};

// Counts the scrolls the list is asked for.
class CCountingList : public CSkinListCtrl {
public:
    int scrolls = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        scrolls += message == LVM_SCROLL || message == WM_VSCROLL || message == WM_HSCROLL;
        return CSkinListCtrl::WindowProc(message, wParam, lParam);
    }
};

// A list whose vertical scroll limit is `v_limit` rows and horizontal limit
// `h_limit` pixels, with the bars sized H = `height` and W = `width`. The
// panel is at (0, 0) of the screen; the vertical bar at x 600, the
// horizontal one at y 500.
struct Bars {
    Session session;
    CWnd panel;
    Pieces pieces;
    CCountingList list;
    int page = 0;
    Bars(int height, int width, int v_limit, int h_limit, int right_width = 16)
        : pieces(right_width)
    {
        panel.CreateEx(0, nullptr, L"panel", WS_POPUP | WS_VISIBLE, 0, 0, 800, 800, nullptr, nullptr);
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &panel, 1);
        list.Init(nullptr);
        list.SetBitmaps(pieces.handles);
        page = list.GetCountPerPage();
        CRect client;
        list.GetClientRect(&client);
        list.InsertColumn(0, L"a", LVCFMT_LEFT, client.Width() + h_limit);
        for (int i = 0; i < (v_limit > 0 ? v_limit + page : 0); ++i)
            list.InsertItem(i, L"");
        list.GetVerticalBar().MoveWindow(600, 0, 16, height);
        list.GetHorizontalBar().MoveWindow(0, 500, width, 16);
        session.run_until_idle();
    }
    CSkinVerticleScrollbar& v() { return list.GetVerticalBar(); }
    CSkinHorizontalScrollbar& h() { return list.GetHorizontalBar(); }
    void scroll_to(int vertical, int horizontal)
    {
        list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(vertical)));
        list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(horizontal)));
        v().UpdateThumbPosition();
        h().UpdateThumbPosition();
        session.run_until_idle();
    }
};

TEST(SkinScrollbars, ThumbFollowsTheListAndNeverDividesByNothing)
{
    struct Case {
        const char* name;
        int height, limit, position;
        int y;
        bool drawn;
    };
    const Case cases[] = {
        { "middle", 200, 100, 50, 92, true },
        { "end", 200, 100, 100, 152, true },
        { "start", 200, 100, 0, 32, true },
        { "cannot scroll: not drawn", 200, 0, 0, 32, false },
        { "track shorter than the pieces", 60, 100, 50, 32, true },
        { "track just the pieces", 80, 100, 100, 32, true },
        { "a hundred thousand rows", 200, 100'000, 30'000, 68, true },
        { "no height", 0, 100, 50, 32, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bars b(c.height, 200, c.limit, 0);
        b.scroll_to(c.position, 0);
        EXPECT_EQ(b.list.GetScrollLimit(SB_VERT), c.limit);
        EXPECT_EQ(b.v().GetThumbTop(), c.y);
        if (c.height >= c.y + 16) {
            EXPECT_EQ(shown_at(b.v().m_hWnd, 8, c.y + 8), c.drawn ? Pieces::THUMB : Pieces::SPAN);
        }
    }
}

TEST(SkinScrollbars, HorizontalThumbMirrorsItWithTheRightArrowsOwnWidth)
{
    struct Case {
        const char* name;
        int width, right_width, limit, position;
        int x;
        bool drawn;
    };
    const Case cases[] = {
        { "middle", 200, 16, 100, 50, 92, true },
        { "end", 200, 16, 100, 100, 168, true },
        { "cannot scroll: not drawn", 200, 16, 0, 0, 16, false },
        { "wider right arrow: the track ends at it", 200, 24, 100, 100, 160, true },
        { "track shorter than the pieces", 30, 16, 100, 50, 16, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bars b(200, c.width, 0, c.limit, c.right_width);
        b.scroll_to(0, c.position);
        EXPECT_EQ(b.list.GetScrollLimit(SB_HORZ), c.limit);
        EXPECT_EQ(b.h().GetThumbLeft(), c.x);
        if (c.width >= c.x + 16) {
            EXPECT_EQ(shown_at(b.h().m_hWnd, c.x + 8, 8), c.drawn ? Pieces::HTHUMB : Pieces::HSPAN);
        }
        if (c.width >= 40) {
            EXPECT_EQ(shown_at(b.h().m_hWnd, c.width - c.right_width + 1, 8), Pieces::RIGHT) << "the right arrow";
        }
    }
}

TEST(SkinScrollbars, ReleasesStepPageOrDoNothingByWhereTheyFall)
{
    // Vertical: H 200, L 100, P 50, thumb at 92..108; the down arrow 168..184.
    struct Case {
        const char* name;
        bool vertical;
        int press, release;
        int position;
    };
    Bars probe(200, 200, 100, 100);
    const int page = probe.page;
    const Case cases[] = {
        { "down arrow", true, 176, 176, 51 },
        { "pressed on the track, released on the down arrow: a page", true, 150, 176, 50 + page },
        { "track below the thumb", true, 150, 150, 50 + page },
        { "track above the thumb", true, 50, 50, 50 - page },
        { "thumb", true, 100, 100, 50 },
        { "up arrow", true, 20, 20, 49 },
        { "pressed on the track, released on the right arrow: a step", false, 150, 190, 50 + 8 },
        { "left arrow", false, 5, 5, 50 - 8 },
        { "track right of the thumb", false, 150, 150, 100 },
        { "track left of the thumb", false, 50, 50, 0 },
        { "thumb", false, 100, 100, 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bars b(200, 200, 100, 100);
        b.scroll_to(50, 50);
        auto at = [&](int along) { return c.vertical ? POINT { 608, along } : POINT { along, 508 }; };
        mouse_down(Button::left, at(c.press));
        b.session.run_until_idle();
        mouse_up(Button::left, at(c.release));
        b.session.run_until_idle();
        EXPECT_EQ(b.list.GetScrollPos(c.vertical ? SB_VERT : SB_HORZ), c.position);
        EXPECT_FALSE(platform::WindowSystem::instance().next_timer_due().has_value());
    }
}

TEST(SkinScrollbars, HeldArrowsRepeatAndEveryEndStopsTheTimers)
{
    Bars b(200, 200, 100, 100);
    const POINT down { 608, 176 };
    auto pos = [&] { return b.list.GetScrollPos(SB_VERT); };
    // Held: the first repeat 250 ms after the press, then every 50 ms, one more at the release.
    mouse_down(Button::left, down);
    b.session.run_until_idle();
    b.session.advance(249);
    EXPECT_EQ(pos(), 0);
    b.session.advance(1);
    EXPECT_EQ(pos(), 1);
    b.session.advance(49);
    EXPECT_EQ(pos(), 1);
    b.session.advance(1);
    EXPECT_EQ(pos(), 2);
    b.session.advance(100);
    EXPECT_EQ(pos(), 4);
    mouse_up(Button::left, down);
    b.session.run_until_idle();
    EXPECT_EQ(pos(), 5);
    EXPECT_FALSE(platform::WindowSystem::instance().next_timer_due().has_value());
    // A 100 ms click steps once and leaves no timer running.
    b.session.advance(1000); // no double click
    mouse_down(Button::left, down);
    b.session.advance(100);
    mouse_up(Button::left, down);
    b.session.run_until_idle();
    EXPECT_EQ(pos(), 6);
    EXPECT_FALSE(platform::WindowSystem::instance().next_timer_due().has_value());
    b.session.advance(1000);
    EXPECT_EQ(pos(), 6);
    // Cancelled while held (a message box, say): no more steps.
    for (UINT message : { WM_CANCELMODE, WM_CAPTURECHANGED }) {
        b.session.advance(1000);
        mouse_down(Button::left, down);
        b.session.advance(300);
        const int held = pos();
        b.v().SendMessage(message);
        EXPECT_FALSE(platform::WindowSystem::instance().next_timer_due().has_value()) << message;
        b.session.advance(1000);
        EXPECT_EQ(pos(), held) << message;
        ::ReleaseCapture();
        mouse_up(Button::left, down);
        b.session.run_until_idle();
    }
}

TEST(SkinScrollbars, ABurstOfThumbMovesScrollsTheListOnce)
{
    Bars b(200, 200, 100, 100);
    b.scroll_to(50, 50);
    b.list.scrolls = 0;
    mouse_down(Button::left, POINT { 608, 100 });
    b.session.run_until_idle();
    for (int i = 1; i <= 20; ++i) {
        mouse_move(POINT { 608, 100 + 2 * i });
        b.session.run_until_idle();
    }
    EXPECT_EQ(b.list.scrolls, 0) << "nothing before the timer";
    b.session.advance(10);
    EXPECT_EQ(b.list.scrolls, 1);
    // The last move: thumb top 140 - 8 = 132, (132 - 32) / 1.2 = 83 rows.
    EXPECT_EQ(b.list.GetScrollPos(SB_VERT), 83);
    mouse_up(Button::left, POINT { 608, 140 });
    b.session.run_until_idle();
    EXPECT_EQ(b.list.GetScrollPos(SB_VERT), 83);
    EXPECT_EQ(b.v().GetThumbTop(), 32 + 99) << "recomputed from the list at the release";

    // Horizontal: each move scrolls at once, to the pixel under the thumb.
    b.list.scrolls = 0;
    b.session.advance(1000);
    mouse_down(Button::left, POINT { 100, 508 });
    for (int x : { 120, 130 }) {
        mouse_move(POINT { x, 508 });
        b.session.run_until_idle();
    }
    EXPECT_EQ(b.list.scrolls, 2);
    // Thumb left 130 - 8 = 122, (122 - 16) / 1.52 = 69 pixels.
    EXPECT_EQ(b.list.GetScrollPos(SB_HORZ), 69);
    mouse_up(Button::left, POINT { 130, 508 });
    b.session.run_until_idle();
}

TEST(SkinScrollbars, DraggingWhenTheListCannotScrollGoesBackToTheStart)
{
    {
        Bars b(200, 200, 0, 0);
        mouse_down(Button::left, POINT { 608, 40 });
        mouse_move(POINT { 608, 150 });
        b.session.run_until_idle();
        b.session.advance(10);
        mouse_up(Button::left, POINT { 608, 150 });
        b.session.run_until_idle();
        EXPECT_EQ(b.list.GetScrollPos(SB_VERT), 0);
        EXPECT_EQ(b.v().GetThumbTop(), 32);
    }
    // No bitmaps at all: only the background, no thumb.
    Session session;
    CWnd panel;
    panel.CreateEx(0, nullptr, L"panel", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    CSkinListCtrl list;
    list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &panel, 1);
    list.Init(nullptr);
    list.GetVerticalBar().MoveWindow(300, 0, 16, 200);
    list.GetVerticalBar().UpdateThumbPosition();
    session.run_until_idle();
    EXPECT_EQ(shown_at(list.GetVerticalBar().m_hWnd, 8, 100), RGB(0x4A, 0x52, 0x6B));
}

} // namespace
