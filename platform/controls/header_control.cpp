// The "SysHeader32" class: a strip of column buttons showing the columns of
// a list view table. A left click on a column sends HDN_ITEMCLICK, a right
// click NM_RCLICK, both to the parent (the list view passes them on). A press
// on a divider asks HDN_BEGINTRACKW (a non-zero answer refuses) and then
// resizes the column as the mouse moves (HDN_TRACKW, HDN_ENDTRACKW); with
// HDS_DRAGDROP a press moved past the drag distance asks HDN_BEGINDRAG, but
// columns are never reordered.
#include "platform/window/control_support.h"
#include "platform/controls/list_view.h"
#include "platform/controls/list_view_table.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

struct HeaderState : TableState {
    int pressed = -1;  // column under a left button held down
    int tracked = -1;  // column whose divider is being dragged
    int press_x = 0;   // where the press was, client x
    int press_y = 0;
    int start_width = 0;   // the tracked column's width at the press
    bool drag_asked = false; // HDN_BEGINDRAG sent for this press
    bool dragging = false;   // ... and allowed
};

HeaderState* header_state(HWND hwnd)
{
    auto* s = control_state<HeaderState>(hwnd);
    if (!s->table)
        s->table = std::make_shared<ListViewTable>();
    return s;
}

// The column under a client x, -1 past the last one.
int column_at(const ListViewTable& table, int x)
{
    int left = 0;
    auto columns = table.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        int right = left + columns[i].width;
        if (x >= left && x < right)
            return static_cast<int>(i);
        left = right;
    }
    return -1;
}

// The column whose right edge is within the divider zone of x, -1 when none;
// of columns sharing an edge (width 0) the last, which can be widened.
int divider_at(const ListViewTable& table, int x)
{
    int right = 0;
    int found = -1;
    auto columns = table.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        right += std::max(columns[i].width, 0);
        if (x >= right - kHeaderDividerZone && x < right + kHeaderDividerZone)
            found = static_cast<int>(i);
    }
    return found;
}

// The answer of the parent; `width` goes out as HDI_WIDTH for the track notifications.
LRESULT send_header_notify(HWND hwnd, UINT code, int item, int button, int width = 0)
{
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    hd.cxy = width;
    NMHEADER nm;
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm.hdr.code = code;
    nm.iItem = item;
    nm.iButton = button;
    nm.pitem = &hd;
    return SendMessage(GetParent(hwnd), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

int x_of(LPARAM lParam) { return static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))); }
int y_of(LPARAM lParam) { return static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))); }

int column_width(const ListViewTable& table, int index)
{
    ListViewTable::Column column;
    return table.column(index, &column) ? column.width : 0;
}

// Ends a divider drag or a column press without a click.
void end_press(HWND hwnd, HeaderState* s, bool notify)
{
    if (s->tracked >= 0 && notify)
        send_header_notify(hwnd, HDN_ENDTRACKW, s->tracked, 0, column_width(*s->table, s->tracked));
    if (s->dragging && notify)
        send_header_notify(hwnd, HDN_ENDDRAG, s->pressed, 0);
    if (s->pressed >= 0)
        InvalidateRect(hwnd, nullptr, TRUE);
    s->tracked = -1;
    s->pressed = -1;
    s->dragging = false;
    s->drag_asked = false;
}

BOOL get_item(const ListViewTable& table, int index, HDITEM* item)
{
    ListViewTable::Column column;
    if (!item || !table.column(index, &column))
        return FALSE;
    if (item->mask & HDI_WIDTH)
        item->cxy = column.width;
    if (item->mask & HDI_FORMAT)
        item->fmt = column.format | HDF_STRING;
    if (item->mask & HDI_ORDER)
        item->iOrder = index; // columns are never reordered
    if (item->mask & HDI_LPARAM)
        item->lParam = 0;
    if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0) {
        // Cut to the buffer, terminator included.
        std::size_t n = std::min(column.title.size(), static_cast<std::size_t>(item->cchTextMax - 1));
        column.title.copy(item->pszText, n);
        item->pszText[n] = L'\0';
    }
    return TRUE;
}

} // namespace

