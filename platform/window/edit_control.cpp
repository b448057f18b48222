// The "Edit" class, single line: a caret and a selection (Home, End and the
// arrows, Shift to extend; Ctrl+A selects all), typing, Backspace and Delete,
// cut, copy and paste through the display's clipboard (Ctrl+X, Ctrl+C,
// Ctrl+V), a length limit, read-only and password forms. Text set from
// outside (WM_SETTEXT, which SetWindowText sends) puts the caret at its end,
// so typing goes on after it. A text wider than the box scrolls sideways to
// keep the caret in view.
#include "platform/window/control_support.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace platform {

namespace {

// The control characters TranslateMessage makes of these chords.
constexpr wchar_t CTRL_A = 0x01;
constexpr wchar_t CTRL_C = 0x03;
constexpr wchar_t CTRL_V = 0x16;
constexpr wchar_t CTRL_X = 0x18;
constexpr wchar_t DELETE_CHARACTER = 0x7F;

struct EditState : ControlState {
    // The classic password character.
    wchar_t password_char = L'*';
    std::size_t limit = 30000;
    bool focused = false;
    // Indices into the text: the selection runs between them (either way
    // round) and typing goes at the caret.
    std::size_t anchor = 0;
    std::size_t caret = 0;
    // How many pixels of a text wider than the box lie left of it. It follows
    // the caret when painting, so whatever moved the caret, it shows.
    int scroll = 0;
};

// Text set from outside: typing goes on at its end.
void caret_to_end(HWND hwnd, EditState& s)
{
    s.anchor = s.caret = static_cast<std::size_t>(GetWindowTextLength(hwnd));
}

// The selection as [first, second) within a text of `length`.
std::pair<std::size_t, std::size_t> selection(const EditState& s, std::size_t length)
{
    const std::size_t a = std::min(s.anchor, length);
    const std::size_t b = std::min(s.caret, length);
    return { std::min(a, b), std::max(a, b) };
}

// Puts `inserted` in place of the selection, as much of it as the limit
// leaves room for, with the caret after it.
void replace_selection(HWND hwnd, EditState& s, std::wstring_view inserted)
{
    std::wstring text = GetWindowText(hwnd);
    const auto [first, last] = selection(s, text.size());
    const std::size_t kept = text.size() - (last - first);
    const std::size_t room = s.limit > kept ? s.limit - kept : 0;
    const bool cut = inserted.size() > room;
    inserted = inserted.substr(0, room);
    if (inserted.empty() && first == last) {
        if (cut)
            notify_parent(hwnd, EN_MAXTEXT);
        return;
    }
    text.replace(first, last - first, inserted);
    SetWindowText(hwnd, text.c_str());
    s.anchor = s.caret = first + inserted.size();
    notify_parent(hwnd, EN_CHANGE);
    if (cut)
        notify_parent(hwnd, EN_MAXTEXT);
}

// Moves the caret; without Shift the selection goes.
void move_caret(HWND hwnd, EditState& s, std::size_t to)
{
    s.caret = to;
    if ((GetKeyState(VK_SHIFT) & 0x8000) == 0)
        s.anchor = to;
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The clipboard holds text of any length and lines; a single-line edit
// takes what comes before the first line break, or any other control
// character typing refuses (a NUL among them would cut the window's text
// short of what the edit counts).
std::wstring first_line(const std::wstring& text)
{
    const auto end = std::find_if(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || c == DELETE_CHARACTER; });
    return std::wstring(text.begin(), end);
}

} // namespace

LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    EditState* s = control_state<EditState>(hwnd);
    if (handle_text_and_enable(hwnd, msg, wParam, lParam, &result)) {
        if (msg == WM_SETTEXT)
            caret_to_end(hwnd, *s);
        return result;
    }
    DWORD style = GetStyle(hwnd);
    const bool read_only = (style & ES_READONLY) != 0;
    switch (msg) {
    case WM_NCCREATE:
        if (style & ES_PASSWORD)
            s->password_char = L'*';
        caret_to_end(hwnd, *s);
        return TRUE;
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT r) {
            bool grey = read_only || !IsWindowEnabled(hwnd);
            HBRUSH brush = parent_brush(hwnd, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, grey ? COLOR_BTNFACE : COLOR_WINDOW);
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
            // Where a prefix of the text ends, from the text's start.
            auto extent = [&](std::size_t count) {
                SIZE size {};
                GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(count), &size);
                return static_cast<int>(size.cx);
            };
            const std::size_t caret = std::min(s->caret, text.size());
            const int whole = extent(text.size());
            const int width = inner.right - inner.left;
            // The caret's column follows the text's end, so a text fills
            // the box when it holds the caret as well.
            const int overflow = whole + 1 - width;
            const DWORD align = overflow > 0 ? ES_LEFT : style & 3;
            int origin = inner.left;
            if (overflow <= 0) {
                s->scroll = 0;
                origin += align == ES_CENTER ? (width - whole) / 2 : align == ES_RIGHT ? width - whole : 0;
            } else {
                // A caret out of view brings a quarter of the box beside it
                // into view as well; the text's end stays at the box's end.
                const int at = extent(caret);
                const int margin = width / 4;
                if (at < s->scroll)
                    s->scroll = at - margin;
                else if (at > s->scroll + width - 1)
                    s->scroll = at - (width - 1) + margin;
                s->scroll = std::clamp(s->scroll, 0, overflow);
                origin -= s->scroll;
            }
            auto x_of = [&](std::size_t index) { return origin + extent(index); };
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
            RECT line = inner;
            if (overflow > 0)
                line = { origin, inner.top, origin + whole + 1, inner.bottom };
            const UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
            DrawText(dc, text.c_str(), static_cast<int>(text.size()), &line,
                format | (align == ES_CENTER ? DT_CENTER : align == ES_RIGHT ? DT_RIGHT : DT_LEFT));
            if (s->focused) {
                const auto [first, last] = selection(*s, text.size());
                if (first != last) {
                    RECT band { x_of(first), inner.top, x_of(last), inner.bottom };
                    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
                    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                    RECT selected { band.left, inner.top, std::max<int>(band.right, inner.right), inner.bottom };
                    DrawText(dc, text.c_str() + first, static_cast<int>(last - first), &selected, format);
                }
                if (!read_only) {
                    const int x = std::clamp<int>(x_of(caret), inner.left, inner.right - 1);
                    RECT bar { x, inner.top + 1, x + 1, inner.bottom - 1 };
                    FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
                }
            }
            RestoreDC(dc, saved);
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
    case WM_KEYDOWN: {
        const std::wstring text = GetWindowText(hwnd);
        const std::size_t caret = std::min(s->caret, text.size());
        switch (wParam) {
        case VK_HOME:
            move_caret(hwnd, *s, 0);
            break;
        case VK_END:
            move_caret(hwnd, *s, text.size());
            break;
        case VK_LEFT:
            move_caret(hwnd, *s, caret > 0 ? caret - 1 : 0);
            break;
        case VK_RIGHT:
            move_caret(hwnd, *s, std::min(caret + 1, text.size()));
            break;
        case VK_DELETE: {
            if (read_only)
                break;
            const auto [first, last] = selection(*s, text.size());
            if (first == last && last < text.size())
                s->anchor = last + 1;
            replace_selection(hwnd, *s, {});
            break;
        }
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
        }
        return 0;
    }
    case WM_CHAR: {
        // A Control chord arrives as its control character.
        auto ch = static_cast<wchar_t>(wParam);
        switch (ch) {
        case CTRL_A:
            SendMessage(hwnd, EM_SETSEL, 0, -1);
            return 0;
        case CTRL_C:
            SendMessage(hwnd, WM_COPY, 0, 0);
            return 0;
        case CTRL_X:
            SendMessage(hwnd, WM_CUT, 0, 0);
            return 0;
        case CTRL_V:
            SendMessage(hwnd, WM_PASTE, 0, 0);
            return 0;
        default:
            break;
        }
        if (read_only)
            return 0;
        if (ch == VK_BACK) {
            const auto [first, last] = selection(*s, GetWindowText(hwnd).size());
            if (first == last && first > 0)
                s->anchor = first - 1;
            replace_selection(hwnd, *s, {});
            return 0;
        }
        // Any other control character types nothing.
        if (ch < 0x20 || ch == DELETE_CHARACTER)
            return 0;
        if ((style & ES_NUMBER) && (ch < L'0' || ch > L'9'))
            return 0;
        replace_selection(hwnd, *s, std::wstring_view(&ch, 1));
        return 0;
    }
    case WM_COPY:
    case WM_CUT: {
        // A password is never given away.
        if (style & ES_PASSWORD)
            return 0;
        const std::wstring text = GetWindowText(hwnd);
        const auto [first, last] = selection(*s, text.size());
        if (first == last)
            return 0;
        WindowSystem::instance().backend().set_clipboard_text(text.substr(first, last - first));
        if (msg == WM_CUT && !read_only)
            replace_selection(hwnd, *s, {});
        return 0;
    }
    case WM_PASTE: {
        if (read_only)
            return 0;
        const std::optional<std::wstring> pasted = WindowSystem::instance().backend().clipboard_text();
        if (pasted && !pasted->empty())
            replace_selection(hwnd, *s, first_line(*pasted));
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
        const auto [first, last] = selection(*s, GetWindowText(hwnd).size());
        return MAKELPARAM(static_cast<WORD>(first), static_cast<WORD>(last));
    }
    case EM_SETSEL: {
        // From `wParam` to `lParam` (-1: the end), the caret at `lParam`; a
        // `wParam` of -1 drops the selection.
        const std::size_t length = GetWindowText(hwnd).size();
        const auto start = static_cast<std::intptr_t>(wParam);
        const auto end = static_cast<std::intptr_t>(lParam);
        if (start < 0) {
            s->anchor = s->caret;
        } else {
            s->anchor = std::min(static_cast<std::size_t>(start), length);
            s->caret = end < 0 ? length : std::min(static_cast<std::size_t>(end), length);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_REPLACESEL:
        if (!read_only)
            replace_selection(hwnd, *s, lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
