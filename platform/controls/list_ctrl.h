// MFC-shaped wrappers of the report-mode list view and its header
// (list_view.h). A CListCtrl holds its rows itself, before and without a
// window (the recording catalogue fills one that is never shown); Create
// makes the "SysListView32" window show them. The rows have their own lock:
// a worker thread (the AVI repair) may call SetItemData / GetItemData /
// GetItemText while the user-interface thread paints. Every other call
// belongs to the user-interface thread.
#pragma once

#include "platform/window/cwnd.h"
#include "platform/controls/list_view.h"
#include "platform/base/types.h"

#include <cstdint>
#include <memory>
#include <string>

using DWORD_PTR = std::uintptr_t;
// A position in a list walk: index + 1, null at the end.
using POSITION = void*;

namespace platform {
class ListViewTable;
}

class CHeaderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    BOOL GetItemRect(int nIndex, RECT* rect) const
    {
        return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(rect)));
    }
    // The fields of pHeaderItem->mask (HDI_*); text cut to cchTextMax - 1 characters.
    BOOL GetItem(int nPos, HDITEM* pHeaderItem) const
    {
        return static_cast<BOOL>(SendMessage(HDM_GETITEMW, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
    }
};

class CListCtrl : public CWnd {
public:
    CListCtrl();
    ~CListCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Columns. nWidth -1 gives a default width.
    int InsertColumn(int nCol, const wchar_t* heading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1);
    BOOL DeleteColumn(int nCol);
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);
    CHeaderCtrl* GetHeaderCtrl();

    // Rows.
    BOOL DeleteAllItems();
    BOOL DeleteItem(int nItem);
    int GetItemCount() const;
    // Inserts before row nItem (at the end when nItem is past it); the new
    // row's index, or -1 for a negative index.
    int InsertItem(int nItem, const wchar_t* text);
    BOOL SetItemData(int nItem, DWORD_PTR data);
    // 0 for a row that does not exist.
    DWORD_PTR GetItemData(int nItem) const;
    // Sub-items 0..4 always exist; more with more columns.
    BOOL SetItemText(int nItem, int nSubItem, const wchar_t* text);
    // Empty for a row or column that does not exist.
    std::wstring GetItemText(int nItem, int nSubItem) const;

    // Selection and focus (LVIS_SELECTED / LVIS_FOCUSED); nItem -1 in
    // SetItemState means every row. With a window, changes send LVN_ITEMCHANGED.
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetItemState(int nItem, UINT nMask) const;
    // The next row after nItem (-1: from the top) with the LVNI_* flags.
    int GetNextItem(int nItem, int nFlags) const;
    UINT GetSelectedCount() const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& pos) const;
    // The anchor of a range selection (the row last clicked), -1 for none;
    // Set returns the previous one.
    int GetSelectionMark() const;
    int SetSelectionMark(int nIndex);

    // Scrolling. Scroll: cx pixels across, cy pixels down (whole rows).
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    BOOL Scroll(CSize size);
    // The row's rectangle in client coordinates (LVIR_BOUNDS: every column).
    BOOL GetItemRect(int nItem, RECT* rect, UINT nCode) const;
    // The colours of cells and of the area around them (CLR_DEFAULT: the system's).
    BOOL SetTextColor(COLORREF colour) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(colour))); }
    BOOL SetTextBkColor(COLORREF colour) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(colour))); }
    BOOL SetBkColor(COLORREF colour) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour))); }
    int GetTopIndex() const;
    int GetCountPerPage() const;
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    DWORD GetExtendedStyle() const;

    static constexpr int kColumns = 5;

protected:
    void PreSubclassWindow() override;

private:
    void show_table();

    std::shared_ptr<platform::ListViewTable> m_table;
    DWORD m_ex_style = 0; // kept for the window made later
    CHeaderCtrl m_header;
};
