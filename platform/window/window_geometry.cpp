// The window system: positions, sizes, stacking, regions and coordinate mapping.
#include "platform/window/window_system.h"

#include "platform/window/monitor.h"

#include <algorithm>

namespace platform {

namespace {

// Half-open test: the right and bottom edges are outside. For example, {0,0,10,10} contains (9,9)
// but not (10,0).
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

} // namespace

// ---- Geometry ----------------------------------------------------------------

HWND WindowSystem::root(HWND hwnd)
{
    // Locks m_mutex although callers such as set_active and enabled_popup already hold it, so the
    // mutex must allow a thread to lock it again.
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    while (w && w->parent)
        w = find(w->parent);
    return w ? w->handle : nullptr;
}

std::vector<HWND> WindowSystem::top_levels()
{
    std::lock_guard lock(m_mutex);
    return m_top_levels;
}

// Each rect is relative to its parent's client area, so the offsets are summed up the chain. For
// example, a child at (10,20) in a top-level window at (100,50) has its origin at (110,70).
std::optional<POINT> WindowSystem::client_origin(HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    if (!w)
        return std::nullopt;
    POINT at {};
    while (w) {
        at.x += w->rect.left;
        at.y += w->rect.top;
        w = w->parent ? find(w->parent) : nullptr;
    }
    return at;
}

// True only if the window and every ancestor carry WS_VISIBLE. An unknown handle gives false.
bool WindowSystem::visible_chain(HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    if (!w)
        return false;
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return false;
        w = w->parent ? find(w->parent) : nullptr;
    }
    return true;
}

// The front of children is the top of the stacking order, which is why hit tests return the first
// match. Erasing first turns a repeat insertion into a move rather than a duplicate, and an
// unknown insert_after puts the child on top.
void WindowSystem::link_child(Window& parent, HWND child, HWND insert_after)
{
    auto& list = parent.children;
    std::erase(list, child);
    if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
        list.insert(list.begin(), child);
    } else if (insert_after == HWND_BOTTOM) {
        list.push_back(child);
    } else {
        auto it = std::find(list.begin(), list.end(), insert_after);
        if (it == list.end())
            list.insert(list.begin(), child);
        else
            list.insert(it + 1, child);
    }
}

