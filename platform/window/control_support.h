// What the standard controls share: per-window state kept by handle, the
// font set with WM_SETFONT, notifications to the parent, and the colours the
// parent chooses with WM_CTLCOLOR*. Private to platform/.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "platform/window/window_dc.h"

#include <map>
#include <memory>
#include <string>

namespace platform {

struct ControlState {
    virtual ~ControlState() = default;
    HFONT font = nullptr; // set by WM_SETFONT; not owned
};

std::map<HWND, std::unique_ptr<ControlState>>& control_states();
void forget_control_state(HWND hwnd);

// The state of a control window, made on first use; freed at WM_NCDESTROY.
// Each control class uses one state type for all its windows.
template <typename T>
T* control_state(HWND hwnd)
{
    auto& slot = control_states()[hwnd];
    if (!slot)
        slot = std::make_unique<T>();
    return static_cast<T*>(slot.get());
}

// The control's font, or the default dialog font ("MS Shell Dlg" 8 pt).
HFONT control_font(HWND hwnd);
HFONT default_control_font();
// WM_SETFONT / WM_GETFONT and state cleanup, shared by every control; TRUE when handled.
bool handle_common(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// New text or a change of enablement changes what a simple control shows:
// WM_SETTEXT stores the text and repaints, WM_ENABLE repaints.
bool handle_text_and_enable(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// BeginPaint/EndPaint around a control's WM_PAINT, with its client rectangle.
// `dc` is null when there is nothing to paint on.
struct ControlPaint {
    explicit ControlPaint(HWND hwnd);
    ~ControlPaint();
    ControlPaint(const ControlPaint&) = delete;
    ControlPaint& operator=(const ControlPaint&) = delete;
    HWND hwnd;
    PAINTSTRUCT ps;
    HDC dc = nullptr;
    RECT client;
};

// WM_PAINT of a control: `draw(dc, client)` between BeginPaint and EndPaint,
// skipped when there is nothing to paint on. Returns the message's 0.
template <class Draw>
LRESULT paint_control(HWND hwnd, Draw&& draw)
{
    ControlPaint paint(hwnd);
    if (paint.dc)
        draw(paint.dc, paint.client);
    return 0;
}

// The row height an owner-drawn list wants: WM_MEASUREITEM to the parent,
// starting from `current`, kept within 1..255.
int measure_item_height(HWND hwnd, UINT odt, int current);

// Sends WM_COMMAND (id, code, hwnd) to the parent.
void notify_parent(HWND hwnd, WORD code);
// Asks the parent for the background brush with `ctlcolor_message`; sets the
// DC's colours the parent chose. Returns the brush to fill with.
HBRUSH parent_brush(HWND hwnd, HDC dc, UINT ctlcolor_message, int default_colour);
// The same asked of `target` for the window `control` (a combo box's list asks the combo box).
HBRUSH control_brush(HWND target, HWND control, HDC dc, UINT ctlcolor_message, int default_colour);
// Sends WM_DRAWITEM to the parent (or to `notify` when given).
void send_draw_item(HWND control, HWND notify, UINT type, UINT item, UINT action, UINT state, HDC dc, const RECT& rect,
    std::uintptr_t data);

} // namespace platform

namespace platform {

class ListModel;
// Draws the visible rows of a list into `area`: owner-drawn through
// WM_DRAWITEM (type `odt`, control `owner`, to `owner`'s parent; the
// selected row with the item state `current_state`) or as text with the
// selection highlighted.
void paint_list_rows(HDC dc, const RECT& area, ListModel& model, bool owner_draw, HWND owner, UINT odt, UINT current_state);
// The row under a client y coordinate, -1 outside the items.
int list_row_at(const ListModel& model, int y);
// Answers LB_GETITEMRECT for a list drawn `border` pixels inside `hwnd`'s client area.
LRESULT list_item_rect(HWND hwnd, const ListModel& model, WPARAM index, LPARAM rect, int border);
// Answers the LB_* / CB_* item messages shared by the two controls; TRUE
// when handled. Only the messages that change something repaint `hwnd`.
bool handle_list_message(HWND hwnd, ListModel& model, UINT msg, WPARAM wParam, LPARAM lParam, bool sorted, bool is_combo,
    LRESULT* result);

} // namespace platform

namespace platform {

class ListViewTable;
// The state of the list view and of the header: the table they show, shared
// with the CListCtrl object (list_view.h set_list_table).
struct TableState : ControlState {
    std::shared_ptr<ListViewTable> table;
};

} // namespace platform
