// The items of a list box or of a combo box's list: texts, item data,
// the selection and the first visible row. Private to platform/.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ListModel {
public:
    struct Item {
        std::wstring text;
        std::uintptr_t data = 0;
    };

    // Insert at `index` (-1 or past the end: append); with `sorted`, in text
    // order instead. Returns the index, -1 on a bad index.
    int insert(int index, std::wstring text, bool sorted);
    bool erase(int index);
    void clear();
    int count() const { return static_cast<int>(m_items.size()); }
    bool valid(int index) const { return index >= 0 && index < count(); }
    const Item* item(int index) const { return valid(index) ? &m_items[static_cast<std::size_t>(index)] : nullptr; }
    Item* item(int index) { return valid(index) ? &m_items[static_cast<std::size_t>(index)] : nullptr; }
    int find_exact(int start, const std::wstring& text) const;

    int selection = -1;
    int top = 0;
    int item_height = 16;

    // Keeps `index` in view for `visible_rows` rows.
    void scroll_into_view(int index, int visible_rows);
    // Clamps the first visible row so that the list does not scroll past its end.
    void clamp_top(int visible_rows);

private:
    std::vector<Item> m_items;
};

} // namespace platform