// m_top_levels runs from top to bottom, with all topmost windows in a leading band. This function
// sets or clears WS_EX_TOPMOST as asked, reinserts the window within its band, then fixes owner
// and modal order.
void WindowSystem::restack_top_level(HWND hwnd, HWND insert_after)
{
    Window* w = find(hwnd);
    if (!w)
        return;
    if (insert_after == HWND_TOPMOST)
        w->ex_style |= WS_EX_TOPMOST;
    else if (insert_after == HWND_NOTOPMOST)
        w->ex_style &= ~WS_EX_TOPMOST;
    bool topmost = (w->ex_style & WS_EX_TOPMOST) != 0;
    std::erase(m_top_levels, hwnd);
    auto is_topmost = [&](HWND h) {
        Window* o = find(h);
        return o && (o->ex_style & WS_EX_TOPMOST);
    };
    // The band of this window: topmost windows always lie above the others.
    auto band_begin = topmost ? m_top_levels.begin() : std::find_if_not(m_top_levels.begin(), m_top_levels.end(), is_topmost);
    // The band of a topmost window runs from the start to the first normal window; for any other
    // window it runs from there to the end. For example, with {T1,T2,N1}, a normal window sent to
    // HWND_TOP lands at index 2, between T2 and N1.
    auto band_end = std::find_if_not(m_top_levels.begin(), m_top_levels.end(), is_topmost);
    if (!topmost)
        band_end = m_top_levels.end();
    auto position = band_begin;
    if (insert_after == HWND_BOTTOM) {
        position = band_end;
    } else if (insert_after != HWND_TOP && insert_after != HWND_TOPMOST && insert_after != HWND_NOTOPMOST) {
        auto it = std::find(m_top_levels.begin(), m_top_levels.end(), insert_after);
        // The clamp keeps a named insert_after from carrying the window out of its band. Asking to
        // place a normal window after T1 puts it at the start of the normal band.
        if (it != m_top_levels.end())
            position = std::clamp(it + 1, band_begin, band_end);
    }
    m_top_levels.insert(position, hwnd);
    // Owned windows stay above their owner: placed behind it (a panel docked
    // "behind" its frame), one goes right above it.
    if (Window* owner = w->owner ? find(w->owner) : nullptr; owner && !(is_topmost(w->owner) && !topmost)) {
        auto owner_it = std::find(m_top_levels.begin(), m_top_levels.end(), w->owner);
        auto owned_it = std::find(m_top_levels.begin(), m_top_levels.end(), hwnd);
        if (owner_it != m_top_levels.end() && owned_it > owner_it) {
            m_top_levels.erase(owned_it);
            m_top_levels.insert(std::find(m_top_levels.begin(), m_top_levels.end(), w->owner), hwnd);
        }
    }
    // Iterates over a copy because the list is edited in the loop. Windows owned by hwnd that now
    // lie below it are lifted to just above it.
    for (HWND other : std::vector<HWND>(m_top_levels)) {
        Window* o = find(other);
        if (o && o->owner == hwnd && !o->destroying) {
            auto owner_it = std::find(m_top_levels.begin(), m_top_levels.end(), hwnd);
            auto owned_it = std::find(m_top_levels.begin(), m_top_levels.end(), other);
            if (owned_it > owner_it && !(is_topmost(hwnd) && !is_topmost(other))) {
                m_top_levels.erase(owned_it);
                owner_it = std::find(m_top_levels.begin(), m_top_levels.end(), hwnd);
                m_top_levels.insert(owner_it, other);
            }
        }
    }
    // Runs last, so modal windows get the final say over owner ordering.
    keep_modal_windows_above_disabled();
}

// An enabled window whose owner is disabled is moved just above the highest disabled window. For
// example, {A disabled, B, M}, where M's owner is disabled, becomes {M, A, B}.
void WindowSystem::keep_modal_windows_above_disabled()
{
    const auto disabled = [&](HWND h) {
        Window* o = find(h);
        return o && !o->destroying && (o->style & WS_DISABLED);
    };
    for (HWND hwnd : std::vector<HWND>(m_top_levels)) {
        Window* w = find(hwnd);
        if (!w || w->destroying || (w->style & WS_DISABLED) || !w->owner || !disabled(w->owner))
            continue;
        auto at = std::find(m_top_levels.begin(), m_top_levels.end(), hwnd);
        auto highest = std::find_if(m_top_levels.begin(), at, disabled);
        if (highest == at)
            continue;
        // Over a topmost one it joins the topmost windows.
        if (Window* over = find(*highest); over->ex_style & WS_EX_TOPMOST)
            w->ex_style |= WS_EX_TOPMOST;
        const HWND below = *highest;
        m_top_levels.erase(at);
        m_top_levels.insert(std::find(m_top_levels.begin(), m_top_levels.end(), below), hwnd);
    }
}

void WindowSystem::stacking_changed()
{
    if (m_backend)
        m_backend->stacking_changed(m_top_levels);
}

