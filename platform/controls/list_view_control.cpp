// The "SysListView32" class in report mode: a header child, rows of cells,
// single or multiple selection with a focused row, NM_CUSTOMDRAW stages with
// per-row and per-cell colours, vertical scrolling (wheel, WM_VSCROLL, keys,
// EnsureVisible) by rows, horizontal scrolling (WM_HSCROLL, LVM_SCROLL) by
// pixels with the header moved along, the scroll state kept in the window's
// scroll info, WM_SETREDRAW, click and double-click activation. Notifications
// go to the parent; the header's own notifications are passed on to it too.
#include "platform/window/control_support.h"
#include "platform/controls/list_view.h"
#include "platform/controls/list_view_table.h"
#include "platform/window/monitor.h"
#include "platform/window/scroll_info.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform {

namespace {

// The per-window state of a list view, added to the shared table. `top` is the index of the first
// row drawn below the header, and `left` is how far the cells and header are shifted left;
// sync_scroll clamps both. The colours start at CLR_DEFAULT, which or_default turns into a system
// colour at paint time.
struct ListViewState : TableState {
    HWND header = nullptr;
    int top = 0;
    int left = 0; // horizontal scroll offset, pixels
    DWORD ex_style = 0;
    bool redraw = true; // WM_SETREDRAW
    COLORREF text = CLR_DEFAULT;
    COLORREF text_back = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
};

// Creates the table on first use, so every later step in the window procedure can dereference
// `s->table` without a null check.
ListViewState* list_state(HWND hwnd)
{
    auto* s = control_state<ListViewState>(hwnd);
    if (!s->table)
        s->table = std::make_shared<ListViewTable>();
    return s;
}

// Every row position is measured from this offset: 0 with LVS_NOCOLUMNHEADER, otherwise the
// header's fixed height.
int header_height(HWND hwnd) { return (GetStyle(hwnd) & LVS_NOCOLUMNHEADER) ? 0 : kListHeaderHeight; }

// Rows wholly visible below the header; at least 1 so paging always moves.
int count_per_page(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    // The division truncates, so a partly visible last row is not counted. For example, a client
    // 100 high with a 20-pixel header and 16-pixel rows gives 80 / 16 = 5 rows.
    return std::max((r.bottom - header_height(hwnd)) / kListRowHeight, 1);
}

// Held below 2^30 so that offsets and limits computed from it cannot overflow.
int total_width(const std::vector<ListViewTable::Column>& columns)
{
    // Summed in 64 bits and with negative widths counted as 0, so many wide columns cannot wrap
    // the total before it is capped.
    std::int64_t width = 0;
    for (const auto& c : columns)
        width += std::max(c.width, 0);
    return static_cast<int>(std::min<std::int64_t>(width, 1 << 30));
}

int client_width(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return r.right;
}

// The header spans the columns scrolled in and the client: it moves left with the cells.
void place_header(HWND hwnd, ListViewState* s)
{
    if (!s->header)
        return;
    RECT r;
    GetClientRect(hwnd, &r);
    RECT now;
    GetWindowRect(s->header, &now);
    POINT at { now.left, now.top };
    ScreenToClient(hwnd, &at);
    // MoveWindow runs only when the position or size differs, so repeated syncs do not keep moving
    // and repainting the header. For example, with left 30 and a 200-wide client, the header sits
    // at x = -30 and is 230 wide, so its right edge meets the client's right edge.
    if (at.x != -s->left || at.y != 0 || now.right - now.left != r.right + s->left || now.bottom - now.top != kListHeaderHeight)
        MoveWindow(s->header, -s->left, 0, r.right + s->left, kListHeaderHeight, TRUE);
}

// Keeps the scroll positions inside the rows and columns, moves the header
// along and writes both directions' scroll state.
void sync_scroll(HWND hwnd, ListViewState* s)
{
    int count = s->table->count();
    int page = count_per_page(hwnd);
    // For example, 10 rows with a 4-row page allow top 0..6; with no rows, or fewer rows than a
    // page, top is forced to 0.
    s->top = std::clamp(s->top, 0, std::max(count - page, 0));
    int total = total_width(s->table->columns());
    int width = client_width(hwnd);
    // The same limit in pixels: with columns 500 wide and a 200-wide client, left stays within
    // 0..300.
    s->left = std::clamp(s->left, 0, std::max(total - width, 0));
    place_header(hwnd, s);
    // Range 0 .. n-1 with the page: GetScrollLimit gives n - page.
    SCROLLINFO vertical;
    vertical.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    vertical.nMax = count - 1;
    vertical.nPage = static_cast<UINT>(page);
    vertical.nPos = s->top;
    SetScrollInfo(hwnd, SB_VERT, &vertical, FALSE);
    // The horizontal bar mirrors the vertical one in pixels: range 0..total-1 with the client
    // width as the page, so its largest position, total - width, equals the clamp on `left` above.
    SCROLLINFO horizontal;
    horizontal.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    horizontal.nMax = total - 1;
    horizontal.nPage = static_cast<UINT>(std::max(width, 0));
    horizontal.nPos = s->left;
    SetScrollInfo(hwnd, SB_HORZ, &horizontal, FALSE);
}

// The requested value is stored unclamped and sync_scroll clamps it, so callers may pass anything
// (SB_BOTTOM passes the row count). A repaint is requested only if the clamped value differs from
// the old one.
void set_top(HWND hwnd, ListViewState* s, int top)
{
    int before = s->top;
    s->top = top;
    sync_scroll(hwnd, s);
    if (s->top != before)
        InvalidateRect(hwnd, nullptr, TRUE);
}

void set_left(HWND hwnd, ListViewState* s, int left)
{
    int before = s->left;
    s->left = left;
    sync_scroll(hwnd, s);
    if (s->left != before)
        InvalidateRect(hwnd, nullptr, TRUE);
}

// Rows outside the table are ignored. Otherwise the view scrolls as little as needed: a row above
// the page becomes the top row, and a row below becomes the last one. For example, with top 0, a
// 5-row page and item 7, top becomes 3 and rows 3..7 are shown.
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

// Fills the header's sender fields from this window and returns the parent's answer unchanged. The
// custom-draw stages in paint depend on that return value.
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
    // Works out the new bits the same way set_state does, so a call that changes nothing sends no
    // LVN_ITEMCHANGED and asks for no repaint.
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
        // The focus bit is removed when every row is changed at once, so this path can never give
        // the focus to more than one row.
        for (int i = 0; i < count; ++i)
            change_one(hwnd, s, i, state, mask & ~LVIS_FOCUSED);
        return;
    }
    if (item >= count)
        return;
    // Exclusive bits are cleared from every other row before the target row gets them, so the
    // parent sees the old row lose its state first. For example, with LVS_SINGLESEL, selecting row
    // 3 while row 1 is selected sends LVN_ITEMCHANGED for row 1 and then for row 3.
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
        // A picked row becomes the anchor for later Shift range selections.
        s->table->set_selection_mark(item);
        ensure_visible(hwnd, s, item);
    }
}

