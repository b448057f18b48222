/*
 * Switches the top-level window holding hwnd in or out of full screen; the flag lives on its
 * WindowSystem record, read and set under the system's mutex.
 */
#include "platform/window/full_screen.h"

#include "platform/window/window_system.h"

namespace platform {

void set_fullscreen(HWND hwnd, bool on)
{
    WindowSystem& ws = WindowSystem::instance();
    HWND top = nullptr;
    {
        std::lock_guard lock(ws.mutex());
        top = ws.root(hwnd);
        Window* w = top ? ws.find(top) : nullptr;
        // No top-level window, or already in that state: the backend is not called.
        if (!w || w->fullscreen == on)
            return;
        w->fullscreen = on;
    }
    // Called outside the lock.
    ws.backend().top_level_fullscreen(top, on);
}

bool is_fullscreen(HWND hwnd)
{
    WindowSystem& ws = WindowSystem::instance();
    std::lock_guard lock(ws.mutex());
    HWND top = ws.root(hwnd);
    Window* w = top ? ws.find(top) : nullptr;
    return w && w->fullscreen;
}

} // namespace platform
