// The Win32-shaped window calls over WindowSystem.
#include "platform/window/window.h"

#include "platform/window/cursor.h"
#include "platform/gdi/gdi.h"
#include "platform/base/trace.h"
#include "platform/window/window_dc.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <cstring>

using platform::Window;
using platform::WindowSystem;

namespace {

// Every call below goes through the one WindowSystem instance.
WindowSystem& ws() { return WindowSystem::instance(); }

// Runs `f` on the live window record under the lock; `fail` for a stale handle.
template <typename F, typename R>
R with_window(HWND hwnd, R fail, F f)
{
    // The lock is held while f runs, so the record cannot change underneath it. f gets a reference
    // that is not meant to be kept after the call.
    std::lock_guard lock(ws().mutex());
    Window* w = ws().find(hwnd);
    if (!w)
        return fail;
    return f(*w);
}

// What DefWindowProc does with WM_SETTEXT.
BOOL store_text(HWND hwnd, const wchar_t* text)
{
    bool top_level = false;
    std::wstring value = text ? text : L"";
    // The text is stored while the window is found under the lock. A stale handle makes WM_SETTEXT
    // report FALSE.
    if (!with_window(hwnd, false, [&](Window& w) {
            w.text = value;
            top_level = w.parent == nullptr;
            return true;
        }))
        return FALSE;
    // The backend is told after the lock is released, and only for a top-level window, whose text
    // is its title.
    if (top_level)
        ws().backend().top_level_titled(hwnd, value);
    return TRUE;
}

} // namespace

WORD RegisterClass(const WNDCLASS* wc)
{
    // A null class registers nothing and returns 0.
    return wc ? ws().register_class(*wc) : 0;
}

BOOL GetClassInfo(HINSTANCE, const wchar_t* class_name, WNDCLASS* out)
{
    if (!class_name || !out)
        return FALSE;
    std::lock_guard lock(ws().mutex());
    const platform::WindowClassInfo* cls = ws().find_class(class_name);
    if (!cls)
        return FALSE;
    out->style = cls->style;
    out->lpfnWndProc = cls->proc;
    out->hCursor = cls->cursor;
    out->hbrBackground = cls->background;
    // lpszClassName points into the registered class's own name string; it is not a copy made for
    // the caller.
    out->lpszClassName = cls->name.c_str();
    return TRUE;
}

std::wstring GetClassName(HWND hwnd)
{
    return with_window(hwnd, std::wstring(), [](Window& w) { return w.window_class.name; });
}

HWND CreateWindowEx(DWORD ex_style, const wchar_t* class_name, const wchar_t* window_name, DWORD style, int x, int y,
    int width, int height, HWND parent, HMENU menu, HINSTANCE, void* param)
{
    return ws().create(ex_style, class_name, window_name, style, x, y, width, height, parent, menu, param);
}

BOOL DestroyWindow(HWND hwnd)
{
    return ws().destroy(hwnd);
}

BOOL IsWindow(HWND hwnd)
{
    // A window being destroyed is still a window until its WM_NCDESTROY has run.
    return with_window(hwnd, FALSE, [](Window&) { return TRUE; });
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NCCREATE:
        // Returning TRUE lets creation go on.
        return TRUE;
    case WM_SETTEXT:
        return store_text(hwnd, reinterpret_cast<const wchar_t*>(lParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLength(hwnd);
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        // With no buffer or a size of 0, nothing is written, not even a terminator.
        if (!buffer || wParam == 0)
            return 0;
        std::wstring text = GetWindowText(hwnd);
        // At most wParam - 1 characters are copied, then a terminator. For the text "Hello" with
        // wParam 4, "Hel" is written and 3 returned.
        std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
        std::copy_n(text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The update region ends up cleared either way, so this message does not keep coming back
        // for a window that does not paint.
        if (BeginPaint(hwnd, &ps))
            EndPaint(hwnd, &ps);
        else
            ValidateRect(hwnd, nullptr);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = with_window(hwnd, HBRUSH(nullptr), [](Window& w) { return w.window_class.background; });
        // With no class background, 0 reports that nothing was erased, and the window's painting
        // must fill the area itself.
        if (!brush)
            return 0;
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_CLOSE:
        // Closing a window that does not handle WM_CLOSE destroys it.
        DestroyWindow(hwnd);
        return 0;
    case WM_SETCURSOR: {
        // A parent may choose first; otherwise the class cursor (or the arrow) in the client area.
        HWND parent = (GetStyle(hwnd) & WS_CHILD) ? GetParent(hwnd) : nullptr;
        // A parent that answers TRUE has chosen the cursor itself, and the child does not set it.
        if (parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        // Only the client area gets the class cursor; other hit-test codes leave the cursor
        // unchanged. FALSE lets a child's own handling continue.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT) {
            HCURSOR cursor = with_window(hwnd, HCURSOR(nullptr), [](Window& w) { return w.window_class.cursor; });
            SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
        }
        return FALSE;
    }
    case WM_ACTIVATE: {
        // Keys left with a window of the one that was active would reach a
        // window the user did not choose: with none of its own holding them,
        // they go to the window made active itself.
        HWND focus = GetFocus();
        // A nonzero low word means the window is being activated. Focus held by this window or one
        // of its descendants is kept.
        if (LOWORD(wParam) != 0 && focus && focus != hwnd && !IsChild(hwnd, focus))
            SetFocus(nullptr);
        return 0;
    }
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_GETDLGCODE:
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A null procedure answers 0, like an unhandled message.
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ws().send(hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A null window is refused here; thread messages go through PostThreadMessage, which posts
    // with no window.
    if (!hwnd)
        return FALSE;
    return ws().post(hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ws().post(nullptr, msg, wParam, lParam);
}

void PostQuitMessage(int exit_code)
{
    ws().post_quit(exit_code);
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max)
{
    if (!msg)
        return FALSE;
    ws().next_message(msg, hwnd, min, max, true, true);
    // FALSE only for WM_QUIT, which ends a message loop. Any other message, including one with no
    // window, gives TRUE.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove)
{
    if (!msg)
        return FALSE;
    // Only the PM_REMOVE bit of the flags is looked at.
    return ws().next_message(msg, hwnd, min, max, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    UINT vk = static_cast<UINT>(msg->wParam);
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // A Control chord types no text: a letter gives its control character
    // (Ctrl+A 0x01 ... Ctrl+Z 0x1A, what an edit or a list acts on), other
    // keys nothing. With Alt as well (how AltGr is reported) a key code gives
    // nothing: the character AltGr chooses comes from the display as text.
    bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    wchar_t ch = 0;
    // Examples: 'C' gives 'c', or 'C' with Shift. Ctrl+C gives 3, and Ctrl+Alt+C gives 0, so
    // nothing is posted.
    if (vk >= 'A' && vk <= 'Z' && control)
        ch = static_cast<wchar_t>(alt ? 0 : vk - 'A' + 1);
    else if (vk >= 'A' && vk <= 'Z')
        ch = static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
    else if (vk >= '0' && vk <= '9' && !shift && !control)
        ch = static_cast<wchar_t>(vk);
    else if ((vk == VK_SPACE && !control) || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE || vk == VK_TAB)
        ch = static_cast<wchar_t>(vk);
    else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9 && !control)
        ch = static_cast<wchar_t>('0' + (vk - VK_NUMPAD0));
    if (!ch)
        return FALSE;
    // Keys sent to a window that has gone are not translated.
    if (!IsWindow(msg->hwnd))
        return FALSE;
    UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    MSG translated = *msg;
    translated.message = char_msg;
    translated.wParam = ch;
    // Put at the front of the queue, so the character is read next, ahead of input already
    // waiting.
    ws().queue().post_front(translated);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg)
{
    return msg ? ws().dispatch(*msg) : 0;
}

BOOL InSendMessage()
{
    return ws().in_send() ? TRUE : FALSE;
}

// ---- Tree ---------------------------------------------------------------------

HWND GetParent(HWND hwnd)
{
    // As on Windows: the parent of a child, the owner of a top-level window.
    return with_window(hwnd, HWND(nullptr), [](Window& w) { return w.parent ? w.parent : w.owner; });
}

HWND SetParent(HWND hwnd, HWND new_parent)
{
    std::lock_guard lock(ws().mutex());
    Window* w = ws().find(hwnd);
    Window* p = ws().find(new_parent);
    // Refuses a top-level window, an unknown parent, the window itself, and a new parent inside
    // the window's own subtree, which would make the tree a cycle.
    if (!w || !w->parent || !p || new_parent == hwnd || IsChild(hwnd, new_parent)) {
        // Only children move between parents here; top-level re-parenting is not used.
        return nullptr;
    }
    HWND old = w->parent;
    if (Window* o = ws().find(old))
        std::erase(o->children, hwnd);
    w->parent = new_parent;
    // The moved window becomes the first child, so GW_CHILD returns it.
    p->children.insert(p->children.begin(), hwnd);
    ws().layout_changed();
    // Both the new and the old parent are invalidated with all their children, because the moved
    // window's area changes in both.
    ws().invalidate(new_parent, nullptr, true, true);
    ws().invalidate(old, nullptr, true, true);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    std::lock_guard lock(ws().mutex());
    Window* w = ws().find(hwnd);
    if (!w)
        return nullptr;
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER)
        return w->owner;
    // A copy of the sibling list is taken, so the search below reads a fixed list.
    std::vector<HWND> siblings;
    if (w->parent) {
        if (Window* p = ws().find(w->parent))
            siblings = p->children;
    } else {
        siblings = ws().top_levels();
    }
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        // NEXT after the last sibling, and PREV before the first, give null. So does a window not
        // found in the list.
        return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd)
{
    if (!hwnd) {
        // The first of the top-level windows, or null when there are none.
        auto tops = ws().top_levels();
        return tops.empty() ? nullptr : tops.front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetDesktopWindow()
{
    // No window stands for the desktop; 0 means "the screen" wherever it is accepted.
    return nullptr;
}

HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard lock(ws().mutex());
    Window* w = ws().find(dialog);
    if (!w)
        return nullptr;
    // Only direct children are searched; the first with a matching id wins.
    for (HWND child : w->children) {
        Window* c = ws().find(child);
        if (c && c->id == static_cast<UINT_PTR>(id))
            return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    // A top-level window has no control id here, so the answer is 0.
    return with_window(hwnd, 0, [](Window& w) { return w.parent ? static_cast<int>(w.id) : 0; });
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    std::lock_guard lock(ws().mutex());
    Window* w = ws().find(hwnd);
    while (w && w->parent) {
        // A null parent never counts as an ancestor.
        if (w->parent == parent)
            return parent != nullptr;
        w = ws().find(w->parent);
    }
    return FALSE;
}

HWND GetAncestorRoot(HWND hwnd)
{
    return ws().root(hwnd);
}

HWND FindWindow(const wchar_t* class_name, const wchar_t* window_name)
{
    // Only this program's own top-level windows exist for it.
    for (HWND top : ws().top_levels()) {
        bool match = with_window(top, false, [&](Window& w) {
            // A null class or a null name matches any value.
            return (!class_name || w.window_class.name == class_name) && (!window_name || w.text == window_name);
        });
        if (match)
            return top;
    }
    return nullptr;
}

// ---- Text, styles, data ---------------------------------------------------------

// A window's text is part of what it shows: SetWindowText goes through the
// window's WM_SETTEXT, so that the window (an edit, a static) redraws it at
// once.
BOOL SetWindowText(HWND hwnd, const wchar_t* text)
{
    // A null text is sent as an empty string. The WM_SETTEXT result is turned into TRUE or FALSE.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

std::wstring GetWindowText(HWND hwnd)
{
    return with_window(hwnd, std::wstring(), [](Window& w) { return w.text; });
}

int GetWindowTextLength(HWND hwnd)
{
    return with_window(hwnd, 0, [](Window& w) { return static_cast<int>(w.text.size()); });
}

std::intptr_t GetWindowLongPtr(HWND hwnd, int index)
{
    return with_window(hwnd, std::intptr_t(0), [&](Window& w) -> std::intptr_t {
        switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<std::intptr_t>(w.proc);
        case GWLP_ID:
            return static_cast<std::intptr_t>(w.id);
        case GWL_STYLE:
            return static_cast<std::intptr_t>(w.style);
        case GWL_EXSTYLE:
            return static_cast<std::intptr_t>(w.ex_style);
        case GWLP_USERDATA:
            return w.user_data;
        default:
            return 0;
        }
    });
}

std::intptr_t SetWindowLongPtr(HWND hwnd, int index, std::intptr_t value)
{
    // The old value is read first, under its own lock, so the value returned is the one being
    // replaced.
    std::intptr_t old = GetWindowLongPtr(hwnd, index);
    bool visibility_changed = false;
    bool ok = with_window(hwnd, false, [&](Window& w) {
        switch (index) {
        case GWLP_WNDPROC:
            w.proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_ID:
            w.id = static_cast<UINT_PTR>(value);
            break;
        case GWL_STYLE:
            // Only the WS_VISIBLE bit of the XOR matters here.
            visibility_changed = ((w.style ^ static_cast<DWORD>(value)) & WS_VISIBLE) != 0;
            // Visibility changes go through ShowWindow so that painting follows.
            w.style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w.style & WS_VISIBLE);
            ws().layout_changed(); // WS_CLIPCHILDREN and WS_CLIPSIBLINGS shape what windows show
            break;
        case GWL_EXSTYLE:
            w.ex_style = static_cast<DWORD>(value);
            break;
        case GWLP_USERDATA:
            w.user_data = value;
            break;
        default:
            return false;
        }
        return true;
    });
    if (!ok)
        return 0;
    if (visibility_changed)
        ShowWindow(hwnd, (static_cast<DWORD>(value) & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
    return old;
}

DWORD GetStyle(HWND hwnd)
{
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

DWORD GetExStyle(HWND hwnd)
{
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
}

BOOL ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    DWORD style = GetStyle(hwnd);
    // Example: with style 0x3, remove 0x1 and add 0x4, the result is (0x3 & ~0x1) | 0x4 = 0x6.
    DWORD changed = (style & ~remove) | add;
    // An unchanged style returns FALSE and sends nothing.
    if (changed == style)
        return FALSE;
    SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<std::intptr_t>(changed));
    // The follow-up SetWindowPos only runs when the caller passes flags. It never moves, sizes,
    // reorders or activates the window.
    if (swp_flags)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swp_flags);
    return TRUE;
}

BOOL ModifyStyleEx(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    DWORD style = GetExStyle(hwnd);
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    SetWindowLongPtr(hwnd, GWL_EXSTYLE, static_cast<std::intptr_t>(changed));
    if (swp_flags)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swp_flags);
    return TRUE;
}

// ---- Geometry -------------------------------------------------------------------

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    // Passing repaint FALSE adds SWP_NOREDRAW.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags)
{
    return ws().set_window_pos(hwnd, insert_after, x, y, cx, cy, flags);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!rect)
        return FALSE;
    // The client area's screen origin stands for the window's. With no frame counted, the window
    // rectangle has the size of the client rectangle.
    auto origin = ws().client_origin(hwnd);
    if (!origin)
        return FALSE;
    return with_window(hwnd, FALSE, [&](Window& w) {
        *rect = RECT { origin->x, origin->y, origin->x + w.rect.Width(), origin->y + w.rect.Height() };
        return TRUE;
    });
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    if (!rect)
        return FALSE;
    return with_window(hwnd, FALSE, [&](Window& w) {
        *rect = RECT { 0, 0, w.rect.Width(), w.rect.Height() };
        return TRUE;
    });
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    auto origin = ws().client_origin(hwnd);
    if (!origin || !point)
        return FALSE;
    point->x += origin->x;
    point->y += origin->y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    auto origin = ws().client_origin(hwnd);
    if (!origin || !point)
        return FALSE;
    point->x -= origin->x;
    point->y -= origin->y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT from_origin {};
    POINT to_origin {};
    // A null window means the screen, with origin (0, 0).
    if (from) {
        auto o = ws().client_origin(from);
        if (!o)
            return 0;
        from_origin = *o;
    }
    if (to) {
        auto o = ws().client_origin(to);
        if (!o)
            return 0;
        to_origin = *o;
    }
    // Example: from origin (100, 50) to origin (30, 20) gives dx 70 and dy 30, so the point (5, 5)
    // becomes (75, 35).
    int dx = from_origin.x - to_origin.x;
    int dy = from_origin.y - to_origin.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // As in Win32, dx goes in the low word and dy in the high word, each cut to 16 bits.
    return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(dx)), static_cast<WORD>(static_cast<std::int16_t>(dy)));
}

HWND WindowFromPoint(POINT screen_point)
{
    return ws().window_from_point(screen_point);
}

HWND ChildWindowFromPoint(HWND parent, POINT client_point)
{
    return ws().child_from_point(parent, client_point, false);
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    return ws().set_region(hwnd, region, redraw);
}

// ---- Visibility and state ----------------------------------------------------------

BOOL ShowWindow(HWND hwnd, int command)
{
    return ws().show(hwnd, command);
}

BOOL IsWindowVisible(HWND hwnd)
{
    return ws().visible_chain(hwnd) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    return with_window(hwnd, FALSE, [](Window& w) { return w.minimized ? TRUE : FALSE; });
}

BOOL IsZoomed(HWND hwnd)
{
    return with_window(hwnd, FALSE, [](Window& w) { return w.maximized ? TRUE : FALSE; });
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    return ws().enable(hwnd, enable);
}

BOOL IsWindowEnabled(HWND hwnd)
{
    return with_window(hwnd, FALSE, [](Window& w) { return (w.style & WS_DISABLED) ? FALSE : TRUE; });
}

HWND SetFocus(HWND hwnd)
{
    return ws().set_focus(hwnd);
}

HWND GetFocus()
{
    return ws().focus();
}

HWND SetActiveWindow(HWND hwnd)
{
    return ws().set_active(hwnd);
}

HWND GetActiveWindow()
{
    return ws().active();
}

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // The top-level window that holds hwnd is raised, not a child.
    HWND top = ws().root(hwnd);
    BringWindowToTop(top);
    // Raising the window of a modal box's owner raises the box: it stays in
    // front and keeps the keyboard, or the program would look hung.
    HWND target = GetLastActivePopup(top);
    ws().set_active(target);
    ws().backend().top_level_activated(target);
    return TRUE;
}

HWND GetForegroundWindow()
{
    return ws().active();
}

HWND GetLastActivePopup(HWND owner)
{
    std::lock_guard lock(ws().mutex());
    Window* w = ws().find(owner);
    // An enabled owner is its own answer. Only a disabled owner, such as one a modal box has
    // disabled, is searched for a popup it owns.
    if (!w || !(w->style & WS_DISABLED))
        return owner;
    const auto owned_by_owner = [&](Window* o) {
        // The depth limit stops the walk if an owner chain loops back on itself.
        for (int depth = 0; o && o->owner && depth < 64; ++depth) {
            if (o->owner == owner)
                return true;
            o = ws().find(o->owner);
        }
        return false;
    };
    // The first top-level window, in top_levels order, that is visible, enabled, not being
    // destroyed and owned by owner at any depth.
    for (HWND top : ws().top_levels()) {
        Window* o = ws().find(top);
        if (o && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED) && owned_by_owner(o))
            return top;
    }
    return owner;
}

