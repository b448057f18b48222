#include "platform/window/window_system.h"

#include "platform/base/clock.h"
#include "platform/window/monitor.h"
#include "platform/window/standard_controls.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

bool rect_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom) };
    if (rect_empty(r))
        return RECT {};
    return r;
}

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

bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT client_of(const Window& w) { return RECT { 0, 0, w.rect.Width(), w.rect.Height() }; }

// Geometry beyond this is a fault of the caller; clamping keeps arithmetic in range.
constexpr int MAX_COORDINATE = 1 << 20;
int clamp_coordinate(int v) { return std::clamp(v, -MAX_COORDINATE, MAX_COORDINATE); }

// Default size of a window created with CW_USEDEFAULT.
constexpr int DEFAULT_WIDTH = 640;
constexpr int DEFAULT_HEIGHT = 480;

bool is_virtual_clock()
{
    return dynamic_cast<VirtualClock*>(&clock()) != nullptr;
}

} // namespace

WindowSystem& WindowSystem::instance()
{
    // Never destroyed: posts from threads that outlive main must find it.
    static WindowSystem* system = new WindowSystem;
    return *system;
}

WindowSystem::WindowSystem() = default;

Window* WindowSystem::find(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : it->second.get();
}

DisplayBackend& WindowSystem::backend()
{
    std::lock_guard lock(m_mutex);
    if (!m_backend) {
        // The two-entry table: a display when one opens, else headless.
        using Factory = std::unique_ptr<DisplayBackend> (*)(DisplayInput&);
        static constexpr Factory table[] = { &make_x11_backend, &make_headless_backend };
        for (Factory make : table) {
            m_backend = make(*this);
            if (m_backend)
                break;
        }
        tracef("display: %s", m_backend->name());
        m_queue.set_wake_hook([backend = m_backend.get()] { backend->wake(); });
    }
    return *m_backend;
}

std::string WindowSystem::backend_name()
{
    std::lock_guard lock(m_mutex);
    return m_backend ? m_backend->name() : "";
}

bool WindowSystem::use_headless()
{
    std::lock_guard lock(m_mutex);
    if (!m_backend) {
        m_backend = make_headless_backend(*this);
        m_queue.set_wake_hook([backend = m_backend.get()] { backend->wake(); });
    }
    return std::string(m_backend->name()) == "headless";
}

bool WindowSystem::on_ui_thread() const
{
    std::thread::id ui = m_ui_thread.load();
    return ui == std::thread::id {} || ui == std::this_thread::get_id();
}

void WindowSystem::adopt_ui_thread()
{
    m_ui_thread = std::this_thread::get_id();
}

// ---- Classes -----------------------------------------------------------------

WORD WindowSystem::register_class(const WNDCLASS& wc)
{
    if (!wc.lpszClassName || !*wc.lpszClassName)
        return 0;
    std::lock_guard lock(m_mutex);
    std::wstring name = wc.lpszClassName;
    if (m_classes.count(name))
        return 0;
    m_classes[name] = WindowClassInfo { name, wc.style, wc.lpfnWndProc ? wc.lpfnWndProc : &DefWindowProc, wc.hCursor, wc.hbrBackground };
    return static_cast<WORD>(0xC000 + m_classes.size());
}

const WindowClassInfo* WindowSystem::find_class(const std::wstring& name)
{
    // The standard controls exist from the first look-up on.
    static std::once_flag standard_controls;
    std::call_once(standard_controls, [] { register_standard_controls(); });
    auto it = m_classes.find(name);
    return it == m_classes.end() ? nullptr : &it->second;
}

// ---- Lifecycle ---------------------------------------------------------------

HWND WindowSystem::allocate_handle()
{
    // Even values, never reused: a stale handle can never name a new window.
    m_next_handle += 2;
    return reinterpret_cast<HWND>(m_next_handle);
}

void WindowSystem::set_creation_hook(const CreationHook& hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = hook;
}

