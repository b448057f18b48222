/*
 * Runs a modal popup menu in a window of its own, with a local message loop. show_popup_menu
 * measures the item texts, lays the items out top to bottom, and places the window inside the
 * nearest monitor's work area. It stores a pointer to a MenuState on its own stack in
 * GWLP_USERDATA, captures the mouse, and pumps messages until menu_proc marks the state done or
 * the menu or owner window disappears. menu_proc reads that state for painting, hover, clicks and
 * keys. An answer of 0 means dismissed, which is also the id that marks a separator. The state
 * pointer is cleared before the window is destroyed.
 */
#include "platform/window/screen_menu.h"

#include "platform/base/atltypes.h"
#include "platform/base/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/window/control_support.h"
#include "platform/window/monitor.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

// Layout in pixels. The frame keeps the corner at the asked point off the
// first item, so the release of the click that opened the menu picks nothing.
constexpr int kFrame = 2;
constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 9;
constexpr int kCheckColumn = 22; // the check mark's column left of the texts
// Extra width added after the text; paint() uses only half of it as the text's right inset, so 12
// pixels of padding stay after the longest text.
constexpr int kTextRight = 24;
constexpr int kMinWidth = 120;

// One open menu's state, shared between show_popup_menu and menu_proc. tops runs parallel to
// items; highlight is an index into items, or -1 for none; done and answer are set only through
// finish().
struct MenuState {
    std::vector<MenuItem> items;
    std::vector<int> tops; // each item's top, client coordinates
    int width = 0;
    int highlight = -1;
    bool pressed_inside = false;
    bool done = false;
    UINT answer = 0;
};

// Null before show_popup_menu stores the state and after it clears it, and menu_proc then falls
// back to DefWindowProc.
MenuState* state_of(HWND hwnd) { return reinterpret_cast<MenuState*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); }

int height_of(const MenuItem& item) { return item.id == 0 ? kSeparatorHeight : kItemHeight; }

// Maps a client point to an item index. Example: an item, a separator, then an item give tops 2,
// 24 and 33; y = 30 falls in the separator (24 to 32) and gives -1, as does any x inside the
// 2-pixel frame.
int item_at(const MenuState& s, POINT client)
{
    if (client.x < kFrame || client.x >= s.width - kFrame)
        return -1;
    for (std::size_t i = 0; i < s.items.size(); ++i)
        if (client.y >= s.tops[i] && client.y < s.tops[i] + height_of(s.items[i]))
            return s.items[i].id == 0 ? -1 : static_cast<int>(i);
    return -1;
}

bool pickable(const MenuState& s, int index)
{
    return index >= 0 && index < static_cast<int>(s.items.size()) && s.items[static_cast<std::size_t>(index)].id != 0
        && !s.items[static_cast<std::size_t>(index)].disabled;
}

