/*
 * Keeps the list's rows and columns behind one mutex. Every public member takes m_lock before
 * touching the rows, the columns or the mark, so each call is atomic by itself, though a sequence
 * of calls such as count then text is not. Each row's texts grow on demand up to the sub-item
 * limit. The selection mark is shifted or cleared as rows are inserted and deleted, so it keeps
 * naming the same row.
 */
#include "platform/controls/list_view_table.h"

#include <algorithm>

namespace platform {

// Must be called with the lock held, since it reads m_columns. With 7 columns the limit is 7; with
// 2 it stays at kMinSubItems.
int ListViewTable::sub_items() const
{
    return std::max(kMinSubItems, static_cast<int>(m_columns.size()));
}

int ListViewTable::insert_item(int index, const wchar_t* text)
{
    if (index < 0)
        return -1;
    std::lock_guard lock(m_lock);
    // An index past the end appends: with 3 rows, index 10 inserts at 3 and returns 3.
    std::size_t at = std::min(static_cast<std::size_t>(index), m_items.size());
    Item item;
    // Room for every sub-item: a row's texts are set one by one right after.
    item.texts.reserve(static_cast<std::size_t>(sub_items()));
    item.texts.emplace_back(text ? text : L"");
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    // A mark at or below the new row moves down one. For example, with the mark at 2, inserting at
    // 2 makes the mark 3, which is still the same row.
    if (m_mark >= static_cast<int>(at))
        ++m_mark;
    return static_cast<int>(at);
}

bool ListViewTable::delete_item(int index)
{
    std::lock_guard lock(m_lock);
    if (!valid(index))
        return false;
    m_items.erase(m_items.begin() + index);
    // Deleting the marked row clears the mark; a mark below the deleted row moves up one.
    if (m_mark == index)
        m_mark = -1;
    else if (m_mark > index)
        --m_mark;
    return true;
}

void ListViewTable::clear()
{
    std::lock_guard lock(m_lock);
    m_items.clear();
    m_mark = -1;
}

int ListViewTable::count() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_items.size());
}

bool ListViewTable::set_text(int item, int sub_item, const wchar_t* text)
{
    std::lock_guard lock(m_lock);
    // The limit comes from sub_items, so sub-items 0..4 can be set even with fewer columns.
    if (!valid(item) || sub_item < 0 || sub_item >= sub_items())
        return false;
    auto& texts = m_items[static_cast<std::size_t>(item)].texts;
    // Texts are stored only up to the highest sub-item set; any gap before it is filled with empty
    // strings.
    if (texts.size() <= static_cast<std::size_t>(sub_item))
        texts.resize(static_cast<std::size_t>(sub_item) + 1);
    texts[static_cast<std::size_t>(sub_item)] = text ? text : L"";
    return true;
}

std::wstring ListViewTable::text(int item, int sub_item) const
{
    std::lock_guard lock(m_lock);
    if (!valid(item) || sub_item < 0)
        return {};
    const auto& texts = m_items[static_cast<std::size_t>(item)].texts;
    // A sub-item past the stored texts reads as empty, the same as one set to empty.
    return static_cast<std::size_t>(sub_item) < texts.size() ? texts[static_cast<std::size_t>(sub_item)] : std::wstring();
}

bool ListViewTable::set_data(int item, std::uintptr_t data)
{
    std::lock_guard lock(m_lock);
    if (!valid(item))
        return false;
    m_items[static_cast<std::size_t>(item)].data = data;
    return true;
}

std::uintptr_t ListViewTable::data(int item) const
{
    std::lock_guard lock(m_lock);
    return valid(item) ? m_items[static_cast<std::size_t>(item)].data : 0;
}

UINT ListViewTable::state(int item, UINT mask) const
{
    std::lock_guard lock(m_lock);
    return valid(item) ? m_items[static_cast<std::size_t>(item)].state & mask : 0;
}

bool ListViewTable::set_state(int item, UINT state, UINT mask, UINT* old)
{
    std::lock_guard lock(m_lock);
    if (!valid(item))
        return false;
    UINT& bits = m_items[static_cast<std::size_t>(item)].state;
    if (old)
        *old = bits;
    bits = (bits & ~mask) | (state & mask);
    return true;
}

int ListViewTable::next_with_state(int start, UINT mask) const
{
    std::lock_guard lock(m_lock);
    // Any start of -1 or less begins at row 0. A mask of 0 matches the first row after `start`.
    for (int i = std::max(start + 1, 0); valid(i); ++i) {
        if ((m_items[static_cast<std::size_t>(i)].state & mask) == mask)
            return i;
    }
    return -1;
}

int ListViewTable::selection_mark() const
{
    std::lock_guard lock(m_lock);
    return m_mark;
}

int ListViewTable::set_selection_mark(int item)
{
    std::lock_guard lock(m_lock);
    const int old = m_mark;
    m_mark = valid(item) ? item : -1;
    return old;
}

int ListViewTable::insert_column(int index, Column column)
{
    if (index < 0)
        return -1;
    std::lock_guard lock(m_lock);
    std::size_t at = std::min(static_cast<std::size_t>(index), m_columns.size());
    column.width = std::max(column.width, 0);
    m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    return static_cast<int>(at);
}

bool ListViewTable::delete_column(int index)
{
    std::lock_guard lock(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_columns.size())
        return false;
    m_columns.erase(m_columns.begin() + index);
    return true;
}

int ListViewTable::column_count() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_columns.size());
}

bool ListViewTable::column(int index, Column* out) const
{
    std::lock_guard lock(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_columns.size())
        return false;
    if (out)
        *out = m_columns[static_cast<std::size_t>(index)];
    return true;
}

std::vector<ListViewTable::Column> ListViewTable::columns() const
{
    std::lock_guard lock(m_lock);
    // Returns a copy, so callers can iterate over it without holding the lock while rows change.
    return m_columns;
}

bool ListViewTable::set_column_width(int index, int width)
{
    std::lock_guard lock(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_columns.size())
        return false;
    // The width is clamped to 0..32767, so a negative width becomes 0.
    m_columns[static_cast<std::size_t>(index)].width = std::clamp(width, 0, 32767);
    return true;
}

} // namespace platform
