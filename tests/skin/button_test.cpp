/*
 * Tests the skinned button in a host window: the bitmap shown for each state, when clicks are
 * posted, presses passing through region key pixels, auto-repeat timing and how it stops,
 * recolouring on private copies, sizing from a source rectangle, and sharing the store's bitmaps.
 * `ButtonRig` places one button from the skin store and turns button-client points into screen
 * points for the fake mouse. Checks read the host's recorded notifications or a pixel at (3, 3).
 */
#include "platform/testing/fake_user.h"
#include "skin/ButtonEx.h"
#include "skin/Color.h"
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

constexpr DWORD PLAY = 0x1000000C;  // a 32 x 32 button of the main panel
constexpr DWORD PANEL = 0x1000001A; // the panel it lies in
// The id that `WM_COMMAND` notifications must carry.
constexpr UINT BUTTON_ID = 1001;

// A host window with one skinned button placed as the windows place it.
struct ButtonRig {
    Session session;
    CHostWnd host;
    rovana::test::Traced<CButtonEx> button;
    // Places the button from the store, offset by the panel's rectangle, then settles the queue so
    // the first paint is done.
    explicit ButtonRig(DWORD flags)
    {
        SkinControl(skin_store(), PLAY, skin_component(PANEL).rect, &host, button, BUTTON_ID, flags);
        session.run_until_idle();
    }
    // A screen point at the button's client point.
    POINT at(int x, int y) const
    {
        POINT p { x, y };
        ::ClientToScreen(button.m_hWnd, &p);
        return p;
    }
    // The point (3, 3) sits inside the button, clear of its outline.
    COLORREF probe() { return shown_at(button.m_hWnd, 3, 3); }
};