HWND WindowSystem::create(DWORD ex_style, const wchar_t* class_name, const wchar_t* window_name, DWORD style, int x,
    int y, int width, int height, HWND parent, HMENU menu, void* param)
{
    if (m_ui_thread.load() == std::thread::id {})
        m_ui_thread = std::this_thread::get_id();
    backend();
    HWND hwnd = nullptr;
    CREATESTRUCT cs;
    {
        std::lock_guard lock(m_mutex);
        CreationHook hook = m_hook;
        m_hook = {};
        const WindowClassInfo* cls = find_class(class_name ? class_name : L"");
        if (!cls) {
            trace(L"CreateWindowEx: unknown window class \"" + std::wstring(class_name ? class_name : L"") + L"\"");
            return nullptr;
        }
        bool child = (style & WS_CHILD) != 0;
        Window* parent_window = find(parent);
        if (child && (!parent_window || parent_window->destroying)) {
            trace("CreateWindowEx: a child window needs a live parent");
            return nullptr;
        }
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT) {
            width = DEFAULT_WIDTH;
            height = DEFAULT_HEIGHT;
        }
        if (width < 0 || height < 0 || width > MAX_COORDINATE || height > MAX_COORDINATE)
            tracef("CreateWindowEx: size %dx%d clamped", width, height);
        width = std::clamp(width, 0, MAX_COORDINATE);
        height = std::clamp(height, 0, MAX_COORDINATE);
        x = clamp_coordinate(x);
        y = clamp_coordinate(y);

        hwnd = allocate_handle();
        auto w = std::make_unique<Window>();
        w->handle = hwnd;
        w->window_class = *cls;
        w->proc = hook.proc ? hook.proc : cls->proc;
        w->user_data = hook.user_data;
        w->text = window_name ? window_name : L"";
        w->style = style & ~WS_VISIBLE;
        w->ex_style = ex_style;
        w->rect = RECT { x, y, x + width, y + height };
        if (child) {
            w->parent = parent;
            w->id = reinterpret_cast<UINT_PTR>(menu);
            // New children go to the bottom: creation order is z-order and tab order.
            parent_window->children.push_back(hwnd);
        } else {
            w->owner = parent ? root(parent) : nullptr;
            // The back end is made before the first window and kept for the run.
            w->buffer = std::make_unique<BackBuffer>(
                [display = m_backend.get()](int bw, int bh) { return display->make_pixel_block(bw, bh); });
            w->buffer->resize(width, height);
        }
        Window& ref = *w;
        m_windows.emplace(hwnd, std::move(w));
        if (!child) {
            m_top_levels.insert(m_top_levels.begin(), hwnd);
            restack_top_level(hwnd, HWND_TOP);
            backend().top_level_created(hwnd, ref.rect, ref.style, ref.ex_style);
        }
        cs.lpCreateParams = param;
        cs.hMenu = menu;
        cs.hwndParent = parent;
        cs.cx = width;
        cs.cy = height;
        cs.x = x;
        cs.y = y;
        cs.style = static_cast<LONG>(style);
        cs.lpszName = window_name;
        cs.lpszClass = class_name;
        cs.dwExStyle = ex_style;
    }
    if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        destroy(hwnd);
        return nullptr;
    }
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroy(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    RECT rect {};
    {
        std::lock_guard lock(m_mutex);
        rect = find(hwnd)->rect;
    }
    send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(rect.Width()), static_cast<WORD>(rect.Height())));
    send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(rect.left), static_cast<WORD>(rect.top)));
    if ((style & WS_VISIBLE) && IsWindow(hwnd))
        show(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WindowSystem::destroy(HWND hwnd)
{
    std::vector<HWND> owned;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w || w->destroying)
            return FALSE;
        if ((w->style & WS_VISIBLE) && w->parent) {
            RECT r = w->rect;
            w->destroying = true;
            expose(w->parent, r);
        }
        w->destroying = true;
        for (auto& [handle, other] : m_windows) {
            if (other->owner == hwnd && !other->destroying)
                owned.push_back(handle);
        }
    }
    for (HWND o : owned)
        destroy(o);
    {
        std::lock_guard lock(m_mutex);
        // Focus and capture leave the dying subtree before any message goes out.
        if (m_capture && (m_capture == hwnd || IsChild(hwnd, m_capture)))
            m_capture = nullptr;
        if (m_focus && (m_focus == hwnd || IsChild(hwnd, m_focus)))
            m_focus = nullptr;
        if (m_active == hwnd)
            m_active = nullptr;
        if (m_track_leave && (m_track_leave == hwnd || IsChild(hwnd, m_track_leave)))
            m_track_leave = nullptr;
        if (m_track_hover && (m_track_hover == hwnd || IsChild(hwnd, m_track_hover)))
            m_track_hover = nullptr;
    }
    destroy_tree(hwnd);
    return TRUE;
}

