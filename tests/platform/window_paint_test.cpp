/*
 * Drives the headless window system through Win32-style calls and checks painting by reading back
 * pixels. It covers which windows paint and in what order, and what clipping styles, window
 * regions and layout changes do to the composed screen. It also covers the paint and erase
 * sequence, and drawing through a DC from another thread. Most windows use colour_proc, which
 * fills the client area with the COLORREF held in GWLP_USERDATA and records each paint in shared
 * globals; the fixture clears those globals before every test.
 */
#include "platform/gdi/gdi.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "platform/window/window_dc.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using platform::headless::capture_screen;
using platform::headless::capture_window;

// Each window paints itself in the colour stored in its user data.
std::vector<HWND> g_painted;
// Keyed by child window: the parent's pixel under the child's top-left corner, sampled as the
// child's WM_PAINT begins.
std::map<HWND, std::uint32_t> g_parent_pixel_seen;
// Once: the paint of the key invalidates the value.
std::map<HWND, HWND> g_invalidate_when_painted;

// Window procedure for the Colour class. On WM_PAINT it logs the window, samples the parent's
// image for a child, fills the client rectangle with a brush of its user-data colour, then runs
// any one-shot invalidation queued for it. Every other message goes to DefWindowProc.
LRESULT colour_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PAINT) {
        g_painted.push_back(hwnd);
        // What the parent left under this window when this window starts painting.
        if (HWND parent = GetParent(hwnd); parent && (GetStyle(hwnd) & WS_CHILD)) {
            RECT r;
            GetWindowRect(hwnd, &r);
            // The child's screen corner is converted to the parent's client coordinates before
            // sampling the parent's captured image.
            POINT p { r.left, r.top };
            ScreenToClient(parent, &p);
            g_parent_pixel_seen[hwnd] = capture_window(parent).pixel(p.x, p.y);
        }
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(hwnd, GWLP_USERDATA)));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        // The entry is erased after use so the invalidation happens once; otherwise each repaint
        // of the key would invalidate the other window again and the paints would not settle.
        if (auto it = g_invalidate_when_painted.find(hwnd); it != g_invalidate_when_painted.end()) {
            InvalidateRect(it->second, nullptr, FALSE);
            g_invalidate_when_painted.erase(it);
        }
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// 0x00RRGGBB as the pixels hold it, from a COLORREF.
std::uint32_t px(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class WindowPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class is registered only in the first SetUp. The globals are cleared for every test,
        // so each starts with an empty paint log.
        static bool registered = false;
        if (!registered) {
            registered = true;
            WNDCLASS wc;
            wc.lpfnWndProc = &colour_proc;
            wc.lpszClassName = L"Colour";
            RegisterClass(&wc);
        }
        g_painted.clear();
        g_parent_pixel_seen.clear();
        g_invalidate_when_painted.clear();
    }
    HWND make(HWND parent, RECT r, COLORREF colour, DWORD style)
    {
        // Created hidden, coloured, then shown with SW_SHOWNA, so the window is never shown before
        // its colour is stored, and showing it does not activate it.
        HWND h = CreateWindowEx(0, L"Colour", L"", style & ~WS_VISIBLE, r.left, r.top, r.right - r.left,
            r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        SetWindowLongPtr(h, GWLP_USERDATA, static_cast<std::intptr_t>(colour));
        if (style & WS_VISIBLE)
            ShowWindow(h, SW_SHOWNA);
        return h;
    }
    platform::headless::Session session;
};

const COLORREF RED = RGB(255, 0, 0);
const COLORREF GREEN = RGB(0, 255, 0);
const COLORREF BLUE = RGB(0, 0, 255);