BOOL WindowSystem::set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags)
{
    // Works in two locked phases around WM_WINDOWPOSCHANGING, whose handler may edit pos; the
    // values it leaves behind are the ones applied. SWP_NOMOVE and SWP_NOSIZE keep the old values,
    // and sizes are clamped to 0 through MAX_COORDINATE.
    WINDOWPOS pos;
    RECT old_rect {};
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w || w->destroying)
            return FALSE;
        old_rect = w->rect;
        pos.hwnd = hwnd;
        pos.hwndInsertAfter = insert_after;
        pos.x = (flags & SWP_NOMOVE) ? old_rect.left : clamp_coordinate(x);
        pos.y = (flags & SWP_NOMOVE) ? old_rect.top : clamp_coordinate(y);
        pos.cx = (flags & SWP_NOSIZE) ? old_rect.Width() : std::clamp(cx, 0, MAX_COORDINATE);
        pos.cy = (flags & SWP_NOSIZE) ? old_rect.Height() : std::clamp(cy, 0, MAX_COORDINATE);
        pos.flags = flags;
    }
    send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    bool moved = false;
    bool sized = false;
    bool top_level = false;
    bool panel = false;
    RECT new_rect {};
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        // The window may have been destroyed while the message ran.
        if (!w)
            return FALSE;
        top_level = w->parent == nullptr;
        panel = top_level && role_of(*w) == TopLevelRole::panel;
        // A negative size left by the handler becomes an empty rectangle.
        new_rect = RECT { pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0) };
        moved = new_rect.left != old_rect.left || new_rect.top != old_rect.top;
        sized = new_rect.Width() != old_rect.Width() || new_rect.Height() != old_rect.Height();
        bool visible = (w->style & WS_VISIBLE) != 0;
        bool restacked = false;
        if (!(flags & SWP_NOZORDER)) {
            if (top_level) {
                restack_top_level(hwnd, insert_after);
                stacking_changed();
            } else if (Window* p = find(w->parent)) {
                link_child(*p, hwnd, insert_after);
            }
            restacked = true;
        }
        if (moved || sized || restacked)
            layout_changed();
        if (moved || sized) {
            w->rect = new_rect;
            if (top_level) {
                // Only top-level windows have a back buffer to resize, and only they are placed by
                // the backend.
                if (sized)
                    w->buffer->resize(new_rect.Width(), new_rect.Height());
                backend().top_level_moved(hwnd, new_rect);
            }
        }
        if (!(flags & SWP_NOREDRAW) && visible) {
            // For a child, the parent repaints the area the child left and the child repaints
            // itself. A top-level window repaints only when sized, since a plain move keeps its
            // buffer.
            if (!top_level && (moved || sized || restacked)) {
                if (moved || sized)
                    expose(w->parent, old_rect);
                invalidate_locked(*w, client_of(*w), true, true);
            } else if (top_level && sized) {
                invalidate_locked(*w, client_of(*w), true, true);
            }
        }
        m_queue.wake();
    }
    // Showing and hiding run after the lock is released, because show sends messages.
    if (flags & SWP_SHOWWINDOW)
        show(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        show(hwnd, SW_HIDE);
    if (flags & SWP_FRAMECHANGED) {
        std::lock_guard lock(m_mutex);
        if (Window* w = find(hwnd); w && top_level)
            backend().top_level_restyled(hwnd, w->style, w->ex_style);
    }
    // WM_WINDOWPOSCHANGED reports the rect actually applied, not the arguments.
    pos.x = new_rect.left;
    pos.y = new_rect.top;
    pos.cx = new_rect.Width();
    pos.cy = new_rect.Height();
    send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (moved)
        send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(new_rect.left), static_cast<WORD>(new_rect.top)));
    if (sized)
        send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(new_rect.Width()), static_cast<WORD>(new_rect.Height())));
    // Only a restacked top-level window that is not a panel, and did not pass SWP_NOACTIVATE, is
    // activated.
    if (!(flags & SWP_NOACTIVATE) && top_level && !(flags & SWP_NOZORDER) && !panel)
        set_active(hwnd);
    return TRUE;
}