void WindowSystem::destroy_tree(HWND hwnd)
{
    send(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(m_mutex);
        if (Window* w = find(hwnd))
            children = w->children;
    }
    for (HWND child : children) {
        {
            std::lock_guard lock(m_mutex);
            Window* c = find(child);
            if (!c)
                continue;
            c->destroying = true;
        }
        destroy_tree(child);
    }
    send(hwnd, WM_NCDESTROY, 0, 0);
    finish_destroy(hwnd);
}

void WindowSystem::finish_destroy(HWND hwnd)
{
    std::unique_ptr<Window> gone;
    bool top_level = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end())
            return;
        gone = std::move(it->second);
        m_windows.erase(it);
        if (gone->parent) {
            if (Window* p = find(gone->parent))
                std::erase(p->children, hwnd);
        } else {
            std::erase(m_top_levels, hwnd);
            top_level = true;
        }
        m_timers.kill_all(hwnd);
        m_queue.remove_for(hwnd);
    }
    if (top_level && m_backend)
        m_backend->top_level_destroyed(hwnd);
    if (gone->region)
        delete_region(gone->region);
}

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
        // 5. The display's own events become input (they post).
        if (m_backend && m_backend->pump_events())
            continue;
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

// ---- Painting ----------------------------------------------------------------

HWND WindowSystem::find_invalid(HWND hwnd, HWND filter)
{
    Window* w = find(hwnd);
    if (!w || !(w->style & WS_VISIBLE) || w->minimized)
        return nullptr;
    if (w->has_update && !w->in_paint && (!filter || filter == hwnd || IsChild(filter, hwnd)))
        return hwnd;
    for (HWND child : w->children) {
        if (HWND found = find_invalid(child, filter))
            return found;
    }
    return nullptr;
}

std::optional<MSG> WindowSystem::paint_message(HWND filter)
{
    std::lock_guard lock(m_mutex);
    for (HWND top : m_top_levels) {
        if (HWND hwnd = find_invalid(top, filter)) {
            find(hwnd)->in_paint = true;
            return MSG { hwnd, WM_PAINT, 0, 0, GetTickCount(), m_cursor };
        }
    }
    return std::nullopt;
}

void WindowSystem::invalidate_locked(Window& w, const RECT& client_rect, bool erase, bool children)
{
    RECT r = intersect(client_rect, client_of(w));
    if (rect_empty(r))
        return;
    w.update = w.has_update ? unite(w.update, r) : r;
    w.has_update = true;
    w.erase = w.erase || erase;
    w.in_paint = false;
    if (!children)
        return;
    for (HWND child : w.children) {
        Window* c = find(child);
        if (!c || !(c->style & WS_VISIBLE))
            continue;
        RECT in_child = offset(intersect(r, c->rect), -c->rect.left, -c->rect.top);
        if (!rect_empty(in_child))
            invalidate_locked(*c, in_child, erase, true);
    }
}

void WindowSystem::invalidate(HWND hwnd, const RECT* client_rect, bool erase, bool children)
{
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return;
        // A parent that paints over its children (no WS_CLIPCHILDREN) makes them paint again.
        bool with_children = children || !(w->style & WS_CLIPCHILDREN);
        invalidate_locked(*w, client_rect ? *client_rect : client_of(*w), erase, with_children);
    }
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
        w->has_update = false;
        w->erase = false;
        w->in_paint = false;
    }
}

void WindowSystem::expose(HWND parent, RECT rect)
{
    Window* p = find(parent);
    if (!p)
        return;
    invalidate_locked(*p, rect, true, true);
    m_queue.wake();
}

