/*
 * Drives a skinned slider control in a headless session: it builds thumb bitmaps of known size,
 * creates the slider on a host window, sets its range and position, and checks the thumb
 * rectangle, the position a click or drag leaves, the scroll notifications the host receives and
 * the colours painted for each thumb state. Each case builds its own session and host, so pointer
 * and window state from one case does not reach the next. Range clamping and the packing of the
 * scroll parameter are checked on a slider that is never created.
 */
#include "skin/SliderCtrlEx.h"
#include "skin/Skinning.h"
#include "tests/skin/skin_fixture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace platform::headless;
using rovana::test::CHostWnd;
using rovana::test::shown_at;
using rovana::test::skin_colour;
using rovana::test::skin_store;

// Skin component id used with SkinControl and skin_colour; the thumb-state test asserts the 10-px
// thumb width before it probes colours.
constexpr DWORD VOLUME = 0x10000005; // an 80 x 14 slider with a 10-px thumb
constexpr UINT SLIDER_ID = 2001;

// A 10-px-wide thumb and a fill, made here so that the geometry has round numbers.
struct Thumbs {
    // Slots 0 to 3 are thumbs of the requested width and slot 4 is the 7-px fill, passed to
    // SetBitmaps in this order.
    HBITMAP bitmaps[5] {};
    Thumbs(int thumb_width)
    {
        // Each bitmap gets its own solid colour, so a probe can tell which one was drawn.
        const COLORREF colours[5] = { RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0), RGB(0, 50, 0) };
        for (int i = 0; i < 5; ++i) {
            const int w = i == 4 ? 7 : thumb_width;
            CDC dc;
            dc.CreateCompatibleDC(nullptr);
            bitmaps[i] = CreateCompatibleBitmap(nullptr, w, 14);
            // The bitmap must be selected into the memory DC to be painted, and the old object is
            // put back so the bitmap is not left selected when the DC goes away.
            HGDIOBJ old = ::SelectObject(dc, bitmaps[i]);
            dc.FillSolidRect(0, 0, w, 14, colours[i]);
            ::SelectObject(dc, old);
        }
    }
    ~Thumbs()
    {
        for (HBITMAP b : bitmaps)
            DeleteObject(b);
    }
};

TEST(SliderCtrlEx, GeometryAndPositions)
{
    // Each row gives the control width, the thumb bitmap width, the range and position to set, the
    // thumb rectangle expected, then an x to click and the position that click should leave.
    struct Case {
        const char* name;
        int width, thumb, minimum, maximum, position;
        CRect thumb_rect;
        int press_x, pressed_position;
    };
    // The expected values fit a travel of width minus thumb. In "middle", 200 − 10 = 190 px, so
    // position 50 of 0..100 puts the thumb's left at 50 × 190 / 100 = 95. A press at x 100 is
    // taken from the half-thumb, 100 − 5 = 95, and maps back to 95 × 100 / 190 = 50. In
    // "truncated", 101 gives 96 × 100 / 190 = 50.5, which is cut to 50.
    const Case cases[] = {
        { "middle", 200, 10, 0, 100, 50, CRect(95, 0, 105, 14), 100, 50 },
        { "left end", 200, 10, 0, 100, 0, CRect(0, 0, 10, 14), 5, 0 },
        { "truncated", 200, 10, 0, 100, 0, CRect(0, 0, 10, 14), 101, 50 },
        { "right end", 200, 10, 0, 100, 100, CRect(190, 0, 200, 14), 195, 100 },
        { "left of the track", 200, 10, 0, 100, 0, CRect(0, 0, 10, 14), 1, 0 },
        { "empty range", 200, 10, 7, 7, 7, CRect(0, 0, 10, 14), 150, 7 },
        { "no room for a track", 10, 20, 0, 100, 40, CRect(0, 0, 20, 14), 5, 0 },
        { "wide range", 1010, 10, 0, 10'000'000, 5'000'000, CRect(500, 0, 510, 14), 1005, 10'000'000 },
        { "wide range, one pixel in", 1010, 10, 0, 10'000'000, 0, CRect(0, 0, 10, 14), 6, 10'000 },
        { "the whole int range", 1010, 10, INT_MIN, INT_MAX, 0, CRect(500, 0, 510, 14), 1005, INT_MAX },
    };
    // In the wide cases the travel is 1,000 px, so one pixel past the half-thumb is 10,000,000 /
    // 1,000 = 10,000. Over INT_MIN..INT_MAX the span of 4,294,967,295 does not fit an int, yet
    // position 0 must still land at left 500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session, host and slider per case keeps the pointer and window state of one case
        // away from the next.
        Session session;
        CHostWnd host(1100, 100);
        CSliderCtrlEx slider;
        Thumbs thumbs(c.thumb);
        ASSERT_TRUE(slider.Create(&host, CRect(0, 0, c.width, 14), SLIDER_ID, SKIN_CONTROL_STYLE));
        slider.SetBitmaps(thumbs.bitmaps[0], thumbs.bitmaps[1], thumbs.bitmaps[2], thumbs.bitmaps[3], thumbs.bitmaps[4]);
        slider.SetRange(c.minimum, c.maximum);
        slider.SetPos(c.position);
        EXPECT_EQ(slider.GetThumbRect(), c.thumb_rect);
        // Press and release at one point with no move between them: a click on the track jumps the
        // position, so the expected value is the one mapped from press_x.
        mouse_down(Button::left, { c.press_x, 5 });
        mouse_up(Button::left, { c.press_x, 5 });
        // The mouse events are queued, so the position is read only after the session has
        // dispatched them.
        session.run_until_idle();
        EXPECT_EQ(slider.GetPos(), c.pressed_position);
    }
}

