/*
 * Keeps the shared plumbing of the standard controls. Each control's state lives in one map keyed
 * by window handle, which owns it; control_state creates an entry on first use, and
 * forget_control_state, called directly or through handle_common at WM_NCDESTROY, erases it. The
 * font lookup falls back to one default font created once. The remaining helpers send the parent
 * the messages that let it measure rows, receive notifications, choose colours and draw
 * owner-drawn items.
 */
#include "platform/window/control_support.h"

#include "platform/window/cwnd.h"
#include "platform/window/standard_controls.h"

#include <algorithm>

namespace platform {

std::map<HWND, std::unique_ptr<ControlState>>& control_states()
{
    // A function-local static exists before the first control procedure asks for it, whatever
    // order static objects are built in.
    static std::map<HWND, std::unique_ptr<ControlState>> states;
    return states;
}

void forget_control_state(HWND hwnd)
{
    // Erasing destroys the state object, so any pointer taken earlier from control_state for this
    // handle dangles afterwards.
    control_states().erase(hwnd);
}

HFONT default_control_font()
{
    // Shared for the run, like a stock object.
    static HFONT font = CreatePointFont(80, L"MS Shell Dlg");
    // The font is made on the first call and never deleted, so every control can return it from
    // WM_GETFONT without owning it.
    return font;
}

HFONT control_font(HWND hwnd)
{
    // It uses find rather than control_state, so asking for a font never creates state for a
    // window.
    auto it = control_states().find(hwnd);
    if (it != control_states().end() && it->second->font)
        return it->second->font;
    return default_control_font();
}

bool handle_common(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_SETFONT:
        // The state is created here if the control has none yet. A null wParam stores null, and
        // WM_GETFONT then reports the default font.
        control_state<ControlState>(hwnd)->font = reinterpret_cast<HFONT>(wParam);
        if (lParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        *result = 0;
        return true;
    case WM_GETFONT:
        *result = reinterpret_cast<LRESULT>(control_font(hwnd));
        return true;
    case WM_NCDESTROY:
        // Once erased, the next control_state call for the same handle would build a fresh, empty
        // state.
        forget_control_state(hwnd);
        *result = 0;
        return true;
    default:
        return false;
    }
}

bool handle_text_and_enable(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_SETTEXT:
        // DefWindowProc stores the text, and the message answers TRUE whatever it returned.
        DefWindowProc(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        *result = TRUE;
        return true;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        *result = 0;
        return true;
    default:
        return false;
    }
}

ControlPaint::ControlPaint(HWND window)
    : hwnd(window)
{
    // BeginPaint can give a null DC; the destructor calls EndPaint only when it did not.
    dc = BeginPaint(hwnd, &ps);
    GetClientRect(hwnd, &client);
}

ControlPaint::~ControlPaint()
{
    if (dc)
        EndPaint(hwnd, &ps);
}

int measure_item_height(HWND hwnd, UINT odt, int current)
{
    MEASUREITEMSTRUCT mis;
    mis.CtlType = odt;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    // A parent that ignores WM_MEASUREITEM leaves itemHeight at `current`, so the row height stays
    // as it was.
    mis.itemHeight = static_cast<UINT>(current);
    SendMessage(GetParent(hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    // The answer is forced into 1..255: a parent answering 0 gets 1, one answering 300 gets 255.
    return std::clamp<int>(static_cast<int>(mis.itemHeight), 1, 255);
}

void notify_parent(HWND hwnd, WORD code)
{
    HWND parent = GetParent(hwnd);
    // A control without a parent notifies nobody. Only the low 16 bits of the control id fit in
    // the WPARAM.
    if (parent)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code), reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH parent_brush(HWND hwnd, HDC dc, UINT ctlcolor_message, int default_colour)
{
    return control_brush(GetParent(hwnd), hwnd, dc, ctlcolor_message, default_colour);
}

HBRUSH control_brush(HWND target, HWND control, HDC dc, UINT ctlcolor_message, int default_colour)
{
    // These defaults go on the DC before asking, so a handler that sets its own colours on the
    // same DC wins.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(default_colour));
    auto brush = target ? reinterpret_cast<HBRUSH>(SendMessage(target, ctlcolor_message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control))) : nullptr;
    // With no target, or a handler that returns no brush, the system brush for `default_colour` is
    // used.
    return brush ? brush : GetSysColorBrush(default_colour);
}

void send_draw_item(HWND control, HWND notify, UINT type, UINT item, UINT action, UINT state, HDC dc, const RECT& rect,
    std::uintptr_t data)
{
    DRAWITEMSTRUCT dis;
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
    dis.itemID = item;
    dis.itemAction = action;
    dis.itemState = state;
    dis.hwndItem = control;
    dis.hDC = dc;
    dis.rcItem = rect;
    dis.itemData = data;
    // The parent is the receiver unless another window was named, as when a pop-up draws rows on
    // behalf of a combo box.
    HWND target = notify ? notify : GetParent(control);
    SendMessage(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

} // namespace platform