void WindowSystem::update_now(HWND hwnd)
{
    for (;;) {
        HWND target = nullptr;
        {
            std::lock_guard lock(m_mutex);
            target = find_invalid(hwnd, nullptr);
            if (target)
                find(target)->in_paint = true;
        }
        if (!target)
            break;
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
    RECT r = w->has_update ? w->update : RECT {};
    *erase = w->erase;
    w->has_update = false;
    w->erase = false;
    w->in_paint = false;
    return r;
}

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

// ---- Geometry ----------------------------------------------------------------

HWND WindowSystem::root(HWND hwnd)
{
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
    auto band_end = std::find_if_not(m_top_levels.begin(), m_top_levels.end(), is_topmost);
    if (!topmost)
        band_end = m_top_levels.end();
    auto position = band_begin;
    if (insert_after == HWND_BOTTOM) {
        position = band_end;
    } else if (insert_after != HWND_TOP && insert_after != HWND_TOPMOST && insert_after != HWND_NOTOPMOST) {
        auto it = std::find(m_top_levels.begin(), m_top_levels.end(), insert_after);
        if (it != m_top_levels.end())
            position = std::clamp(it + 1, band_begin, band_end);
    }
    m_top_levels.insert(position, hwnd);
    // Owned windows stay above their owner.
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
}

void WindowSystem::stacking_changed()
{
    if (m_backend)
        m_backend->stacking_changed(m_top_levels);
}

BOOL WindowSystem::set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags)
{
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
    RECT new_rect {};
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return FALSE;
        top_level = w->parent == nullptr;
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
        if (moved || sized) {
            w->rect = new_rect;
            if (top_level) {
                if (sized)
                    w->buffer->resize(new_rect.Width(), new_rect.Height());
                backend().top_level_moved(hwnd, new_rect);
            }
        }
        if (!(flags & SWP_NOREDRAW) && visible) {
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
    if (flags & SWP_SHOWWINDOW)
        show(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        show(hwnd, SW_HIDE);
    if (flags & SWP_FRAMECHANGED) {
        std::lock_guard lock(m_mutex);
        if (Window* w = find(hwnd); w && top_level)
            backend().top_level_restyled(hwnd, w->style, w->ex_style);
    }
    pos.x = new_rect.left;
    pos.y = new_rect.top;
    pos.cx = new_rect.Width();
    pos.cy = new_rect.Height();
    send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (moved)
        send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(new_rect.left), static_cast<WORD>(new_rect.top)));
    if (sized)
        send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(new_rect.Width()), static_cast<WORD>(new_rect.Height())));
    if (!(flags & SWP_NOACTIVATE) && top_level && !(flags & SWP_NOZORDER))
        set_active(hwnd);
    return TRUE;
}

BOOL WindowSystem::show(HWND hwnd, int command)
{
    bool was_visible = false;
    bool top_level = false;
    bool want_visible = command != SW_HIDE;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w || w->destroying)
            return FALSE;
        was_visible = (w->style & WS_VISIBLE) != 0;
        top_level = w->parent == nullptr;
    }
    if (was_visible != want_visible)
        send(hwnd, WM_SHOWWINDOW, want_visible ? TRUE : FALSE, 0);
    // Size limits: asked before a maximize and whenever a top-level window appears.
    bool maximizing = command == SW_SHOWMAXIMIZED;
    MINMAXINFO limits {};
    if (top_level && want_visible && (maximizing || !was_visible)) {
        limits = min_max_info(hwnd);
        backend().set_size_limits(hwnd, SIZE { limits.ptMinTrackSize.x, limits.ptMinTrackSize.y },
            SIZE { limits.ptMaxTrackSize.x, limits.ptMaxTrackSize.y });
    }
    bool size_changed = false;
    WPARAM size_kind = SIZE_RESTORED;
    RECT rect {};
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(hwnd);
        if (!w)
            return FALSE;
        if (want_visible)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
        bool minimize = command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE;
        bool maximize = command == SW_SHOWMAXIMIZED;
        bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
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
        if (want_visible && (!was_visible || size_changed))
            invalidate_locked(*w, client_of(*w), true, true);
        if (!want_visible && was_visible && w->parent)
            expose(w->parent, w->rect);
        if (!want_visible && was_visible) {
            if (m_focus && (m_focus == hwnd || IsChild(hwnd, m_focus)))
                m_focus = nullptr;
        }
        if (top_level && was_visible != want_visible)
            backend().top_level_shown(hwnd, want_visible);
        if (top_level && size_changed && w->minimized)
            backend().top_level_shown(hwnd, false);
        else if (top_level && size_changed && want_visible)
            backend().top_level_shown(hwnd, true);
    }
    m_queue.wake();
    if (size_changed)
        send(hwnd, WM_SIZE, size_kind, MAKELPARAM(static_cast<WORD>(rect.Width()), static_cast<WORD>(rect.Height())));
    bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE && command != SW_HIDE;
    if (top_level && want_visible && activate)
        set_active(hwnd);
    return was_visible ? TRUE : FALSE;
}