TEST_F(WindowPaint, ParentPixelsExistBeforeTheChildPaints)
{
    HWND frame = make(nullptr, { 10, 10, 110, 110 }, RED, WS_POPUP | WS_VISIBLE);
    // The child's position is relative to the frame's client area at 10,10, so it covers screen
    // pixels 30 to 69 each way; the probes below bracket that range.
    HWND kid = make(frame, { 20, 20, 60, 60 }, GREEN, WS_CHILD | WS_VISIBLE);
    session.run_until_idle();
    // The frame paints before its child, and the frame's red is already in place when the child's
    // paint begins.
    ASSERT_EQ(g_painted, (std::vector<HWND> { frame, kid }));
    EXPECT_EQ(g_parent_pixel_seen[kid], px(RED)) << "the parent's image was there when the child painted";
    auto screen = capture_screen();
    EXPECT_EQ(screen.pixel(10, 10), px(RED));
    EXPECT_EQ(screen.pixel(30, 30), px(GREEN));
    EXPECT_EQ(screen.pixel(69, 69), px(GREEN));
    EXPECT_EQ(screen.pixel(70, 70), px(RED));
    EXPECT_EQ(screen.pixel(9, 9), 0u) << "desktop";
    EXPECT_EQ(capture_window(kid).pixel(0, 0), px(GREEN));
}

// A parent paints before its children, and siblings in their order from
// the top (creation order), whichever part of the tree is invalid.
TEST_F(WindowPaint, ParentsPaintBeforeChildrenInAnyUpdate)
{
    HWND frame = make(nullptr, { 0, 0, 200, 100 }, RED, WS_POPUP | WS_VISIBLE);
    HWND panel = make(frame, { 0, 0, 100, 100 }, GREEN, WS_CHILD | WS_VISIBLE);
    HWND button = make(panel, { 10, 10, 40, 40 }, BLUE, WS_CHILD | WS_VISIBLE);
    HWND slider = make(panel, { 50, 10, 90, 20 }, RED, WS_CHILD | WS_VISIBLE);
    HWND label = make(frame, { 110, 10, 190, 40 }, BLUE, WS_CHILD | WS_VISIBLE);
    session.run_until_idle();
    EXPECT_EQ(g_painted, (std::vector<HWND> { frame, panel, button, slider, label })) << "first paint";

    struct Case {
        const char* what;
        std::vector<HWND> invalid;
        UINT flags; // RedrawWindow flags for the first window of `invalid`
        std::vector<HWND> expected;
    };
    // In each case the first window gets the listed flags and the others only RDW_INVALIDATE.
    // Paint order follows the tree, parent first, not the order in which windows were invalidated.
    const Case cases[] = {
        { "the whole tree", { frame }, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW,
            { frame, panel, button, slider, label } },
        { "a panel and its controls", { panel }, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW,
            { panel, button, slider } },
        { "controls, then their panel", { slider, button, panel }, RDW_INVALIDATE, { panel, button, slider } },
        // Without WS_CLIPCHILDREN the frame's invalid area takes in its children.
        { "a control and the frame", { label, frame }, RDW_INVALIDATE, { frame, panel, button, slider, label } },
    };
    for (const Case& c : cases) {
        g_painted.clear();
        for (HWND h : c.invalid)
            RedrawWindow(h, nullptr, nullptr, h == c.invalid.front() ? c.flags : RDW_INVALIDATE);
        session.run_until_idle();
        EXPECT_EQ(g_painted, c.expected) << c.what;
    }
}

// A paint that makes an earlier window invalid again has it painted again
// in the same update, before the windows after it, as a fresh search would.
TEST_F(WindowPaint, APaintThatInvalidatesAnEarlierWindowRepaintsItFirst)
{
    HWND frame = make(nullptr, { 0, 0, 100, 100 }, RED, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND first = make(frame, { 0, 0, 20, 20 }, GREEN, WS_CHILD | WS_VISIBLE);
    HWND second = make(frame, { 30, 0, 50, 20 }, BLUE, WS_CHILD | WS_VISIBLE);
    HWND third = make(frame, { 60, 0, 80, 20 }, BLUE, WS_CHILD | WS_VISIBLE);
    session.run_until_idle();
    // The same order is expected whether the update runs inside RedrawWindow (RDW_UPDATENOW) or
    // later, when the session pumps.
    for (bool pump : { false, true }) {
        g_painted.clear();
        g_invalidate_when_painted[second] = first;
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | (pump ? 0 : RDW_UPDATENOW));
        session.run_until_idle();
        // second's paint invalidates first again, and first is repainted before third rather than
        // at the end.
        EXPECT_EQ(g_painted, (std::vector<HWND> { frame, first, second, first, third })) << (pump ? "pumped" : "now");
    }
}