TEST(SliderCtrlEx, RangeClampingAndTheScrollParameter)
{
    CSliderCtrlEx slider;
    // A maximum below the minimum is raised to it, so the range becomes 10..10, and both the
    // initial position and a later −3 clamp to 10.
    slider.SetRange(10, 5);
    EXPECT_EQ(slider.GetRangeMax(), 10);
    EXPECT_EQ(slider.GetPos(), 10);
    slider.SetPos(-3);
    EXPECT_EQ(slider.GetPos(), 10);
    // The notification code stays in the low word and the position is shifted above it: 50 << 16,
    // then or-ed with SB_THUMBTRACK (5).
    EXPECT_EQ(MakeSliderScrollParam(SB_THUMBTRACK, 50), static_cast<WPARAM>((50u << 16) | 5u));
    // The position is widened as an unsigned 32-bit value before the shift, so −1 fills bits 16 to
    // 47 only and the bits above them in the 64-bit WPARAM stay clear.
    EXPECT_EQ(MakeSliderScrollParam(SB_ENDSCROLL, -1), static_cast<WPARAM>(0xFFFFFFFF0008u)) << "no sign shifted";
    // The whole position: a seek slider spans more than 65,535 frames.
    for (int position : { 0x12345, 69'999, -1, 0x7FFFFFFF }) {
        const WPARAM wParam = MakeSliderScrollParam(SB_ENDSCROLL, position);
        EXPECT_EQ(LOWORD(wParam), SB_ENDSCROLL);
        // scroll_position must give back the full signed int, including −1 and the largest int,
        // not just the high word.
        EXPECT_EQ(platform::scroll_position(wParam), position);
    }
    EXPECT_EQ(platform::scroll_position(MAKEWPARAM(SB_THUMBTRACK, 50)), 50) << "a 16-bit sender reads the same";
}

TEST(SliderCtrlEx, DraggingNotifiesWithClampedPositions)
{
    Session session;
    CHostWnd host(400, 100);
    rovana::test::Traced<CSliderCtrlEx> slider;
    Thumbs thumbs(10);
    // The slider spans x 100 to 300 on the host, so the press at 200 lands on it, while the later
    // moves to 20 and 390 go past either end.
    ASSERT_TRUE(slider.Create(&host, CRect(100, 0, 300, 14), SLIDER_ID, SKIN_CONTROL_STYLE));
    slider.SetBitmaps(thumbs.bitmaps[0], thumbs.bitmaps[1], thumbs.bitmaps[2], thumbs.bitmaps[3], thumbs.bitmaps[4]);
    mouse_down(Button::left, { 200, 5 });
    session.run_until_idle();
    EXPECT_TRUE(host.of(WM_HSCROLL).empty()) << "a press alone sends nothing";
    mouse_move({ 20, 50 });
    session.run_until_idle();
    mouse_move({ 390, 50 });
    session.run_until_idle();
    mouse_up(Button::left, { 390, 50 });
    session.run_until_idle();
    // There should be two track notifications, one per move, clamped to the ends 0 and 100, then
    // the end notification on release carrying the last position; the 100 fits a default range
    // ending at 100.
    const auto scrolls = host.of(WM_HSCROLL);
    ASSERT_EQ(scrolls.size(), 3u);
    EXPECT_EQ(scrolls[0].wParam, MakeSliderScrollParam(SB_THUMBTRACK, 0));
    EXPECT_EQ(scrolls[1].wParam, MakeSliderScrollParam(SB_THUMBTRACK, 100));
    EXPECT_EQ(scrolls[2].wParam, MakeSliderScrollParam(SB_ENDSCROLL, 100));
    // Each notification is sent rather than posted, and its lParam names the slider's window.
    for (const auto& s : scrolls) {
        EXPECT_TRUE(s.sent);
        EXPECT_EQ(s.lParam, reinterpret_cast<LPARAM>(slider.m_hWnd));
    }
}

TEST(SliderCtrlEx, ThumbStatesAndTheFillFromThePackage)
{
    struct Case {
        const char* name;
        bool disabled, hover, pressed;
        const char* role;
    };
    // The "disabled with hover" row expects the hover thumb, so hover outranks the disabled look.
    const Case cases[] = {
        { "normal", false, false, false, "thumb_normal" },
        { "hover", false, true, false, "thumb_hover" },
        { "pressed", false, true, true, "thumb_press" },
        { "disabled", true, false, false, "thumb_disable" },
        { "disabled with hover", true, true, false, "thumb_hover" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        CHostWnd host(200, 100);
        CSliderCtrlEx slider;
        // Places the slider from the VOLUME component of the skin store at the given left and top,
        // caching the bitmap.
        ASSERT_TRUE(SkinControl(skin_store(), VOLUME, RECT { 505, 487, 0, 0 }, &host, slider, SLIDER_ID, BWF_CACHEBITMAP));
        slider.SetPos(50);
        session.run_until_idle();
        const CRect thumb = slider.GetThumbRect();
        ASSERT_EQ(thumb.Width(), 10);
        // Moving over the thumb gives hover. Pressed adds a button press at the same spot and
        // keeps the button down through the probes.
        if (c.hover || c.pressed)
            mouse_move({ thumb.left + 2, 3 });
        if (c.pressed)
            mouse_down(Button::left, { thumb.left + 2, 3 });
        session.run_until_idle();
        // Disabling comes after the pointer is already over the thumb, so the last case can check
        // which look wins.
        if (c.disabled)
            slider.EnableWindow(FALSE);
        session.run_until_idle();
        // The probe is one pixel inside the thumb's current left edge, read again after the state
        // changes.
        EXPECT_EQ(shown_at(slider.m_hWnd, slider.GetThumbRect().left + 1, 1), skin_colour(VOLUME, c.role));
        EXPECT_EQ(shown_at(slider.m_hWnd, 2, 1), skin_colour(VOLUME, "blank")) << "the fill left of the thumb";
        EXPECT_NE(shown_at(slider.m_hWnd, 78, 1), skin_colour(VOLUME, "blank")) << "no fill right of it";
        // The release comes only after the probes, so the pressed thumb is what gets painted.
        if (c.pressed)
            mouse_up(Button::left, { thumb.left + 2, 3 });
        session.run_until_idle();
    }
}

TEST(SliderCtrlEx, MissingBitmapsDrawNothingAndDoNotDivide)
{
    Session session;
    CHostWnd host(200, 100);
    CSliderCtrlEx slider;
    ASSERT_TRUE(slider.Create(&host, CRect(0, 0, 100, 14), SLIDER_ID, SKIN_CONTROL_STYLE));
    // All five bitmaps null and a range of 0..0 give a zero thumb width and a zero span. The
    // press, drag and release must still leave the position at 0 and paint only black.
    slider.SetBitmaps(nullptr, nullptr, nullptr, nullptr, nullptr);
    slider.SetRange(0, 0);
    mouse_down(Button::left, { 50, 5 });
    mouse_move({ 60, 5 });
    mouse_up(Button::left, { 60, 5 });
    session.run_until_idle();
    EXPECT_EQ(slider.GetPos(), 0);
    EXPECT_EQ(shown_at(slider.m_hWnd, 50, 5), RGB(0, 0, 0));
}

} // namespace