MINMAXINFO WindowSystem::min_max_info(HWND hwnd)
{
    MINMAXINFO info {};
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
    if (captured && (captured == subtree || IsChild(subtree, captured))) {
        send(captured, WM_CANCELMODE, 0, 0);
        if (capture() == captured)
            release_capture();
    }
}

BOOL WindowSystem::enable(HWND hwnd, BOOL enable_it)
{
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
        if (!enable_it && m_focus && (m_focus == hwnd || IsChild(hwnd, m_focus)))
            m_focus = nullptr;
    }
    send(hwnd, WM_ENABLE, enable_it ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
}

bool WindowSystem::region_contains(const Window& w, int x, int y)
{
    return !w.region || region_hit(w.region, x, y);
}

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
        top_level = w->parent == nullptr;
        width = w->rect.Width();
        height = w->rect.Height();
        if (top_level && new_region) {
            mask.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]
                        = region_hit(new_region, x, y) ? 1 : 0;
        }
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
    std::lock_guard lock(m_mutex);
    Window* w = find(hwnd);
    return w ? w->region : nullptr;
}

// ---- Timers ------------------------------------------------------------------

// Windows raises shorter intervals to this (USER_TIMER_MINIMUM).
constexpr UINT MINIMUM_TIMER_MS = 10;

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

// ---- Focus, activation, capture ----------------------------------------------

HWND WindowSystem::set_focus(HWND hwnd)
{
    HWND old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        old = m_focus;
        if (hwnd) {
            Window* w = find(hwnd);
            if (!w || w->destroying || (w->style & WS_DISABLED))
                return nullptr;
        }
        if (old == hwnd)
            return old;
        m_focus = hwnd;
    }
    if (hwnd) {
        HWND top = root(hwnd);
        if (top != active())
            set_active(top);
    }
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
    return TRUE;
}

HWND WindowSystem::capture()
{
    std::lock_guard lock(m_mutex);
    return m_capture;
}

// ---- Input -------------------------------------------------------------------

POINT WindowSystem::cursor_pos() const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(m_mutex));
    return m_cursor;
}

void WindowSystem::set_cursor_pos(POINT screen)
{
    std::lock_guard lock(m_mutex);
    m_cursor = screen;
}

WPARAM WindowSystem::mouse_flags() const
{
    WPARAM flags = 0;
    if (m_buttons[0])
        flags |= MK_LBUTTON;
    if (m_buttons[1])
        flags |= MK_RBUTTON;
    if (m_buttons[2])
        flags |= MK_MBUTTON;
    if (m_keys[VK_SHIFT])
        flags |= MK_SHIFT;
    if (m_keys[VK_CONTROL])
        flags |= MK_CONTROL;
    return flags;
}

void WindowSystem::post_input(HWND target, UINT msg, WPARAM wParam, POINT screen, bool client_coords)
{
    POINT p = screen;
    if (client_coords) {
        auto origin = client_origin(target);
        if (!origin)
            return;
        p.x -= origin->x;
        p.y -= origin->y;
    }
    LPARAM lParam = MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(p.x)), static_cast<WORD>(static_cast<std::int16_t>(p.y)));
    MSG m { target, msg, wParam, lParam, GetTickCount(), screen };
    m_queue.post(m);
}