BOOL WindowSystem::show(HWND hwnd, int command)
{
    bool was_visible = false;
    bool top_level = false;
    // A tool window of its frame (a docked panel) shown or placed leaves the
    // keys where the user had them: only a click on it makes it active.
    bool panel = false;
    bool want_visible = command != SW_HIDE;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w || w->destroying)
            return FALSE;
        was_visible = (w->style & WS_VISIBLE) != 0;
        top_level = w->parent == nullptr;
        panel = top_level && role_of(*w) == TopLevelRole::panel;
    }
    if (was_visible != want_visible)
        send(hwnd, WM_SHOWWINDOW, want_visible ? TRUE : FALSE, 0);
    // Size limits: asked before a maximize and whenever a top-level window appears.
    bool maximizing = command == SW_SHOWMAXIMIZED;
    MINMAXINFO limits {};
    // The limits are filled only here. The maximize branch always has them, because it needs
    // top_level, a visible result and SW_SHOWMAXIMIZED.
    if (top_level && want_visible && (maximizing || !was_visible)) {
        limits = min_max_info(hwnd);
        backend().set_size_limits(hwnd, SIZE { limits.ptMinTrackSize.x, limits.ptMinTrackSize.y },
            SIZE { limits.ptMaxTrackSize.x, limits.ptMaxTrackSize.y });
    }
    // Hiding, the no-activate commands and panels never make a window active.
    const bool activate
        = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE && command != SW_HIDE && !panel;
    bool size_changed = false;
    WPARAM size_kind = SIZE_RESTORED;
    RECT rect {};
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return FALSE;
        layout_changed();
        if (want_visible)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
        bool minimize = command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE;
        bool maximize = command == SW_SHOWMAXIMIZED;
        bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
        bool was_minimized = w->minimized;
        // Maximizing saves restore_rect and fills the work area that WM_GETMINMAXINFO left.
        // Restoring from a minimize alone keeps the rect but still reports SIZE_RESTORED.
        if (minimize && !w->minimized) {
            w->minimized = true;
            size_changed = true;
            size_kind = SIZE_MINIMIZED;
        } else if (maximize && !w->maximized && top_level) {
            w->restore_rect = w->rect;
            w->maximized = true;
            w->minimized = false;
            RECT work { limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxPosition.x + limits.ptMaxSize.x,
                limits.ptMaxPosition.y + limits.ptMaxSize.y };
            w->rect = work;
            w->buffer->resize(work.Width(), work.Height());
            backend().top_level_moved(hwnd, work);
            size_changed = true;
            size_kind = SIZE_MAXIMIZED;
        } else if (restore && (w->minimized || w->maximized)) {
            if (w->maximized && top_level) {
                w->rect = w->restore_rect;
                w->buffer->resize(w->rect.Width(), w->rect.Height());
                backend().top_level_moved(hwnd, w->rect);
            }
            w->minimized = false;
            w->maximized = false;
            size_changed = true;
        }
        rect = w->rect;
        // Repaints when the window appears or changes size. Hiding a child makes its parent
        // repaint the area it covered.
        if (want_visible && (!was_visible || size_changed))
            invalidate_locked(*w, client_of(*w), true, true);
        if (!want_visible && was_visible && w->parent)
            expose(w->parent, w->rect);
        if (!want_visible && was_visible) {
            // Focus inside a window being hidden is dropped without WM_KILLFOCUS.
            if (m_focus && (m_focus == hwnd || IsChild(hwnd, m_focus)))
                m_focus = nullptr;
        }
        if (top_level && was_visible != want_visible)
            backend().top_level_shown(hwnd, want_visible, activate);
        // The backend hears of a minimize, of a window leaving the minimized state, or else of a
        // shown window's new size.
        if (top_level && size_changed && w->minimized)
            backend().top_level_minimized(hwnd, true);
        else if (top_level && size_changed && was_minimized)
            backend().top_level_minimized(hwnd, false);
        else if (top_level && size_changed && want_visible)
            backend().top_level_shown(hwnd, true, activate);
        // Shown or hidden by the program: not the owner's doing any more.
        w->hidden_with_owner = false;
    }
    m_queue.wake();
    // Before WM_SIZE, whose handler docks the shown panels.
    if (top_level && size_changed && size_kind == SIZE_MINIMIZED)
        show_owned_with(hwnd, false);
    else if (top_level && size_changed)
        show_owned_with(hwnd, true);
    if (size_changed)
        send(hwnd, WM_SIZE, size_kind, MAKELPARAM(static_cast<WORD>(rect.Width()), static_cast<WORD>(rect.Height())));
    if (top_level && want_visible && activate)
        set_active(hwnd);
    return was_visible ? TRUE : FALSE;
}

