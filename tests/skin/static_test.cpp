/*
 * Exercises the skinned static control: how it paints its bitmaps in each layout (three-part,
 * tiled, plain, keyed and text), which resize hit code each point of a grip yields and which
 * cursor each code selects, and how a grip drags or resizes a separate target window. Controls are
 * created on a headless host and checked by reading painted pixels, returned hit codes and the
 * target's window rectangle. The global g_nResizeHitCode is read after each grip gesture to see
 * which code that gesture used.
 */
#include "platform/window/cursor.h"
#include "skin/Skinning.h"
#include "skin/StaticEx.h"
#include "tests/skin/skin_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::headless;
using rovana::test::CHostWnd;
using rovana::test::shown_at;
using rovana::test::skin_colour;
using rovana::test::skin_component;
using rovana::test::skin_store;

// The colour keyed_square plants in its corner; a transparent static leaves pixels of this colour
// unpainted.
constexpr COLORREF KEY = RGB(255, 0, 255);

// A 4 x 4 green square whose top-left pixel is the key, so one probe sees the key and the others
// see green.
HBITMAP keyed_square()
{
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 4, 4);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    dc.FillSolidRect(0, 0, 4, 4, RGB(0, 90, 0));
    dc.SetPixel(0, 0, KEY);
    ::SelectObject(dc, old);
    return bitmap;
}

