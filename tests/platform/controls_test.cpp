#include "platform/controls/controls.h"
#include "platform/testing/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/gdi/bitmap.h"

namespace {

using namespace platform::headless;

// A parent that records the commands of its controls.
class CParent : public CWnd {
public:
    std::vector<std::pair<UINT, int>> commands;

protected:
    BOOL OnCmdMsg(UINT id, int code, void*, void*) override
    {
        commands.emplace_back(id, code);
        return TRUE;
    }
};

class COwnerCombo : public CComboBox {
public:
    std::vector<std::pair<UINT, UINT>> drawn; // item, state
    int measured = 0;
    void DrawItem(DRAWITEMSTRUCT* dis) override
    {
        drawn.emplace_back(dis->itemID, dis->itemState);
        CDC* dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(&dis->rcItem, dis->itemID == 1 ? RGB(0, 0, 255) : RGB(255, 255, 0));
    }
    void MeasureItem(MEASUREITEMSTRUCT* mis) override
    {
        ++measured;
        mis->itemHeight = 20;
    }
};

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr);
        session.run_until_idle();
    }
    Session session;
    CParent parent;
};

TEST_F(Controls, ButtonClicksByMouseAndSpaceButNotByADragOut)
{
    CButton button;
    ASSERT_TRUE(button.Create(L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 90, 40), &parent, 5));
    session.run_until_idle();
    click({ 120, 120 });
    session.run_until_idle();
    EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, int>> { { 5, BN_CLICKED } }));
    // Down on it, released outside: no click.
    mouse_down(Button::left, { 120, 120 });
    mouse_move({ 300, 300 });
    mouse_up(Button::left, { 300, 300 });
    session.run_until_idle();
    EXPECT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(GetCapture(), nullptr);
    // Space goes down and up once: one click.
    button.SetFocus();
    key_press(VK_SPACE);
    session.run_until_idle();
    EXPECT_EQ(parent.commands.size(), 2u);
    // A check box toggles itself.
    CButton check;
    check.Create(L"Keep", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 50, 200, 70), &parent, 6);
    click({ 115, 160 });
    session.run_until_idle();
    EXPECT_EQ(check.GetCheck(), int(BST_CHECKED));
}

TEST_F(Controls, StaticDrawsItsTextOnTheParentsBrush)
{
    CStatic label;
    ASSERT_TRUE(label.Create(L"\uD55C\uAE00 Hangul", WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(0, 0, 200, 30), &parent));
    session.run_until_idle();
    Image image = capture_window(label);
    std::set<std::uint32_t> colours(image.pixels.begin(), image.pixels.end());
    EXPECT_GT(colours.size(), 2u) << "text was drawn";
    EXPECT_EQ(image.pixel(0, 0), platform::pixel_of(GetSysColor(COLOR_BTNFACE)));
}

TEST_F(Controls, EditTypesLimitsAndMasksPasswords)
{
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_PASSWORD | WS_BORDER, CRect(10, 10, 200, 34), &parent, 9));
    edit.SetLimitText(4);
    click({ 120, 120 });
    type_text(L"abcde");
    key_press(VK_BACK);
    session.run_until_idle();
    EXPECT_EQ(edit.GetWindowText(), L"abc");
    EXPECT_EQ(edit.GetPasswordChar(), L'*');
    EXPECT_EQ(std::count(parent.commands.begin(), parent.commands.end(), std::pair<UINT, int>(9, EN_CHANGE)), 5);
    edit.SetReadOnly(TRUE);
    type_text(L"x");
    session.run_until_idle();
    EXPECT_EQ(edit.GetWindowText(), L"abc");
}

TEST_F(Controls, ListBoxSelectsByClickKeysAndReportsDoubleClicks)
{
    CListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(0, 0, 200, 64), &parent, 12));
    for (const wchar_t* text : { L"zero", L"one", L"two", L"three", L"four", L"five" })
        list.AddString(text);
    list.SetItemData(2, 0xBEEF);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list.GetItemData(2), 0xBEEFu);
    EXPECT_EQ(list.GetText(3), L"three");
    int height = list.GetItemHeight(0);
    click({ 110, 100 + height + 2 });
    session.run_until_idle();
    EXPECT_EQ(list.GetCurSel(), 1);
    key_press(VK_END);
    session.run_until_idle();
    EXPECT_EQ(list.GetCurSel(), 5);
    EXPECT_GT(list.GetTopIndex(), 0) << "scrolled to keep the selection in view";
    session.advance(1000);
    parent.commands.clear();
    list.SetTopIndex(0);
    click({ 110, 102 });
    click({ 110, 102 });
    session.run_until_idle();
    EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, int>> { { 12, LBN_SELCHANGE }, { 12, LBN_DBLCLK } }));
    list.DeleteString(0);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.FindStringExact(-1, L"four"), 3);
}

TEST_F(Controls, OwnerDrawnComboDropsItsListAndReportsTheChoice)
{
    COwnerCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, CRect(10, 10, 160, 30), &parent, 20));
    EXPECT_EQ(combo.measured, 1);
    EXPECT_EQ(combo.GetItemHeight(0), 20);
    combo.AddString(L"a");
    combo.AddString(L"b");
    combo.AddString(L"c");
    combo.SetCurSel(0);
    session.run_until_idle();
    ASSERT_FALSE(combo.drawn.empty());
    EXPECT_EQ(combo.drawn.back(), (std::pair<UINT, UINT>(0, ODS_COMBOBOXEDIT)));
    combo.drawn.clear();
    click({ 150, 115 }); // the arrow
    session.run_until_idle();
    ASSERT_TRUE(combo.GetDroppedState());
    // Every row of the pop-up was drawn by the owner; the list lies under the field.
    EXPECT_EQ(combo.drawn.size(), 3u);
    // Row 1 sits at y = field bottom (130) + border 1 + 20.
    mouse_move({ 150, 131 + 25 });
    click({ 150, 131 + 25 });
    session.run_until_idle();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 1);
    std::erase(parent.commands, std::pair<UINT, int>(20, CBN_SETFOCUS));
    std::vector<std::pair<UINT, int>> expected { { 20, CBN_DROPDOWN }, { 20, CBN_SELENDOK }, { 20, CBN_SELCHANGE }, { 20, CBN_CLOSEUP } };
    EXPECT_EQ(parent.commands, expected);
    EXPECT_EQ(capture_window(combo).pixel(5, 5), 0x0000FFu) << "the field shows the chosen item";
    // A click outside dismisses without a change.
    parent.commands.clear();
    click({ 150, 115 });
    click({ 390, 390 });
    session.run_until_idle();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(parent.commands.back(), (std::pair<UINT, int>(20, CBN_CLOSEUP)));
}

} // namespace
