// The window system: keyboard focus, activation and mouse capture.
#include "platform/window/window_system.h"

namespace platform {

// ---- Focus, activation, capture ----------------------------------------------

HWND WindowSystem::set_focus(HWND hwnd)
{
    // Reads the window table, so it is only called with m_mutex held.
    const auto usable = [&] {
        Window* w = find(hwnd);
        return w && !w->destroying && !(w->style & WS_DISABLED);
    };
    {
        std::lock_guard lock(m_mutex);
        if (hwnd && !usable())
            return nullptr;
    }
    // Its top-level window is activated first, while the keys are still
    // where they were: the window left keeps which of its controls had them.
    if (hwnd) {
        // Called without the lock because set_active sends WM_ACTIVATE, whose handlers may call
        // back into the window system.
        HWND top = root(hwnd);
        if (top != active())
            set_active(top);
    }
    HWND old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        old = m_focus;
        // Checked again because the activation messages ran unlocked, and their handlers may have
        // destroyed or disabled the window in between.
        if (hwnd && !usable())
            return old;
        if (old == hwnd)
            return old;
        m_focus = hwnd;
    }
    // Both messages go out after the lock is released. WM_SETFOCUS is sent only if focus still
    // rests on hwnd, since a WM_KILLFOCUS handler may already have moved it elsewhere.
    if (old)
        send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && focus() == hwnd)
        send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND WindowSystem::focus()
{
    std::lock_guard lock(m_mutex);
    return m_focus;
}

HWND WindowSystem::set_active(HWND hwnd)
{
    HWND old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Activation is normalised to the top-level window, so passing a child button activates
        // its frame.
        hwnd = hwnd ? root(hwnd) : nullptr;
        old = m_active;
        if (old == hwnd)
            return old;
        m_active = hwnd;
    }
    constexpr WPARAM WA_INACTIVE = 0;
    constexpr WPARAM WA_ACTIVE = 1;
    if (old)
        send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (hwnd)
        send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    return old;
}

HWND WindowSystem::active()
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

HWND WindowSystem::set_capture(HWND hwnd)
{
    HWND old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (hwnd && !find(hwnd))
            return nullptr;
        old = m_capture;
        m_capture = hwnd;
    }
    // Setting capture again on the same window sends no WM_CAPTURECHANGED.
    if (old && old != hwnd)
        send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    if (m_backend)
        m_backend->set_capture(root(hwnd), true);
    return old;
}

BOOL WindowSystem::release_capture()
{
    HWND old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        old = m_capture;
        m_capture = nullptr;
    }
    if (old) {
        send(old, WM_CAPTURECHANGED, 0, 0);
        if (m_backend)
            m_backend->set_capture(root(old), false);
    }
    // Returns TRUE even when nothing had the capture.
    return TRUE;
}

HWND WindowSystem::capture()
{
    std::lock_guard lock(m_mutex);
    return m_capture;
}

} // namespace platform
