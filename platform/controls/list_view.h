// The report-mode list view ("SysListView32") and its header ("SysHeader32"):
// styles, messages, notifications and the custom-draw stages the program
// uses. MFC-shaped wrappers (CListCtrl, CHeaderCtrl) are in list_ctrl.h.
// The list keeps each direction's scroll state in the window's scroll info
// (scroll_info.h), updated on every change: vertically in rows (position =
// top row, limit = rows - rows per page), horizontally in pixels (limit =
// total column width - client width). It draws no scroll bars itself.
// WM_PAINT with a DC in wParam paints the rows into that DC (the caller has
// prepared the background) and validates the window.
// User-interface thread, except where list_ctrl.h says otherwise.
#pragma once

#include "platform/base/messages.h"
#include "platform/base/types.h"

#include <memory>

// List view styles.
constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x0010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;

// Item states, GetNextItem flags, column formats.
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr int LVIR_BOUNDS = 0;

struct LVITEM {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    wchar_t* pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
    int iIndent = 0;
};

// List view messages.
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14; // wParam row, lParam RECT* whose left is an LVIR_* code
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_SCROLL = LVM_FIRST + 20; // wParam dx in pixels, lParam dy in pixels (whole rows)
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67; // lParam the row (-1: none); the previous mark

// List view notifications (WM_NOTIFY codes).
constexpr UINT LVN_FIRST = 0u - 100u;
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction {};
    LPARAM lParam = 0;
};

// NMLISTVIEW's fields followed by the keys held (LVKF_*).
struct NMITEMACTIVATE : NMLISTVIEW {
    UINT uKeyFlags = 0;
};

struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

// Custom draw (NM_CUSTOMDRAW): stages, answers, item states.
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr DWORD CDDS_SUBITEM = 0x00020000;
constexpr LRESULT CDRF_DODEFAULT = 0x00;
constexpr LRESULT CDRF_NEWFONT = 0x02;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_FOCUS = 0x0010;
// "Use the control's own colour" in clrText / clrTextBk.
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    HDC hdc = nullptr;
    RECT rc {};
    UINT_PTR dwItemSpec = 0;
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;
};

struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = CLR_DEFAULT;
    COLORREF clrTextBk = CLR_DEFAULT;
    int iSubItem = 0;
};

// Header. No column reordering: HDN_BEGINDRAG is sent and may be refused,
// but an allowed drag ends with HDN_ENDDRAG and leaves the order as it was.
constexpr DWORD HDS_BUTTONS = 0x0002;
constexpr DWORD HDS_DRAGDROP = 0x0040; // set by the list view with LVS_EX_HEADERDRAGDROP
constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
constexpr UINT HDM_GETITEMW = HDM_FIRST + 11;
constexpr UINT HDM_GETITEM = HDM_GETITEMW;
constexpr UINT HDN_FIRST = 0u - 300u;
constexpr UINT HDN_BEGINTRACKA = HDN_FIRST - 6;
constexpr UINT HDN_BEGINDRAG = HDN_FIRST - 10;
constexpr UINT HDN_ENDDRAG = HDN_FIRST - 11;
constexpr UINT HDN_ITEMCLICK = HDN_FIRST - 22;
constexpr UINT HDN_BEGINTRACKW = HDN_FIRST - 26;
constexpr UINT HDN_ENDTRACKW = HDN_FIRST - 27;
constexpr UINT HDN_TRACKW = HDN_FIRST - 28;
constexpr UINT HDN_BEGINTRACK = HDN_BEGINTRACKW;
constexpr UINT HDN_ENDTRACK = HDN_ENDTRACKW;
constexpr UINT HDN_TRACK = HDN_TRACKW;

constexpr UINT HDI_WIDTH = 0x0001;
constexpr UINT HDI_TEXT = 0x0002;
constexpr UINT HDI_FORMAT = 0x0004;
constexpr UINT HDI_LPARAM = 0x0008;
constexpr UINT HDI_ORDER = 0x0080;
constexpr int HDF_LEFT = 0;
constexpr int HDF_RIGHT = 1;
constexpr int HDF_CENTER = 2;
constexpr int HDF_STRING = 0x4000;

struct HDITEM {
    UINT mask = 0;
    int cxy = 0; // width
    wchar_t* pszText = nullptr;
    HBITMAP hbm = nullptr;
    int cchTextMax = 0; // characters of pszText, terminator included
    int fmt = 0;
    LPARAM lParam = 0;
    int iImage = 0;
    int iOrder = 0;
};

struct NMHEADER {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0; // 0 left, 1 right, 2 middle
    HDITEM* pitem = nullptr; // HDI_WIDTH with the column's width, for the track notifications
};

namespace platform {

class ListViewTable;

// Height of the header strip and of one row of the list view, in pixels.
constexpr int kListHeaderHeight = 20;
constexpr int kListRowHeight = 16;
// A header press this close to a column's right edge (either side, pixels) grabs the divider.
constexpr int kHeaderDividerZone = 4;
// A header press moved this far (pixels, either axis) starts a column drag.
constexpr int kHeaderDragDistance = 4;
// WM_HSCROLL SB_LINELEFT / SB_LINERIGHT step, pixels.
constexpr int kListLineScroll = 8;

// The table a list view or header window shows, or null for other windows.
std::shared_ptr<ListViewTable> list_table(HWND hwnd);
// Makes a list view (and its header) or a header show `table`.
void set_list_table(HWND hwnd, std::shared_ptr<ListViewTable> table);
// The rows or columns of a list view's table changed behind its back (the
// CListCtrl calls): keep the scroll position inside them, refresh the scroll
// state (scroll_info.h) and repaint. While redraw is off (WM_SETREDRAW FALSE)
// both wait until it is turned on again.
void list_contents_changed(HWND hwnd);
// A text of a row changed behind the list's back: repaint, unless redraw is off.
void list_item_changed(HWND hwnd);
// The window procedures, registered with the standard controls.
LRESULT list_view_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT header_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace platform
