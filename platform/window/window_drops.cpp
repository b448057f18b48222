// The window system: files dropped on windows (WM_DROPFILES).
#include "platform/window/window_system.h"

namespace platform {

// ---- Dropped files -----------------------------------------------------------

HDROP WindowSystem::make_drop(std::vector<std::wstring> paths, POINT)
{
    // Each drop gets a fresh handle from a counter stepped by two. Its paths stay in m_drops under
    // that handle until free_drop, and the point passed in is not stored.
    std::lock_guard lock(m_mutex);
    m_next_drop += 2;
    HDROP drop = reinterpret_cast<HDROP>(m_next_drop);
    m_drops[drop] = std::move(paths);
    return drop;
}

const std::vector<std::wstring>* WindowSystem::drop_paths(HDROP drop)
{
    std::lock_guard lock(m_mutex);
    auto it = m_drops.find(drop);
    return it == m_drops.end() ? nullptr : &it->second;
}

void WindowSystem::free_drop(HDROP drop)
{
    std::lock_guard lock(m_mutex);
    m_drops.erase(drop);
}

// Starts at the deepest visible window under the point and climbs through parents to the first one
// with WS_EX_ACCEPTFILES. A disabled top-level window gets nothing.
HWND WindowSystem::drop_target(POINT screen, POINT* client)
{
    std::lock_guard lock(m_mutex);
    HWND target = window_from_point(screen);
    if (target && top_level_disabled(target))
        return nullptr;
    while (target) {
        Window* w = find(target);
        if (w->ex_style & WS_EX_ACCEPTFILES)
            break;
        target = w->parent;
    }
    if (target && client) {
        auto origin = client_origin(target);
        *client = POINT { screen.x - origin->x, screen.y - origin->y };
    }
    return target;
}

bool WindowSystem::drop_files(POINT screen, const std::vector<std::wstring>& paths)
{
    POINT client {};
    HWND target = drop_target(screen, &client);
    if (!target)
        return false;
    HDROP drop = make_drop(paths, client);
    // If the post fails, no one will ever see the handle, so it is freed here. On success it stays
    // in m_drops until free_drop is called for it.
    if (!post(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
        free_drop(drop);
        return false;
    }
    return true;
}

} // namespace platform
