/*
 * Checks that a low-level keyboard hook can be installed and removed but never sees headless key
 * presses, and that another hook type is refused.
 */
#include "platform/testing/headless.h"
#include "platform/system/hooks.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

namespace {

TEST(Hooks, LowLevelKeyboardHookIsANoOp)
{
    // Static because the lambda must have no captures to convert to HOOKPROC.
    static int calls = 0;
    HOOKPROC proc = [](int, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        return 0;
    };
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
    // A second unhook of the same handle must fail.
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    EXPECT_EQ(SetWindowsHookEx(2, proc, nullptr, 0), nullptr);
}

} // namespace
