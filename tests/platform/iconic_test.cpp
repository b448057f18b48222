// Minimizing and restoring top-level windows, by the program or by the
// display's window manager, and bringing one to the foreground (headless).
#include "platform/gdi/gdi.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"

#include "tests/platform/message_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The WM_SIZE kinds a window was sent, in order.
std::vector<WPARAM> sizes_of(HWND hwnd)
{
    // Filters the shared message log to this window's WM_SIZE messages and keeps their wParam in
    // arrival order, so an empty result means the step sent none.
    std::vector<WPARAM> kinds;
    for (const auto& seen : message_log::g_seen)
        if (seen.hwnd == hwnd && seen.msg == WM_SIZE)
            kinds.push_back(seen.wParam);
    return kinds;
}

TEST(Iconic, MinimizedByTheProgramOrTheWindowManagerAndBack)
{
    platform::headless::Session session;
    WNDCLASS wc;
    wc.lpfnWndProc = &message_log::recording_proc;
    wc.hbrBackground = CreateSolidBrush(RGB(200, 30, 30)); // unlike the desktop
    wc.lpszClassName = L"IconicTest";
    RegisterClass(&wc);
    // The frame covers screen x 10 to 210 and y 10 to 110, so its centre is (110, 60), the point
    // probed after every step.
    HWND frame = CreateWindowEx(0, L"IconicTest", L"frame", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 200, 100, nullptr,
        nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Lets the creation messages settle before the steps, which each clear the log themselves.
    session.run_until_idle();

    const struct {
        const char* what;
        void (*act)(HWND);
        BOOL iconic;
        std::vector<WPARAM> sizes; // WM_SIZE kinds sent by the step
    } steps[] = {
        { "SW_MINIMIZE", [](HWND h) { ShowWindow(h, SW_MINIMIZE); }, TRUE, { SIZE_MINIMIZED } },
        { "SW_MINIMIZE again", [](HWND h) { ShowWindow(h, SW_MINIMIZE); }, TRUE, {} },
        { "SW_RESTORE", [](HWND h) { ShowWindow(h, SW_RESTORE); }, FALSE, { SIZE_RESTORED } },
        { "the manager iconifies it", [](HWND h) { platform::headless::iconify(h, true); }, TRUE, { SIZE_MINIMIZED } },
        { "the manager says so again", [](HWND h) { platform::headless::iconify(h, true); }, TRUE, {} },
        { "the program restores it", [](HWND h) { ShowWindow(h, SW_RESTORE); }, FALSE, { SIZE_RESTORED } },
        { "minimized, then the manager gives it back",
            [](HWND h) {
                ShowWindow(h, SW_MINIMIZE);
                // The program minimizes first, and the manager's notice that the window is no
                // longer iconic then restores it, so both WM_SIZE kinds arrive in that order.
                platform::headless::iconify(h, false);
            },
            FALSE, { SIZE_MINIMIZED, SIZE_RESTORED } },
    };
    // The steps share one window and run in table order, so each starts from the state the
    // previous one left. That is why the repeated minimize and iconify rows expect no WM_SIZE: the
    // window is already iconic.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        message_log::g_seen.clear();
        step.act(frame);
        // Delivers what the step queued, including the window manager's iconify notice, before the
        // checks run.
        session.run_until_idle();
        EXPECT_EQ(IsIconic(frame), step.iconic);
        EXPECT_EQ(sizes_of(frame), step.sizes);
        // An icon leaves the desktop showing where the window was.
        const auto screen = platform::headless::capture_screen();
        // RGB(200, 30, 30) reads back as 0xC81E1E in 0x00RRGGBB form, so the centre shows the
        // class brush exactly when the window is not iconic.
        EXPECT_EQ(screen.pixel(110, 60) == 0xC81E1Eu, step.iconic == FALSE);
    }
    DestroyWindow(frame);
}

TEST(Iconic, SetForegroundWindowRaisesAndActivatesTheTopLevelWindow)
{
    platform::headless::Session session;
    message_log::register_recording_class(L"ForegroundTest");
    HWND behind = CreateWindowEx(0, L"ForegroundTest", L"behind", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
        nullptr, nullptr);
    HWND child = CreateWindowEx(0, L"ForegroundTest", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, behind, nullptr, nullptr, nullptr);
    HWND front = CreateWindowEx(0, L"ForegroundTest", L"front", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, nullptr, nullptr,
        nullptr, nullptr);
    // front was created last, so it starts on top, as the next assertion requires.
    session.run_until_idle();
    ASSERT_EQ(GetTopWindow(nullptr), front);
    EXPECT_TRUE(SetForegroundWindow(child)) << "a child brings its top-level window";
    session.run_until_idle();
    // The child's top-level window, behind, is raised above front and becomes the foreground
    // window.
    EXPECT_EQ(GetTopWindow(nullptr), behind);
    EXPECT_EQ(GetForegroundWindow(), behind);
    // A null window is refused.
    EXPECT_FALSE(SetForegroundWindow(nullptr));
    DestroyWindow(front);
    DestroyWindow(behind);
}

} // namespace
