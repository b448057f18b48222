/*
 * Tests a report-style list control run in a headless session. The ListView fixture makes a popup
 * at screen (100,100) with a CNotes parent, which records the notifications of the list and its
 * header and can answer custom draw. It fills ten two-column rows before the list window exists,
 * then creates the 160 x 84 list with single selection and full-row select. Tests drive the list
 * with simulated clicks, keys, wheel and scroll messages, each followed by run_until_idle so
 * queued messages are handled. They then check item state, the recorded notifications, the top
 * index, the selection mark and captured pixels.
 */
#include "platform/gdi/bitmap.h"
#include "platform/testing/headless.h"
#include "platform/controls/list_ctrl.h"
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace platform::headless;

// One recorded notification; the defaulted equality lets tests compare a whole vector of them
// against an expected sequence.
struct Note {
    UINT code;
    int item; // iItem, or the column for LVN_COLUMNCLICK
    bool operator==(const Note&) const = default;
};

// A parent that writes down its list's notifications and answers custom draw.
class CNotes : public CWnd {
public:
    std::vector<Note> notes;
    std::function<LRESULT(NMLVCUSTOMDRAW*)> custom_draw;

protected:
    // Custom draw is answered through custom_draw, or with CDRF_DODEFAULT when none is set, and is
    // never recorded. A header item click records the header item, a column click records the
    // sub-item, and the list notifications record their iItem. A right click from any window but
    // the list, here the header, records -2. Any other code returns FALSE and is left unrecorded.
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) override
    {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->code == NM_CUSTOMDRAW) {
            *pResult = custom_draw ? custom_draw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)) : CDRF_DODEFAULT;
            return TRUE;
        }
        int item = -1;
        if (hdr->code == HDN_ITEMCLICK)
            item = reinterpret_cast<NMHEADER*>(lParam)->iItem;
        else if (hdr->code == LVN_COLUMNCLICK)
            item = reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem;
        else if (hdr->code == LVN_ITEMCHANGED || hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == NM_RCLICK ||
            hdr->code == LVN_ITEMACTIVATE)
            item = hdr->code == NM_RCLICK && hdr->hwndFrom != list_hwnd ? -2 : reinterpret_cast<NMLISTVIEW*>(lParam)->iItem;
        else
            return FALSE;
        notes.push_back(Note { hdr->code, item });
        return TRUE;
    }

public:
    // Set by SetUp once the list exists; while it is null, every NM_RCLICK would count as coming
    // from another window.
    HWND list_hwnd = nullptr;
};

// A 160x84 list: header 20 px, four rows of 16 px, two 80 px columns, ten rows.
class ListView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The popup sits at screen (100,100) and the list fills its top left corner, which
        // row_point and the header clicks rely on.
        parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr);
        list.InsertColumn(0, L"Name", LVCFMT_LEFT, 80);
        list.InsertColumn(1, L"Size", LVCFMT_RIGHT, 80);
        // Rows are inserted before Create, so the first test checks that they survive the window's
        // creation.
        for (int i = 0; i < 10; ++i) {
            list.InsertItem(i, platform::format(L"row %d", i).c_str());
            list.SetItemText(i, 1, platform::format(L"%d", i * 10).c_str());
            // Data 100 + i lets later checks and custom draw tell which original row an item is.
            list.SetItemData(i, static_cast<DWORD_PTR>(100 + i));
        }
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, CRect(0, 0, 160, 84),
            &parent, 7));
        // With full-row select, a click in the second column still hits the row.
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        parent.list_hwnd = list;
        // Lets the creation messages finish before a test starts.
        session.run_until_idle();
    }
    // The screen point in the middle of a visible row.
    static POINT row_point(int visible_row, int x = 40) { return POINT { 100 + x, 100 + 20 + visible_row * 16 + 8 }; }

    // Declared before the windows, so it is destroyed after them.
    Session session;
    CNotes parent;
    CListCtrl list;
};