// Shift with a click or a key: the rows from the selection mark (where the
// last plain or Ctrl click, or plain key, left it) to `item` are selected,
// added to the selection with Ctrl, in place of it without; the focus goes
// to `item` and the mark stays. Without a mark, or with LVS_SINGLESEL, the
// row is picked as a plain click picks it.
void select_range(HWND hwnd, ListViewState* s, int item, bool add)
{
    const int count = s->table->count();
    const int anchor = s->table->selection_mark();
    if (anchor < 0 || anchor >= count || (GetStyle(hwnd) & LVS_SINGLESEL)) {
        pick(hwnd, s, item);
        return;
    }
    // For example, with the mark at 2 and item 5, rows 2..5 are selected, in either order of
    // anchor and item. Without `add`, every row outside that span is deselected. Going through
    // change_state moves the focus off any other row.
    const int first = std::min(anchor, item), last = std::max(anchor, item);
    for (int i = 0; i < count; ++i) {
        if (i >= first && i <= last)
            change_one(hwnd, s, i, LVIS_SELECTED, LVIS_SELECTED);
        else if (!add)
            change_one(hwnd, s, i, 0, LVIS_SELECTED);
    }
    change_state(hwnd, s, item, LVIS_FOCUSED, LVIS_FOCUSED);
    ensure_visible(hwnd, s, item);
}

