/*
 * Exercises CListCtrl's item table without creating a window: an insert past the end appends, a
 * negative index is refused with -1, and out-of-range reads give empty text or 0 data. SetItemText
 * accepts subitem 4 but refuses 5.
 */
#include "platform/controls/list_ctrl.h"

#include <gtest/gtest.h>

TEST(ListCtrl, ItemTable)
{
    CListCtrl list;
    EXPECT_EQ(list.InsertItem(0, L"b"), 0);
    EXPECT_EQ(list.InsertItem(0, L"a"), 0);
    EXPECT_EQ(list.InsertItem(9, L"c"), 2); // past the end appends
    EXPECT_EQ(list.InsertItem(-1, L"x"), -1);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 0), L"a");
    EXPECT_EQ(list.GetItemText(1, 0), L"b");
    EXPECT_TRUE(list.SetItemData(1, 42));
    EXPECT_TRUE(list.SetItemText(1, 4, L"O"));
    EXPECT_FALSE(list.SetItemText(1, 5, L"O"));
    EXPECT_FALSE(list.SetItemData(3, 1));
    EXPECT_EQ(list.GetItemData(1), 42u);
    EXPECT_EQ(list.GetItemData(7), 0u);
    EXPECT_EQ(list.GetItemText(1, 4), L"O");
    EXPECT_EQ(list.GetItemText(8, 0), L"");
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}
