// The "SysHeader32" class: a strip of column buttons showing the columns of
// a list view table. A left click on a column sends HDN_ITEMCLICK, a right
// click NM_RCLICK, both to the parent (the list view passes them on).
#include "platform/window/control_support.h"
#include "platform/controls/list_view.h"
#include "platform/controls/list_view_table.h"

#include <algorithm>

namespace platform {

namespace {

struct HeaderState : TableState {
    int pressed = -1; // column under a left button held down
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

void send_header_notify(HWND hwnd, UINT code, int item, int button)
{
    NMHEADER nm;
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm.hdr.code = code;
    nm.iItem = item;
    nm.iButton = button;
    SendMessage(GetParent(hwnd), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

int x_of(LPARAM lParam) { return static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))); }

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
    case WM_LBUTTONDBLCLK:
        s->pressed = column_at(table, x_of(lParam));
        if (s->pressed >= 0) {
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP: {
        int pressed = s->pressed;
        s->pressed = -1;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (pressed < 0)
            return 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        if (column_at(table, x_of(lParam)) == pressed)
            send_header_notify(hwnd, HDN_ITEMCLICK, pressed, 0);
        return 0;
    }
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        if (s->pressed >= 0) {
            s->pressed = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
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
