/*
 * Checks that DebugHelperTrace writes its message into the captured trace as plain data, keeping
 * printf-style sequences literally, and that it sends no WM_SETTEXT to a window whose class and
 * title look like a trace listener.
 */
#include "platform/testing/headless.h"
#include "platform/base/trace.h"
#include "platform/window/window.h"
#include "skin/DebugHelper.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugHelper, TraceTextIsDataAndNoWindowIsSought)
{
    platform::headless::Session session;
    static int sent_to_foreign = 0;
    WNDCLASS wc;
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_SETTEXT)
            ++sent_to_foreign;
        return DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = L"DebugHelperLike";
    RegisterClass(&wc);
    HWND listener = CreateWindowEx(0, L"DebugHelperLike", L"DT ", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(listener);
    sent_to_foreign = 0;
    platform::TraceCapture trace;
    // The file, line and number are joined with the text by "$$@@" separators, and the call
    // returns 0.
    EXPECT_EQ(DebugHelperTrace({ "button.cpp", 42, 4096 }, "100% %s %n"), 0);
    EXPECT_TRUE(trace.contains("$$@@button.cpp(42)$$@@4096$$@@100% %s %n"));
    EXPECT_EQ(sent_to_foreign, 0);
}

} // namespace