void WindowSystem::resolve_move(POINT screen)
{
    HWND target = nullptr;
    HWND leave = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_cursor = screen;
        target = m_capture ? m_capture : window_from_point(screen);
        HWND under = window_from_point(screen);
        if (m_track_leave && m_track_leave != under) {
            leave = m_track_leave;
            m_track_leave = nullptr;
            if (m_track_hover == leave)
                m_track_hover = nullptr;
        }
        if (m_track_hover) {
            // Moving more than the hover rectangle starts the hover time again.
            if (std::abs(screen.x - m_hover_point.x) > DOUBLE_CLICK_DISTANCE_PX
                || std::abs(screen.y - m_hover_point.y) > DOUBLE_CLICK_DISTANCE_PX) {
                m_hover_point = screen;
                m_hover_start_ms = clock().now_ms();
            }
        }
        if (target) {
            Window* t = find(root(target));
            if (t && (t->style & WS_DISABLED) && !m_capture)
                target = nullptr;
        }
    }
    if (leave)
        post(leave, WM_MOUSELEAVE, 0, 0);
    if (!target)
        return;
    // The window under the pointer picks the cursor (not while one holds the mouse).
    if (!capture())
        send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, static_cast<WORD>(WM_MOUSEMOVE)));
    post_input(target, WM_MOUSEMOVE, mouse_flags(), screen, true);
}

void WindowSystem::resolve_button(MouseButton button, bool down, POINT screen)
{
    static constexpr UINT downs[] = { WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN };
    static constexpr UINT ups[] = { WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP };
    static constexpr UINT doubles[] = { WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK };
    auto index = static_cast<std::size_t>(button);
    if (screen.x != m_cursor.x || screen.y != m_cursor.y)
        resolve_move(screen);
    HWND target = nullptr;
    UINT msg = 0;
    {
        std::lock_guard lock(m_mutex);
        m_buttons[index] = down;
        target = m_capture ? m_capture : window_from_point(screen);
        if (!target)
            return;
        Window* top = find(root(target));
        if (top && (top->style & WS_DISABLED) && !m_capture) {
            // A click on a window disabled by a modal dialog: the dialog comes forward.
            return;
        }
        msg = down ? downs[index] : ups[index];
        if (down) {
            std::uint64_t now = m_input_time_ms;
            Window* t = find(target);
            bool dblclks = t && (t->window_class.style & CS_DBLCLKS);
            if (dblclks && m_last_down_valid && m_last_down_window == target && m_last_down_button == button
                && now - m_last_down_ms <= m_double_click_ms
                && std::abs(screen.x - m_last_down_point.x) <= DOUBLE_CLICK_DISTANCE_PX
                && std::abs(screen.y - m_last_down_point.y) <= DOUBLE_CLICK_DISTANCE_PX) {
                msg = doubles[index];
                // A third click starts a new pair.
                m_last_down_valid = false;
            } else {
                m_last_down_valid = true;
                m_last_down_window = target;
                m_last_down_button = button;
                m_last_down_ms = now;
                m_last_down_point = screen;
            }
        }
    }
    if (down) {
        HWND top = root(target);
        if (top != active() && !capture()) {
            bool topmost = false;
            {
                std::lock_guard lock(m_mutex);
                if (Window* t = find(top))
                    topmost = (t->ex_style & WS_EX_TOPMOST) != 0;
            }
            set_window_pos(top, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
    }
    post_input(target, msg, mouse_flags(), screen, true);
}

void WindowSystem::resolve_wheel(int delta, POINT screen)
{
    HWND target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_cursor = screen;
        // The wheel goes to the focus window, as on Windows before 10; with
        // no focus, to the window under the pointer.
        target = m_focus ? m_focus : window_from_point(screen);
    }
    if (!target)
        return;
    WPARAM wParam = MAKEWPARAM(static_cast<WORD>(mouse_flags()), static_cast<WORD>(static_cast<std::int16_t>(delta)));
    post_input(target, WM_MOUSEWHEEL, wParam, screen, false);
}

void WindowSystem::resolve_key(UINT vk, bool down)
{
    HWND target = nullptr;
    bool alt = false;
    bool repeat = false;
    {
        std::lock_guard lock(m_mutex);
        vk &= 0xFF;
        repeat = down && m_keys[vk];
        m_keys[vk] = down;
        if (vk == VK_LSHIFT || vk == VK_RSHIFT)
            m_keys[VK_SHIFT] = down;
        if (vk == VK_LCONTROL || vk == VK_RCONTROL)
            m_keys[VK_CONTROL] = down;
        if (vk == VK_LMENU || vk == VK_RMENU)
            m_keys[VK_MENU] = down;
        alt = m_keys[VK_MENU] && !m_keys[VK_CONTROL];
        target = m_focus ? m_focus : m_active;
    }
    if (!target)
        return;
    UINT msg = down ? (alt || vk == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt || vk == VK_MENU ? WM_SYSKEYUP : WM_KEYUP);
    // lParam: repeat count 1, previous-state bit 30 for repeats, transition bit 31 for releases.
    LPARAM lParam = 1;
    if (repeat || !down)
        lParam |= LPARAM(1) << 30;
    if (!down)
        lParam |= static_cast<LPARAM>(static_cast<std::uint32_t>(1u << 31));
    if (alt)
        lParam |= LPARAM(1) << 29;
    MSG m { target, msg, vk, lParam, GetTickCount(), m_cursor };
    m_queue.post(m);
}

void WindowSystem::resolve_character(wchar_t ch)
{
    HWND target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        target = m_focus ? m_focus : m_active;
    }
    if (target)
        post(target, WM_CHAR, static_cast<WPARAM>(ch), 1);
}

