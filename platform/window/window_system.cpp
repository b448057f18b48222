// The window system: the one instance, the display it chose, window classes,
// the window tree with its styles, and the reset between tests.
// Messages, painting, geometry, timers, focus, input and drops are in the
// window_*.cpp files beside it.
#include "platform/window/window_system.h"

#include "platform/base/trace.h"
#include "platform/system/user_interaction.h"
#include "platform/window/device_watch.h"
#include "platform/window/screen_user.h"
#include "platform/window/standard_controls.h"

#include <algorithm>

namespace platform {

namespace {

// Default size of a window created with CW_USEDEFAULT.
constexpr int DEFAULT_WIDTH = 640;
constexpr int DEFAULT_HEIGHT = 480;

// A question is modal: the window holding the mouse loses it first, as it
// does before a modal dialog, so that nothing it started (a repeat) runs on.
void end_held_mouse()
{
    if (HWND captured = ::GetCapture()) {
        ::SendMessage(captured, WM_CANCELMODE, 0, 0);
        if (::GetCapture() == captured)
            ::ReleaseCapture();
    }
}

} // namespace

TopLevelRole WindowSystem::role_of(const Window& w)
{
    if (w.ex_style & WS_EX_UNMANAGED)
        return w.window_class.name == L"tooltips_class32" ? TopLevelRole::tooltip : TopLevelRole::popup_menu;
    const bool dialog = w.window_class.name == L"#32770";
    // Made topmost, with no caption, for an owner: a bar that floats over it (the full-screen controls).
    if (dialog && w.owner && (w.ex_style & WS_EX_TOPMOST) && (w.style & WS_POPUP) && !(w.style & WS_CAPTION))
        return TopLevelRole::floating_bar;
    // A modal loop disables the owner before it makes its dialog.
    if (dialog && w.owner && top_level_disabled(w.owner))
        return TopLevelRole::modal_dialog;
    // Without a caption it is a panel the program places itself (docked under
    // a frame low on the screen, past its edge), not a dialog box, which a
    // manager moves onto the screen when it maps it.
    if (dialog && (w.style & WS_CAPTION) != WS_CAPTION)
        return TopLevelRole::normal;
    return dialog ? TopLevelRole::dialog : TopLevelRole::normal;
}

WindowSystem& WindowSystem::instance()
{
    // Never destroyed: posts from threads that outlive main must find it.
    static WindowSystem* system = new WindowSystem;
    return *system;
}

WindowSystem::WindowSystem() { set_before_question(&end_held_mouse); }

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
        m_backend->watch_descriptor(volume_change_descriptor());
        // On a screen, questions get real windows.
        if (std::string(m_backend->name()) == "x11")
            set_default_user(&screen_user());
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
        m_backend->watch_descriptor(volume_change_descriptor());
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
        layout_changed();
        if (!child) {
            m_top_levels.insert(m_top_levels.begin(), hwnd);
            restack_top_level(hwnd, HWND_TOP);
            backend().top_level_created(hwnd, ref.rect, ref.style, ref.ex_style);
            const TopLevelRole role = role_of(ref);
            if (ref.owner || role != TopLevelRole::normal)
                backend().top_level_owned(hwnd, ref.owner, role);
            // The title given at creation is the display's too (a task bar, a box's caption).
            if (!ref.text.empty())
                backend().top_level_titled(hwnd, ref.text);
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
        layout_changed();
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
