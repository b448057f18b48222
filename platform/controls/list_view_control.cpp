// The "SysListView32" class in report mode: a header child, rows of cells,
// single or multiple selection with a focused row, NM_CUSTOMDRAW stages with
// per-row and per-cell colours, vertical scrolling (wheel, WM_VSCROLL, keys,
// EnsureVisible), click and double-click activation. Notifications go to the
// parent; the header's own notifications are passed on to it too.
#include "platform/window/control_support.h"
#include "platform/controls/list_view.h"
#include "platform/controls/list_view_table.h"

#include <algorithm>

namespace platform {

namespace {

struct ListViewState : TableState {
    HWND header = nullptr;
    int top = 0;
    DWORD ex_style = 0;
};

ListViewState* list_state(HWND hwnd)
{
    auto* s = control_state<ListViewState>(hwnd);
    if (!s->table)
        s->table = std::make_shared<ListViewTable>();
    return s;
}

int header_height(HWND hwnd) { return (GetStyle(hwnd) & LVS_NOCOLUMNHEADER) ? 0 : kListHeaderHeight; }

// Rows wholly visible below the header; at least 1 so paging always moves.
int count_per_page(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max((r.bottom - header_height(hwnd)) / kListRowHeight, 1);
}

void clamp_top(HWND hwnd, ListViewState* s)
{
    int last_top = std::max(s->table->count() - count_per_page(hwnd), 0);
    s->top = std::clamp(s->top, 0, last_top);
}

void set_top(HWND hwnd, ListViewState* s, int top)
{
    int before = s->top;
    s->top = top;
    clamp_top(hwnd, s);
    if (s->top != before)
        InvalidateRect(hwnd, nullptr, TRUE);
}

void ensure_visible(HWND hwnd, ListViewState* s, int item)
{
    if (item < 0 || item >= s->table->count())
        return;
    int page = count_per_page(hwnd);
    if (item < s->top)
        set_top(hwnd, s, item);
    else if (item >= s->top + page)
        set_top(hwnd, s, item - page + 1);
}

LRESULT send_notify(HWND hwnd, NMHDR* hdr, UINT code)
{
    hdr->hwndFrom = hwnd;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    hdr->code = code;
    return SendMessage(GetParent(hwnd), WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// Changes one row's state bits; LVN_ITEMCHANGED when they changed.
void change_one(HWND hwnd, ListViewState* s, int item, UINT state, UINT mask)
{
    UINT old = 0;
    if (!s->table->set_state(item, state, mask, &old))
        return;
    UINT now = (old & ~mask) | (state & mask);
    if (now == old)
        return;
    InvalidateRect(hwnd, nullptr, TRUE);
    NMLISTVIEW nm;
    nm.iItem = item;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = static_cast<LPARAM>(s->table->data(item));
    send_notify(hwnd, &nm.hdr, LVN_ITEMCHANGED);
}

// SetItemState: item -1 means every row. One focused row at most; with
// LVS_SINGLESEL, one selected row at most.
void change_state(HWND hwnd, ListViewState* s, int item, UINT state, UINT mask)
{
    int count = s->table->count();
    if (item < 0) {
        for (int i = 0; i < count; ++i)
            change_one(hwnd, s, i, state, mask & ~LVIS_FOCUSED);
        return;
    }
    if (item >= count)
        return;
    UINT exclusive = 0;
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        exclusive |= LVIS_FOCUSED;
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (GetStyle(hwnd) & LVS_SINGLESEL))
        exclusive |= LVIS_SELECTED;
    if (exclusive) {
        for (int i = 0; i < count; ++i) {
            if (i != item)
                change_one(hwnd, s, i, 0, exclusive);
        }
    }
    change_one(hwnd, s, item, state, mask);
}

// The user picks one row: it alone is selected, and it has the focus.
void pick(HWND hwnd, ListViewState* s, int item)
{
    int count = s->table->count();
    for (int i = 0; i < count; ++i) {
        if (i != item)
            change_one(hwnd, s, i, 0, item >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED);
    }
    if (item >= 0) {
        change_state(hwnd, s, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ensure_visible(hwnd, s, item);
    }
}

int total_width(const std::vector<ListViewTable::Column>& columns)
{
    int width = 0;
    for (const auto& c : columns)
        width += c.width;
    return width;
}

// The row under a client point, -1 outside the rows (and, without full-row
// select, outside the first column).
int item_at(HWND hwnd, ListViewState* s, POINT p)
{
    int y = p.y - header_height(hwnd);
    if (y < 0)
        return -1;
    auto columns = s->table->columns();
    int right = columns.empty() ? 0 : (s->ex_style & LVS_EX_FULLROWSELECT) ? total_width(columns) : columns[0].width;
    if (p.x < 0 || p.x >= right)
        return -1;
    int item = s->top + y / kListRowHeight;
    return item < s->table->count() ? item : -1;
}

POINT point_of(LPARAM lParam)
{
    auto v = static_cast<std::uintptr_t>(lParam);
    return POINT { static_cast<std::int16_t>(LOWORD(v)), static_cast<std::int16_t>(HIWORD(v)) };
}

void send_activate_notify(HWND hwnd, ListViewState* s, UINT code, int item, POINT p)
{
    NMITEMACTIVATE nm;
    nm.iItem = item;
    nm.ptAction = p;
    nm.lParam = item >= 0 ? static_cast<LPARAM>(s->table->data(item)) : 0;
    send_notify(hwnd, &nm.hdr, code);
}

COLORREF or_default(COLORREF colour, int system_colour)
{
    return colour == CLR_DEFAULT || colour == CLR_NONE ? GetSysColor(system_colour) : colour;
}

void paint(HWND hwnd, ListViewState* s)
{
    ControlPaint paint(hwnd);
    if (!paint.dc)
        return;
    HDC dc = paint.dc;
    RECT client = paint.client;
    clamp_top(hwnd, s);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ old_font = SelectObject(dc, control_font(hwnd));
    SetBkMode(dc, TRANSPARENT);

    NMLVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    LRESULT whole = send_notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    if (whole & CDRF_SKIPDEFAULT) {
        SelectObject(dc, old_font);
        return;
    }
    auto columns = s->table->columns();
    bool full_row = (s->ex_style & LVS_EX_FULLROWSELECT) != 0;
    bool focused = GetFocus() == hwnd;
    bool show_selection = focused || (GetStyle(hwnd) & LVS_SHOWSELALWAYS);
    int first_y = header_height(hwnd);
    for (int item = s->top; item < s->table->count(); ++item) {
        int y = first_y + (item - s->top) * kListRowHeight;
        if (y >= client.bottom)
            break;
        RECT row { 0, y, total_width(columns), y + kListRowHeight };
        UINT state = s->table->state(item, LVIS_SELECTED | LVIS_FOCUSED);
        cd = NMLVCUSTOMDRAW {};
        cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        cd.nmcd.hdc = dc;
        cd.nmcd.rc = row;
        cd.nmcd.dwItemSpec = static_cast<UINT_PTR>(item);
        cd.nmcd.uItemState = ((state & LVIS_SELECTED) && show_selection ? CDIS_SELECTED : 0) |
            ((state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
        cd.nmcd.lItemlParam = static_cast<LPARAM>(s->table->data(item));
        LRESULT answer = (whole & CDRF_NOTIFYITEMDRAW) ? send_notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW) : CDRF_DODEFAULT;
        if (answer & CDRF_SKIPDEFAULT)
            continue;
        const NMLVCUSTOMDRAW row_cd = cd;
        int left = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            RECT cell { left, y, left + columns[c].width, y + kListRowHeight };
            left = cell.right;
            NMLVCUSTOMDRAW cell_cd = row_cd;
            if (answer & CDRF_NOTIFYSUBITEMDRAW) {
                cell_cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                cell_cd.nmcd.rc = cell;
                cell_cd.iSubItem = static_cast<int>(c);
                if (send_notify(hwnd, &cell_cd.nmcd.hdr, NM_CUSTOMDRAW) & CDRF_SKIPDEFAULT)
                    continue;
            }
            // A selected row keeps the highlight unless the handler cleared CDIS_SELECTED.
            bool highlight = (cell_cd.nmcd.uItemState & CDIS_SELECTED) && (full_row || c == 0);
            COLORREF text = highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : or_default(cell_cd.clrText, COLOR_WINDOWTEXT);
            COLORREF back = highlight ? GetSysColor(COLOR_HIGHLIGHT) : or_default(cell_cd.clrTextBk, COLOR_WINDOW);
            FillSolidRect(dc, &cell, back);
            SetTextColor(dc, text);
            std::wstring label = s->table->text(item, static_cast<int>(c));
            RECT text_rect { cell.left + 6, cell.top, cell.right - 6, cell.bottom };
            int format = columns[c].format;
            UINT align = format == LVCFMT_RIGHT ? DT_RIGHT : format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
            DrawText(dc, label.c_str(), static_cast<int>(label.size()), &text_rect,
                align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        if (answer & CDRF_NOTIFYPOSTPAINT) {
            cd = row_cd;
            cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            send_notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
        }
    }
    if (whole & CDRF_NOTIFYPOSTPAINT) {
        cd = NMLVCUSTOMDRAW {};
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        cd.nmcd.hdc = dc;
        cd.nmcd.rc = client;
        send_notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    }
    SelectObject(dc, old_font);
}

void key_down(HWND hwnd, ListViewState* s, UINT vk)
{
    NMLVKEYDOWN nm;
    nm.wVKey = static_cast<WORD>(vk);
    send_notify(hwnd, &nm.hdr, LVN_KEYDOWN);
    int count = s->table->count();
    if (count == 0)
        return;
    int at = s->table->next_with_state(-1, LVIS_FOCUSED);
    int page = count_per_page(hwnd);
    int to = at;
    switch (vk) {
    case VK_UP:
        to = std::max(at - 1, 0);
        break;
    case VK_DOWN:
        to = std::min(at + 1, count - 1);
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = count - 1;
        break;
    case VK_PRIOR:
        // To the top of the page first, then a page up.
        to = at > s->top ? s->top : std::max(at - (page - 1), 0);
        break;
    case VK_NEXT: {
        int bottom = std::min(s->top + page - 1, count - 1);
        to = at < bottom ? bottom : std::min(at + (page - 1), count - 1);
        break;
    }
    case VK_RETURN: {
        NMHDR ret;
        send_notify(hwnd, &ret, NM_RETURN);
        if (at >= 0)
            send_activate_notify(hwnd, s, LVN_ITEMACTIVATE, at, POINT {});
        return;
    }
    default:
        return;
    }
    if (to >= 0 && to < count)
        pick(hwnd, s, to);
}

void vscroll(HWND hwnd, ListViewState* s, WORD code, int thumb)
{
    int page = count_per_page(hwnd);
    switch (code) {
    case SB_LINEUP:
        set_top(hwnd, s, s->top - 1);
        break;
    case SB_LINEDOWN:
        set_top(hwnd, s, s->top + 1);
        break;
    case SB_PAGEUP:
        set_top(hwnd, s, s->top - page);
        break;
    case SB_PAGEDOWN:
        set_top(hwnd, s, s->top + page);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        set_top(hwnd, s, thumb);
        break;
    case SB_TOP:
        set_top(hwnd, s, 0);
        break;
    case SB_BOTTOM:
        set_top(hwnd, s, s->table->count());
        break;
    default:
        break;
    }
}

void place_header(HWND hwnd, ListViewState* s)
{
    if (!s->header)
        return;
    RECT r;
    GetClientRect(hwnd, &r);
    MoveWindow(s->header, 0, 0, r.right, kListHeaderHeight, TRUE);
}

} // namespace

std::shared_ptr<ListViewTable> list_table(HWND hwnd)
{
    auto& states = control_states();
    auto it = states.find(hwnd);
    auto* state = it == states.end() ? nullptr : dynamic_cast<TableState*>(it->second.get());
    return state ? state->table : nullptr;
}

void set_list_table(HWND hwnd, std::shared_ptr<ListViewTable> table)
{
    auto& states = control_states();
    auto it = states.find(hwnd);
    auto* state = it == states.end() ? nullptr : dynamic_cast<TableState*>(it->second.get());
    if (!state || !table)
        return;
    state->table = table;
    if (auto* list = dynamic_cast<ListViewState*>(state); list && list->header)
        set_list_table(list->header, table);
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT list_view_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result)) {
        if (msg == WM_SETFONT) {
            auto* s = list_state(hwnd);
            if (s->header)
                SendMessage(s->header, WM_SETFONT, wParam, lParam);
        }
        return result;
    }
    ListViewState* s = list_state(hwnd);
    ListViewTable& table = *s->table;
    switch (msg) {
    case WM_CREATE:
        if (!(GetStyle(hwnd) & LVS_NOCOLUMNHEADER)) {
            RECT r;
            GetClientRect(hwnd, &r);
            s->header = CreateWindowEx(0, L"SysHeader32", L"", WS_CHILD | WS_VISIBLE | HDS_BUTTONS, 0, 0, r.right,
                kListHeaderHeight, hwnd, nullptr, nullptr, nullptr);
            if (!s->header)
                return -1;
            set_list_table(s->header, s->table);
        }
        return 0;
    case WM_SIZE:
        place_header(hwnd, s);
        clamp_top(hwnd, s);
        return 0;
    case WM_PAINT:
        paint(hwnd, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        SetFocus(hwnd);
        POINT p = point_of(lParam);
        int item = item_at(hwnd, s, p);
        bool toggle = msg == WM_LBUTTONDOWN && (wParam & MK_CONTROL) && !(GetStyle(hwnd) & LVS_SINGLESEL);
        if (toggle && item >= 0)
            change_state(hwnd, s, item, (table.state(item, LVIS_SELECTED) ^ LVIS_SELECTED) | LVIS_FOCUSED,
                LVIS_SELECTED | LVIS_FOCUSED);
        else if (item >= 0 || msg == WM_LBUTTONDOWN)
            pick(hwnd, s, item);
        send_activate_notify(hwnd, s, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK, item, p);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        POINT p = point_of(lParam);
        int item = item_at(hwnd, s, p);
        send_activate_notify(hwnd, s, NM_DBLCLK, item, p);
        if (item >= 0)
            send_activate_notify(hwnd, s, LVN_ITEMACTIVATE, item, p);
        return 0;
    }
    case WM_MOUSEWHEEL:
        set_top(hwnd, s, s->top - static_cast<std::int16_t>(HIWORD(wParam)) / WHEEL_DELTA * 3);
        return 0;
    case WM_VSCROLL:
        vscroll(hwnd, s, LOWORD(wParam), static_cast<std::int16_t>(HIWORD(wParam)));
        return 0;
    case WM_KEYDOWN:
        key_down(hwnd, s, static_cast<UINT>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_NOTIFY: {
        // The header's notifications go on to our parent; a column click also
        // becomes LVN_COLUMNCLICK.
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr || hdr->hwndFrom != s->header)
            return 0;
        LRESULT answer = SendMessage(GetParent(hwnd), WM_NOTIFY, wParam, lParam);
        if (hdr->code == HDN_ITEMCLICK) {
            NMLISTVIEW nm;
            nm.iItem = -1;
            nm.iSubItem = reinterpret_cast<NMHEADER*>(lParam)->iItem;
            send_notify(hwnd, &nm.hdr, LVN_COLUMNCLICK);
        }
        return answer;
    }
    case LVM_GETITEMCOUNT:
        return table.count();
    case LVM_DELETEITEM:
        if (!table.delete_item(static_cast<int>(wParam)))
            return FALSE;
        clamp_top(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_DELETEALLITEMS:
        table.clear();
        s->top = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETNEXTITEM:
        return table.next_with_state(static_cast<int>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)) & (LVNI_SELECTED | LVNI_FOCUSED));
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (!item)
            return FALSE;
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        if (index >= table.count())
            return FALSE;
        change_state(hwnd, s, index, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return table.state(static_cast<int>(wParam), static_cast<UINT>(lParam));
    case LVM_ENSUREVISIBLE:
        ensure_visible(hwnd, s, static_cast<int>(wParam));
        return TRUE;
    case LVM_SCROLL:
        // dy in pixels, rounded to whole rows.
        set_top(hwnd, s, s->top + static_cast<int>(lParam) / kListRowHeight);
        return TRUE;
    case LVM_GETTOPINDEX:
        return s->top;
    case LVM_GETCOUNTPERPAGE:
        return count_per_page(hwnd);
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(s->header);
    case LVM_GETCOLUMNWIDTH: {
        ListViewTable::Column column;
        return table.column(static_cast<int>(wParam), &column) ? column.width : 0;
    }
    case LVM_SETCOLUMNWIDTH:
        if (!table.set_column_width(static_cast<int>(wParam), static_cast<int>(lParam)))
            return FALSE;
        InvalidateRect(hwnd, nullptr, TRUE);
        if (s->header)
            InvalidateRect(s->header, nullptr, TRUE);
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = s->ex_style;
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : ~0u;
        s->ex_style = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(s->ex_style);
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