TEST_F(ListView, ItemsInsertedBeforeTheWindowShowAndFollowDeletes)
{
    EXPECT_EQ(list.GetItemCount(), 10);
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);
    EXPECT_EQ(list.GetColumnWidth(1), 80);
    // Deleting row 1 moves every later row up one index and leaves nine rows, so index 9 no longer
    // exists and DeleteItem(9) fails.
    EXPECT_TRUE(list.DeleteItem(1));
    EXPECT_FALSE(list.DeleteItem(9));
    struct Case {
        int item, sub;
        const wchar_t* text;
        DWORD_PTR data;
    };
    // Index 1 now holds the former row 2 (data 102) and index 8 the former row 9 (text 90, data
    // 109); index 9 is past the end and gives empty text and data 0.
    for (const Case& c : { Case { 0, 0, L"row 0", 100 }, Case { 1, 0, L"row 2", 102 }, Case { 1, 1, L"20", 102 },
             Case { 8, 1, L"90", 109 }, Case { 9, 0, L"", 0 } }) {
        EXPECT_EQ(list.GetItemText(c.item, c.sub), c.text) << c.item;
        EXPECT_EQ(list.GetItemData(c.item), c.data) << c.item;
    }
    // Narrowing column 0 to 50 px moves the header's second item so it starts at x = 50.
    EXPECT_TRUE(list.SetColumnWidth(0, 50));
    RECT r {};
    EXPECT_TRUE(list.GetHeaderCtrl()->GetItemRect(1, &r));
    EXPECT_EQ(r.left, 50);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ListView, ClicksSelectOneRowAndDoubleClicksActivate)
{
    // row_point(2) is screen (140,160), the middle of the third row; the change notification comes
    // before the click notification.
    click(row_point(2));
    session.run_until_idle();
    EXPECT_EQ(parent.notes, (std::vector<Note> { { LVN_ITEMCHANGED, 2 }, { NM_CLICK, 2 } }));
    EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    parent.notes.clear();
    session.advance(1000); // the next two clicks make a double click of their own
    click(row_point(1, 120)); // full-row select: the second column hits too
    click(row_point(1, 120));
    session.run_until_idle();
    // Row 2 loses the selection before row 1 gains it. The second click is reported only as a
    // double click, followed by an activation.
    EXPECT_EQ(parent.notes, (std::vector<Note> { { LVN_ITEMCHANGED, 2 }, { LVN_ITEMCHANGED, 1 }, { NM_CLICK, 1 },
                                { NM_DBLCLK, 1 }, { LVN_ITEMACTIVATE, 1 } }));
    POSITION pos = list.GetFirstSelectedItemPosition();
    EXPECT_EQ(list.GetNextSelectedItem(pos), 1);
    EXPECT_EQ(pos, nullptr);
    // Below the last row: the selection goes, the click reports no row.
    parent.notes.clear();
    // Leaves three rows, so visible row 3 is empty space.
    while (list.GetItemCount() > 3)
        list.DeleteItem(3);
    click(row_point(3));
    session.run_until_idle();
    EXPECT_EQ(parent.notes.back(), (Note { NM_CLICK, -1 }));
    EXPECT_EQ(list.GetSelectedCount(), 0u);
}

TEST_F(ListView, ProgramSelectionKeepsOneFocusAndHonoursSingleSelection)
{
    // Under single selection, selecting row 5 clears row 3, and the focus moves with it.
    EXPECT_TRUE(list.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_TRUE(list.SetItemState(5, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 5);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 5);
    EXPECT_EQ(list.GetItemState(3, LVIS_SELECTED | LVIS_FOCUSED), 0u);
    // Row 10 is past the last index, 9.
    EXPECT_FALSE(list.SetItemState(10, LVIS_SELECTED, LVIS_SELECTED));
    // With LVS_SINGLESEL removed, item -1 applies the state to every row.
    ModifyStyle(list, LVS_SINGLESEL, 0, 0);
    list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 10u);
    // LVNI_ALL gives the row after 4.
    EXPECT_EQ(list.GetNextItem(4, LVNI_ALL), 5);
}