TEST_F(WindowPaint, ClipChildrenAndClipSiblingsKeepPixelsApart)
{
    HWND frame = make(nullptr, { 0, 0, 100, 100 }, RED, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND upper = make(frame, { 10, 10, 50, 50 }, GREEN, WS_CHILD | WS_VISIBLE);
    // upper was created first, so it sits above lower. lower has WS_CLIPSIBLINGS, so their overlap
    // (30 to 50) shows upper's green.
    HWND lower = make(frame, { 30, 30, 70, 70 }, BLUE, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    session.run_until_idle();
    // The lower sibling painted last but is clipped by the upper one.
    auto screen = capture_screen();
    EXPECT_EQ(screen.pixel(40, 40), px(GREEN));
    EXPECT_EQ(screen.pixel(60, 60), px(BLUE));
    // Only the frame repaints; with WS_CLIPCHILDREN its fill leaves the children alone.
    g_painted.clear();
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(g_painted, (std::vector<HWND> { frame }));
    screen = capture_screen();
    EXPECT_EQ(screen.pixel(40, 40), px(GREEN));
    // 80,80 lies outside both children, so it shows the frame's own repaint.
    EXPECT_EQ(screen.pixel(80, 80), px(RED));
    // Hiding a child exposes the parent below it.
    ShowWindow(upper, SW_HIDE);
    session.run_until_idle();
    screen = capture_screen();
    EXPECT_EQ(screen.pixel(15, 15), px(RED));
    // 15,15 was covered by upper alone and now shows the frame; 40,40 was shared and now shows
    // lower.
    EXPECT_EQ(screen.pixel(40, 40), px(BLUE));
    (void)lower;
}

TEST_F(WindowPaint, WindowRegionClipsPaintingCompositionAndHitTesting)
{
    HWND back = make(nullptr, { 0, 0, 200, 200 }, BLUE, WS_POPUP | WS_VISIBLE);
    HWND rounded = make(nullptr, { 50, 50, 150, 100 }, RED, WS_POPUP | WS_VISIBLE);
    // A round rectangle over the window's own area, in window coordinates; SetWindowRgn hands it
    // to the window.
    HRGN region = CreateRoundRectRgn(0, 0, 101, 51, 20, 20);
    ASSERT_TRUE(SetWindowRgn(rounded, region, TRUE));
    session.run_until_idle();
    auto screen = capture_screen();
    // An identical region the test keeps for classifying pixels, since region now belongs to the
    // window.
    HRGN probe = CreateRoundRectRgn(0, 0, 101, 51, 20, 20);
    int outside = 0;
    // Each pixel of the window's rectangle must show the rounded window and hit-test to it exactly
    // when the pixel is inside the region; otherwise it must show and hit the back window.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            bool in = PtInRegion(probe, x, y);
            outside += in ? 0 : 1;
            ASSERT_EQ(screen.pixel(50 + x, 50 + y), in ? px(RED) : px(BLUE)) << x << "," << y;
            ASSERT_EQ(WindowFromPoint({ 50 + x, 50 + y }), in ? rounded : back) << x << "," << y;
        }
    }
    EXPECT_GT(outside, 0);
    EXPECT_LT(outside, 200) << "only the corners go";
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies the window's region into an existing handle, so copy starts as an empty
    // rectangle.
    EXPECT_NE(GetWindowRgn(rounded, copy), ERROR);
    EXPECT_TRUE(EqualRgn(copy, probe));
    DeleteObject(copy);
    DeleteObject(probe);
    // The window owns the region: removing it deletes it.
    SetWindowRgn(rounded, nullptr, TRUE);
    // A return of 0 from GetObjectType shows that the handle no longer names an object.
    EXPECT_EQ(GetObjectType(region), 0u);
    session.run_until_idle();
    // With the region gone, the corner pixel at 50,50 belongs to the window again.
    EXPECT_EQ(capture_screen().pixel(50, 50), px(RED));
}