void WindowSystem::show_owned_with(HWND owner, bool shown)
{
    // When showing, the candidates are the owned windows hidden along with this owner; when
    // hiding, they are the visible ones. m_top_levels is top first, hence the reversal below.
    std::vector<HWND> owned;
    {
        std::lock_guard lock(m_mutex);
        for (HWND top : m_top_levels) {
            Window* w = find(top);
            if (!w || w->owner != owner || w->destroying)
                continue;
            if (shown ? w->hidden_with_owner : (w->style & WS_VISIBLE) != 0)
                owned.push_back(top);
        }
    }
    // Bottom first: each shows on top of the last, keeping their order.
    if (shown)
        std::reverse(owned.begin(), owned.end());
    for (HWND window : owned) {
        show(window, shown ? SW_SHOWNA : SW_HIDE);
        // A menu or a tip is not brought back: what opened it is over.
        std::lock_guard lock(m_mutex);
        // show() clears hidden_with_owner, so the flag is set after each call. Windows with
        // WS_EX_UNMANAGED are never marked, so they are not brought back.
        if (Window* w = find(window))
            w->hidden_with_owner = !shown && !(w->ex_style & WS_EX_UNMANAGED);
    }
}

// Follows owners to the outermost one and asks GetLastActivePopup. Returns nothing when the answer
// is that outermost owner or hwnd's own top-level window.
HWND WindowSystem::enabled_popup(HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    const HWND top = root(hwnd);
    HWND program = top;
    for (Window* w = find(program); w && w->owner; w = find(w->owner))
        program = w->owner;
    const HWND popup = GetLastActivePopup(program);
    return popup && popup != program && popup != top ? popup : nullptr;
}

bool WindowSystem::activate_enabled_popup(HWND disabled)
{
    HWND popup = enabled_popup(disabled);
    if (!popup)
        return false;
    // Activates the popup, moves the keys into it unless they already lie within it, and tells the
    // backend.
    set_active(popup);
    HWND now = focus();
    if (!now || (now != popup && !IsChild(popup, now)))
        set_focus(popup);
    backend().top_level_activated(popup);
    return true;
}

MINMAXINFO WindowSystem::min_max_info(HWND hwnd)
{
    MINMAXINFO info {};
    // The defaults are the primary monitor's work area, or else the screen, and the virtual screen
    // as the largest track size. The WM_GETMINMAXINFO handler may change any of them; negative
    // minimums are raised to zero.
    RECT work { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    for (const auto& monitor : backend().monitors()) {
        if (monitor.primary)
            work = monitor.work_area;
    }
    info.ptMaxPosition = POINT { work.left, work.top };
    info.ptMaxSize = POINT { work.right - work.left, work.bottom - work.top };
    info.ptMinTrackSize = POINT { GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN) };
    info.ptMaxTrackSize = POINT { GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN) };
    send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    info.ptMinTrackSize.x = std::max<LONG>(info.ptMinTrackSize.x, 0);
    info.ptMinTrackSize.y = std::max<LONG>(info.ptMinTrackSize.y, 0);
    return info;
}

void WindowSystem::cancel_mode_in(HWND subtree)
{
    HWND captured = capture();
    // Capture is released only if the WM_CANCELMODE handler did not release it already.
    if (captured && (captured == subtree || IsChild(subtree, captured))) {
        send(captured, WM_CANCELMODE, 0, 0);
        if (capture() == captured)
            release_capture();
    }
}

BOOL WindowSystem::enable(HWND hwnd, BOOL enable_it)
{
    // Returns whether the window was disabled before. A call that changes nothing sends no
    // WM_ENABLE.
    bool was_disabled = false;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return FALSE;
        was_disabled = (w->style & WS_DISABLED) != 0;
        if (was_disabled == !enable_it)
            return was_disabled ? TRUE : FALSE;
    }
    // Cancelling is done before disabling and without the lock, since it sends messages.
    if (!enable_it)
        cancel_mode_in(hwnd);
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return FALSE;
        if (enable_it)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        // Focus inside the subtree being disabled is dropped without WM_KILLFOCUS.
        if (!enable_it && m_focus && (m_focus == hwnd || IsChild(hwnd, m_focus)))
            m_focus = nullptr;
    }
    send(hwnd, WM_ENABLE, enable_it ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
}