short WindowSystem::key_state(int vk) const
{
    if (vk < 0 || vk > 255)
        return 0;
    std::lock_guard lock(const_cast<std::recursive_mutex&>(m_mutex));
    if (vk == VK_LBUTTON)
        return m_buttons[0] ? static_cast<short>(0x8000) : 0;
    if (vk == VK_RBUTTON)
        return m_buttons[1] ? static_cast<short>(0x8000) : 0;
    if (vk == VK_MBUTTON)
        return m_buttons[2] ? static_cast<short>(0x8000) : 0;
    return m_keys[vk] ? static_cast<short>(0x8000) : 0;
}

BOOL WindowSystem::track_mouse(TRACKMOUSEEVENT* request)
{
    if (!request)
        return FALSE;
    std::lock_guard lock(m_mutex);
    if (!find(request->hwndTrack))
        return FALSE;
    if (request->dwFlags & TME_CANCEL) {
        if ((request->dwFlags & TME_LEAVE) && m_track_leave == request->hwndTrack)
            m_track_leave = nullptr;
        if ((request->dwFlags & TME_HOVER) && m_track_hover == request->hwndTrack)
            m_track_hover = nullptr;
        return TRUE;
    }
    HWND under = window_from_point(m_cursor);
    if (request->dwFlags & TME_LEAVE) {
        if (under != request->hwndTrack) {
            // Asked while the pointer is already elsewhere: the leave comes at once.
            MSG m { request->hwndTrack, WM_MOUSELEAVE, 0, 0, GetTickCount(), m_cursor };
            m_queue.post(m);
        } else {
            m_track_leave = request->hwndTrack;
        }
    }
    if (request->dwFlags & TME_HOVER) {
        m_track_hover = request->hwndTrack;
        m_hover_time_ms = request->dwHoverTime == HOVER_DEFAULT ? DEFAULT_HOVER_TIME_MS : request->dwHoverTime;
        m_hover_start_ms = clock().now_ms();
        m_hover_point = m_cursor;
        m_queue.wake();
    }
    return TRUE;
}

void WindowSystem::check_hover()
{
    HWND target = nullptr;
    POINT client {};
    {
        std::lock_guard lock(m_mutex);
        if (!m_track_hover)
            return;
        if (clock().now_ms() < m_hover_start_ms + m_hover_time_ms)
            return;
        target = m_track_hover;
        m_track_hover = nullptr;
        if (window_from_point(m_cursor) != target && m_capture != target)
            return;
    }
    auto origin = client_origin(target);
    if (!origin)
        return;
    client = POINT { m_cursor.x - origin->x, m_cursor.y - origin->y };
    MSG m { target, WM_MOUSEHOVER, mouse_flags(),
        MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(client.x)), static_cast<WORD>(static_cast<std::int16_t>(client.y))),
        GetTickCount(), m_cursor };
    m_queue.post(m);
}

// Raw input travels through the queue as a MSG: message = kind, wParam =
// button, key or character, lParam = down flag or wheel delta, pt = point.
void WindowSystem::queue_input(RawInput input)
{
    MSG raw;
    raw.message = static_cast<UINT>(input.kind);
    raw.pt = input.point;
    raw.time = static_cast<DWORD>(clock().now_ms());
    switch (input.kind) {
    case RawInput::Kind::button:
        raw.wParam = static_cast<WPARAM>(input.button);
        raw.lParam = input.down;
        break;
    case RawInput::Kind::wheel:
        raw.lParam = input.delta;
        break;
    case RawInput::Kind::key:
        raw.wParam = input.vk;
        raw.lParam = input.down;
        break;
    case RawInput::Kind::character:
        raw.wParam = static_cast<WPARAM>(input.ch);
        break;
    case RawInput::Kind::move:
        break;
    }
    m_queue.post_input(raw);
}