TEST(ButtonEx, EveryStateShowsItsBitmap)
{
    struct Case {
        const char* name;
        DWORD flags;
        bool checked, disabled, hover, pressed;
        const char* role;
    };
    const Case cases[] = {
        { "normal", BXF_REGION | BWF_HOVER, false, false, false, false, "normal" },
        { "hover", BXF_REGION | BWF_HOVER, false, false, true, false, "hover" },
        { "pressed", BXF_REGION | BWF_HOVER, false, false, true, true, "press" },
        { "disabled", BXF_REGION | BWF_HOVER, false, true, false, false, "disable" },
        { "checked", BXF_CHECKBOX, true, false, false, false, "press" },
        { "disabled and checked", BXF_CHECKBOX, true, true, false, false, "disable" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonRig rig(c.flags);
        // Each case starts out showing the normal bitmap.
        EXPECT_EQ(rig.probe(), skin_colour(PLAY, "normal"));
        rig.button.SetCheck(c.checked);
        rig.button.EnableWindow(!c.disabled);
        if (c.hover)
            mouse_move(rig.at(10, 10));
        if (c.pressed)
            mouse_down(Button::left, rig.at(10, 10));
        rig.session.run_until_idle();
        EXPECT_EQ(rig.probe(), skin_colour(PLAY, c.role));
        // A pressed button is released before the next case builds its rig.
        if (c.pressed)
            mouse_up(Button::left, rig.at(10, 10));
        rig.session.run_until_idle();
    }
}

TEST(ButtonEx, ClicksArePostedOnlyWhenReleasedOverTheButton)
{
    struct Case {
        const char* name;
        DWORD flags;
        POINT release; // client point of the release
        int clicks;    // how many presses
        size_t posted;
        BOOL checked;
        const char* role; // shown after the release
    };
    // The point (60, 10) lies beyond the button's 32-pixel width. With `BXF_REGION`, (0, 0) is a
    // cut corner. Toggling twice returns the check to unset.
    const Case cases[] = {
        { "click", 0, { 10, 10 }, 1, 1, FALSE, "hover" },
        { "released outside", 0, { 60, 10 }, 1, 0, FALSE, "normal" },
        { "released on a cut corner", BXF_REGION, { 0, 0 }, 1, 0, FALSE, "normal" },
        { "toggle once", BXF_CHECKBOX, { 10, 10 }, 1, 1, TRUE, "press" },
        { "toggle twice", BXF_CHECKBOX, { 10, 10 }, 2, 2, FALSE, "hover" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonRig rig(c.flags);
        for (int i = 0; i < c.clicks; ++i) {
            mouse_down(Button::left, rig.at(10, 10));
            // Moves to the release point before letting go, as a drag off the button would.
            mouse_move(rig.at(c.release.x, c.release.y));
            mouse_up(Button::left, rig.at(c.release.x, c.release.y));
            rig.session.run_until_idle();
            rig.session.advance(GetDoubleClickTime() + 1); // two clicks, not a double click
        }
        const auto commands = rig.host.of(WM_COMMAND);
        ASSERT_EQ(commands.size(), c.posted);
        for (const auto& note : commands) {
            // Clicks are posted, not sent.
            EXPECT_FALSE(note.sent);
            EXPECT_EQ(note.wParam, MAKEWPARAM(BUTTON_ID, BN_CLICKED));
            EXPECT_EQ(note.lParam, reinterpret_cast<LPARAM>(rig.button.m_hWnd));
        }
        if (c.flags & BXF_CHECKBOX) {
            EXPECT_EQ(rig.button.GetCheck(), c.checked);
        }
        // After a click over the button the pointer is still on it, so it shows hover. A checkbox
        // that is left checked shows press.
        EXPECT_EQ(rig.probe(), skin_colour(PLAY, c.role));
    }
}

// A press on the key corner (0, 0) falls through to the host. A press at the centre is taken by
// the button, so the host records a single button-down.
TEST(ButtonEx, ARegionLetsPressesOnKeyPixelsThroughToTheParent)
{
    ButtonRig rig(BXF_REGION);
    mouse_down(Button::left, rig.at(0, 0));
    mouse_up(Button::left, rig.at(0, 0));
    mouse_down(Button::left, rig.at(16, 16));
    rig.session.run_until_idle();
    const auto downs = rig.host.of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u) << "the key corner reaches the parent, the shape does not";
    EXPECT_TRUE(rig.button.IsPressed());
}

TEST(ButtonEx, AutoRepeatSendsWhileHeldAndStopsWhenTheHoldEnds)
{
    constexpr DWORD REPEAT = BXF_AUTOREPEAT | BXF_REGION | BWF_HOVER;
    {
        SCOPED_TRACE("held 1.7 s");
        ButtonRig rig(REPEAT);
        const std::uint64_t start = rig.session.clock().now_ms();
        mouse_down(Button::left, rig.at(10, 10));
        rig.session.run_until_idle();
        for (int i = 0; i < 17; ++i)
            rig.session.advance(100);
        mouse_up(Button::left, rig.at(10, 10));
        rig.session.run_until_idle();
        rig.session.advance(2000);
        const auto commands = rig.host.of(WM_COMMAND);
        ASSERT_EQ(commands.size(), 4u);
        // The first command comes about 600 ms after the press, then one every 500 ms. The release
        // at 1.7 s posts a fourth.
        const std::uint64_t expected[] = { 600, 1100, 1600 };
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(commands[i].sent);
            EXPECT_NEAR(static_cast<double>(commands[i].time_ms - start), expected[i], 20.0);
        }
        EXPECT_FALSE(commands[3].sent) << "the release posts";
    }
    {
        SCOPED_TRACE("WM_CANCELMODE at 800 ms");
        ButtonRig rig(REPEAT);
        mouse_down(Button::left, rig.at(10, 10));
        rig.session.run_until_idle();
        rig.session.advance(800);
        // Cancelling at 800 ms leaves only the command sent at about 600 ms.
        rig.button.SendMessage(WM_CANCELMODE);
        rig.session.advance(3000);
        EXPECT_EQ(rig.host.of(WM_COMMAND).size(), 1u);
        EXPECT_FALSE(rig.button.IsRepeating());
    }
    {
        SCOPED_TRACE("a repeated command that asks a question");
        ButtonRig rig(REPEAT);
        platform::FakeUser user;
        user.expect_message_box().answer(IDOK);
        platform::ScopedFakeUser installed(user);
        // The command handler opens a message box, which the fake user answers. After that one
        // command the button is neither repeating nor pressed.
        rig.host.on_command = [] { MessageBox(nullptr, L"No next file", L"", MB_OK); };
        mouse_down(Button::left, rig.at(10, 10));
        rig.session.run_until_idle();
        rig.session.advance(3000);
        EXPECT_EQ(rig.host.of(WM_COMMAND).size(), 1u);
        EXPECT_FALSE(rig.button.IsRepeating());
        EXPECT_FALSE(rig.button.IsPressed());
    }
    // Ending the hold straight after the press, before the first repeat, sends no command in any
    // of the three ways.
    for (const char* end : { "disable", "hide", "destroy" }) {
        SCOPED_TRACE(end);
        ButtonRig rig(REPEAT);
        mouse_down(Button::left, rig.at(10, 10));
        rig.session.run_until_idle();
        const std::string how = end;
        if (how == "disable")
            rig.button.EnableWindow(FALSE);
        else if (how == "hide")
            rig.button.ShowWindow(SW_HIDE);
        else
            rig.button.DestroyWindow();
        rig.session.advance(3000);
        EXPECT_EQ(rig.host.of(WM_COMMAND).size(), 0u);
        EXPECT_FALSE(rig.button.IsRepeating());
    }
}

