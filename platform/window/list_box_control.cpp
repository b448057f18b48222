// The "ListBox" class: single selection, fixed row height, text or owner-drawn
// rows, mouse, wheel and arrow-key selection, LBN_SELCHANGE / LBN_DBLCLK.
#include "platform/window/control_support.h"
#include "platform/window/list_model.h"
#include "platform/window/monitor.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"

#include <algorithm>

namespace platform {

namespace {

// Per-window state of a list box: the common control state plus the list model that every handler
// below reads and changes.
struct ListBoxState : ControlState {
    ListModel model;
};

// Counts only whole rows, and never fewer than one. For example, a 50-pixel client area with
// 16-pixel items gives 50 / 16 = 3. The guard on item_height keeps a zero height from dividing by
// zero.
int visible_rows(HWND hwnd, const ListModel& model)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max<int>(r.bottom / std::max(model.item_height, 1), 1);
}

} // namespace

// Draws the rows from model.top down, the top row at area.top. Owner-drawn rows go to the owner as
// draw-item requests, and only the selected row gets current_state. Text rows get the highlight
// brush and colour when selected, and their text is inset by 2 pixels. The control font is
// selected for the loop and then put back.
void paint_list_rows(HDC dc, const RECT& area, ListModel& model, bool owner_draw, HWND owner, UINT odt, UINT current_state)
{
    int height = std::max(model.item_height, 1);
    // Rounds up so that a partly shown last row is still drawn. For example, (50 + 15) / 16 = 4
    // rows for a 50-pixel area.
    int rows = std::max<int>((area.bottom - area.top + height - 1) / height, 0);
    HGDIOBJ old = SelectObject(dc, control_font(owner));
    SetBkMode(dc, TRANSPARENT);
    for (int row = 0; row < rows; ++row) {
        int index = model.top + row;
        const ListModel::Item* item = model.item(index);
        // Stops at the first index past the end, so a short list leaves the rest of the area as it
        // was filled.
        if (!item)
            break;
        RECT r { area.left, area.top + row * height, area.right, area.top + (row + 1) * height };
        bool selected = index == model.selection;
        if (owner_draw) {
            send_draw_item(owner, nullptr, odt, static_cast<UINT>(index), ODA_DRAWENTIRE, selected ? current_state : 0, dc, r, item->data);
            continue;
        }
        if (selected)
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text { r.left + 2, r.top, r.right - 2, r.bottom };
        DrawText(dc, item->text.c_str(), static_cast<int>(item->text.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
}

// Maps a client y coordinate to an item index, or -1 above the list or below the last item. For
// example, with top 5 and height 16, y 40 gives 5 + 40 / 16 = 7.
int list_row_at(const ListModel& model, int y)
{
    if (y < 0)
        return -1;
    int index = model.top + y / std::max(model.item_height, 1);
    return model.valid(index) ? index : -1;
}

// Fills the RECT at lParam with the item's row in client coordinates, inset by `border` on the
// left, right and top. A row above `top` gets a negative y. Returns LB_ERR for a null pointer or
// an index outside the list.
LRESULT list_item_rect(HWND hwnd, const ListModel& model, WPARAM index, LPARAM rect, int border)
{
    auto* out = reinterpret_cast<RECT*>(rect);
    const auto row = static_cast<int>(index);
    if (!out || !model.valid(row))
        return LB_ERR;
    RECT client;
    GetClientRect(hwnd, &client);
    const int y = border + (row - model.top) * model.item_height;
    *out = RECT { border, y, client.right - border, y + model.item_height };
    return 0;
}

// Handles the item messages shared by list boxes and combo-box lists. It returns false for any
// other message so that the caller goes on to its own switch. `sorted` affects only the add
// message, never insert.
bool handle_list_message(HWND hwnd, ListModel& model, UINT msg, WPARAM wParam, LPARAM lParam, bool sorted, bool is_combo,
    LRESULT* result)
{
    // The list-box and combo-box messages differ only in their numbers.
    struct Names {
        UINT add, insert, erase, reset, setcursel, getcursel, gettext, gettextlen, count, getdata, setdata, setheight, getheight, findexact;
    };
    static constexpr Names lb { LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_SETCURSEL, LB_GETCURSEL,
        LB_GETTEXT, LB_GETTEXTLEN, LB_GETCOUNT, LB_GETITEMDATA, LB_SETITEMDATA, LB_SETITEMHEIGHT, LB_GETITEMHEIGHT, LB_FINDSTRINGEXACT };
    static constexpr Names cb { CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_SETCURSEL, CB_GETCURSEL,
        CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCOUNT, CB_GETITEMDATA, CB_SETITEMDATA, CB_SETITEMHEIGHT, CB_GETITEMHEIGHT, CB_FINDSTRINGEXACT };
    const Names& n = is_combo ? cb : lb;
    auto text_of = [&] { return lParam ? std::wstring(reinterpret_cast<const wchar_t*>(lParam)) : std::wstring(); };
    // Going through intptr_t keeps a wParam of -1 as -1, which insert reads as "append" and
    // find_exact reads as "search from the first item".
    auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    if (msg == n.add) {
        *result = model.insert(-1, text_of(), sorted);
    } else if (msg == n.insert) {
        *result = model.insert(index, text_of(), false);
    } else if (msg == n.erase) {
        *result = model.erase(index) ? model.count() : -1;
    } else if (msg == n.reset) {
        model.clear();
        *result = 0;
    } else if (msg == n.setcursel) {
        // An index outside the list clears the selection rather than failing. This path neither
        // scrolls nor sends LBN_SELCHANGE.
        model.selection = model.valid(index) ? index : -1;
        *result = model.selection;
    } else if (msg == n.getcursel) {
        *result = model.selection;
    } else if (msg == n.gettext) {
        const ListModel::Item* item = model.item(index);
        if (!item || !lParam) {
            *result = -1;
        } else {
            // Copies the whole text and a terminating zero with no size check. The buffer must
            // hold at least gettextlen + 1 characters.
            auto* buffer = reinterpret_cast<wchar_t*>(lParam);
            std::copy(item->text.begin(), item->text.end(), buffer);
            buffer[item->text.size()] = 0;
            *result = static_cast<LRESULT>(item->text.size());
        }
    } else if (msg == n.gettextlen) {
        const ListModel::Item* item = model.item(index);
        *result = item ? static_cast<LRESULT>(item->text.size()) : -1;
    } else if (msg == n.count) {
        *result = model.count();
    } else if (msg == n.getdata) {
        const ListModel::Item* item = model.item(index);
        *result = item ? static_cast<LRESULT>(item->data) : -1;
    } else if (msg == n.setdata) {
        ListModel::Item* item = model.item(index);
        if (item)
            item->data = static_cast<std::uintptr_t>(lParam);
        *result = item ? 0 : -1;
    } else if (msg == n.setheight) {
        // Heights are kept in 1..255. For example, 0 becomes 1 and 300 becomes 255.
        model.item_height = std::clamp<int>(static_cast<int>(lParam), 1, 255);
        *result = 0;
    } else if (msg == n.getheight) {
        *result = model.item_height;
    } else if (msg == n.findexact) {
        *result = model.find_exact(index, text_of());
    } else {
        return false;
    }
    // Only a change repaints: a paint handler may ask for counts and texts.
    const bool changes = msg == n.add || msg == n.insert || msg == n.erase || msg == n.reset || msg == n.setcursel
        || msg == n.setdata || msg == n.setheight;
    if (changes)
        InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// Common control messages are tried first, then the shared item messages, and only then the
// list-box messages in the switch.
LRESULT list_box_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    ListBoxState* s = control_state<ListBoxState>(hwnd);
    ListModel& model = s->model;
    DWORD style = GetStyle(hwnd);
    bool notify = (style & LBS_NOTIFY) != 0;
    if (handle_list_message(hwnd, model, msg, wParam, lParam, (style & LBS_SORT) != 0, false, &result))
        return result;
    // Used by mouse and key selection. An invalid or unchanged index does nothing. Otherwise the
    // new row is scrolled into view and repainted, and the parent gets LBN_SELCHANGE only with
    // LBS_NOTIFY.
    auto select = [&](int index) {
        if (!model.valid(index) || index == model.selection)
            return;
        model.selection = index;
        model.scroll_into_view(index, visible_rows(hwnd, model));
        InvalidateRect(hwnd, nullptr, TRUE);
        if (notify)
            notify_parent(hwnd, LBN_SELCHANGE);
    };
    switch (msg) {
    case WM_CREATE:
        if (style & LBS_OWNERDRAWFIXED) {
            // Owner-drawn rows take the height the owner measures, starting from the model's
            // default.
            model.item_height = measure_item_height(hwnd, ODT_LISTBOX, model.item_height);
        }
        return 0;
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT r) {
            FillRect(dc, &r, parent_brush(hwnd, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW));
            paint_list_rows(dc, r, model, (style & LBS_OWNERDRAWFIXED) != 0, hwnd, ODT_LISTBOX, ODS_SELECTED);
        });
    case WM_ERASEBKGND:
        // Reports the background as erased because the paint handler fills the whole client area
        // itself.
        return 1;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        // The int16 cast keeps y above the client area negative, so list_row_at returns -1 and
        // select ignores the click, as it does for a click below the last item.
        select(list_row_at(model, static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)))));
        return 0;
    case WM_LBUTTONDBLCLK:
        if (list_row_at(model, static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)))) >= 0 && notify)
            notify_parent(hwnd, LBN_DBLCLK);
        return 0;
    case WM_MOUSEWHEEL: {
        // Adds the wheel's row count and then clamps, so the list cannot scroll past either end.
        model.top += platform::wheel_scroll_rows(static_cast<std::int16_t>(HIWORD(wParam)), visible_rows(hwnd, model));
        model.clamp_top(visible_rows(hwnd, model));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN: {
        int rows = visible_rows(hwnd, model);
        // With no selection, `at` is -1. Down then gives min(0, count - 1) = 0 and Up gives
        // max(-2, 0) = 0, so either key selects the first item. In an empty list count - 1 is -1,
        // which select ignores.
        int at = model.selection;
        switch (wParam) {
        case VK_UP:
            select(std::max(at - 1, 0));
            break;
        case VK_DOWN:
            select(std::min(at + 1, model.count() - 1));
            break;
        case VK_PRIOR:
            select(std::max(at - rows, 0));
            break;
        case VK_NEXT:
            select(std::min(at + rows, model.count() - 1));
            break;
        case VK_HOME:
            select(0);
            break;
        case VK_END:
            select(model.count() - 1);
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_GETDLGCODE:
        // Asks a dialog to leave arrow keys and characters to this control instead of using them
        // for navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_GETTOPINDEX:
        return model.top;
    case LB_SETTOPINDEX:
        // Clamped so that the last page stays full.
        model.top = static_cast<int>(wParam);
        model.clamp_top(visible_rows(hwnd, model));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_ITEMFROMPOINT: {
        // Only the y coordinate is used, since rows span the full width.
        int row = list_row_at(model, static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))));
        // HIWORD 1: the point is outside every item.
        return row < 0 ? MAKELPARAM(static_cast<WORD>(model.count()), 1) : row;
    }
    case LB_GETITEMRECT:
        // A list box has no inner border, so item rectangles start at the client origin.
        return list_item_rect(hwnd, model, wParam, lParam, 0);
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
