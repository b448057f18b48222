/*
 * Runs the message pump: each message meets the PreTranslateMessage chain before translation and
 * dispatch. run_until_idle drains the queue without waiting and records a WM_QUIT in shared
 * atomics, which quit_requested and quit_exit_code read back and forget_quit clears. advance moves
 * time forward, stepping a virtual clock from timer to timer so each due timer fires in order, or
 * sleeping in real time.
 */
#include "platform/window/pump.h"

#include "platform/base/clock.h"
#include "platform/window/pre_translate.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> g_quit_seen { false };
std::atomic<int> g_quit_code { 0 };
} // namespace

void process_message(MSG& msg)
{
    if (pre_translate_message(msg))
        return;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
}

int run_message_loop()
{
    MSG msg;
    // GetMessage returns 0 on WM_QUIT, whose wParam is the exit code.
    while (GetMessage(&msg, nullptr, 0, 0))
        process_message(msg);
    return static_cast<int>(msg.wParam);
}

int run_until_idle()
{
    WindowSystem::instance().adopt_ui_thread();
    int handled = 0;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            g_quit_seen = true;
            g_quit_code = static_cast<int>(msg.wParam);
            // Messages queued after WM_QUIT stay in the queue.
            break;
        }
        process_message(msg);
        ++handled;
    }
    return handled;
}

void advance(std::uint64_t ms)
{
    auto* virtual_clock = dynamic_cast<VirtualClock*>(&clock());
    if (!virtual_clock) {
        Sleep(static_cast<DWORD>(ms));
        run_until_idle();
        return;
    }
    // Example: now 0, ms 100, timers due at 30 and 70: the clock steps to 30 and drains, to 70 and
    // drains, then to 100 and drains. A timer due exactly at the target still fires.
    std::uint64_t target = virtual_clock->now_ms() + ms;
    run_until_idle();
    for (;;) {
        auto due = WindowSystem::instance().next_timer_due();
        if (!due || *due > target)
            break;
        std::uint64_t now = virtual_clock->now_ms();
        // A timer already due gets no step, only a drain.
        if (*due > now)
            virtual_clock->advance(*due - now);
        run_until_idle();
    }
    std::uint64_t now = virtual_clock->now_ms();
    if (target > now)
        virtual_clock->advance(target - now);
    run_until_idle();
}

bool quit_requested()
{
    return g_quit_seen;
}

int quit_exit_code()
{
    return g_quit_code;
}

void forget_quit()
{
    g_quit_seen = false;
    g_quit_code = 0;
}

} // namespace platform
