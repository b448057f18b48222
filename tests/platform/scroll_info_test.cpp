/*
 * Tests the emulated scroll bar calls on a headless window, checking that positions are clamped to
 * the last page, that a range smaller than its page cannot scroll, that the full int range does
 * not overflow, and that queries on a destroyed window fail.
 */
#include "platform/testing/headless.h"
#include "platform/window/scroll_info.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ScrollInfo, ClampsAndSurvivesRangesThatCannotScroll)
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
    // The highest position is nMax - nPage + 1 = 99 - 10 + 1 = 90, so 500 is stored as 90.
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, TRUE), 90) << "the last page starts at 90";
    // SetScrollPos returns the previous position, 90, and clamps -5 up to 0.
    EXPECT_EQ(SetScrollPos(h, SB_VERT, -5, TRUE), 90);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
    // A list shorter than its page cannot scroll: every position is 0.
    si.nMax = 3;
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    SCROLLINFO out;
    out.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &out));
    EXPECT_EQ(out.nPos, 0);
    // The page of 10 is cut to the 4 positions of the range 0..3.
    EXPECT_EQ(out.nPage, 4u);
    // Extreme ranges do not overflow.
    SetScrollRange(h, SB_HORZ, INT_MIN, INT_MAX, FALSE);
    // Returns the earlier position 0; INT_MAX fits because the range spans every int.
    EXPECT_EQ(SetScrollPos(h, SB_HORZ, INT_MAX, FALSE), 0);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), INT_MAX);
    DestroyWindow(h);
    // Once the window is destroyed its scroll queries give 0 and failure.
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
    EXPECT_FALSE(GetScrollInfo(h, SB_VERT, &out));
}

} // namespace
