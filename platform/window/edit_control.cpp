// The "Edit" class, single line: typing at the end, Backspace, a length
// limit, read-only and password forms. (Selection and caret movement inside
// the text are not needed by the program and are left out.)
#include "platform/window/control_support.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"

#include <algorithm>

namespace platform {

namespace {

struct EditState : ControlState {
    // The classic password character.
    wchar_t password_char = L'*';
    std::size_t limit = 30000;
    bool focused = false;
};

void changed(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, TRUE);
    notify_parent(hwnd, EN_CHANGE);
}

} // namespace

LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    if (handle_text_and_enable(hwnd, msg, wParam, lParam, &result))
        return result;
    EditState* s = control_state<EditState>(hwnd);
    DWORD style = GetStyle(hwnd);
    switch (msg) {
    case WM_NCCREATE:
        if (style & ES_PASSWORD)
            s->password_char = L'*';
        return TRUE;
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT r) {
            bool read_only = (style & ES_READONLY) || !IsWindowEnabled(hwnd);
            HBRUSH brush = parent_brush(hwnd, dc, read_only ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, read_only ? COLOR_BTNFACE : COLOR_WINDOW);
            FillRect(dc, &r, brush);
            if (style & WS_BORDER)
                FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
            std::wstring text = GetWindowText(hwnd);
            if ((style & ES_PASSWORD) && s->password_char)
                text.assign(text.size(), s->password_char);
            HGDIOBJ old = SelectObject(dc, control_font(hwnd));
            SetBkMode(dc, TRANSPARENT);
            if (!IsWindowEnabled(hwnd))
                SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            RECT inner { r.left + 2, r.top + 1, r.right - 2, r.bottom - 1 };
            DWORD align = style & 3;
            UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (align == ES_CENTER ? DT_CENTER : (align == ES_RIGHT ? DT_RIGHT : DT_LEFT));
            DrawText(dc, text.c_str(), static_cast<int>(text.size()), &inner, format);
            if (s->focused && !(style & ES_READONLY)) {
                // The caret, after the text.
                SIZE extent {};
                GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent);
                int x = std::min<int>(inner.left + extent.cx, inner.right - 1);
                RECT caret { x, inner.top + 1, x + 1, inner.bottom - 1 };
                FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
            SelectObject(dc, old);
        });
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = msg == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        notify_parent(hwnd, s->focused ? EN_SETFOCUS : EN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_CHAR: {
        if (style & ES_READONLY)
            return 0;
        auto ch = static_cast<wchar_t>(wParam);
        std::wstring text = GetWindowText(hwnd);
        if (ch == VK_BACK) {
            if (!text.empty()) {
                text.pop_back();
                SetWindowText(hwnd, text.c_str());
                changed(hwnd);
            }
            return 0;
        }
        if (ch < 0x20)
            return 0;
        if ((style & ES_NUMBER) && (ch < L'0' || ch > L'9'))
            return 0;
        if (text.size() >= s->limit) {
            notify_parent(hwnd, EN_MAXTEXT);
            return 0;
        }
        text += ch;
        SetWindowText(hwnd, text.c_str());
        changed(hwnd);
        return 0;
    }
    case EM_SETLIMITTEXT:
        s->limit = wParam ? wParam : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(s->limit);
    case EM_SETPASSWORDCHAR:
        s->password_char = static_cast<wchar_t>(wParam);
        if (wParam)
            ModifyStyle(hwnd, 0, ES_PASSWORD);
        else
            ModifyStyle(hwnd, ES_PASSWORD, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETPASSWORDCHAR:
        return (style & ES_PASSWORD) ? s->password_char : 0;
    case EM_SETREADONLY:
        if (wParam)
            ModifyStyle(hwnd, 0, ES_READONLY);
        else
            ModifyStyle(hwnd, ES_READONLY, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case EM_GETSEL: {
        auto length = static_cast<DWORD>(GetWindowTextLength(hwnd));
        return MAKELPARAM(static_cast<WORD>(length), static_cast<WORD>(length));
    }
    case EM_SETSEL:
        return 0;
    case EM_REPLACESEL: {
        if (style & ES_READONLY)
            return 0;
        std::wstring text = GetWindowText(hwnd) + (lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        if (text.size() > s->limit)
            text.resize(s->limit);
        SetWindowText(hwnd, text.c_str());
        changed(hwnd);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