TEST_F(WindowPaint, EraseBackgroundComesBeforePaintWithTheClassBrush)
{
    static std::vector<UINT> order;
    order.clear();
    WNDCLASS wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_ERASEBKGND || msg == WM_PAINT)
            order.push_back(msg);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    };
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = L"Erased";
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, L"Erased", L"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    session.run_until_idle();
    // The paint is logged before DefWindowProc runs. Its BeginPaint then sends WM_ERASEBKGND,
    // which fills with the class brush; COLOR_WINDOW + 1 stands for the system colour
    // COLOR_WINDOW.
    EXPECT_EQ(order, (std::vector<UINT> { WM_PAINT, WM_ERASEBKGND }));
    EXPECT_EQ(capture_window(h).pixel(5, 5), px(GetSysColor(COLOR_WINDOW)));
    order.clear();
    // bErase is FALSE, so no erase is asked and the repaint sends WM_PAINT alone.
    InvalidateRect(h, nullptr, FALSE);
    session.run_until_idle();
    EXPECT_EQ(order, (std::vector<UINT> { WM_PAINT })) << "no erase asked";
}

TEST_F(WindowPaint, GetDcFromADrawingThreadAndInvalidateFromAnyThread)
{
    HWND frame = make(nullptr, { 0, 0, 40, 40 }, RED, WS_POPUP | WS_VISIBLE);
    session.run_until_idle();
    // The drawing thread writes straight into the window's pixels through its DC. Its invalidation
    // only queues a paint, which runs when the session is pumped.
    std::thread painter([frame] {
        HDC dc = GetDC(frame);
        ASSERT_NE(dc, nullptr);
        SetPixel(dc, 3, 4, BLUE);
        EXPECT_EQ(ReleaseDC(frame, dc), 1);
        InvalidateRect(frame, nullptr, FALSE);
    });
    painter.join();
    // The blue pixel is visible before any pump; the pumped repaint then fills it back with red.
    EXPECT_EQ(capture_window(frame).pixel(3, 4), px(BLUE));
    session.run_until_idle();
    EXPECT_EQ(capture_window(frame).pixel(3, 4), px(RED));
}

} // namespace

