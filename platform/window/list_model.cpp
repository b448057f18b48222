/*
 * Holds the items, the selection and the first visible row of a list, and keeps the selection and
 * `top` pointing at the same item while items are inserted and erased. Sorted inserts use
 * upper_bound, so equal texts keep their insertion order. Scrolling helpers keep `top` inside the
 * list for a given number of visible rows.
 */
#include "platform/window/list_model.h"

#include <algorithm>

namespace platform {

int ListModel::insert(int index, std::wstring text, bool sorted)
{
    if (sorted) {
        // upper_bound puts a new text after any equal ones. For example, inserting "b" into "a",
        // "b", "c" gives index 2.
        auto it = std::upper_bound(m_items.begin(), m_items.end(), text, [](const std::wstring& t, const Item& i) { return t < i.text; });
        index = static_cast<int>(it - m_items.begin());
    } else if (index < -1) {
        return -1;
    } else if (index == -1 || index > count()) {
        index = count();
    }
    m_items.insert(m_items.begin() + index, Item { std::move(text), 0 });
    // A selection at or after the insertion point moves down one so it still marks the same item.
    // A selection of -1 is never moved.
    if (selection >= index)
        ++selection;
    return index;
}

bool ListModel::erase(int index)
{
    if (!valid(index))
        return false;
    m_items.erase(m_items.begin() + index);
    if (selection == index)
        selection = -1;
    else if (selection > index)
        --selection;
    // Pulls `top` back when the list got shorter, and to 0 when it is empty.
    top = std::min(top, std::max(count() - 1, 0));
    return true;
}

void ListModel::clear()
{
    m_items.clear();
    selection = -1;
    top = 0;
}

// Searches after `start`, wrapping around and ending on `start` itself. For example, n = 4 and
// start = 2 tries 3, 0, 1, 2. A negative start searches from 0 in order. An empty list returns -1.
int ListModel::find_exact(int start, const std::wstring& text) const
{
    int n = count();
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        if (start < 0)
            i = k - 1;
        if (m_items[static_cast<std::size_t>(i)].text == text)
            return i;
    }
    return -1;
}

void ListModel::scroll_into_view(int index, int visible_rows)
{
    if (!valid(index) || visible_rows <= 0)
        return;
    // Moves `top` as little as possible. For example, top 0, 5 visible rows and index 7 give top 7
    // - 5 + 1 = 3.
    if (index < top)
        top = index;
    else if (index >= top + visible_rows)
        top = index - visible_rows + 1;
}

void ListModel::clamp_top(int visible_rows)
{
    // For example, 10 items and 4 visible rows allow a top of 0..6. With 3 items, top is always 0.
    top = std::clamp(top, 0, std::max(count() - std::max(visible_rows, 1), 0));
}

} // namespace platform
