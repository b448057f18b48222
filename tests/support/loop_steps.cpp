/*
 * Runs queued callbacks one per timer tick from a hidden popup window, so they fire inside any
 * message loop that dispatches timers. The constructor registers the window class once, fills the
 * shared queue and starts a 10 ms timer; each WM_TIMER pops and runs one step, and an empty queue
 * kills the timer.
 */
#include "tests/support/loop_steps.h"

#include "platform/window/window.h"

#include <deque>

namespace rovana::test {

namespace {

// Stepping interval, in ms of the virtual clock.
constexpr UINT kStepMs = 10;

std::deque<std::function<void()>> g_steps;

LRESULT stepper_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        if (g_steps.empty()) {
            KillTimer(hwnd, 1);
        } else {
            // Popped before it runs, so a step that pumps messages itself does not meet itself
            // again at the front of the queue on a nested tick.
            auto step = std::move(g_steps.front());
            g_steps.pop_front();
            step();
        }
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

} // namespace

LoopSteps::LoopSteps(std::vector<std::function<void()>> steps)
{
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &stepper_proc;
        wc.lpszClassName = L"TestStepper";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    g_steps.assign(steps.begin(), steps.end());
    m_hwnd = CreateWindowEx(0, L"TestStepper", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetTimer(m_hwnd, 1, kStepMs, nullptr);
}

LoopSteps::~LoopSteps()
{
    g_steps.clear();
    DestroyWindow(m_hwnd);
}

} // namespace rovana::test