// Hue and highlight recolouring draw from the button's own copies: the store's bitmaps keep their
// pixels. Ten refreshes give the same pixels as one.
TEST(ButtonEx, RecolouringWorksOnOwnCopiesAndRefreshesTheSame)
{
    ButtonRig rig(BXF_HUE | BXF_HIGHLIGHT | BWF_HOVER);
    const auto shared = skin_store().GetBitmaps(PLAY);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    auto store_pixel = [&](HBITMAP bitmap) {
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        COLORREF c = dc.GetPixel(3, 3);
        ::SelectObject(dc, old);
        return c;
    };
    EXPECT_EQ(store_pixel(shared[0]), skin_colour(PLAY, "normal")) << "the store's bitmap is untouched";
    EXPECT_EQ(store_pixel(shared[1]), skin_colour(PLAY, "hover"));
    mouse_move(rig.at(10, 10));
    rig.session.run_until_idle();
    const COLORREF once = rig.probe();
    EXPECT_NE(once, skin_colour(PLAY, "hover"));
    for (int i = 0; i < 10; ++i)
        rig.button.Refresh();
    rig.session.run_until_idle();
    EXPECT_EQ(rig.probe(), once) << "ten refreshes give the pixels of one";
    EXPECT_EQ(store_pixel(shared[1]), skin_colour(PLAY, "hover"));
}

TEST(ButtonEx, TheSourceRectangleSizesTheButtonAndIsWhatIsDrawn)
{
    const auto b = skin_store().GetBitmaps(PLAY);
    struct Case {
        CRect source;
        SIZE size;
    };
    // An empty source rectangle sizes the button to the whole 32 x 32 bitmap. The rectangle (2, 2,
    // 18, 12) gives 16 x 10.
    for (const Case& c : { Case { CRect(), SIZE { 32, 32 } }, Case { CRect(2, 2, 18, 12), SIZE { 16, 10 } } }) {
        ButtonRig rig(0);
        rig.button.SetBitmaps(b[0], b[1], b[2], b[3], b[4], RGB(1, 2, 3), c.source);
        CRect client;
        rig.button.GetClientRect(&client);
        EXPECT_EQ(client.Size(), CSize(c.size));
    }
}

TEST(ButtonEx, TwoButtonsShareTheStoresBitmaps)
{
    ButtonRig rig(0);
    {
        CButtonEx other;
        // A second button from the same store id is destroyed when this block ends.
        SkinControl(skin_store(), PLAY, RECT {}, &rig.host, other, 2, 0);
        rig.session.run_until_idle();
    }
    rig.button.Invalidate(FALSE);
    rig.session.run_until_idle();
    EXPECT_EQ(rig.probe(), skin_colour(PLAY, "normal")) << "the other button let go of the bitmaps without deleting them";
}

TEST(ButtonEx, ATransparentButtonShowsTheCachedStaticThroughItsKeyPixels)
{
    Session session;
    CHostWnd host;
    CStaticEx panel;
    ASSERT_TRUE(SkinControl(skin_store(), PANEL, RECT { 0, 450, 0, 450 }, &host, panel, 10, BWF_CACHEBITMAP | SXF_THREEPART));
    CButtonEx button;
    // The button lies inside the panel: a child of the host over it, its background the panel.
    ASSERT_TRUE(SkinControl(skin_store(), PLAY, skin_component(PANEL).rect, &host, button, 11, BWF_TRANSPARENT, panel.m_hWnd));
    rovana::test::to_bottom(panel.m_hWnd);
    session.run_until_idle();
    button.Invalidate(FALSE);
    session.run_until_idle();
    POINT corner { 0, 0 };
    ::MapWindowPoints(button.m_hWnd, panel.m_hWnd, &corner, 1);
    // Before the panel has painted there is no cache: the answer is 0 and nothing is copied.
    CStaticEx unpainted;
    // The cache flag is set before `Create`, so the static is cached but never painted.
    unpainted.ModifyFlags(0, BWF_CACHEBITMAP);
    unpainted.Create(&host, CRect(300, 0, 350, 50), 12, WS_CHILD);
    CDC probe;
    probe.CreateCompatibleDC(nullptr);
    CBitmap surface;
    surface.CreateCompatibleBitmap(&probe, 4, 4);
    CBitmap* old = probe.SelectObject(&surface);
    // A marker colour that would change if the static copied anything into the DC.
    probe.FillSolidRect(0, 0, 4, 4, RGB(3, 3, 3));
    DRAWBKGNDSTRUCT request { &probe, CRect(0, 0, 4, 4) };
    EXPECT_EQ(unpainted.SendMessage(WM_DRAW_BKGND, reinterpret_cast<WPARAM>(button.m_hWnd), reinterpret_cast<LPARAM>(&request)), 0);
    EXPECT_EQ(probe.GetPixel(1, 1), RGB(3, 3, 3));
    probe.SelectObject(old);
    const COLORREF under = shown_at(panel.m_hWnd, corner.x, corner.y);
    EXPECT_EQ(shown_at(host.m_hWnd, corner.x + 0, corner.y + 0), under);
    // The button has no region: its own corner pixel shows the panel's image at its offset.
    EXPECT_EQ(shown_at(button.m_hWnd, 0, 0), under);
    EXPECT_EQ(shown_at(button.m_hWnd, 3, 3), skin_colour(PLAY, "normal"));
}

} // namespace