bool WindowSystem::region_contains(const Window& w, int x, int y)
{
    // With no region, the whole rectangle counts as hit. Coordinates are relative to the window's
    // own origin.
    return !w.region || region_hit(w.region, x, y);
}

// Looks only one level down and picks the first child in stacking order. It returns the parent
// when no child matches, and null when the point is outside the parent's client area.
HWND WindowSystem::child_from_point(HWND parent, POINT client, bool skip_hidden_and_disabled)
{
    std::lock_guard lock(m_mutex);
    Window* p = find(parent);
    if (!p)
        return nullptr;
    if (!contains(client_of(*p), client))
        return nullptr;
    for (HWND child : p->children) {
        Window* c = find(child);
        if (!c || !contains(c->rect, client))
            continue;
        if (skip_hidden_and_disabled && (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)))
            continue;
        if (!region_contains(*c, client.x - c->rect.left, client.y - c->rect.top))
            continue;
        return child;
    }
    return parent;
}

HWND WindowSystem::deepest_child(HWND hwnd, POINT client)
{
    // Takes no lock itself; it runs under window_from_point's lock, and hwnd must exist. A
    // disabled child stops the descent but answers with its parent.
    Window* w = find(hwnd);
    for (HWND child : w->children) {
        Window* c = find(child);
        if (!c || !(c->style & WS_VISIBLE) || !contains(c->rect, client))
            continue;
        if (!region_contains(*c, client.x - c->rect.left, client.y - c->rect.top))
            continue;
        // A disabled child hides what lies below it but is not the answer: its parent is.
        if (c->style & WS_DISABLED)
            return hwnd;
        return deepest_child(child, POINT { client.x - c->rect.left, client.y - c->rect.top });
    }
    return hwnd;
}

HWND WindowSystem::window_from_point(POINT screen)
{
    std::lock_guard lock(m_mutex);
    // Tries top-level windows from the top down, skipping hidden, minimized and transparent ones
    // and points outside their region. The first hit is then searched for its deepest child.
    for (HWND top : m_top_levels) {
        Window* w = find(top);
        if (!w || !(w->style & WS_VISIBLE) || w->minimized || !contains(w->rect, screen))
            continue;
        // A transparent top-level window (a drag outline) lets the pointer through.
        if (w->ex_style & WS_EX_TRANSPARENT)
            continue;
        POINT client { screen.x - w->rect.left, screen.y - w->rect.top };
        if (!region_contains(*w, client.x, client.y))
            continue;
        return deepest_child(top, client);
    }
    return nullptr;
}

BOOL WindowSystem::set_region(HWND hwnd, HRGN new_region, BOOL redraw)
{
    // The window takes ownership of new_region, and the old one is deleted unless it is the same
    // handle. The mask is built under the lock, while the backend is told after the lock is
    // released.
    HRGN old = nullptr;
    std::vector<std::uint8_t> mask;
    int width = 0;
    int height = 0;
    bool top_level = false;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return FALSE;
        old = w->region;
        w->region = new_region;
        layout_changed();
        top_level = w->parent == nullptr;
        width = w->rect.Width();
        height = w->rect.Height();
        if (top_level && new_region)
            mask = region_mask(new_region, width, height);
        if (redraw && (w->style & WS_VISIBLE)) {
            if (w->parent)
                expose(w->parent, w->rect);
            invalidate_locked(*w, client_of(*w), true, true);
        }
    }
    if (top_level && m_backend)
        m_backend->top_level_shaped(hwnd, width, height, mask);
    if (old && old != new_region)
        delete_region(old);
    return TRUE;
}

HRGN WindowSystem::region(HWND hwnd)
{
    // The returned handle still belongs to the window; the caller must not delete it.
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    return w ? w->region : nullptr;
}

} // namespace platform
