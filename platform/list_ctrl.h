// The common list control's item table: rows of texts (column 0 is the item
// text, 1-4 its sub-items) and one pointer-sized datum per row. Inserting
// does not repaint; the skinned playlist control derives from this and draws
// the table when it paints. The table has its own lock, so a worker thread
// (the AVI repair) may set an item's data while the user-interface thread reads.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using DWORD_PTR = std::uintptr_t;

class CListCtrl {
public:
    CListCtrl() = default;
    virtual ~CListCtrl() = default;
    CListCtrl(const CListCtrl&) = delete;
    CListCtrl& operator=(const CListCtrl&) = delete;

    BOOL DeleteAllItems();
    int GetItemCount() const;
    // Inserts before row nItem (at the end when nItem is past it); the new
    // row's index, or -1 for a negative index.
    int InsertItem(int nItem, const wchar_t* text);
    BOOL SetItemData(int nItem, DWORD_PTR data);
    // 0 for a row that does not exist.
    DWORD_PTR GetItemData(int nItem) const;
    BOOL SetItemText(int nItem, int nSubItem, const wchar_t* text);
    // Empty for a row or column that does not exist.
    std::wstring GetItemText(int nItem, int nSubItem) const;

    static constexpr int kColumns = 5;

private:
    struct Item {
        std::wstring texts[kColumns];
        DWORD_PTR data = 0;
    };
    mutable std::mutex m_lock;
    std::vector<Item> m_items;
};
