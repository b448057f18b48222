// The "Button" class: push buttons (default or not), check boxes, radio
// buttons, group boxes and owner-drawn buttons. A click is a press and a
// release inside the button, by mouse or by the Space key. A clicked
// automatic radio button takes the check from the others of its group.
#include "platform/base/text.h"
#include "platform/window/control_support.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// How far inside a push button's edge its focus mark runs, in pixels: clear
// of the edge and of the default frame.
constexpr int FOCUS_INSET = 3;

struct ButtonState : ControlState {
    bool pressed = false;   // drawn pushed in
    bool tracking = false;  // the mouse went down on it
    WPARAM check = BST_UNCHECKED;
    bool focused = false;
};

DWORD kind_of(HWND hwnd) { return GetStyle(hwnd) & BS_TYPEMASK; }

bool is_push(DWORD kind) { return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON; }

bool is_push_button(HWND hwnd) { return hwnd && iequals(GetClassName(hwnd), L"Button") && is_push(kind_of(hwnd)); }

bool is_check(DWORD kind)
{
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

bool is_auto_radio(HWND hwnd)
{
    return kind_of(hwnd) == BS_AUTORADIOBUTTON && iequals(GetClassName(hwnd), L"Button");
}

// The siblings of `hwnd` in its group, itself included: a group runs from a
// sibling with WS_GROUP up to the next one (all siblings when none has it).
std::vector<HWND> group_of(HWND hwnd)
{
    std::vector<HWND> group;
    HWND parent = GetParent(hwnd);
    if (!parent)
        return { hwnd };
    bool found = false;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if ((GetStyle(c) & WS_GROUP) && !group.empty()) {
            if (found)
                break;
            group.clear();
        }
        group.push_back(c);
        found = found || c == hwnd;
    }
    return group;
}

void set_push_kind(HWND button, DWORD kind)
{
    if (is_push_button(button) && kind_of(button) != kind)
        SendMessage(button, BM_SETSTYLE, kind, TRUE);
}

// In a dialog the push button with the keys wears the default frame, since
// Enter presses it; once the keys leave the push buttons the frame goes back
// to the dialog's default button. `other` is the window the keys come from
// (`button` gaining them) or go to.
void move_default_frame(HWND button, bool gaining_keys, HWND other)
{
    HWND dialog = GetParent(button);
    // Outside a dialog the frame stays where the program put it.
    if (!dialog || GetClassName(dialog) != L"#32770")
        return;
    const LRESULT default_id = SendMessage(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<std::uintptr_t>(default_id)) != DC_HASDEFID)
        return;
    if (gaining_keys) {
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (c != button)
                set_push_kind(c, BS_PUSHBUTTON);
        set_push_kind(button, BS_DEFPUSHBUTTON);
        return;
    }
    // Another push button of the dialog takes the frame as it takes the keys.
    if (is_push_button(other) && GetParent(other) == dialog)
        return;
    HWND default_button = GetDlgItem(dialog, LOWORD(static_cast<std::uintptr_t>(default_id)));
    if (default_button != button)
        set_push_kind(button, BS_PUSHBUTTON);
    set_push_kind(default_button, BS_DEFPUSHBUTTON);
}