// The high bit of GetKeyState reports whether the key was down when the current message was
// generated.
bool key_held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The row under a client point, -1 outside the rows (and, without full-row
// select, outside the first column).
int item_at(HWND hwnd, ListViewState* s, POINT p)
{
    int y = p.y - header_height(hwnd);
    if (y < 0)
        return -1;
    auto columns = s->table->columns();
    // The width of the hit area is all columns with LVS_EX_FULLROWSELECT, and only the first
    // column otherwise. With no columns nothing can be hit.
    int right = columns.empty() ? 0 : (s->ex_style & LVS_EX_FULLROWSELECT) ? total_width(columns) : columns[0].width;
    // Adding the scroll offset turns the client x into a position along the columns.
    p.x += s->left;
    if (p.x < 0 || p.x >= right)
        return -1;
    // Dividing by the row height gives the row's offset from `top`. A point below the last row
    // returns -1.
    int item = s->top + y / kListRowHeight;
    return item < s->table->count() ? item : -1;
}

POINT point_of(LPARAM lParam)
{
    auto v = static_cast<std::uintptr_t>(lParam);
    // Each 16-bit half is sign-extended, so points left of or above the client come out negative
    // instead of as large positive values.
    return POINT { static_cast<std::int16_t>(LOWORD(v)), static_cast<std::int16_t>(HIWORD(v)) };
}

void send_activate_notify(HWND hwnd, ListViewState* s, UINT code, int item, POINT p)
{
    NMITEMACTIVATE nm;
    nm.iItem = item;
    nm.ptAction = p;
    // With no row under the point (item -1), lParam is 0.
    nm.lParam = item >= 0 ? static_cast<LPARAM>(s->table->data(item)) : 0;
    send_notify(hwnd, &nm.hdr, code);
}

COLORREF or_default(COLORREF colour, int system_colour)
{
    // CLR_NONE counts as the default too, because every cell is always filled with a solid colour.
    return colour == CLR_DEFAULT || colour == CLR_NONE ? GetSysColor(system_colour) : colour;
}

// Paints into `given` when not null (the caller prepared the background;
// the window is validated), else between BeginPaint and EndPaint.
void paint(HWND hwnd, ListViewState* s, HDC given)
{
    std::optional<ControlPaint> own;
    HDC dc = given;
    RECT client;
    GetClientRect(hwnd, &client);
    if (given) {
        // The DC the caller supplies is painted as it stands, so the update region is cleared here
        // instead of by BeginPaint.
        ValidateRect(hwnd, nullptr);
    } else {
        own.emplace(hwnd);
        dc = own->dc;
    }
    // Even when redraw is off, the update region has already been validated or ended, so a pending
    // WM_PAINT does not keep coming back.
    if (!dc || !s->redraw)
        return;
    // Clamping first makes `top` and `left` fit the current size and row count before any row
    // position is computed from them.
    sync_scroll(hwnd, s);
    if (!given)
        FillSolidRect(dc, &client, or_default(s->back, COLOR_WINDOW));
    HGDIOBJ old_font = SelectObject(dc, control_font(hwnd));
    SetBkMode(dc, TRANSPARENT);

    NMLVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    // The answer to the prepaint stage decides the rest: CDRF_SKIPDEFAULT stops the painting,
    // CDRF_NOTIFYITEMDRAW asks for each row, and CDRF_NOTIFYPOSTPAINT asks for the final stage.
    LRESULT whole = send_notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    if (whole & CDRF_SKIPDEFAULT) {
        SelectObject(dc, old_font);
        return;
    }
    auto columns = s->table->columns();
    bool full_row = (s->ex_style & LVS_EX_FULLROWSELECT) != 0;
    bool focused = GetFocus() == hwnd;
    // The selection is shown when the list has the focus or has LVS_SHOWSELALWAYS. The focus state
    // is reported only while the list actually has the focus.
    bool show_selection = focused || (GetStyle(hwnd) & LVS_SHOWSELALWAYS);
    int first_y = header_height(hwnd);
    for (int item = s->top; item < s->table->count(); ++item) {
        int y = first_y + (item - s->top) * kListRowHeight;
        if (y >= client.bottom)
            break;
        RECT row { -s->left, y, total_width(columns) - s->left, y + kListRowHeight };
        UINT state = s->table->state(item, LVIS_SELECTED | LVIS_FOCUSED);
        // Cleared for each row so that a handler's changes to one row's structure do not carry
        // over to the next. The colours start from the LVM_SET*COLOR values.
        cd = NMLVCUSTOMDRAW {};
        cd.clrText = s->text;
        cd.clrTextBk = s->text_back;
        cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        cd.nmcd.hdc = dc;
        cd.nmcd.rc = row;
        cd.nmcd.dwItemSpec = static_cast<UINT_PTR>(item);
        cd.nmcd.uItemState = ((state & LVIS_SELECTED) && show_selection ? CDIS_SELECTED : 0) |
            ((state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
        cd.nmcd.lItemlParam = static_cast<LPARAM>(s->table->data(item));
        // Without CDRF_NOTIFYITEMDRAW the row gets CDRF_DODEFAULT, which has neither the sub-item
        // bit nor the postpaint bit.
        LRESULT answer = (whole & CDRF_NOTIFYITEMDRAW) ? send_notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW) : CDRF_DODEFAULT;
        if (answer & CDRF_SKIPDEFAULT)
            continue;
        // A snapshot taken after the row handler may have changed colours or uItemState. Each cell
        // starts from it, so a cell handler's changes affect only that cell.
        const NMLVCUSTOMDRAW row_cd = cd;
        int left = -s->left;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // Only the cells in sight are drawn (and asked about).
            if (left >= client.right)
                break;
            // The width is clamped so that `left` cannot wrap. `left` moves on even for cells that
            // are skipped, so later cells stay in the right place.
            RECT cell { left, y, left + std::clamp(columns[c].width, 0, 1 << 30), y + kListRowHeight };
            left = cell.right;
            if (cell.right <= client.left)
                continue;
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
            // Highlight colours replace any colours the handler set, but only in the first column
            // unless the row is full-row selected.
            COLORREF text = highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : or_default(cell_cd.clrText, COLOR_WINDOWTEXT);
            COLORREF back = highlight ? GetSysColor(COLOR_HIGHLIGHT) : or_default(cell_cd.clrTextBk, COLOR_WINDOW);
            FillSolidRect(dc, &cell, back);
            SetTextColor(dc, text);
            std::wstring label = s->table->text(item, static_cast<int>(c));
            // The text is inset 6 pixels from each side of the cell.
            RECT text_rect { cell.left + 6, cell.top, cell.right - 6, cell.bottom };
            int format = columns[c].format;
            UINT align = format == LVCFMT_RIGHT ? DT_RIGHT : format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
            DrawText(dc, label.c_str(), static_cast<int>(label.size()), &text_rect,
                align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        if (answer & CDRF_NOTIFYPOSTPAINT) {
            // The postpaint stage is sent with the row's snapshot, not with any cell's changes.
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
    // LVN_KEYDOWN goes to the parent for every key before anything else is done, even when the
    // list has no rows.
    NMLVKEYDOWN nm;
    nm.wVKey = static_cast<WORD>(vk);
    send_notify(hwnd, &nm.hdr, LVN_KEYDOWN);
    int count = s->table->count();
    if (count == 0)
        return;
    // With no focused row, `at` is -1: VK_DOWN gives 0, VK_UP gives max(-2, 0) = 0, and VK_PRIOR
    // also gives 0.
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
        // The mirror of VK_PRIOR. With top 10 and a 5-row page, bottom is 14: from row 12 the
        // focus goes to 14, and from 14 it goes to 18, capped at the last row.
        int bottom = std::min(s->top + page - 1, count - 1);
        to = at < bottom ? bottom : std::min(at + (page - 1), count - 1);
        break;
    }
    case VK_RETURN: {
        NMHDR ret;
        // NM_RETURN is always sent. LVN_ITEMACTIVATE follows only when some row has the focus, and
        // it carries a zero point.
        send_notify(hwnd, &ret, NM_RETURN);
        if (at >= 0)
            send_activate_notify(hwnd, s, LVN_ITEMACTIVATE, at, POINT {});
        return;
    }
    default:
        return;
    }
    if (to < 0 || to >= count)
        return;
    // With Shift the selection spans from the mark to the new row and replaces the old selection.
    // A plain key picks the row, which also moves the mark.
    if (key_held(VK_SHIFT))
        select_range(hwnd, s, to, false);
    else
        pick(hwnd, s, to);
}

// Every case passes an unclamped target to set_top, which clamps it; SB_BOTTOM's target of `count`
// ends up as count - page. `thumb` is the signed 16-bit position taken from wParam.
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

void hscroll(HWND hwnd, ListViewState* s, WORD code, int thumb)
{
    // A page is the client width, at least 1 pixel. A line is kListLineScroll pixels. SB_RIGHT's
    // target of the total width is clamped to total minus client width.
    int page = std::max(client_width(hwnd), 1);
    switch (code) {
    case SB_LINELEFT:
        set_left(hwnd, s, s->left - kListLineScroll);
        break;
    case SB_LINERIGHT:
        set_left(hwnd, s, s->left + kListLineScroll);
        break;
    case SB_PAGELEFT:
        set_left(hwnd, s, s->left - page);
        break;
    case SB_PAGERIGHT:
        set_left(hwnd, s, s->left + page);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        set_left(hwnd, s, thumb);
        break;
    case SB_LEFT:
        set_left(hwnd, s, 0);
        break;
    case SB_RIGHT:
        set_left(hwnd, s, total_width(s->table->columns()));
        break;
    default:
        break;
    }
}

// Windows here have no frame or system bars, so the calculation changes
// nothing; it is sent so that a subclass's handler runs (at creation and on
// SWP_FRAMECHANGED), as it would on a system with non-client areas.
void send_nccalcsize(HWND hwnd)
{
    // All three rectangles are set to the window rectangle, so a handler that changes nothing
    // leaves the client the size of the window.
    NCCALCSIZE_PARAMS params {};
    GetWindowRect(hwnd, &params.rgrc[0]);
    params.rgrc[1] = params.rgrc[0];
    params.rgrc[2] = params.rgrc[0];
    SendMessage(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
}

// Only the wide-character track codes count. Other header notifications are passed on without
// re-laying out the list.
bool redraws_header(UINT code) { return code == HDN_TRACKW || code == HDN_ENDTRACKW; }

} // namespace

void list_contents_changed(HWND hwnd)
{
    auto& states = control_states();
    auto it = states.find(hwnd);
    // The cast yields null for windows whose state is not a list view's, and nothing is done for
    // them.
    auto* state = it == states.end() ? nullptr : dynamic_cast<ListViewState*>(it->second.get());
    // While redraw is off, a fill of many rows costs no layout and no
    // repaint request per row: WM_SETREDRAW TRUE catches up once.
    if (!state || !state->redraw)
        return;
    sync_scroll(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    // The header is repainted too, so it shows column changes.
    if (state->header)
        InvalidateRect(state->header, nullptr, TRUE);
}

void list_item_changed(HWND hwnd)
{
    auto& states = control_states();
    auto it = states.find(hwnd);
    auto* state = it == states.end() ? nullptr : dynamic_cast<ListViewState*>(it->second.get());
    // This only repaints: scroll ranges and the header are not resynced. With no state found it
    // still invalidates; only a list whose redraw is off skips the repaint.
    if (state && !state->redraw)
        return;
    InvalidateRect(hwnd, nullptr, TRUE);
}

std::shared_ptr<ListViewTable> list_table(HWND hwnd)
{
    auto& states = control_states();
    auto it = states.find(hwnd);
    // Any TableState qualifies, so this also returns the table of a header that shares it.
    auto* state = it == states.end() ? nullptr : dynamic_cast<TableState*>(it->second.get());
    return state ? state->table : nullptr;
}

void set_list_table(HWND hwnd, std::shared_ptr<ListViewTable> table)
{
    auto& states = control_states();
    auto it = states.find(hwnd);
    auto* state = it == states.end() ? nullptr : dynamic_cast<TableState*>(it->second.get());
    // A null table is ignored, so a state never loses its table through this call.
    if (!state || !table)
        return;
    state->table = table;
    if (auto* list = dynamic_cast<ListViewState*>(state)) {
        // The header is given the same table, so its columns and the list's stay the same objects.
        if (list->header)
            set_list_table(list->header, table);
        sync_scroll(hwnd, list);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT list_view_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handle_common(hwnd, msg, wParam, lParam, &result)) {
        // The font is passed on after the common handling, so the header's titles use the list's
        // font.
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
        // The header is a child spanning the client. If it cannot be created, returning -1 makes
        // the list's own creation fail. It shares the list's table.
        if (!(GetStyle(hwnd) & LVS_NOCOLUMNHEADER)) {
            RECT r;
            GetClientRect(hwnd, &r);
            s->header = CreateWindowEx(0, L"SysHeader32", L"", WS_CHILD | WS_VISIBLE | HDS_BUTTONS, 0, 0, r.right,
                kListHeaderHeight, hwnd, nullptr, nullptr, nullptr);
            if (!s->header)
                return -1;
            set_list_table(s->header, s->table);
        }
        sync_scroll(hwnd, s);
        send_nccalcsize(hwnd);
        return 0;
    case WM_SIZE:
        sync_scroll(hwnd, s);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (pos && (pos->flags & SWP_FRAMECHANGED))
            send_nccalcsize(hwnd);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_NCCALCSIZE:
        // Returning 0 keeps the whole window as the client area.
        return 0;
    case WM_PAINT:
        // A non-null wParam is used as the DC to paint into.
        paint(hwnd, s, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SETREDRAW:
        // Turning redraw back on catches up in one step, through list_contents_changed's sync and
        // invalidate. Turning it off only makes paint and the change hooks return early.
        s->redraw = wParam != 0;
        if (s->redraw)
            list_contents_changed(hwnd);
        return 0;
    case WM_ERASEBKGND:
        // The background is filled by paint itself, so erasing is reported as done to avoid
        // painting it twice.
        return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The selection highlight and the focus state both depend on whether the list has the
        // focus.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        SetFocus(hwnd);
        POINT p = point_of(lParam);
        int item = item_at(hwnd, s, p);
        const bool left = msg == WM_LBUTTONDOWN;
        // Ctrl toggles only with the left button and only for multiple selection. Shift with the
        // left button on a row selects a range, adding to the selection when Ctrl is also held.
        // Otherwise a left click picks, and clicking below the rows clears the selection. A right
        // click picks only on a row, so right-clicking empty space keeps the selection.
        bool toggle = left && (wParam & MK_CONTROL) && !(GetStyle(hwnd) & LVS_SINGLESEL);
        if (left && (wParam & MK_SHIFT) && item >= 0) {
            select_range(hwnd, s, item, (wParam & MK_CONTROL) != 0);
        } else if (toggle && item >= 0) {
            // For example, for a selected row SELECTED ^ SELECTED = 0, so it is deselected yet
            // still gets the focus. The row also becomes the new mark.
            change_state(hwnd, s, item, (table.state(item, LVIS_SELECTED) ^ LVIS_SELECTED) | LVIS_FOCUSED,
                LVIS_SELECTED | LVIS_FOCUSED);
            table.set_selection_mark(item);
        } else if (item >= 0 || msg == WM_LBUTTONDOWN)
            pick(hwnd, s, item);
        // NM_CLICK and NM_RCLICK are sent even when no row was hit, with iItem -1.
        send_activate_notify(hwnd, s, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK, item, p);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        POINT p = point_of(lParam);
        int item = item_at(hwnd, s, p);
        // The first click of the pair has already gone through WM_LBUTTONDOWN. NM_DBLCLK is sent
        // even with no row hit, but LVN_ITEMACTIVATE only when a row was hit.
        send_activate_notify(hwnd, s, NM_DBLCLK, item, p);
        if (item >= 0)
            send_activate_notify(hwnd, s, LVN_ITEMACTIVATE, item, p);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The signed wheel delta and the page size go to wheel_scroll_rows. Its result is added to
        // `top`, and set_top clamps the sum.
        set_top(hwnd, s, s->top + platform::wheel_scroll_rows(static_cast<std::int16_t>(HIWORD(wParam)), count_per_page(hwnd)));
        return 0;
    case WM_VSCROLL:
        vscroll(hwnd, s, LOWORD(wParam), static_cast<std::int16_t>(HIWORD(wParam)));
        return 0;
    case WM_HSCROLL:
        hscroll(hwnd, s, LOWORD(wParam), static_cast<std::int16_t>(HIWORD(wParam)));
        return 0;
    case WM_KEYDOWN:
        key_down(hwnd, s, static_cast<UINT>(wParam));
        return 0;
    case WM_GETDLGCODE:
        // Asking for arrows keeps dialog navigation from taking the arrow keys before key_down
        // sees them.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_NOTIFY: {
        // The header's notifications go on to our parent; a column click also
        // becomes LVN_COLUMNCLICK.
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Notifications from anything other than our own header are dropped with 0.
        if (!hdr || hdr->hwndFrom != s->header)
            return 0;
        // The parent's answer is what the header gets back.
        LRESULT answer = SendMessage(GetParent(hwnd), WM_NOTIFY, wParam, lParam);
        if (redraws_header(hdr->code)) {
            // A column's width changed under the divider.
            sync_scroll(hwnd, s);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if (hdr->code == HDN_ITEMCLICK) {
            NMLISTVIEW nm;
            nm.iItem = -1;
            // The column index is the header item that was clicked; LVN_COLUMNCLICK is sent with
            // iItem -1.
            nm.iSubItem = reinterpret_cast<NMHEADER*>(lParam)->iItem;
            send_notify(hwnd, &nm.hdr, LVN_COLUMNCLICK);
        }
        return answer;
    }
    case LVM_GETITEMCOUNT:
        return table.count();
    case LVM_DELETEITEM:
        // The table moves or clears the selection mark. The sync then clamps `top` if the rows no
        // longer fill the page.
        if (!table.delete_item(static_cast<int>(wParam)))
            return FALSE;
        sync_scroll(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_DELETEALLITEMS:
        table.clear();
        // Reset explicitly as well as clamped, so a new fill starts at the first row.
        s->top = 0;
        sync_scroll(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETNEXTITEM:
        // Only the selected and focused flags are kept, and in the Windows headers these LVNI_
        // values equal the LVIS_ bits they are compared with. A wParam of -1 searches from the
        // first row.
        return table.next_with_state(static_cast<int>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)) & (LVNI_SELECTED | LVNI_FOCUSED));
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (!item)
            return FALSE;
        // Going through intptr_t makes a wParam of -1 become index -1, which change_state applies
        // to every row.
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        if (index >= table.count())
            return FALSE;
        change_state(hwnd, s, index, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        // A row that does not exist reports state 0.
        return table.state(static_cast<int>(wParam), static_cast<UINT>(lParam));
    case LVM_ENSUREVISIBLE:
        ensure_visible(hwnd, s, static_cast<int>(wParam));
        // TRUE is returned even for a row that does not exist, which ensure_visible simply
        // ignores.
        return TRUE;
    case LVM_SCROLL:
        // dx in pixels; dy in pixels, rounded to whole rows.
        if (int dx = static_cast<int>(static_cast<std::intptr_t>(wParam)))
            set_left(hwnd, s, s->left + dx);
        // The division truncates toward zero: if rows were 16 pixels high, dy 50 would scroll 3
        // rows, -50 would scroll -3, and dy 10 would scroll none.
        set_top(hwnd, s, s->top + static_cast<int>(lParam) / kListRowHeight);
        return TRUE;
    case LVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        int item = static_cast<int>(static_cast<std::intptr_t>(wParam));
        if (!rect || item < 0 || item >= table.count())
            return FALSE;
        // LVIR_BOUNDS (and, as the only one here, every other code): the whole row.
        int y = header_height(hwnd) + (item - s->top) * kListRowHeight;
        *rect = RECT { -s->left, y, total_width(table.columns()) - s->left, y + kListRowHeight };
        return TRUE;
    }
    case LVM_SETTEXTCOLOR:
        // The colour setters do not invalidate; the new colours take effect at the next paint.
        s->text = static_cast<COLORREF>(lParam);
        return TRUE;
    case LVM_SETTEXTBKCOLOR:
        s->text_back = static_cast<COLORREF>(lParam);
        return TRUE;
    case LVM_SETBKCOLOR:
        s->back = static_cast<COLORREF>(lParam);
        return TRUE;
    case LVM_GETTOPINDEX:
        return s->top;
    case LVM_GETCOUNTPERPAGE:
        return count_per_page(hwnd);
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(s->header);
    case LVM_GETCOLUMNWIDTH: {
        ListViewTable::Column column;
        // A column that does not exist reports width 0.
        return table.column(static_cast<int>(wParam), &column) ? column.width : 0;
    }
    case LVM_SETCOLUMNWIDTH:
        if (!table.set_column_width(static_cast<int>(wParam), static_cast<int>(lParam)))
            return FALSE;
        // The table clamps the width to 0..32767. Both the list and the header are then repainted
        // to show it.
        sync_scroll(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        if (s->header)
            InvalidateRect(s->header, nullptr, TRUE);
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = s->ex_style;
        // A zero wParam means every bit is replaced. For example, mask 0x20 with lParam 0 clears
        // only that bit. The previous style is returned.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : ~0u;
        s->ex_style = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        if (s->header)
            ModifyStyle(s->header, HDS_DRAGDROP, (s->ex_style & LVS_EX_HEADERDRAGDROP) ? HDS_DRAGDROP : 0, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(s->ex_style);
    case LVM_GETSELECTIONMARK:
        return table.selection_mark();
    case LVM_SETSELECTIONMARK:
        // Returns the previous mark; a row that does not exist clears the mark.
        return table.set_selection_mark(static_cast<int>(lParam));
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform
