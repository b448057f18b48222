// The window system: sending, posting and dispatching messages.
#include "platform/window/window_system.h"

#include "platform/base/clock.h"
#include "platform/window/device_watch.h"

#include <algorithm>

namespace platform {

namespace {

bool is_virtual_clock()
{
    return dynamic_cast<VirtualClock*>(&clock()) != nullptr;
}

} // namespace

// ---- Messages ----------------------------------------------------------------

bool WindowSystem::in_send() const
{
    return m_send_depth > 0;
}

LRESULT WindowSystem::send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    if (!on_ui_thread()) {
        MSG m { hwnd, msg, wParam, lParam, GetTickCount(), {} };
        return m_queue.send_and_wait(m, [this, hwnd] { return IsWindow(hwnd) != FALSE; });
    }
    if (!proc)
        return 0;
    ++m_send_depth;
    LRESULT result = proc(hwnd, msg, wParam, lParam);
    --m_send_depth;
    return result;
}

BOOL WindowSystem::post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard lock(m_mutex);
        if (hwnd && !find(hwnd))
            return FALSE;
    }
    MSG m { hwnd, msg, wParam, lParam, GetTickCount(), cursor_pos() };
    m_queue.post(m);
    return TRUE;
}

void WindowSystem::post_quit(int code)
{
    m_quit_code = code;
    m_quit_posted = true;
    m_queue.wake();
}

LRESULT WindowSystem::dispatch(const MSG& msg)
{
    if (!msg.hwnd)
        return 0;
    bool paint = msg.message == WM_PAINT;
    LRESULT result = send(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    if (paint) {
        // A window that ignores WM_PAINT would be asked again forever; its
        // update region goes as if it had painted.
        std::lock_guard lock(m_mutex);
        if (Window* w = find(msg.hwnd)) {
            if (w->in_paint) {
                w->in_paint = false;
                w->has_update = false;
                w->erase = false;
            }
        }
    }
    return result;
}

bool WindowSystem::next_message(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait)
{
    auto in_range = [&](UINT m) { return (min == 0 && max == 0) || (m >= min && m <= max); };
    for (;;) {
        // 1. Messages sent from other threads are answered first.
        while (auto send_request = m_queue.take_send()) {
            const MSG& m = send_request->msg;
            LRESULT result = IsWindow(m.hwnd) ? send(m.hwnd, m.message, m.wParam, m.lParam) : 0;
            m_queue.answer(send_request, result);
        }
        // 2. Posted messages and input, oldest first.
        auto matches = [&](const MSG& m) {
            if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd))
                return false;
            return in_range(m.message);
        };
        if (auto m = m_queue.take_post(matches, remove)) {
            *out = *m;
            return true;
        }
        // Input next: it becomes messages now that earlier posts are handled.
        if (resolve_input())
            continue;
        // 3. A quit request once the posted messages are gone.
        if (m_quit_posted && !filter) {
            if (remove)
                m_quit_posted = false;
            *out = MSG { nullptr, WM_QUIT, static_cast<WPARAM>(m_quit_code.load()), 0, GetTickCount(), cursor_pos() };
            return true;
        }
        // 4. Paints, parents before children.
        if (in_range(WM_PAINT)) {
            if (auto m = paint_message(filter)) {
                *out = *m;
                return true;
            }
        }
        present_dirty();
        // 5. The display's own events become input (they post); volumes
        // that came or went become WM_DEVICECHANGE.
        if (m_backend && m_backend->pump_events())
            continue;
        // The changes are sent at once; whatever their handlers post is seen below.
        if (m_backend && m_backend->take_watched_event())
            send_volume_changes();
        else
            check_volume_changes();
        check_hover();
        if (m_queue.has_work())
            continue;
        // 6. Timers, lowest priority.
        if (in_range(WM_TIMER)) {
            if (auto m = timer_message(filter)) {
                if (!remove) {
                    // A peek without removal must not consume the timer's turn.
                    std::lock_guard lock(m_mutex);
                    m_timers.put_back(m_last_timer);
                }
                *out = *m;
                return true;
            }
        }
        if (!wait)
            return false;
        // Nothing to do: sleep until a post, a display event or the next timer.
        std::optional<std::uint64_t> due = next_timer_due();
        std::uint64_t now = clock().now_ms();
        if (is_virtual_clock()) {
            if (due) {
                auto* vc = dynamic_cast<VirtualClock*>(&clock());
                if (*due > now)
                    vc->advance(*due - now);
                continue;
            }
            // No timer will ever fire; only another thread can wake us.
            m_queue.wait(100);
            continue;
        }
        std::int64_t timeout = due ? static_cast<std::int64_t>(*due > now ? *due - now : 0) : -1;
        if (m_track_hover)
            timeout = timeout < 0 ? 50 : std::min<std::int64_t>(timeout, 50);
        if (!(m_backend && m_backend->wait_events(timeout)))
            m_queue.wait(timeout);
    }
}

} // namespace platform