TEST(StaticEx, EveryLayoutByProbe)
{
    // Component ids in the skin store; each case places its control at that component's own left
    // and top.
    constexpr DWORD TITLE = 0x10000016, EDGE = 0x10000017, VOLUME_PANEL = 0x1000000A, LABEL = 0x10000029;
    struct Probe {
        int x, y; // negative x: from the right edge
        COLORREF colour;
    };
    struct Case {
        const char* name;
        DWORD id;
        DWORD flags;
        // Replaces the middle bitmap with null after skinning and keeps the start and end bitmaps.
        bool drop_middle;
        std::vector<Probe> probes;
    };
    const COLORREF start = skin_colour(TITLE, "start"), middle = skin_colour(TITLE, "middle"), end = skin_colour(TITLE, "end");
    // Without a middle bitmap, the probes at x 300 and at the right edge still expect the start
    // colour, so the start image covers the whole width. The tile case expects the start colour
    // again far down, at y 411.
    const std::vector<Case> cases = {
        { "three parts", TITLE, SXF_THREEPART, false, { { 1, 1, start }, { 300, 1, middle }, { -2, 1, end } } },
        { "three parts without a middle", TITLE, SXF_THREEPART, true, { { 1, 1, start }, { 300, 1, start }, { -2, 1, start } } },
        { "tile", EDGE, SXF_TILE, false, { { 1, 1, skin_colour(EDGE, "start") }, { 4, 411, skin_colour(EDGE, "start") } } },
        { "plain opaque", VOLUME_PANEL, 0, false, { { 1, 1, skin_colour(VOLUME_PANEL, "start") } } },
        { "text without text", LABEL, SXF_TEXT, false, { { 20, 8, skin_colour(LABEL, "start") } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        CHostWnd host(1000, 600);
        CStaticEx control;
        const RECT at = skin_component(c.id).rect;
        // The flags pick the layout; 5 is the control id.
        ASSERT_TRUE(SkinControl(skin_store(), c.id, RECT { at.left, at.top, 0, 0 }, &host, control, 5, c.flags));
        if (c.drop_middle) {
            const auto b = skin_store().GetBitmaps(c.id);
            control.SetBitmaps(b[0], nullptr, b[2]);
        }
        session.run_until_idle();
        CRect client;
        control.GetClientRect(&client);
        // A negative x is counted back from the client's right edge: −2 on a 400-px client probes
        // x 398.
        for (const Probe& p : c.probes)
            EXPECT_EQ(shown_at(control.m_hWnd, p.x < 0 ? client.right + p.x : p.x, p.y), p.colour) << p.x << "," << p.y;
    }
}

TEST(StaticEx, KeyedAndOpaquePlainBitmapsAndTexts)
{
    Session session;
    CHostWnd host(400, 300);
    HBITMAP square = keyed_square();
    CStaticEx keyed, opaque, text;
    keyed.Create(&host, CRect(0, 0, 10, 10), 1, SKIN_CONTROL_STYLE);
    // BWF_TRANSPARENT lets the key colour show the background through; the opaque control below
    // lacks it and paints the key as it is.
    keyed.ModifyFlags(0, BWF_TRANSPARENT);
    keyed.SetBitmaps(square);
    opaque.Create(&host, CRect(20, 0, 30, 10), 2, SKIN_CONTROL_STYLE);
    opaque.SetBitmaps(square);
    text.Create(&host, CRect(0, 20, 120, 40), 3, SKIN_CONTROL_STYLE);
    text.ModifyFlags(0, SXF_TEXT);
    HBITMAP wide = CreateCompatibleBitmap(nullptr, 120, 20);
    text.SetBitmaps(wide);
    // White text is drawn, so after painting any white pixel is counted as text.
    text.SetTextStyle(100, L"Arial", RGB(255, 255, 255), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // Ten thousand characters overflow the 120-px box, and the trailing %s%n must be drawn as text
    // rather than read as format directives.
    text.SetWindowText(std::wstring(10000, L'W') + L"%s%n");
    // A second bitmap on a plain static is a caller's mistake: ignored.
    opaque.SetBitmaps(square, square, square);
    session.run_until_idle();
    EXPECT_EQ(shown_at(keyed.m_hWnd, 0, 0), RGB(0, 0, 0)) << "the key shows the (empty) background";
    EXPECT_EQ(shown_at(keyed.m_hWnd, 1, 1), RGB(0, 90, 0));
    EXPECT_EQ(shown_at(keyed.m_hWnd, 5, 5), RGB(0, 0, 0)) << "natural size, not stretched";
    EXPECT_EQ(shown_at(opaque.m_hWnd, 0, 0), KEY);
    // Counts white pixels over the whole 120 x 20 client instead of checking one spot, since where
    // the glyphs fall depends on the font.
    int white = 0;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 20; ++y)
            white += shown_at(text.m_hWnd, x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 0) << "the long text is drawn, ending in an ellipsis";
    DeleteObject(square);
    DeleteObject(wide);
}

TEST(StaticEx, HitCodesAndCursors)
{
    struct Case {
        // mode is the bit mask given to SetResizeMode; code is the hit code expected at (x, y) on
        // a control of the given size.
        int mode, width, height, x, y, code;
    };
    // For mode 0x7 on 100 x 20, x 95 is still code 1 and x 96 gives 11, so the side band is 4 px.
    // Likewise y 15 and y 16 separate 1 from 15 for mode 0x8. x 100 lies just outside and gives 0.
    const Case cases[] = {
        { 0x7, 100, 20, 2, 2, 13 }, { 0x7, 100, 20, 50, 2, 12 }, { 0x7, 100, 20, 97, 2, 14 }, { 0x7, 100, 20, 2, 10, 10 },
        { 0x7, 100, 20, 50, 10, 1 }, { 0x7, 100, 20, 95, 10, 1 }, { 0x7, 100, 20, 96, 10, 11 },
        { 0x1, 100, 20, 0, 0, 10 }, { 0x1, 100, 20, 99, 19, 1 }, { 0xB, 100, 20, 99, 19, 17 },
        { 0x8, 100, 20, 50, 16, 15 }, { 0x8, 100, 20, 50, 15, 1 }, { 0x20, 8, 30, 4, 15, 1000 },
        { 0x7, 100, 20, 100, 10, 0 },
        // A border narrower than both bands resizes on its one side edge wherever pressed.
        { 0x2, 6, 200, 0, 100, 11 }, { 0x2, 6, 200, 3, 100, 11 }, { 0x1, 6, 200, 5, 100, 10 }, { 0x2, 6, 200, 3, 2, 11 },
        { 0x100000, 6, 200, 3, 100, 1 },
    };
    Session session;
    CHostWnd host(400, 300);
    // A new grip for each case, all on one host and session.
    for (const Case& c : cases) {
        CStaticEx grip;
        grip.Create(&host, CRect(0, 0, c.width, c.height), 9, SKIN_CONTROL_STYLE);
        grip.SetResizeMode(c.mode, host.m_hWnd);
        EXPECT_EQ(grip.ResizeHitTest(CPoint(c.x, c.y)), c.code) << c.mode << " at " << c.x << "," << c.y;
    }
    struct Cursor {
        int code;
        unsigned id;
    };
    // Each hit code maps to a system cursor id. Code 1 gets a cursor of its own, while groups such
    // as 10, 11 and 1000 share one.
    for (const Cursor& c : { Cursor { 1, 32512 }, Cursor { 10, 32644 }, Cursor { 11, 32644 }, Cursor { 1000, 32644 },
             Cursor { 12, 32645 }, Cursor { 15, 32645 }, Cursor { 13, 32642 }, Cursor { 17, 32642 }, Cursor { 14, 32643 },
             Cursor { 16, 32643 } })
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(CStaticEx::CursorForHitCode(c.code)), c.id) << c.code;
    CStaticEx grip;
    grip.Create(&host, CRect(0, 0, 100, 20), 9, SKIN_CONTROL_STYLE);
    // Hovering where mode 0x7 gives code 10 must set the cursor that code maps to.
    grip.SetResizeMode(0x7, host.m_hWnd);
    mouse_move({ 2, 10 });
    session.run_until_idle();
    EXPECT_EQ(platform::cursor_id(current_cursor()), 32644u);
}

// A top-level window with a minimum tracking size.
class CTarget : public CWnd {
public:
    // A visible popup at 500,100, 200 x 100, which is smaller than its own minimum tracking size,
    // so a resize has to grow it.
    CTarget() { CreateEx(0, nullptr, L"target", WS_POPUP | WS_VISIBLE, 500, 100, 200, 100, nullptr, nullptr); }

protected:
    // Reports a 300 x 150 minimum, which the sizer test expects a release to enforce.
    void OnGetMinMaxInfo(MINMAXINFO* info) override { info->ptMinTrackSize = { 300, 150 }; }
};

TEST(StaticEx, GripsMoveTheTargetAndReleasesKeepItsMinimumSize)
{
    Session session;
    CHostWnd host(400, 300);
    CTarget target;
    CStaticEx mover;
    mover.Create(&host, CRect(0, 0, 100, 20), 7, SKIN_CONTROL_STYLE);
    // Mode 0x100000 makes the whole grip a mover of the target window.
    mover.SetResizeMode(0x100000, target.m_hWnd);
    // A drag by (30, 30): the target should move by the same amount and keep its size, 500 + 30
    // and 100 + 30 at 200 x 100.
    mouse_down(Button::left, { 50, 10 });
    session.run_until_idle();
    mouse_move({ 80, 40 });
    session.run_until_idle();
    mouse_up(Button::left, { 80, 40 });
    session.run_until_idle();
    // g_nResizeHitCode holds the code of the last grip gesture, here 1 for a mover.
    EXPECT_EQ(g_nResizeHitCode, 1);
    CRect moved;
    target.GetWindowRect(&moved);
    EXPECT_EQ(moved, CRect(530, 130, 730, 230));
    // The grip still passes the press to its parent as WM_LBUTTONDOWN in its own client
    // coordinates; because it sits at the host's origin, these are (50, 10).
    const auto downs = host.of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(50, 10)) << "the static's client point";

    CStaticEx sizer;
    // The sizer spans y 100 to 120, so the press at 118 is 18 px down its 20-px height, inside the
    // bottom band where mode 0x8 gives code 15.
    sizer.Create(&host, CRect(0, 100, 100, 120), 8, SKIN_CONTROL_STYLE);
    sizer.SetResizeMode(0x8, target.m_hWnd);
    mouse_down(Button::left, { 50, 118 });
    // A press and release with no move still applies the target's minimum tracking size: 200 x 100
    // grows to 300 x 150 at the moved position 530,130.
    mouse_up(Button::left, { 50, 118 });
    session.run_until_idle();
    EXPECT_EQ(g_nResizeHitCode, 15);
    target.GetWindowRect(&moved);
    EXPECT_EQ(moved, CRect(530, 130, 830, 280)) << "grown to the minimum, not moved";
}

} // namespace