// Unchanged indices cause no repaint; the whole window is invalidated without erasing, since
// paint() fills the background itself.
void set_highlight(HWND hwnd, MenuState& s, int index)
{
    if (s.highlight == index)
        return;
    s.highlight = index;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// The next item that is not a separator, `step` +1 or -1, wrapping round.
int next_item(const MenuState& s, int from, int step)
{
    // Adding count before the modulo keeps the index non-negative when stepping back from 0.
    // Example: 3 items with a separator at 1, from = 0, step = +1 gives 2; from = -1, step = -1
    // starts at count and gives 2. With no items, or only separators, the result is -1. Disabled
    // items can be returned; pickable() refuses them later.
    const int count = static_cast<int>(s.items.size());
    int index = from < 0 ? (step > 0 ? -1 : count) : from;
    for (int n = 0; n < count; ++n) {
        index = (index + step + count) % count;
        if (s.items[static_cast<std::size_t>(index)].id != 0)
            return index;
    }
    return -1;
}

void finish(MenuState& s, UINT answer)
{
    // Only marks the state; the loop in show_popup_menu sees `done` after the current dispatch
    // returns.
    s.done = true;
    s.answer = answer;
}

POINT client_point(LPARAM lParam)
{
    const auto value = static_cast<std::uintptr_t>(lParam);
    // The casts to int16 sign-extend each half, so a captured point left of or above the window,
    // such as 0xFFFF, comes out as -1 rather than 65535.
    return POINT { static_cast<std::int16_t>(LOWORD(value)), static_cast<std::int16_t>(HIWORD(value)) };
}

void paint(const MenuState& s, HDC dc, RECT client)
{
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    // Drawn in this order: background, then the 1-pixel frame, then the rows over them.
    FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ old_font = SelectObject(dc, default_control_font());
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const MenuItem& item = s.items[i];
        RECT row { kFrame, s.tops[i], s.width - kFrame, s.tops[i] + height_of(item) };
        if (item.id == 0) {
            // A 1-pixel line through the middle of the separator row, inset 4 pixels at each end.
            RECT line { row.left + 4, row.top + kSeparatorHeight / 2, row.right - 4, row.top + kSeparatorHeight / 2 + 1 };
            FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
            continue;
        }
        const bool lit = static_cast<int>(i) == s.highlight;
        if (lit)
            FillRect(dc, &row, GetSysColorBrush(item.disabled ? COLOR_BTNFACE : COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(item.disabled ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        if (item.checked) {
            // A small filled mark, drawn rather than a glyph the font may lack.
            const int cx = row.left + kCheckColumn / 2, cy = (row.top + row.bottom) / 2;
            // A 6 by 6 square centred in the check column, drawn in the row's current text colour.
            RECT mark { cx - 3, cy - 3, cx + 3, cy + 3 };
            HBRUSH brush = CreateSolidBrush(GetTextColor(dc));
            FillRect(dc, &mark, brush);
            DeleteObject(brush);
        }
        // The right inset is kTextRight / 2; the other half of kTextRight stays as slack in the
        // width computed by show_popup_menu.
        RECT text { row.left + kCheckColumn, row.top, row.right - kTextRight / 2, row.bottom };
        DrawText(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_EXPANDTABS);
    }
    SelectObject(dc, old_font);
}

LRESULT menu_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    MenuState* s = state_of(hwnd);
    if (!s)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT client) { paint(*s, dc, client); });
    case WM_ERASEBKGND:
        // Nonzero tells the caller the background is handled; paint() fills it, so no flicker from
        // a separate erase.
        return 1;
    case WM_MOUSEMOVE: {
        const int index = item_at(*s, client_point(lParam));
        // Leaving the menu keeps what the keys chose; only another item changes it.
        if (index >= 0)
            set_highlight(hwnd, *s, index);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        RECT client;
        GetClientRect(hwnd, &client);
        const POINT p = client_point(lParam);
        // With the mouse captured, presses anywhere on screen arrive here, in client coordinates
        // that fall outside the client rectangle.
        if (!CRect(client).PtInRect(p)) {
            finish(*s, 0); // a press anywhere else closes the menu and goes no further
            return 0;
        }
        // Marks that this press began inside the menu, so its release may pick the item under the
        // pointer.
        s->pressed_inside = true;
        const int index = item_at(*s, p);
        if (index >= 0)
            set_highlight(hwnd, *s, index);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const int index = item_at(*s, client_point(lParam));
        // The release of the click that opened the menu picks only an item the pointer moved onto.
        if ((s->pressed_inside || index == s->highlight) && pickable(*s, index))
            finish(*s, s->items[static_cast<std::size_t>(index)].id);
        // Cleared on every release, so only the next press inside the menu enables a pick by
        // release.
        s->pressed_inside = false;
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        switch (wParam) {
        case VK_UP:
        case VK_DOWN:
            // With no highlight, next_item starts from the first item going down or the last item
            // going up.
            set_highlight(hwnd, *s, next_item(*s, s->highlight, wParam == VK_DOWN ? 1 : -1));
            break;
        case VK_HOME:
            set_highlight(hwnd, *s, next_item(*s, -1, 1));
            break;
        case VK_END:
            set_highlight(hwnd, *s, next_item(*s, -1, -1));
            break;
        case VK_RETURN:
        case VK_SPACE:
            if (pickable(*s, s->highlight))
                finish(*s, s->items[static_cast<std::size_t>(s->highlight)].id);
            break;
        case VK_ESCAPE:
        // The Alt keys close the menu as Esc does.
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
            finish(*s, 0);
            break;
        default:
            break;
        }
        return 0;
    case WM_CANCELMODE:
        finish(*s, 0);
        return 0;
    case LB_GETITEMRECT: {
        const auto index = static_cast<std::size_t>(wParam);
        if (index >= s->items.size() || !lParam)
            return LB_ERR;
        *reinterpret_cast<RECT*>(lParam) = RECT { kFrame, s->tops[index], s->width - kFrame, s->tops[index] + height_of(s->items[index]) };
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Someone else took the mouse: the menu can no longer see outside clicks.
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            finish(*s, 0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

const wchar_t* menu_class()
{
    // Registered once per process; the class name is returned even if registration failed, and
    // CreateWindowEx then returns null.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &menu_proc;
        wc.lpszClassName = L"#32768";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"#32768";
}

// The key messages that the loop in show_popup_menu redirects to the menu window.
bool is_keyboard_message(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN
        || message == WM_SYSKEYUP;
}

} // namespace

RECT place_popup(POINT point, SIZE size)
{
    MONITORINFO info;
    // Example: work area {0,0,1920,1040}, size 200 by 300, point (1800,900): x = clamp(1800, 0,
    // 1720) = 1720, y = clamp(900, 0, 740) = 740. Because sizes larger than the work area shrink
    // to fit it first, the clamp bounds never cross.
    GetMonitorInfo(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    const int width = std::min<int>(size.cx, work.right - work.left);
    const int height = std::min<int>(size.cy, work.bottom - work.top);
    const int x = std::clamp<int>(point.x, work.left, work.right - width);
    const int y = std::clamp<int>(point.y, work.top, work.bottom - height);
    return RECT { x, y, x + width, y + height };
}

UINT show_popup_menu(const PopupMenuRequest& request)
{
    // Nothing to show: no window is made and the answer is "dismissed".
    if (request.items.empty())
        return 0;
    MenuState s;
    // A copy of the items; `s` lives in this stack frame for the whole loop, and the window points
    // at it.
    s.items = request.items;
    // Sizes from the texts in the menu's font.
    int text_width = 0;
    // If no DC can be made, text_width stays 0 and the menu gets kMinWidth.
    if (HDC dc = CreateCompatibleDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, default_control_font());
        for (const MenuItem& item : s.items) {
            RECT r { 0, 0, 0, 0 };
            DrawText(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
            text_width = std::max<int>(text_width, r.right - r.left);
        }
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    int y = kFrame;
    for (const MenuItem& item : s.items) {
        s.tops.push_back(y);
        y += height_of(item);
    }
    // Example: the widest text is 150 pixels, so 4 + 22 + 150 + 24 = 200, which is above
    // kMinWidth; the height is the last y plus kFrame.
    s.width = std::max(kMinWidth, 2 * kFrame + kCheckColumn + text_width + kTextRight);
    const RECT place = place_popup(request.screen_point, SIZE { s.width, y + kFrame });
    // The width may have shrunk to fit the work area; hit tests and painting use this value.
    s.width = place.right - place.left;

    HWND owner = request.owner && IsWindow(request.owner) ? GetAncestorRoot(request.owner) : nullptr;
    HWND menu = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_UNMANAGED, menu_class(), L"", WS_POPUP, place.left,
        place.top, place.right - place.left, place.bottom - place.top, owner, nullptr, nullptr, nullptr);
    if (!menu) {
        trace("popup menu: its window could not be made; dismissed");
        return 0;
    }
    // Stored before the window is shown, so its first WM_PAINT already finds the state.
    SetWindowLongPtr(menu, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(&s));
    ShowWindow(menu, SW_SHOWNA);
    UpdateWindow(menu);
    // The capture makes presses outside the menu reach menu_proc, where they dismiss it.
    SetCapture(menu);
    // Keys reach the window with the focus, or the active one; with neither
    // (a menu asked before any window took the keyboard) the menu takes it.
    if (!GetFocus() && !GetActiveWindow())
        SetFocus(menu);
    while (!s.done && IsWindow(menu)) {
        MSG msg;
        // GetMessage returns 0 when it removes WM_QUIT.
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            // The program is ending: the outer loop must see the quit too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Keys belong to the open menu, whichever window has the focus.
        if (is_keyboard_message(msg.message))
            msg.hwnd = menu;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        // The owner's destruction ends the menu, with answer 0 unless a pick came first.
        if (owner && !IsWindow(owner))
            break;
    }
    const UINT answer = s.done ? s.answer : 0;
    if (IsWindow(menu)) {
        // Cleared before destroying, so messages sent during destruction reach DefWindowProc
        // instead of the state that is about to leave scope.
        SetWindowLongPtr(menu, GWLP_USERDATA, 0);
        if (GetCapture() == menu)
            ReleaseCapture();
        DestroyWindow(menu);
    }
    return answer;
}

} // namespace platform
