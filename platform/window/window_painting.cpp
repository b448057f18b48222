// The window system: invalid regions, WM_PAINT and the back buffers of top-level windows.
#include "platform/window/window_system.h"

#include "platform/base/clock.h"

#include <algorithm>

namespace platform {

namespace {

// A width or height of zero or less counts as empty, so {0,0,0,10} is empty.
bool rect_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty overlap comes back as the all-zero RECT. For example, {0,0,10,10} and {5,5,20,20} give
// {5,5,10,10}.
RECT intersect(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom) };
    if (rect_empty(r))
        return RECT {};
    return r;
}

// This is the bounding box, gaps included: {0,0,10,10} and {20,20,30,30} give {0,0,30,30}. An
// empty side returns the other side unchanged.
RECT unite(const RECT& a, const RECT& b)
{
    if (rect_empty(a))
        return b;
    if (rect_empty(b))
        return a;
    return RECT { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom) };
}

RECT offset(RECT r, int dx, int dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

} // namespace

// ---- Painting ----------------------------------------------------------------

void WindowSystem::add_paint_order(HWND hwnd, std::vector<HWND>& order)
{
    // Windows are added in pre-order, each parent before its children. A hidden or minimized
    // window drops its whole subtree.
    Window* w = find(hwnd);
    if (!w || !(w->style & WS_VISIBLE) || w->minimized)
        return;
    order.push_back(hwnd);
    for (HWND child : w->children)
        add_paint_order(child, order);
}

HWND WindowSystem::next_invalid(PaintCursor& cursor, const std::vector<HWND>& roots, HWND filter)
{
    // The order is rebuilt when the layout, the invalidation count, the filter or the roots
    // change. Otherwise the scan resumes at cursor.next, so each window gets one turn per pass.
    if (cursor.layout != m_layout_serial || cursor.invalidations != m_invalidations || cursor.filter != filter
        || cursor.roots != roots) {
        cursor.order.clear();
        for (HWND root : roots)
            add_paint_order(root, cursor.order);
        cursor.roots = roots;
        cursor.filter = filter;
        cursor.layout = m_layout_serial;
        cursor.invalidations = m_invalidations;
        cursor.next = 0;
    }
    for (; cursor.next < cursor.order.size(); ++cursor.next) {
        const HWND hwnd = cursor.order[cursor.next];
        Window* w = find(hwnd);
        // in_paint marks a window already handed out. take_update, validate, invalidate_locked and
        // dispatch clear it.
        if (w && w->has_update && !w->in_paint && (!filter || filter == hwnd || IsChild(filter, hwnd))) {
            w->in_paint = true;
            // The cursor steps past the returned window, so the next call continues after it.
            ++cursor.next;
            return hwnd;
        }
    }
    return nullptr;
}

std::optional<MSG> WindowSystem::paint_message(HWND filter)
{
    std::lock_guard lock(m_mutex);
    // Paint order follows the order of m_top_levels.
    if (HWND hwnd = next_invalid(m_paint_cursor, m_top_levels, filter))
        return MSG { hwnd, WM_PAINT, 0, 0, GetTickCount(), m_cursor };
    return std::nullopt;
}

void WindowSystem::invalidate_locked(Window& w, const RECT& client_rect, bool erase, bool children)
{
    // The update is clipped to the client area. A rectangle entirely outside it changes nothing.
    RECT r = intersect(client_rect, client_of(w));
    if (rect_empty(r))
        return;
    // The update area stays a single rectangle, the union of all invalidations.
    w.update = w.has_update ? unite(w.update, r) : r;
    w.has_update = true;
    // The new count makes every PaintCursor rebuild its order.
    ++m_invalidations;
    w.erase = w.erase || erase;
    // A window invalidated while it is being painted gets handed out again.
    w.in_paint = false;
    if (!children)
        return;
    for (HWND child : w.children) {
        Window* c = find(child);
        if (!c || !(c->style & WS_VISIBLE))
            continue;
        // r is in the parent's client coordinates, and so is the child's rect. With r
        // {0,0,100,100} and a child at {40,40,140,90}, the overlap {40,40,100,90} shifts to
        // {0,0,60,50} in the child's coordinates.
        RECT in_child = offset(intersect(r, c->rect), -c->rect.left, -c->rect.top);
        if (!rect_empty(in_child))
            invalidate_locked(*c, in_child, erase, true);
    }
}