namespace {

// A window keeps what it shows of itself between paints; each change of the
// layout around it must reach its next paint. Scene: a frame, a panel filling
// it, and in the panel a sibling `cover` (top, apart at first) over `target`.
TEST_F(WindowPaint, EveryLayoutChangeReachesTheNextPaintsClip)
{
    const COLORREF GREY = RGB(128, 128, 128), YELLOW = RGB(255, 255, 0), NEW = RGB(1, 2, 3);
    struct Scene {
        HWND frame, panel, cover, target;
    };
    struct Case {
        const char* what;
        void (*prepare)(Scene&);
        void (*change)(Scene&);
        POINT probe; // frame client coordinates
        COLORREF expected;
    };
    // Case callbacks are plain function pointers, so their lambdas cannot capture; the static
    // pointer lets the child-creating case reach the fixture's make.
    static decltype(this) self = nullptr;
    self = this;
    auto none = [](Scene&) {};
    // Moves cover to 30..50 in panel coordinates, over part of target (10..60). cover stays above
    // target because it was created first.
    auto cover_over = [](Scene& s) { MoveWindow(s.cover, 30, 30, 20, 20, TRUE); };
    // Probes are in frame coordinates, which equal the panel's since the panel sits at 0,0. Moving
    // target to 35..85 puts 75,75 under cover (70..90), so BLUE. Shrinking the panel to 45 leaves
    // 50,50 to the frame's RED. A child at 20..40 inside target covers 35,35, because target clips
    // its children.
    const Case cases[] = {
        { "a sibling moves over it", none, cover_over, { 40, 40 }, BLUE },
        { "the sibling over it moves away", cover_over, [](Scene& s) { MoveWindow(s.cover, 70, 70, 20, 20, TRUE); },
            { 40, 40 }, NEW },
        { "the sibling over it is hidden", cover_over, [](Scene& s) { ShowWindow(s.cover, SW_HIDE); }, { 40, 40 }, NEW },
        { "the sibling over it is shown",
            [](Scene& s) {
                MoveWindow(s.cover, 30, 30, 20, 20, TRUE);
                ShowWindow(s.cover, SW_HIDE);
            },
            [](Scene& s) { ShowWindow(s.cover, SW_SHOWNA); }, { 40, 40 }, BLUE },
        { "it is raised over the sibling", cover_over,
            [](Scene& s) { SetWindowPos(s.target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
            { 40, 40 }, NEW },
        { "the sibling is lowered below it", cover_over,
            [](Scene& s) { SetWindowPos(s.cover, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
            { 40, 40 }, NEW },
        { "it moves under the sibling", none, [](Scene& s) { MoveWindow(s.target, 35, 35, 50, 50, TRUE); }, { 75, 75 },
            BLUE },
        { "it grows", [](Scene& s) { MoveWindow(s.target, 10, 10, 20, 20, TRUE); },
            [](Scene& s) { MoveWindow(s.target, 10, 10, 50, 50, TRUE); }, { 50, 50 }, NEW },
        { "the sibling's region shrinks it", cover_over,
            [](Scene& s) { SetWindowRgn(s.cover, CreateRectRgn(10, 10, 20, 20), TRUE); }, { 35, 35 }, NEW },
        { "it stops clipping its siblings", cover_over, [](Scene& s) { ModifyStyle(s.target, WS_CLIPSIBLINGS, 0); },
            { 40, 40 }, NEW },
        { "the sibling over it is destroyed", cover_over, [](Scene& s) { DestroyWindow(s.cover); }, { 40, 40 }, NEW },
        { "a child appears in it", none,
            [](Scene& s) { self->make(s.target, { 20, 20, 40, 40 }, RGB(255, 255, 0), WS_CHILD | WS_VISIBLE); },
            { 35, 35 }, YELLOW },
        { "its parent shrinks", none, [](Scene& s) { MoveWindow(s.panel, 0, 0, 45, 45, TRUE); }, { 50, 50 }, RED },
        { "it moves to another parent", cover_over, [](Scene& s) { SetParent(s.target, s.frame); }, { 40, 40 }, NEW },
        { "its parent is shown again",
            [](Scene& s) {
                ShowWindow(s.panel, SW_HIDE);
                // The DC is taken while the panel is hidden, so the later paint must not keep the
                // empty view computed for that state.
                ReleaseDC(s.target, GetDC(s.target)); // a DC of the hidden window: nothing shows
            },
            [](Scene& s) { ShowWindow(s.panel, SW_SHOWNA); }, { 20, 20 }, NEW },
    };
    for (const Case& c : cases) {
        Scene s;
        // Each case builds a fresh scene and destroys it at the end, so no case sees another's
        // windows or layout.
        s.frame = make(nullptr, { 0, 0, 100, 100 }, RED, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        s.panel = make(s.frame, { 0, 0, 100, 100 }, GREY, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
        s.cover = make(s.panel, { 70, 70, 90, 90 }, BLUE, WS_CHILD | WS_VISIBLE);
        s.target = make(s.panel, { 10, 10, 60, 60 }, GREEN, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        session.run_until_idle();
        c.prepare(s);
        session.run_until_idle();
        c.change(s);
        session.run_until_idle();
        // Only the target paints, in a colour of its own: where it may not
        // show, the pixel keeps what the layout put there.
        SetWindowLongPtr(s.target, GWLP_USERDATA, static_cast<std::intptr_t>(NEW));
        RedrawWindow(s.target, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_EQ(capture_window(s.frame).pixel(c.probe.x, c.probe.y), px(c.expected)) << c.what;
        DestroyWindow(s.frame);
    }
}

} // namespace
