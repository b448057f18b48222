// The "Static" class: text (left, centred, right, optionally vertically
// centred), owner-drawn, a picture (SS_BITMAP), or a click target with SS_NOTIFY.
#include "platform/image/resources.h"
#include "platform/window/control_support.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"

#include <cwchar>

namespace platform {

namespace {

// Per-window state of a picture static, kept with the common control state. Its destructor deletes
// the bitmap only when the static loaded it from its own text.
struct StaticState : ControlState {
    HBITMAP bitmap = nullptr;
    bool owned = false; // loaded from the static's text, so deleted with it
    ~StaticState() override
    {
        if (owned && bitmap)
            DeleteObject(bitmap);
    }
};

// SS_BITMAP is a value of the type field, not a single bit, so the whole masked field is compared.
// An SS_OWNERDRAW static does not match it.
bool is_bitmap(DWORD style) { return (style & SS_TYPEMASK) == SS_BITMAP; }

// A picture static takes the bitmap's size, keeping its top-left corner.
void fit_to_bitmap(HWND hwnd, HBITMAP bitmap)
{
    // A null handle, or one GetObject cannot describe, leaves the window's size as it was.
    BITMAP info {};
    if (!bitmap || !GetObject(bitmap, sizeof info, &info))
        return;
    SetWindowPos(hwnd, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// "#323" or "323": the program's bitmap of that id.
HBITMAP bitmap_named_by(const std::wstring& text)
{
    const wchar_t* digits = text.c_str() + (text.starts_with(L"#") ? 1 : 0);
    wchar_t* end = nullptr;
    unsigned long id = std::wcstoul(digits, &end, 10);
    // Empty text, trailing characters ("323a"), zero and ids above 16 bits are refused, since a
    // resource id given by MAKEINTRESOURCE is 16 bits. Such a static shows no picture.
    if (end == digits || *end != 0 || id == 0 || id > 0xFFFF)
        return nullptr;
    return LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(static_cast<UINT>(id)));
}

void paint_bitmap(HDC dc, const RECT& client, HBITMAP bitmap)
{
    if (!bitmap)
        return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    // Copies from the bitmap's top-left corner, as much as the client area covers, without
    // scaling. fit_to_bitmap normally makes the two sizes equal.
    BitBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

} // namespace

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Common messages and text or enable messages are handled first, for every style. A message
    // either helper takes never reaches the picture or text handling below.
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    if (handle_text_and_enable(hwnd, msg, wParam, lParam, &result))
        return result;
    DWORD style = GetStyle(hwnd);
    if (is_bitmap(style)) {
        auto* state = control_state<StaticState>(hwnd);
        switch (msg) {
        case WM_CREATE:
            // The text is read once, at creation, so changing a picture static's text later does
            // not change its picture.
            state->bitmap = bitmap_named_by(GetWindowText(hwnd));
            state->owned = state->bitmap != nullptr;
            fit_to_bitmap(hwnd, state->bitmap);
            return 0;
        case STM_SETIMAGE: {
            if (wParam != IMAGE_BITMAP)
                return 0;
            // A bitmap the static loaded itself is deleted here and reported as null. The caller
            // therefore only ever gets back a handle it set with STM_SETIMAGE.
            HBITMAP previous = state->owned ? nullptr : state->bitmap;
            if (state->owned && state->bitmap)
                DeleteObject(state->bitmap);
            state->bitmap = reinterpret_cast<HBITMAP>(lParam);
            // From here on the caller owns the bitmap, and the destructor will not delete it.
            state->owned = false;
            fit_to_bitmap(hwnd, state->bitmap);
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(previous);
        }
        case STM_GETIMAGE:
            return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(state->bitmap) : 0;
        case WM_PAINT:
            return paint_control(hwnd, [&](HDC dc, RECT client) { paint_bitmap(dc, client, state->bitmap); });
        default:
            break;
        }
    }
    // Reached by text and owner-drawn statics, and by picture statics for messages the switch
    // above left alone (clicks, erasing).
    switch (msg) {
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT client) {
            if ((style & SS_TYPEMASK) == SS_OWNERDRAW) {
                // An owner-drawn static paints nothing itself. Its parent is asked to draw the
                // whole item into the control's DC.
                send_draw_item(hwnd, nullptr, ODT_STATIC, 0, ODA_DRAWENTIRE, 0, dc, client, 0);
            } else {
                // The background is filled here because WM_ERASEBKGND below does nothing. Without
                // this fill, the old contents would show behind the text.
                HBRUSH brush = parent_brush(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
                FillRect(dc, &client, brush);
                HGDIOBJ old = SelectObject(dc, control_font(hwnd));
                SetBkMode(dc, TRANSPARENT);
                UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
                DWORD align = style & SS_TYPEMASK;
                format |= align == SS_CENTER ? DT_CENTER : (align == SS_RIGHT ? DT_RIGHT : DT_LEFT);
                // SS_CENTERIMAGE draws one line centred vertically. Otherwise the text wraps at
                // word breaks from the top.
                format |= (style & SS_CENTERIMAGE) ? (DT_VCENTER | DT_SINGLELINE) : DT_WORDBREAK;
                if (!IsWindowEnabled(hwnd))
                    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
                std::wstring text = GetWindowText(hwnd);
                DrawText(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
                SelectObject(dc, old);
            }
        });
    case WM_ERASEBKGND:
        // Reports the background as erased; WM_PAINT fills it instead.
        return 1;
    case WM_LBUTTONDOWN:
        // Without SS_NOTIFY a click is swallowed: it returns 0 and never reaches DefWindowProc.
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