bool WindowSystem::painted_locked(const Window& w)
{
    // The window only paints if it and every ancestor are visible and none is minimized.
    for (const Window* level = &w; level; level = level->parent ? find(level->parent) : nullptr) {
        if (!(level->style & WS_VISIBLE) || level->minimized)
            return false;
    }
    return true;
}

void WindowSystem::invalidate(HWND hwnd, const RECT* client_rect, bool erase, bool children)
{
    bool painted = false;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return;
        // A parent that paints over its children (no WS_CLIPCHILDREN) makes them paint again.
        bool with_children = children || !(w->style & WS_CLIPCHILDREN);
        // The lock is held across invalidation and the visibility check, so both see the same
        // tree.
        invalidate_locked(*w, client_rect ? *client_rect : client_of(*w), erase, with_children);
        painted = painted_locked(*w);
    }
    // A hidden window paints once it is shown, and showing it wakes the
    // pump: another thread drawing into one (an animation nobody sees) must
    // not wake the user-interface thread for nothing at every frame.
    if (painted)
        m_queue.wake();
}

void WindowSystem::validate(HWND hwnd, const RECT* client_rect)
{
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    if (!w)
        return;
    // The update area is one rectangle; validating a part that leaves a
    // remainder keeps the whole, which only costs a repaint.
    if (!client_rect || (client_rect->left <= w->update.left && client_rect->top <= w->update.top
                            && client_rect->right >= w->update.right && client_rect->bottom >= w->update.bottom)) {
        // Clearing in_paint too means the paint cursor treats the window as finished.
        w->has_update = false;
        w->erase = false;
        w->in_paint = false;
    }
}

void WindowSystem::expose(HWND parent, RECT rect)
{
    // No lock is taken here. The caller must hold m_mutex, as destroy does.
    Window* p = find(parent);
    if (!p)
        return;
    invalidate_locked(*p, rect, true, true);
    m_queue.wake();
}

void WindowSystem::update_now(HWND hwnd)
{
    // A private cursor repaints only hwnd's subtree and leaves the pump's m_paint_cursor where it
    // was.
    PaintCursor cursor;
    const std::vector<HWND> roots { hwnd };
    for (;;) {
        HWND target = nullptr;
        {
            std::lock_guard lock(m_mutex);
            target = next_invalid(cursor, roots, nullptr);
        }
        if (!target)
            break;
        // dispatch sends WM_PAINT synchronously and then clears an update the handler ignored, so
        // this loop cannot spin on one window.
        dispatch(MSG { target, WM_PAINT, 0, 0, GetTickCount(), m_cursor });
    }
    present_dirty();
}

RECT WindowSystem::take_update(HWND hwnd, bool* erase)
{
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    if (!w) {
        *erase = false;
        return RECT {};
    }
    // The update is handed over once and then cleared. Without an update, the result is the empty
    // RECT.
    RECT r = w->has_update ? w->update : RECT {};
    *erase = w->erase;
    w->has_update = false;
    w->erase = false;
    w->in_paint = false;
    return r;
}

// The result is the top-level's buffer, plus hwnd's offset inside its client area, summed from
// each child's rect up the parent chain.
BackBuffer* WindowSystem::buffer_of(HWND hwnd, POINT* origin)
{
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    POINT at {};
    while (w && w->parent) {
        at.x += w->rect.left;
        at.y += w->rect.top;
        w = find(w->parent);
    }
    if (!w)
        return nullptr;
    if (origin)
        *origin = at;
    return w->buffer.get();
}

void WindowSystem::mark_dirty(HWND top_level, const RECT& rect)
{
    std::lock_guard lock(m_mutex);
    Window* w = find(top_level);
    // Only top-levels own a buffer, so a child handle here changes nothing.
    if (!w || !w->buffer)
        return;
    RECT r = intersect(rect, client_of(*w));
    if (rect_empty(r))
        return;
    w->dirty = w->has_dirty ? unite(w->dirty, r) : r;
    w->has_dirty = true;
}

void WindowSystem::present_dirty()
{
    // Dirty rectangles are collected and their flags cleared in one pass. Without a back end they
    // are simply dropped.
    std::vector<std::pair<HWND, RECT>> work;
    {
        std::lock_guard lock(m_mutex);
        for (HWND top : m_top_levels) {
            Window* w = find(top);
            if (w && w->has_dirty) {
                work.emplace_back(top, w->dirty);
                w->has_dirty = false;
            }
        }
        if (work.empty() || !m_backend)
            return;
        for (auto& [top, dirty] : work) {
            if (Window* w = find(top))
                m_backend->present(top, *w->buffer, dirty);
        }
    }
}

} // namespace platform
