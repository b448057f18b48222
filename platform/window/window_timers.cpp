// The window system: WM_TIMER timers.
#include "platform/window/window_system.h"

#include "platform/base/clock.h"

#include <algorithm>

namespace platform {

// ---- Timers ------------------------------------------------------------------

// Windows raises shorter intervals to this (USER_TIMER_MINIMUM).
constexpr UINT MINIMUM_TIMER_MS = 10;

// Returns 0 when hwnd names no live window. Intervals under 10 ms are raised to it (1 becomes 10)
// and counted from the clock's now. The wake comes after the lock is dropped, so a pump blocked on
// the queue can see the new due time.
UINT_PTR WindowSystem::set_timer(HWND hwnd, UINT_PTR id, UINT elapse_ms)
{
    UINT_PTR result = 0;
    {
        std::lock_guard lock(m_mutex);
        if (hwnd && !find(hwnd))
            return 0;
        if (!hwnd && id == 0)
            id = 0;
        result = m_timers.set(hwnd, id, std::max(elapse_ms, MINIMUM_TIMER_MS), clock().now_ms());
    }
    m_queue.wake();
    return result;
}

BOOL WindowSystem::kill_timer(HWND hwnd, UINT_PTR id)
{
    std::lock_guard lock(m_mutex);
    return m_timers.kill(hwnd, id) ? TRUE : FALSE;
}

// The sooner of the earliest timer and, while hover tracking is armed, the hover deadline. With a
// timer at 1200 and a hover starting at 1000 with a 400 ms hover time, 1200 wins. Empty when
// neither exists.
std::optional<std::uint64_t> WindowSystem::next_timer_due()
{
    std::lock_guard lock(m_mutex);
    auto due = m_timers.next_due();
    if (m_track_hover) {
        std::uint64_t hover_due = m_hover_start_ms + m_hover_time_ms;
        if (!due || hover_due < *due)
            due = hover_due;
    }
    return due;
}

std::optional<MSG> WindowSystem::timer_message(HWND filter)
{
    std::lock_guard lock(m_mutex);
    std::uint64_t now = clock().now_ms();
    // Timers of other windows than the filter stay due for a later pass.
    std::vector<TimerEntry> skipped;
    std::optional<MSG> result;
    while (auto timer = m_timers.take_due(now)) {
        // Timers due for windows other than the filter or its descendants are taken anyway and put
        // back after the loop, so they stay due for a later pass.
        if (filter && timer->hwnd != filter && !IsChild(filter, timer->hwnd)) {
            skipped.push_back(*timer);
            continue;
        }
        result = MSG { timer->hwnd, WM_TIMER, timer->id, 0, static_cast<DWORD>(now), m_cursor };
        m_last_timer = *timer;
        break;
    }
    for (const auto& timer : skipped)
        m_timers.put_back(timer);
    return result;
}

} // namespace platform
