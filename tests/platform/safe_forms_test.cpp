/*
 * Tests that numeric helpers and some Win32 calls behave without overflow or side effects: MulDiv
 * rounding and failure, scaling between a scroll range and a pixel length, a low-level keyboard
 * hook that is accepted but never called, flat scroll bar calls that succeed and do nothing, and
 * scroll state that clamps its position and copes with extreme ranges.
 */
#include "platform/control_math.h"
#include "platform/headless.h"
#include "platform/hooks.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ControlMath, MulDivUses64BitsAndGuardsZero)
{
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        { 10, 3, 4, 8 },          // 7.5 rounds up
        { -10, 3, 4, -8 },        // away from zero
        { 100000, 100000, 1000, 10000000 }, // product beyond 32 bits
        { 5, 7, 0, -1 },          // zero range
        { INT_MAX, 4, 1, -1 },    // does not fit
    };
    // 10 * 3 / 4 = 7.5 gives 8 and -7.5 gives -8; 10^10 / 1000 gives 10^7; a zero denominator and
    // INT_MAX * 4, which does not fit an int, both give -1.
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected) << c.number << "*" << c.numerator << "/" << c.denominator;
}

TEST(ControlMath, ScalingGuardsEmptyRangesAndHugeValues)
{
    using platform::scale_from_length;
    using platform::scale_to_length;
    // Position 50 of 0..100 over 200 pixels is 100; a position below the minimum clamps to 0; 3e9
    // of 6e9 over 1920 pixels is 960 without overflowing.
    EXPECT_EQ(scale_to_length(50, 0, 100, 200), 100);
    EXPECT_EQ(scale_to_length(5, 5, 5, 200), 0) << "a scroll bar that cannot scroll";
    EXPECT_EQ(scale_to_length(-10, 0, 100, 200), 0);
    EXPECT_EQ(scale_to_length(3'000'000'000LL, 0, 6'000'000'000LL, 1920), 960);
    // 100 of 200 pixels maps to 50; a zero length gives the minimum 7; 999 pixels beyond the
    // length clamps to the maximum 100.
    EXPECT_EQ(scale_from_length(100, 200, 0, 100), 50);
    EXPECT_EQ(scale_from_length(100, 0, 7, 100), 7);
    EXPECT_EQ(scale_from_length(999, 200, 0, 100), 100);
}

TEST(SafeForms, LowLevelKeyboardHookIsANoOp)
{
    static int calls = 0;
    HOOKPROC proc = [](int, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        return 0;
    };
    // The hook is accepted and gets a handle, but the key press in the session never reaches it.
    HHOOK hook = SetWindowsHookEx(WH_KEYBOARD_LL, proc, nullptr, 0);
    ASSERT_NE(hook, nullptr);
    {
        platform::headless::Session session;
        platform::headless::key_press('A');
        session.run_until_idle();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(CallNextHookEx(hook, HC_ACTION, 0, 0), 0);
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    // A handle that has already been removed cannot be removed again.
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    // Another hook type, given here as a bare number, is refused with a null handle.
    EXPECT_EQ(SetWindowsHookEx(2, proc, nullptr, 0), nullptr);
}

} // namespace

#include "platform/flat_scrollbar.h"

namespace {

TEST(SafeForms, FlatScrollBarCallsSucceedAndDoNothing)
{
    EXPECT_TRUE(InitializeFlatSB(nullptr));
    EXPECT_TRUE(FlatSB_SetScrollProp(nullptr, WSB_PROP_VSTYLE, FSB_FLAT_MODE, TRUE));
    EXPECT_TRUE(FlatSB_ShowScrollBar(nullptr, SB_BOTH, FALSE));
    EXPECT_EQ(UninitializeFlatSB(nullptr), S_OK);
}

} // namespace

#include "platform/scroll_info.h"

namespace {

TEST(SafeForms, ScrollStateClampsAndSurvivesRangesThatCannotScroll)
{
    platform::headless::Session session;
    WNDCLASS wc;
    wc.lpszClassName = L"Scrolled";
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, L"Scrolled", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 500;
    // With range 0..99 and a page of 10, the last page starts at 99 - 10 + 1 = 90, so 500 clamps
    // to 90 and the call returns that position.
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, TRUE), 90) << "the last page starts at 90";
    // The call returns the previous position 90, and -5 clamps to 0.
    EXPECT_EQ(SetScrollPos(h, SB_VERT, -5, TRUE), 90);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
    // A list shorter than its page cannot scroll: every position is 0.
    si.nMax = 3;
    // A range of 4 items under a page of 10: the page shrinks to 4 and the position is 0.
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    SCROLLINFO out;
    out.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &out));
    EXPECT_EQ(out.nPos, 0);
    EXPECT_EQ(out.nPage, 4u);
    // Extreme ranges do not overflow.
    SetScrollRange(h, SB_HORZ, INT_MIN, INT_MAX, FALSE);
    // Across the full int range the call returns the previous position 0, and INT_MAX is kept
    // without overflow.
    EXPECT_EQ(SetScrollPos(h, SB_HORZ, INT_MAX, FALSE), 0);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), INT_MAX);
    DestroyWindow(h);
    // After the window is destroyed, the position reads 0 and GetScrollInfo fails.
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
    EXPECT_FALSE(GetScrollInfo(h, SB_VERT, &out));
}

} // namespace