void WindowSystem::mouse_move(POINT screen)
{
    queue_input(RawInput { RawInput::Kind::move, screen });
}

void WindowSystem::mouse_button(MouseButton button, bool down, POINT screen)
{
    RawInput input { RawInput::Kind::button, screen };
    input.button = button;
    input.down = down;
    queue_input(input);
}

void WindowSystem::mouse_wheel(int delta, POINT screen)
{
    RawInput input { RawInput::Kind::wheel, screen };
    input.delta = delta;
    queue_input(input);
}

void WindowSystem::key(UINT vk, bool down)
{
    RawInput input { RawInput::Kind::key, {} };
    input.vk = vk;
    input.down = down;
    queue_input(input);
}

void WindowSystem::character(wchar_t ch)
{
    RawInput input { RawInput::Kind::character, {} };
    input.ch = ch;
    queue_input(input);
}

bool WindowSystem::resolve_input()
{
    std::optional<MSG> raw = m_queue.take_input();
    if (!raw)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // The time the event happened, for double clicks (32-bit tick count widened back).
        std::uint64_t now = clock().now_ms();
        m_input_time_ms = now - static_cast<std::uint32_t>(static_cast<std::uint32_t>(now) - raw->time);
    }
    switch (static_cast<RawInput::Kind>(raw->message)) {
    case RawInput::Kind::move:
        resolve_move(raw->pt);
        break;
    case RawInput::Kind::button:
        resolve_button(static_cast<MouseButton>(raw->wParam), raw->lParam != 0, raw->pt);
        break;
    case RawInput::Kind::wheel:
        resolve_wheel(static_cast<int>(raw->lParam), raw->pt);
        break;
    case RawInput::Kind::key:
        resolve_key(static_cast<UINT>(raw->wParam), raw->lParam != 0);
        break;
    case RawInput::Kind::character:
        resolve_character(static_cast<wchar_t>(raw->wParam));
        break;
    }
    return true;
}

// ---- Dropped files -----------------------------------------------------------

HDROP WindowSystem::make_drop(std::vector<std::wstring> paths, POINT)
{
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

HWND WindowSystem::drop_target(POINT screen, POINT* client)
{
    std::lock_guard lock(m_mutex);
    HWND target = window_from_point(screen);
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
    if (!post(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
        free_drop(drop);
        return false;
    }
    return true;
}

// ---- What the display reports ------------------------------------------------

void WindowSystem::resized(HWND top_level, int width, int height)
{
    RECT current;
    if (!GetWindowRect(top_level, &current))
        return;
    if (current.right - current.left == width && current.bottom - current.top == height)
        return;
    SetWindowPos(top_level, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowSystem::activated(HWND top_level)
{
    if (active() != top_level)
        set_active(top_level);
}

void WindowSystem::close_requested(HWND top_level)
{
    PostMessage(top_level, WM_CLOSE, 0, 0);
}

// ---- Reset -------------------------------------------------------------------

void WindowSystem::reset()
{
    for (;;) {
        std::vector<HWND> tops = top_levels();
        if (tops.empty())
            break;
        for (HWND top : tops)
            destroy(top);
        std::lock_guard lock(m_mutex);
        // A window that refuses to die (destroying flag stuck) is dropped by force.
        for (HWND top : tops) {
            if (find(top))
                finish_destroy(top);
        }
    }
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_timers.clear();
    m_focus = m_active = m_capture = nullptr;
    m_track_leave = m_track_hover = nullptr;
    m_quit_posted = false;
    m_quit_code = 0;
    std::fill(std::begin(m_buttons), std::end(m_buttons), false);
    std::fill(std::begin(m_keys), std::end(m_keys), false);
    m_last_down_valid = false;
    m_cursor = POINT {};
    m_drops.clear();
    m_hook = {};
    m_ui_thread = std::this_thread::get_id();
}

} // namespace platform
