// The "Static" class: text (left, centred, right, optionally vertically
// centred), owner-drawn, or a click target with SS_NOTIFY.
#include "platform/window/control_support.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"

namespace platform {

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    if (handle_text_and_enable(hwnd, msg, wParam, lParam, &result))
        return result;
    DWORD style = GetStyle(hwnd);
    switch (msg) {
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT client) {
            if ((style & SS_TYPEMASK) == SS_OWNERDRAW) {
                send_draw_item(hwnd, nullptr, ODT_STATIC, 0, ODA_DRAWENTIRE, 0, dc, client, 0);
            } else {
                HBRUSH brush = parent_brush(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
                FillRect(dc, &client, brush);
                HGDIOBJ old = SelectObject(dc, control_font(hwnd));
                SetBkMode(dc, TRANSPARENT);
                UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
                DWORD align = style & SS_TYPEMASK;
                format |= align == SS_CENTER ? DT_CENTER : (align == SS_RIGHT ? DT_RIGHT : DT_LEFT);
                format |= (style & SS_CENTERIMAGE) ? (DT_VCENTER | DT_SINGLELINE) : DT_WORDBREAK;
                if (!IsWindowEnabled(hwnd))
                    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
                std::wstring text = GetWindowText(hwnd);
                DrawText(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
                SelectObject(dc, old);
            }
        });
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        if (style & SS_NOTIFY)
            notify_parent(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style & SS_NOTIFY)
            notify_parent(hwnd, STN_DBLCLK);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
