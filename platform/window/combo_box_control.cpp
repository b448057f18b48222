// The "ComboBox" class as a drop-down list: a field showing the selected
// item (owner-drawn with CBS_OWNERDRAWFIXED) and an arrow; a click opens a
// pop-up list window under it ("ComboLBox") that holds the mouse until an
// item is chosen or the list is dismissed.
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

struct ComboState : ControlState {
    ListModel model;
    HWND popup = nullptr;
    int selection_when_opened = -1;
};

ComboState* state(HWND combo) { return control_state<ComboState>(combo); }

void close_popup(HWND combo, bool accept)
{
    ComboState* s = state(combo);
    HWND popup = s->popup;
    if (!popup)
        return;
    s->popup = nullptr;
    if (GetCapture() == popup)
        ReleaseCapture();
    DestroyWindow(popup);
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
    if (s->popup || !IsWindowEnabled(combo))
        return;
    notify_parent(combo, CBN_DROPDOWN);
    RECT field;
    GetWindowRect(combo, &field);
    int rows = std::clamp(s->model.count(), 1, MAX_DROPPED_ROWS);
    s->selection_when_opened = s->model.selection;
    s->model.top = std::max(0, s->model.selection);
    s->model.clamp_top(rows);
    HWND owner = GetAncestorRoot(combo);
    s->popup = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"ComboLBox", L"", WS_POPUP | WS_BORDER, field.left, field.bottom,
        field.right - field.left, rows * s->model.item_height + 2, owner, nullptr, nullptr, nullptr);
    if (!s->popup)
        return;
    SetWindowLongPtr(s->popup, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(combo));
    ShowWindow(s->popup, SW_SHOWNA);
    SetCapture(s->popup);
}

HWND combo_of(HWND popup) { return reinterpret_cast<HWND>(GetWindowLongPtr(popup, GWLP_USERDATA)); }

} // namespace

LRESULT combo_popup_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND combo = combo_of(hwnd);
    if (!IsWindow(combo) || !state(combo)->popup)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    ComboState* s = state(combo);
    ListModel& model = s->model;
    auto row_at = [&](LPARAM lp) { return list_row_at(model, static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lp))) - 1); };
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
            FillRect(dc, &r, parent_brush(combo, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW));
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
            RECT rows { 1, 1, r.right - 1, r.bottom - 1 };
            paint_list_rows(dc, rows, model, (GetStyle(combo) & CBS_OWNERDRAWFIXED) != 0, combo, ODT_COMBOBOX);
        });
    case WM_ERASEBKGND:
        return 1;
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
    if (msg == WM_NCDESTROY)
        close_popup(hwnd, false);
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    ComboState* s = state(hwnd);
    ListModel& model = s->model;
    DWORD style = GetStyle(hwnd);
    if (handle_list_message(hwnd, model, msg, wParam, lParam, (style & CBS_SORT) != 0, true, &result))
        return result;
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
                send_draw_item(hwnd, nullptr, ODT_COMBOBOX, item_id, ODA_DRAWENTIRE, ODS_COMBOBOXEDIT, dc, field, item ? item->data : 0);
            } else {
                FillRect(dc, &field, parent_brush(hwnd, dc, WM_CTLCOLOREDIT, COLOR_WINDOW));
                if (const ListModel::Item* item = model.item(model.selection)) {
                    HGDIOBJ old = SelectObject(dc, control_font(hwnd));
                    SetBkMode(dc, TRANSPARENT);
                    RECT text { field.left + 3, field.top, field.right, field.bottom };
                    DrawText(dc, item->text.c_str(), static_cast<int>(item->text.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                    SelectObject(dc, old);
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
        SetFocus(hwnd);
        if (s->popup)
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
        notify_parent(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        notify_parent(hwnd, CBN_KILLFOCUS);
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
        return s->popup ? TRUE : FALSE;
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
