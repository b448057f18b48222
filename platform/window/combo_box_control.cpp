// The "ComboBox" class as a drop-down list: a field showing the selected
// item (owner-drawn with CBS_OWNERDRAWFIXED) and an arrow; a click opens a
// pop-up list window under it ("ComboLBox") that holds the mouse until an
// item is chosen or the list is dismissed.
//
// The pop-up is made at the first opening and lives as long as the combo box,
// hidden while closed, so that its handle stays good: a program may replace
// its window procedure (SetWindowLongPtr GWLP_WNDPROC) and draw into it. As
// on Windows, it asks the combo box for its colours with WM_CTLCOLORLISTBOX
// (wParam its DC, lParam itself), which the combo box passes to its parent,
// and it answers the LB_* questions about its items.
#include "platform/window/control_support.h"
#include "platform/window/list_model.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"

#include <algorithm>

namespace platform {

namespace {

// Width of the arrow button at the right of the field, and the most rows the pop-up shows.
constexpr int ARROW_WIDTH = 17;
constexpr int MAX_DROPPED_ROWS = 8;
// The pop-up's frame, in pixels on each side of its rows.
constexpr int POPUP_BORDER = 1;

struct ComboState : ControlState {
    ListModel model;
    HWND popup = nullptr; // made at the first opening, destroyed with the combo box
    bool dropped = false;
    int selection_when_opened = -1;
};

// The pop-up's link to its combo box.
struct PopupState : ControlState {
    HWND combo = nullptr;
};

ComboState* state(HWND combo) { return control_state<ComboState>(combo); }

// The combo box of a pop-up, null while the pop-up is being made or after the combo box is gone.
HWND combo_of(HWND popup)
{
    auto it = control_states().find(popup);
    auto* link = it == control_states().end() ? nullptr : dynamic_cast<PopupState*>(it->second.get());
    return link && IsWindow(link->combo) ? link->combo : nullptr;
}

// Rows the open list shows.
int dropped_rows(const ListModel& model) { return std::clamp(model.count(), 1, MAX_DROPPED_ROWS); }

void close_popup(HWND combo, bool accept)
{
    ComboState* s = state(combo);
    if (!s->dropped)
        return;
    s->dropped = false;
    HWND popup = s->popup;
    if (GetCapture() == popup)
        ReleaseCapture();
    ShowWindow(popup, SW_HIDE);
    bool changed = accept && s->model.selection != s->selection_when_opened;
    if (!accept)
        s->model.selection = s->selection_when_opened;
    InvalidateRect(combo, nullptr, TRUE);
    notify_parent(combo, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (changed)
        notify_parent(combo, CBN_SELCHANGE);
    notify_parent(combo, CBN_CLOSEUP);
}

void open_popup(HWND combo)
{
    ComboState* s = state(combo);
    if (s->dropped || !IsWindowEnabled(combo))
        return;
    notify_parent(combo, CBN_DROPDOWN);
    if (!IsWindow(combo))
        return; // the parent destroyed it while told
    RECT field;
    GetWindowRect(combo, &field);
    int rows = dropped_rows(s->model);
    int width = field.right - field.left;
    int height = rows * s->model.item_height + 2 * POPUP_BORDER;
    if (!IsWindow(s->popup)) {
        // Made at its place and size: a display back end may still be
        // setting up the first buffer of a new window when a resize comes.
        s->popup = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_UNMANAGED, L"ComboLBox", L"", WS_POPUP | WS_BORDER, field.left,
            field.bottom, width, height, GetAncestorRoot(combo), nullptr, nullptr, nullptr);
        if (!s->popup)
            return;
        control_state<PopupState>(s->popup)->combo = combo;
    } else {
        SetWindowPos(s->popup, HWND_TOPMOST, field.left, field.bottom, width, height, SWP_NOACTIVATE);
    }
    s->selection_when_opened = s->model.selection;
    s->model.top = std::max(0, s->model.selection);
    s->model.clamp_top(rows);
    s->dropped = true;
    ShowWindow(s->popup, SW_SHOWNA);
    InvalidateRect(s->popup, nullptr, TRUE);
    SetCapture(s->popup);
}

// The highlighted row of the open list moves by keyboard.
void move_highlight(HWND combo, int row)
{
    ComboState* s = state(combo);
    if (!s->model.valid(row) || row == s->model.selection)
        return;
    s->model.selection = row;
    s->model.scroll_into_view(row, dropped_rows(s->model));
    InvalidateRect(s->popup, nullptr, FALSE);
}

} // namespace

LRESULT combo_popup_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCDESTROY) {
        forget_control_state(hwnd);
        return 0;
    }
    HWND combo = combo_of(hwnd);
    if (!combo)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    ComboState* s = state(combo);
    ListModel& model = s->model;
    LRESULT result = 0;
    // What it is asked about its items is the combo box's list.
    if (msg >= LB_ADDSTRING && msg <= LB_ITEMFROMPOINT && handle_list_message(hwnd, model, msg, wParam, lParam, false, false, &result))
        return result;
    auto row_at = [&](LPARAM lp) { return list_row_at(model, static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lp))) - POPUP_BORDER); };
    auto inside = [&](LPARAM lp) {
        RECT r;
        GetClientRect(hwnd, &r);
        int x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lp)));
        int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lp)));
        return x >= 0 && y >= 0 && x < r.right && y < r.bottom;
    };
    switch (msg) {
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT r) {
            FillRect(dc, &r, control_brush(combo, hwnd, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW));
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
            RECT rows { POPUP_BORDER, POPUP_BORDER, r.right - POPUP_BORDER, r.bottom - POPUP_BORDER };
            // The row under the mouse or the keyboard is the selected one and has the focus.
            paint_list_rows(dc, rows, model, (GetStyle(combo) & CBS_OWNERDRAWFIXED) != 0, combo, ODT_COMBOBOX,
                ODS_SELECTED | ODS_FOCUS);
        });
    case WM_ERASEBKGND:
        return 1;
    case LB_GETTOPINDEX:
        return model.top;
    case LB_GETITEMRECT:
        return list_item_rect(hwnd, model, wParam, lParam, POPUP_BORDER);
    default:
        break;
    }
    if (!s->dropped)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_MOUSEMOVE: {
        int row = row_at(lParam);
        if (row >= 0 && row != model.selection) {
            model.selection = row;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (!inside(lParam))
            close_popup(combo, false);
        return 0;
    case WM_LBUTTONUP: {
        if (!inside(lParam))
            return 0;
        int row = row_at(lParam);
        if (row >= 0)
            model.selection = row;
        close_popup(combo, row >= 0);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            close_popup(combo, false);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT combo_box_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (msg == WM_NCDESTROY) {
        close_popup(hwnd, false);
        DestroyWindow(state(hwnd)->popup);
    }
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    ComboState* s = state(hwnd);
    ListModel& model = s->model;
    DWORD style = GetStyle(hwnd);
    if (handle_list_message(hwnd, model, msg, wParam, lParam, (style & CBS_SORT) != 0, true, &result))
        return result;
    if (s->dropped && msg == WM_KEYDOWN) {
        // The open list takes the keys: arrows move its highlight, Enter chooses, Escape dismisses.
        switch (wParam) {
        case VK_UP:
            move_highlight(hwnd, std::max(model.selection - 1, 0));
            return 0;
        case VK_DOWN:
            move_highlight(hwnd, std::min(model.selection + 1, model.count() - 1));
            return 0;
        case VK_RETURN:
        case VK_F4:
            close_popup(hwnd, true);
            return 0;
        case VK_ESCAPE:
            close_popup(hwnd, false);
            return 0;
        default:
            return 0;
        }
    }
    switch (msg) {
    case WM_CREATE: {
        // The field and the rows share the height the parent measures.
        if (style & CBS_OWNERDRAWFIXED) {
            model.item_height = measure_item_height(hwnd, ODT_COMBOBOX, model.item_height);
        }
        return 0;
    }
    case WM_PAINT:
        return paint_control(hwnd, [&](HDC dc, RECT r) {
            RECT field { r.left, r.top, std::max<LONG>(r.left, r.right - ARROW_WIDTH), r.bottom };
            RECT arrow { field.right, r.top, r.right, r.bottom };
            if (style & CBS_OWNERDRAWFIXED) {
                const ListModel::Item* item = model.item(model.selection);
                UINT item_id = model.valid(model.selection) ? static_cast<UINT>(model.selection) : static_cast<UINT>(-1);
                const UINT focus = GetFocus() == hwnd ? ODS_FOCUS : 0;
                send_draw_item(hwnd, nullptr, ODT_COMBOBOX, item_id, ODA_DRAWENTIRE, ODS_COMBOBOXEDIT | focus, dc, field,
                    item ? item->data : 0);
            } else {
                FillRect(dc, &field, parent_brush(hwnd, dc, WM_CTLCOLOREDIT, COLOR_WINDOW));
                if (const ListModel::Item* item = model.item(model.selection)) {
                    HGDIOBJ old = SelectObject(dc, control_font(hwnd));
                    SetBkMode(dc, TRANSPARENT);
                    RECT text { field.left + 3, field.top, field.right, field.bottom };
                    DrawText(dc, item->text.c_str(), static_cast<int>(item->text.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                    SelectObject(dc, old);
                }
                if (GetFocus() == hwnd) {
                    RECT mark { field.left + 1, field.top + 1, field.right - 1, field.bottom - 1 };
                    DrawFocusRect(dc, &mark);
                }
            }
            FillRect(dc, &arrow, GetSysColorBrush(COLOR_BTNFACE));
            // A small down-pointing triangle, five rows high.
            int cx = (arrow.left + arrow.right) / 2;
            int cy = (arrow.top + arrow.bottom) / 2 - 2;
            for (int i = 0; i < 4; ++i) {
                RECT line { cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1 };
                FillRect(dc, &line, GetSysColorBrush(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            }
        });
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // a quick second click opens or closes again
        SetFocus(hwnd);
        if (s->dropped)
            close_popup(hwnd, false);
        else
            open_popup(hwnd);
        return 0;
    case WM_KEYDOWN: {
        int before = model.selection;
        if (wParam == VK_F4) {
            open_popup(hwnd);
        } else if (wParam == VK_UP && model.count() > 0) {
            model.selection = std::max(model.selection - 1, 0);
        } else if (wParam == VK_DOWN && model.count() > 0) {
            model.selection = std::min(model.selection + 1, model.count() - 1);
        }
        if (model.selection != before) {
            InvalidateRect(hwnd, nullptr, TRUE);
            notify_parent(hwnd, CBN_SELCHANGE);
        }
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The focus mark comes and goes.
        InvalidateRect(hwnd, nullptr, TRUE);
        notify_parent(hwnd, msg == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        if (!wParam)
            close_popup(hwnd, false);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case CB_SHOWDROPDOWN:
        if (wParam)
            open_popup(hwnd);
        else
            close_popup(hwnd, true);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s->dropped ? TRUE : FALSE;
    case WM_CTLCOLORLISTBOX:
        // From the pop-up: the parent chooses, as for a list box of its own.
        return GetParent(hwnd) ? SendMessage(GetParent(hwnd), msg, wParam, lParam) : 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT list_box_proc(HWND, UINT, WPARAM, LPARAM);

void register_standard_controls()
{
    struct Entry {
        const wchar_t* name;
        WNDPROC proc;
        UINT style;
    };
    static const Entry entries[] = {
        { L"Static", &static_proc, 0 },
        { L"Button", &button_proc, CS_DBLCLKS },
        { L"Edit", &edit_proc, CS_DBLCLKS },
        { L"ListBox", &list_box_proc, CS_DBLCLKS },
        { L"ComboBox", &combo_box_proc, CS_DBLCLKS },
        { L"ComboLBox", &combo_popup_proc, 0 },
    };
    for (const auto& e : entries) {
        WNDCLASS wc;
        wc.style = e.style;
        wc.lpfnWndProc = e.proc;
        wc.lpszClassName = e.name;
        RegisterClass(&wc);
    }
}

} // namespace platform