TEST_F(ListView, SelectionMarkFollowsItsRow)
{
    EXPECT_EQ(list.GetSelectionMark(), -1);
    click(row_point(2));
    session.run_until_idle();
    EXPECT_EQ(list.GetSelectionMark(), 2);
    // Rows inserted or deleted above move it; its own row's delete clears it.
    struct Case {
        const char* step;
        std::function<void()> change;
        int mark;
    };
    // The cases run in order on one list, each starting from the mark the previous case left.
    // After the two inserts and two deletes, the mark moves 5 → 6 → 6 → 5 → 5. SetSelectionMark
    // returns the old mark. Setting 42, past the last of the nine rows left by then, leaves -1.
    const Case cases[] = {
        { "set", [&] { EXPECT_EQ(list.SetSelectionMark(5), 2); }, 5 },
        { "insert above", [&] { list.InsertItem(0, L"new"); }, 6 },
        { "insert below", [&] { list.InsertItem(9, L"new"); }, 6 },
        { "delete above", [&] { list.DeleteItem(1); }, 5 },
        { "delete below", [&] { list.DeleteItem(8); }, 5 },
        { "delete its row", [&] { list.DeleteItem(5); }, -1 },
        { "a row that does not exist", [&] { list.SetSelectionMark(3); list.SetSelectionMark(42); }, -1 },
        { "keyboard", [&] { list.SetFocus(); list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED); key_press(VK_DOWN); }, 1 },
        { "delete all", [&] { list.DeleteAllItems(); }, -1 },
    };
    // Each mark is read both through the wrapper and through the window message, so the two must
    // agree.
    for (const Case& c : cases) {
        c.change();
        session.run_until_idle();
        EXPECT_EQ(list.GetSelectionMark(), c.mark) << c.step;
        EXPECT_EQ(list.SendMessage(LVM_GETSELECTIONMARK), c.mark) << c.step;
    }
    // A list with no window still keeps the mark: setting it returns the earlier -1 and stores 0.
    CListCtrl windowless;
    windowless.InsertItem(0, L"a");
    EXPECT_EQ(windowless.SetSelectionMark(0), -1);
    EXPECT_EQ(windowless.GetSelectionMark(), 0);
}

TEST_F(ListView, KeysMoveTheFocusedRowAndScrollIt)
{
    // (84 - 20) / 16 = 4 rows fit below the header.
    EXPECT_EQ(list.GetCountPerPage(), 4);
    list.SetFocus();
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    struct Case {
        UINT vk;
        int focus, top;
    };
    // The top index keeps the focused row on screen. End goes to row 9 and scrolls to top 6 (9 - 4
    // + 1). Page Down first goes to the last visible row (3), then a page further to 6 with top 3.
    // Page Up first goes to the first visible row (3), then to 0. Down on the last row and Up on
    // the first change nothing.
    for (const Case& c : { Case { VK_DOWN, 1, 0 }, Case { VK_END, 9, 6 }, Case { VK_DOWN, 9, 6 }, Case { VK_HOME, 0, 0 },
             Case { VK_UP, 0, 0 }, Case { VK_NEXT, 3, 0 }, Case { VK_NEXT, 6, 3 }, Case { VK_PRIOR, 3, 3 },
             Case { VK_PRIOR, 0, 0 } }) {
        key_press(c.vk);
        session.run_until_idle();
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), c.focus) << c.vk;
        // Keys move the selection together with the focus.
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), c.focus) << c.vk;
        EXPECT_EQ(list.GetTopIndex(), c.top) << c.vk;
    }
    parent.notes.clear();
    key_press(VK_RETURN);
    session.run_until_idle();
    EXPECT_EQ(parent.notes, (std::vector<Note> { { LVN_ITEMACTIVATE, 0 } }));
}

TEST_F(ListView, ScrollsByEnsureVisibleWheelAndScrollMessagesWithinItsRows)
{
    struct Case {
        std::function<void()> act;
        int top;
    };
    // Cases run in order, each starting from the previous top. Row 7 needs top 4 (7 - 3), row 5 is
    // already visible, and row 2 scrolls up to it. One wheel notch down moves 3 rows (2 → 5), then
    // stops at the last possible top, 6 (10 rows - 4). Page up moves 4 rows, a thumb track to 99
    // is clamped to 6, and LVM_SCROLL by -32 px moves two 16 px rows up.
    const Case cases[] = {
        { [&] { list.EnsureVisible(7, FALSE); }, 4 },
        { [&] { list.EnsureVisible(5, FALSE); }, 4 },
        { [&] { list.EnsureVisible(2, FALSE); }, 2 },
        { [&] { wheel(-WHEEL_DELTA, row_point(0)); }, 5 },
        { [&] { wheel(-WHEEL_DELTA, row_point(0)); }, 6 },
        { [&] { list.SendMessage(WM_VSCROLL, SB_PAGEUP); }, 2 },
        { [&] { list.SendMessage(WM_VSCROLL, SB_LINEDOWN); }, 3 },
        { [&] { list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 99)); }, 6 },
        { [&] { list.SendMessage(LVM_SCROLL, 0, -32); }, 4 },
        { [&] { list.DeleteAllItems(); }, 0 },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].act();
        session.run_until_idle();
        EXPECT_EQ(list.GetTopIndex(), cases[i].top) << i;
    }
}