void click(HWND hwnd)
{
    ButtonState* s = control_state<ButtonState>(hwnd);
    DWORD kind = kind_of(hwnd);
    if (kind == BS_AUTOCHECKBOX)
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    if (kind == BS_AUTORADIOBUTTON) {
        s->check = BST_CHECKED;
        for (HWND other : group_of(hwnd))
            if (other != hwnd && is_auto_radio(other))
                SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    notify_parent(hwnd, BN_CLICKED);
}

void paint(HWND hwnd, HDC dc, RECT r)
{
    ButtonState* s = control_state<ButtonState>(hwnd);
    DWORD kind = kind_of(hwnd);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    if (kind == BS_OWNERDRAW) {
        UINT state = (s->pressed ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (s->focused ? ODS_FOCUS : 0);
        send_draw_item(hwnd, nullptr, ODT_BUTTON, 0, ODA_DRAWENTIRE, state, dc, r, 0);
        return;
    }
    HBRUSH brush = parent_brush(hwnd, dc, WM_CTLCOLORBTN, COLOR_BTNFACE);
    FillRect(dc, &r, brush);
    HGDIOBJ old_font = SelectObject(dc, control_font(hwnd));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    std::wstring text = GetWindowText(hwnd);
    if (is_check(kind)) {
        // A 13-pixel box at the left, the text after it.
        int top = (r.top + r.bottom - 13) / 2;
        RECT box { r.left, top, r.left + 13, top + 13 };
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
        if (s->check == BST_CHECKED) {
            RECT mark { box.left + 3, box.top + 3, box.right - 3, box.bottom - 3 };
            FillRect(dc, &mark, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
        RECT label { r.left + 17, r.top, r.right, r.bottom };
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (s->focused) {
            // The mark goes round the text, a pixel clear of it.
            RECT mark = label;
            DrawText(dc, text.c_str(), static_cast<int>(text.size()), &mark, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
            const LONG height = mark.bottom - mark.top;
            mark.top = (label.top + label.bottom - height) / 2 - 1;
            mark.bottom = mark.top + height + 2;
            mark.left -= 2;
            mark.right = std::min(mark.right + 2, r.right);
            DrawFocusRect(dc, &mark);
        }
    } else if (kind == BS_GROUPBOX) {
        RECT frame { r.left, r.top + 6, r.right, r.bottom };
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
        RECT label { r.left + 8, r.top, r.right - 8, r.top + 13 };
        SetBkMode(dc, OPAQUE);
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_LEFT | DT_SINGLELINE);
    } else {
        COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
        COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
        HBRUSH top_left = CreateSolidBrush(s->pressed ? dark : light);
        HBRUSH bottom_right = CreateSolidBrush(s->pressed ? light : dark);
        RECT edge { r.left, r.top, r.right, r.top + 1 };
        FillRect(dc, &edge, top_left);
        edge = RECT { r.left, r.top, r.left + 1, r.bottom };
        FillRect(dc, &edge, top_left);
        edge = RECT { r.left, r.bottom - 1, r.right, r.bottom };
        FillRect(dc, &edge, bottom_right);
        edge = RECT { r.right - 1, r.top, r.right, r.bottom };
        FillRect(dc, &edge, bottom_right);
        DeleteObject(top_left);
        DeleteObject(bottom_right);
        if (kind == BS_DEFPUSHBUTTON)
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
        RECT label = r;
        if (s->pressed) {
            label.left += 1;
            label.top += 1;
        }
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s->focused) {
            RECT mark { r.left + FOCUS_INSET, r.top + FOCUS_INSET, r.right - FOCUS_INSET, r.bottom - FOCUS_INSET };
            DrawFocusRect(dc, &mark);
        }
    }
    SelectObject(dc, old_font);
}

} // namespace

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    if (handle_text_and_enable(hwnd, msg, wParam, lParam, &result))
        return result;
    ButtonState* s = control_state<ButtonState>(hwnd);
    switch (msg) {
    case WM_PAINT:
        return paint_control(hwnd, [hwnd](HDC dc, RECT client) { paint(hwnd, dc, client); });
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_BUTTON;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus(hwnd);
        SetCapture(hwnd);
        s->tracking = true;
        s->pressed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            RECT r;
            GetClientRect(hwnd, &r);
            POINT p { static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))), static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))) };
            bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
            if (inside != s->pressed) {
                s->pressed = inside;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        bool was = s->tracking && s->pressed;
        s->tracking = false;
        s->pressed = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, TRUE);
        if (was)
            click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
        if (s->tracking) {
            s->tracking = false;
            s->pressed = false;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if (msg == WM_CANCELMODE && GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && !s->pressed) {
            s->pressed = true;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && s->pressed) {
            s->pressed = false;
            click(hwnd);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = msg == WM_SETFOCUS;
        if (!s->focused && s->pressed && !s->tracking)
            s->pressed = false;
        if (is_push(kind_of(hwnd)))
            move_default_frame(hwnd, s->focused, reinterpret_cast<HWND>(wParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_GETCHECK:
        return static_cast<LRESULT>(s->check);
    case BM_SETCHECK:
        s->check = wParam;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_GETSTATE:
        return static_cast<LRESULT>(s->check) | (s->pressed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        s->pressed = wParam != 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE:
        ModifyStyle(hwnd, BS_TYPEMASK, static_cast<DWORD>(wParam) & BS_TYPEMASK);
        if (lParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_CLICK:
        click(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
