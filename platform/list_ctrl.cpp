/*
 * Holds the list's rows in a vector of Item, each with five texts and one datum, and every
 * accessor holds the mutex for its whole body, so calls from different threads do not interleave.
 * A row index is a position in the vector, so an insert moves every later row up by one. A row or
 * column outside the table gives FALSE, 0 or an empty text instead of failing.
 */
#include "platform/list_ctrl.h"

#include <algorithm>

BOOL CListCtrl::DeleteAllItems()
{
    std::lock_guard lock(m_lock);
    m_items.clear();
    return TRUE;
}

int CListCtrl::GetItemCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_items.size());
}

int CListCtrl::InsertItem(int nItem, const wchar_t* text)
{
    // A negative index is refused before the lock is taken.
    if (nItem < 0)
        return -1;
    std::lock_guard lock(m_lock);
    // Clamped to the end: with 3 rows, InsertItem(10, ...) appends and returns 3.
    size_t at = std::min(static_cast<size_t>(nItem), m_items.size());
    Item item;
    // A null text is stored as empty, and the other columns start empty with data 0.
    item.texts[0] = text ? text : L"";
    // Rows at and after `at` shift up, so indices saved earlier may now name another row.
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return static_cast<int>(at);
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data)
{
    std::lock_guard lock(m_lock);
    if (nItem < 0 || static_cast<size_t>(nItem) >= m_items.size())
        return FALSE;
    m_items[static_cast<size_t>(nItem)].data = data;
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    std::lock_guard lock(m_lock);
    if (nItem < 0 || static_cast<size_t>(nItem) >= m_items.size())
        return 0;
    return m_items[static_cast<size_t>(nItem)].data;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const wchar_t* text)
{
    std::lock_guard lock(m_lock);
    if (nItem < 0 || static_cast<size_t>(nItem) >= m_items.size() || nSubItem < 0 || nSubItem >= kColumns)
        return FALSE;
    // Column 0 is the item text itself, so SetItemText(n, 0, ...) replaces what InsertItem set.
    m_items[static_cast<size_t>(nItem)].texts[nSubItem] = text ? text : L"";
    return TRUE;
}

std::wstring CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    std::lock_guard lock(m_lock);
    if (nItem < 0 || static_cast<size_t>(nItem) >= m_items.size() || nSubItem < 0 || nSubItem >= kColumns)
        return {};
    return m_items[static_cast<size_t>(nItem)].texts[nSubItem];
}
