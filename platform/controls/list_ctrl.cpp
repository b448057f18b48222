/*
 * CListCtrl keeps its rows and columns in a ListViewTable made in the constructor, so it works
 * with no window at all; show_table hands that same table to the window once one exists. Calls
 * that edit rows or columns change the table and then, with a window, call list_contents_changed
 * or list_item_changed to repaint. Width, deletion, state and scrolling calls go through window
 * messages when a window exists and act on the table only when none does. Read calls always read
 * the table directly.
 */
#include "platform/controls/list_ctrl.h"

#include "platform/controls/common_controls.h"
#include "platform/controls/list_view_table.h"

// Compilation fails if these differ, so the header's promise that sub-items 0..4 always exist
// matches the table's minimum.
static_assert(CListCtrl::kColumns == platform::ListViewTable::kMinSubItems);

BOOL CHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    InitCommonControls();
    return CWnd::Create(L"SysHeader32", L"", style, rect, parent, id);
}

CListCtrl::CListCtrl()
    : m_table(std::make_shared<platform::ListViewTable>())
{
}

CListCtrl::~CListCtrl() = default;

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    InitCommonControls();
    if (!CWnd::Create(L"SysListView32", L"", style, rect, parent, id))
        return FALSE;
    // The new window does not have the table yet, so it is attached here before the window is
    // used.
    show_table();
    return TRUE;
}

void CListCtrl::PreSubclassWindow()
{
    // A window subclassed from a dialog gets the same table and style as one made by Create.
    show_table();
}

void CListCtrl::show_table()
{
    platform::set_list_table(m_hWnd, m_table);
    // Pushes the extended style stored in m_ex_style so the window matches what was set before it
    // existed.
    SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(m_ex_style));
}

int CListCtrl::InsertColumn(int nCol, const wchar_t* heading, int nFormat, int nWidth, int)
{
    platform::ListViewTable::Column column;
    column.title = heading ? heading : L"";
    // Only the two low bits are kept, so 0 is left, 1 right and 2 centre; higher bits are dropped.
    column.format = nFormat & 3;
    // Any negative width, including the default -1, becomes 60 pixels.
    column.width = nWidth < 0 ? 60 : nWidth;
    int at = m_table->insert_column(nCol, std::move(column));
    if (m_hWnd)
        platform::list_contents_changed(m_hWnd);
    return at;
}

BOOL CListCtrl::DeleteColumn(int nCol)
{
    if (!m_table->delete_column(nCol))
        return FALSE;
    if (m_hWnd)
        platform::list_contents_changed(m_hWnd);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int nCol) const
{
    platform::ListViewTable::Column column;
    return m_table->column(nCol, &column) ? column.width : 0;
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx)
{
    // With a window, the width goes through LVM_SETCOLUMNWIDTH so the window does the update
    // itself.
    if (m_hWnd)
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), cx));
    return m_table->set_column_width(nCol, cx) ? TRUE : FALSE;
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl()
{
    HWND header = m_hWnd ? reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)) : nullptr;
    if (!header)
        return nullptr;
    // A subclass's own header object, when it has subclassed the window.
    if (auto* own = dynamic_cast<CHeaderCtrl*>(CWnd::FromHandlePermanent(header)); own && own != &m_header)
        return own;
    // m_header is rebound whenever the list reports a different header handle; the old handle is
    // detached first so it never wraps two windows.
    if (m_header.m_hWnd != header) {
        if (m_header.m_hWnd)
            m_header.Detach();
        m_header.Attach(header);
    }
    return &m_header;
}

BOOL CListCtrl::DeleteAllItems()
{
    // With a window, the deletion goes through the window's own message rather than the table.
    if (m_hWnd)
        return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
    m_table->clear();
    return TRUE;
}

BOOL CListCtrl::DeleteItem(int nItem)
{
    if (m_hWnd)
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(nItem)));
    return m_table->delete_item(nItem) ? TRUE : FALSE;
}

int CListCtrl::GetItemCount() const { return m_table->count(); }

int CListCtrl::InsertItem(int nItem, const wchar_t* text)
{
    int at = m_table->insert_item(nItem, text);
    if (at >= 0 && m_hWnd)
        platform::list_contents_changed(m_hWnd);
    return at;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data) { return m_table->set_data(nItem, data) ? TRUE : FALSE; }

DWORD_PTR CListCtrl::GetItemData(int nItem) const { return m_table->data(nItem); }

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const wchar_t* text)
{
    if (!m_table->set_text(nItem, nSubItem, text))
        return FALSE;
    if (m_hWnd)
        platform::list_item_changed(m_hWnd);
    return TRUE;
}

std::wstring CListCtrl::GetItemText(int nItem, int nSubItem) const { return m_table->text(nItem, nSubItem); }

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    if (m_hWnd) {
        LVITEM item;
        item.mask = LVIF_STATE;
        item.state = nState;
        item.stateMask = nMask;
        return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
    }
    if (nItem >= 0)
        return m_table->set_state(nItem, nState, nMask) ? TRUE : FALSE;
    // Without a window, a negative nItem applies the state to every row, but LVIS_FOCUSED is
    // removed from the mask so focus is never put on all rows. An empty table still gives TRUE.
    for (int i = 0; i < m_table->count(); ++i)
        m_table->set_state(i, nState, nMask & ~LVIS_FOCUSED);
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const { return m_table->state(nItem, nMask); }

int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    // Only the selected and focused bits of nFlags pass through; any other flag bits are ignored.
    return m_table->next_with_state(nItem, static_cast<UINT>(nFlags) & (LVNI_SELECTED | LVNI_FOCUSED));
}

UINT CListCtrl::GetSelectedCount() const
{
    UINT count = 0;
    // Walks the selected rows one by one, so the cost grows with the number of rows.
    for (int i = m_table->next_with_state(-1, LVIS_SELECTED); i >= 0; i = m_table->next_with_state(i, LVIS_SELECTED))
        ++count;
    return count;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const
{
    int first = m_table->next_with_state(-1, LVIS_SELECTED);
    // Stores index + 1 so that row 0 still gives a non-null position: row 0 becomes 1 and row 4
    // becomes 5.
    return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(first) + 1);
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const
{
    if (!pos)
        return -1;
    // Undoes the +1, so position 5 gives row 4. pos then moves on to the next selected row, or
    // becomes null when none is left.
    int item = static_cast<int>(reinterpret_cast<std::uintptr_t>(pos)) - 1;
    int next = m_table->next_with_state(item, LVIS_SELECTED);
    pos = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(next) + 1);
    return item;
}

int CListCtrl::GetSelectionMark() const { return m_table->selection_mark(); }

int CListCtrl::SetSelectionMark(int nIndex) { return m_table->set_selection_mark(nIndex); }

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK)
{
    // Without a window there is nothing to scroll, so the answer only says whether the row exists.
    if (!m_hWnd)
        return nItem >= 0 && nItem < m_table->count();
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
}

BOOL CListCtrl::Scroll(CSize size)
{
    // cx is widened as a signed value, so a negative (leftward) distance keeps its sign in wParam.
    return m_hWnd ? static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(static_cast<std::intptr_t>(size.cx)), size.cy))
                  : FALSE;
}

BOOL CListCtrl::GetItemRect(int nItem, RECT* rect, UINT nCode) const
{
    if (!m_hWnd || !rect)
        return FALSE;
    // LVM_GETITEMRECT reads its LVIR_* code from rect->left, so the code is put there first.
    rect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(rect)));
}

int CListCtrl::GetTopIndex() const { return m_hWnd ? static_cast<int>(SendMessage(LVM_GETTOPINDEX)) : 0; }

int CListCtrl::GetCountPerPage() const { return m_hWnd ? static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)) : 0; }

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    DWORD old = m_ex_style;
    m_ex_style = dwNewStyle;
    if (m_hWnd)
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
    return old;
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return m_hWnd ? static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)) : m_ex_style;
}