BOOL BringWindowToTop(HWND hwnd)
{
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- Painting --------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    if (!IsWindow(hwnd))
        return FALSE;
    ws().invalidate(hwnd, rect, erase != FALSE, false);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    if (!IsWindow(hwnd))
        return FALSE;
    ws().validate(hwnd, rect);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (flags & RDW_INVALIDATE)
        ws().invalidate(hwnd, rect, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0);
    if (flags & RDW_VALIDATE)
        ws().validate(hwnd, rect);
    // The immediate update happens only on the user-interface thread. From another thread the call
    // just invalidates or validates.
    if ((flags & (RDW_UPDATENOW | RDW_ERASENOW)) && ws().on_ui_thread())
        ws().update_now(hwnd);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    ws().update_now(hwnd);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL)
{
    return with_window(hwnd, FALSE, [&](Window& w) {
        // With no pending update the rectangle is cleared and FALSE is returned.
        if (rect)
            *rect = w.has_update ? w.update : RECT {};
        return w.has_update ? TRUE : FALSE;
    });
}

// ---- Timers ----------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, void*)
{
    return ws().set_timer(hwnd, id, elapse_ms);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    return ws().kill_timer(hwnd, id);
}

// ---- Mouse and keyboard -------------------------------------------------------------

HWND SetCapture(HWND hwnd)
{
    return ws().set_capture(hwnd);
}

BOOL ReleaseCapture()
{
    return ws().release_capture();
}

HWND GetCapture()
{
    return ws().capture();
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    *point = ws().cursor_pos();
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    ws().set_cursor_pos(POINT { x, y });
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request)
{
    return ws().track_mouse(request);
}

UINT GetDoubleClickTime()
{
    return ws().double_click_time();
}

short GetKeyState(int vk)
{
    return ws().key_state(vk);
}

short GetAsyncKeyState(int vk)
{
    // Reads the same stored key state as GetKeyState.
    return ws().key_state(vk);
}

// ---- Dropped files -------------------------------------------------------------------

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    // The flag only changes the window's extended style; the window system reads WS_EX_ACCEPTFILES
    // from there.
    if (accept)
        ModifyStyleEx(hwnd, 0, WS_EX_ACCEPTFILES);
    else
        ModifyStyleEx(hwnd, WS_EX_ACCEPTFILES, 0);
}

UINT DragQueryFile(HDROP drop, UINT index, wchar_t* buffer, UINT size)
{
    std::lock_guard lock(ws().mutex());
    const std::vector<std::wstring>* paths = ws().drop_paths(drop);
    if (!paths)
        return 0;
    // As in Win32, the all-ones index asks for the number of paths.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(paths->size());
    if (index >= paths->size())
        return 0;
    const std::wstring& path = (*paths)[index];
    // With no buffer or a size of 0, the path's length without its terminator is returned, and
    // nothing is written.
    if (!buffer || size == 0)
        return static_cast<UINT>(path.size());
    // Example: a 10-character path with size 5 writes 4 characters and a terminator, and returns
    // 4.
    std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::copy_n(path.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop)
{
    ws().free_drop(drop);
}