TEST_F(ListView, CustomDrawColoursRowsAndCellsButTheSelectionStaysHighlighted)
{
    std::vector<DWORD> stages;
    // Asks for item notifications on each paint. Row 1 gets a red background across the whole row,
    // while row 2 asks for sub-item notifications and colours only column 1 blue.
    parent.custom_draw = [&](NMLVCUSTOMDRAW* cd) -> LRESULT {
        stages.push_back(cd->nmcd.dwDrawStage);
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            // lItemlParam carries the item data set in SetUp, 100 + row.
            EXPECT_EQ(static_cast<DWORD_PTR>(cd->nmcd.lItemlParam), 100 + cd->nmcd.dwItemSpec);
            if (cd->nmcd.dwItemSpec == 1)
                cd->clrTextBk = RGB(255, 0, 0);
            return cd->nmcd.dwItemSpec == 2 ? CDRF_NOTIFYSUBITEMDRAW : CDRF_DODEFAULT;
        }
        if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && cd->iSubItem == 1)
            cd->clrTextBk = RGB(0, 0, 255);
        return CDRF_DODEFAULT;
    };
    // Row 3 is selected, so its cells must stay in the highlight colour.
    list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    list.Invalidate();
    // Drops any stages recorded before this point, so the counts below cover only the paints done
    // by the following run.
    stages.clear();
    session.run_until_idle();
    Image image = capture_window(list);
    // Client coordinates: x = 78 lies inside column 0 (0 to 79) and x = 158 inside column 1; y is
    // the middle of the row below the 20 px header.
    auto at = [&](int x, int row) { return image.pixel(x, 20 + row * 16 + 8); };
    EXPECT_EQ(at(78, 0), platform::pixel_of(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(at(78, 1), platform::pixel_of(RGB(255, 0, 0)));
    EXPECT_EQ(at(158, 1), platform::pixel_of(RGB(255, 0, 0)));
    EXPECT_EQ(at(78, 2), platform::pixel_of(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(at(158, 2), platform::pixel_of(RGB(0, 0, 255)));
    EXPECT_EQ(at(158, 3), platform::pixel_of(GetSysColor(COLOR_HIGHLIGHT)));
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), CDDS_PREPAINT);
    // The list may paint more than once. Each paint brings four item notifications (four visible
    // rows) and two sub-item ones (both columns of row 2), so the counts scale with the number of
    // paints.
    auto paints = std::count(stages.begin(), stages.end(), CDDS_PREPAINT);
    EXPECT_GE(paints, 1);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), CDDS_ITEMPREPAINT), 4 * paints);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), CDDS_ITEMPREPAINT | CDDS_SUBITEM), 2 * paints);
}

TEST_F(ListView, HeaderClicksReachTheParent)
{
    // Screen (220,110) is client (120,10), inside the 20 px header over column 1, which yields the
    // header click and then the list's column click.
    click(POINT { 100 + 120, 110 });
    // A right click on the header comes from the header window, so CNotes records -2.
    click(POINT { 100 + 20, 110 }, Button::right);
    session.run_until_idle();
    EXPECT_EQ(parent.notes, (std::vector<Note> { { HDN_ITEMCLICK, 1 }, { LVN_COLUMNCLICK, 1 }, { NM_RCLICK, -2 } }));
}

} // namespace

namespace {

TEST_F(ListView, AWorkerThreadSetsItemDataWhileTheListPaints)
{
    // The worker writes round % 10 to the rows, twenty times each, while the main thread repaints;
    // its last write to row 9 is round 199.
    std::thread worker([&] {
        for (int round = 0; round < 200; ++round)
            list.SetItemData(round % 10, static_cast<DWORD_PTR>(round));
    });
    for (int round = 0; round < 20; ++round) {
        list.Invalidate();
        session.run_until_idle();
    }
    // Joined before the check, so all 200 writes are done.
    worker.join();
    EXPECT_EQ(list.GetItemData(9), 199u);
}

} // namespace
