// The rows and columns of a report-mode list view: item texts (column 0 is
// the item text, the others its sub-items), one pointer-sized datum and the
// LVIS_* state bits per row, and the columns (title, width, alignment).
// Shared by the list view window, its header and the CListCtrl object, so a
// CListCtrl holds its items before (or without) a window. Every call takes
// the table's lock: a worker thread may set item data while the
// user-interface thread paints. Private to platform/.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class ListViewTable {
public:
    struct Column {
        std::wstring title;
        int width = 0;
        int format = 0; // LVCFMT_LEFT / RIGHT / CENTER
    };
    // Sub-items 0..4 exist even before any column is inserted.
    static constexpr int kMinSubItems = 5;

    // Inserts before row `index` (appends past the end); the new row, -1 for a negative index.
    int insert_item(int index, const wchar_t* text);
    bool delete_item(int index);
    void clear();
    int count() const;
    bool set_text(int item, int sub_item, const wchar_t* text);
    // Empty for a row or sub-item that does not exist.
    std::wstring text(int item, int sub_item) const;
    bool set_data(int item, std::uintptr_t data);
    std::uintptr_t data(int item) const; // 0 for a row that does not exist
    UINT state(int item, UINT mask) const;
    // Sets the bits of `mask` to those of `state`; the old state in `old`. False for a bad row.
    bool set_state(int item, UINT state, UINT mask, UINT* old = nullptr);
    // The first row after `start` (from the top for -1) whose state has all
    // bits of `mask` (every row for mask 0); -1 when none.
    int next_with_state(int start, UINT mask) const;
    // The selection mark (the anchor of a range selection): -1 for none. It
    // follows its row through inserts and deletes, and is gone with its row.
    int selection_mark() const;
    // The previous mark; a row that does not exist clears it.
    int set_selection_mark(int item);

    int insert_column(int index, Column column);
    bool delete_column(int index);
    int column_count() const;
    bool column(int index, Column* out) const;
    std::vector<Column> columns() const;
    bool set_column_width(int index, int width);

private:
    struct Item {
        std::vector<std::wstring> texts;
        std::uintptr_t data = 0;
        UINT state = 0;
    };
    bool valid(int item) const { return item >= 0 && static_cast<std::size_t>(item) < m_items.size(); }
    int sub_items() const;

    mutable std::mutex m_lock;
    std::vector<Item> m_items;
    std::vector<Column> m_columns;
    int m_mark = -1;
};

} // namespace platform