LRESULT header_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result))
        return result;
    HeaderState* s = header_state(hwnd);
    ListViewTable& table = *s->table;
    switch (msg) {
    case WM_PAINT: {
        ControlPaint paint(hwnd);
        if (!paint.dc)
            return 0;
        HDC dc = paint.dc;
        FillRect(dc, &paint.client, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ old = SelectObject(dc, control_font(hwnd));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        int left = 0;
        int index = 0;
        for (const auto& column : table.columns()) {
            RECT r { left, 0, left + column.width, paint.client.bottom };
            bool pushed = index == s->pressed;
            Draw3dRect(dc, &r, GetSysColor(pushed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT),
                GetSysColor(pushed ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW));
            RECT text { r.left + 6, r.top, r.right - 6, r.bottom };
            UINT align = column.format == LVCFMT_RIGHT ? DT_RIGHT : column.format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
            DrawText(dc, column.title.c_str(), static_cast<int>(column.title.size()), &text,
                align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            left = r.right;
            ++index;
        }
        SelectObject(dc, old);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        end_press(hwnd, s, true);
        s->press_x = x_of(lParam);
        s->press_y = y_of(lParam);
        if (int divider = divider_at(table, s->press_x); divider >= 0) {
            // A refused track leaves the press without effect.
            if (send_header_notify(hwnd, HDN_BEGINTRACKW, divider, 0, column_width(table, divider)) == 0) {
                s->tracked = divider;
                s->start_width = column_width(table, divider);
                SetCapture(hwnd);
            }
            return 0;
        }
        s->pressed = column_at(table, s->press_x);
        if (s->pressed >= 0) {
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        int x = x_of(lParam);
        if (s->tracked >= 0) {
            long long width = static_cast<long long>(s->start_width) + x - s->press_x;
            int now = static_cast<int>(std::clamp<long long>(width, 0, 1 << 20));
            if (now != column_width(table, s->tracked)) {
                table.set_column_width(s->tracked, now);
                InvalidateRect(hwnd, nullptr, TRUE);
                send_header_notify(hwnd, HDN_TRACKW, s->tracked, 0, now);
            }
            return 0;
        }
        if (s->pressed >= 0 && !s->drag_asked && (GetStyle(hwnd) & HDS_DRAGDROP) &&
            (std::abs(x - s->press_x) > kHeaderDragDistance || std::abs(y_of(lParam) - s->press_y) > kHeaderDragDistance)) {
            s->drag_asked = true;
            s->dragging = send_header_notify(hwnd, HDN_BEGINDRAG, s->pressed, 0) == 0;
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        int pressed = s->pressed;
        bool tracked = s->tracked >= 0;
        bool dragged = s->dragging;
        end_press(hwnd, s, true);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (pressed < 0 || tracked || dragged)
            return 0;
        if (column_at(table, x_of(lParam)) == pressed)
            send_header_notify(hwnd, HDN_ITEMCLICK, pressed, 0);
        return 0;
    }
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        end_press(hwnd, s, true);
        return 0;
    case HDM_GETITEMW:
        return get_item(table, static_cast<int>(wParam), reinterpret_cast<HDITEM*>(lParam));
    case WM_RBUTTONUP: {
        NMHDR nm;
        nm.hwndFrom = hwnd;
        nm.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
        nm.code = NM_RCLICK;
        SendMessage(GetParent(hwnd), WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
        return 0;
    }
    case HDM_GETITEMCOUNT:
        return table.column_count();
    case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        auto index = static_cast<int>(wParam);
        if (!rect || index < 0 || index >= table.column_count())
            return FALSE;
        RECT client;
        GetClientRect(hwnd, &client);
        int left = 0;
        auto columns = table.columns();
        for (int i = 0; i < index; ++i)
            left += columns[static_cast<std::size_t>(i)].width;
        *rect = RECT { left, 0, left + columns[static_cast<std::size_t>(index)].width, client.bottom };
        return TRUE;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
