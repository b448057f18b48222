// The list view's scroll state, horizontal scrolling, painting into a given
// DC, WM_SETREDRAW, row rectangles, WM_NCCALCSIZE, and the header's divider
// tracking, drag question and HDM_GETITEM.
#include "platform/controls/list_ctrl.h"
#include "platform/gdi/bitmap.h"
#include "platform/testing/headless.h"
#include "platform/window/scroll_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace platform::headless;

// A parent that answers the header's questions and counts the list's paints.
class CParent : public CWnd {
public:
    // Header notification codes in the order they arrived.
    std::vector<UINT> header_codes; // HDN_* in the order they came
    // The default answer 0 lets every header request go ahead.
    std::function<LRESULT(UINT)> answer = [](UINT) { return LRESULT { 0 }; };
    // Prepaint stages are counted, so each full paint of the list adds exactly one.
    int paints = 0;                 // CDDS_PREPAINT stages seen

protected:
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) override
    {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Custom draw is answered with CDRF_DODEFAULT, so the list draws itself while the parent
        // counts the paint.
        if (hdr->code == NM_CUSTOMDRAW) {
            paints += reinterpret_cast<NMCUSTOMDRAW*>(lParam)->dwDrawStage == CDDS_PREPAINT;
            *pResult = CDRF_DODEFAULT;
            return TRUE;
        }
        // hdr->code is unsigned and the HDN_ codes count down from HDN_FIRST, so this keeps the
        // 100 codes from HDN_FIRST downward.
        if (hdr->code > HDN_FIRST - 100 && hdr->code <= HDN_FIRST) {
            header_codes.push_back(hdr->code);
            *pResult = answer(hdr->code);
            return TRUE;
        }
        return FALSE;
    }
};

// A list at (100, 100) of the screen with `columns` and `rows`, `width` x 84:
// header 20 px, four rows of 16 px.
struct Fixture {
    // The session is declared first, so it is constructed before the windows and destroyed after
    // them.
    Session session;
    CParent parent;
    CListCtrl list;
    Fixture(std::vector<int> columns, int rows, int width = 160, DWORD ex_style = LVS_EX_FULLROWSELECT)
    {
        // The parent's client sits at screen (100, 100), which the header tests add to their x
        // offsets.
        parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 200, nullptr, nullptr);
        // Columns and rows go in before Create, so the list must carry its table into the window.
        for (std::size_t c = 0; c < columns.size(); ++c)
            list.InsertColumn(static_cast<int>(c), (L"Column " + std::to_wstring(c)).c_str(), LVCFMT_LEFT, columns[c]);
        for (int i = 0; i < rows; ++i)
            list.InsertItem(i, (L"row " + std::to_wstring(i)).c_str());
        // A height of 84 is the 20-pixel header plus four 16-pixel rows.
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(0, 0, width, 84), &parent, 7);
        list.SetExtendedStyle(ex_style);
        session.run_until_idle();
    }
};

TEST(ListViewScroll, LimitsAndPositionsFollowColumnsClientAndRows)
{
    struct Case {
        const char* name;
        std::vector<int> columns;
        int rows, width;
        std::function<void(CListCtrl&)> act;
        int h_limit, h_pos, v_limit, v_pos;
        int header_x; // the header window's left edge in the list's client coordinates
    };
    // The limits are the overflow: with three 100-pixel columns in a 160-pixel client, 300 minus
    // 160 gives 140, and ten rows with four visible give 6. A line right is 8 pixels, and
    // Scroll(30, 32) moves 30 pixels and 2 rows. Narrowing the last column to 20 leaves 220 minus
    // 160, so the limit becomes 60 and the 140 offset is clamped to 60. A million rows give
    // 999,996.
    const Case cases[] = {
        { "fits", { 80, 80 }, 3, 160, [](CListCtrl&) { }, 0, 0, 0, 0, 0 },
        { "no rows, no columns", {}, 0, 160, [](CListCtrl&) { }, 0, 0, 0, 0, 0 },
        { "columns of width 0", { 0, 0, 0 }, 10, 160, [](CListCtrl&) { }, 0, 0, 6, 0, 0 },
        { "wider than the client", { 100, 100, 100 }, 10, 160, [](CListCtrl&) { }, 140, 0, 6, 0, 0 },
        { "line right", { 100, 100, 100 }, 10, 160,
            [](CListCtrl& l) { l.SendMessage(WM_HSCROLL, SB_LINERIGHT); }, 140, 8, 6, 0, -8 },
        { "page right, held at the limit", { 100, 100, 100 }, 10, 160,
            [](CListCtrl& l) { l.SendMessage(WM_HSCROLL, SB_PAGERIGHT); }, 140, 140, 6, 0, -140 },
        { "thumb", { 100, 100, 100 }, 10, 160,
            [](CListCtrl& l) { l.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 50)); }, 140, 50, 6, 0, -50 },
        { "Scroll by pixels both ways", { 100, 100, 100 }, 10, 160,
            [](CListCtrl& l) { l.Scroll(CSize(30, 32)); }, 140, 30, 6, 2, -30 },
        { "Scroll left past the start", { 100, 100, 100 }, 10, 160,
            [](CListCtrl& l) { l.Scroll(CSize(30, 0)); l.Scroll(CSize(-100, 0)); }, 140, 0, 6, 0, 0 },
        { "a column narrowed under the offset", { 100, 100, 100 }, 10, 160,
            [](CListCtrl& l) { l.Scroll(CSize(140, 0)); l.SetColumnWidth(2, 20); }, 60, 60, 6, 0, -60 },
        { "rows deleted under the top", { 80 }, 10, 160,
            [](CListCtrl& l) { l.EnsureVisible(9, FALSE); for (int i = 0; i < 5; ++i) l.DeleteItem(0); }, 0, 0, 1, 1, 0 },
        { "a million rows", { 80 }, 1'000'000, 160, [](CListCtrl& l) { l.SendMessage(WM_VSCROLL, SB_BOTTOM); }, 0, 0,
            999'996, 999'996, 0 },
    };
    // In the deleted-rows case, EnsureVisible(9) puts row 6 on top. After five deletions five rows
    // remain, so the limit is 1 and the top index is clamped to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.columns, c.rows, c.width);
        c.act(f.list);
        f.session.run_until_idle();
        EXPECT_EQ(f.list.GetScrollLimit(SB_HORZ), c.h_limit);
        EXPECT_EQ(f.list.GetScrollPos(SB_HORZ), c.h_pos);
        EXPECT_EQ(f.list.GetScrollLimit(SB_VERT), c.v_limit);
        EXPECT_EQ(f.list.GetScrollPos(SB_VERT), c.v_pos);
        EXPECT_EQ(f.list.GetTopIndex(), c.v_pos);
        CRect header;
        ::GetWindowRect(f.list.GetHeaderCtrl()->m_hWnd, &header);
        // The header rectangle is converted to the list's client coordinates. Its left edge
        // follows the negative horizontal offset, while its right edge stays at the client width.
        f.list.ScreenToClient(&header);
        EXPECT_EQ(header.left, c.header_x);
        EXPECT_EQ(header.right, c.width);
    }
}

TEST(ListViewScroll, TheStateIsThereBeforeTheFirstPaint)
{
    Session session;
    CWnd parent;
    parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr);
    CListCtrl list;
    list.InsertColumn(0, L"a", LVCFMT_LEFT, 300);
    for (int i = 0; i < 10; ++i)
        list.InsertItem(i, L"");
    list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 160, 84), &parent, 1);
    // The limits hold right after Create, before the session runs any paint: 10 minus 4 rows, and
    // 300 minus 160 pixels.
    EXPECT_EQ(list.GetScrollLimit(SB_VERT), 6);
    EXPECT_EQ(list.GetScrollLimit(SB_HORZ), 140);
    list.InsertItem(10, L"");
    list.InsertColumn(1, L"b", LVCFMT_LEFT, 10);
    // A row and a column added later update the limits at once: 11 minus 4 gives 7, and 310 minus
    // 160 gives 150.
    EXPECT_EQ(list.GetScrollLimit(SB_VERT), 7);
    EXPECT_EQ(list.GetScrollLimit(SB_HORZ), 150);
}

TEST(ListViewScroll, CellsAndRowRectanglesMoveWithTheOffset)
{
    Fixture f({ 100, 100, 100 }, 10);
    f.list.SetTextBkColor(RGB(0, 0, 200));
    f.list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    CRect row;
    ASSERT_TRUE(f.list.GetItemRect(1, &row, LVIR_BOUNDS));
    // Row 1 starts at 20 + 16 = 36, and its bounds span the 300 pixels of all columns.
    EXPECT_EQ(row, CRect(0, 36, 300, 52));
    f.list.Scroll(CSize(90, 16));
    f.session.run_until_idle();
    ASSERT_TRUE(f.list.GetItemRect(1, &row, LVIR_BOUNDS));
    // Scrolling by 90 pixels and one row moves row 1 to the first visible line at y 20, starting
    // at x -90.
    EXPECT_EQ(row, CRect(-90, 20, 210, 36));
    // Row 10 does not exist, and -1 is refused too.
    EXPECT_FALSE(f.list.GetItemRect(10, &row, LVIR_BOUNDS));
    EXPECT_FALSE(f.list.GetItemRect(-1, &row, LVIR_BOUNDS));
    // Row 2 (now the second) is in the text background colour across the client.
    Image image = capture_window(f.list);
    EXPECT_EQ(image.pixel(2, 44), platform::pixel_of(RGB(0, 0, 200)));
    EXPECT_EQ(image.pixel(158, 44), platform::pixel_of(RGB(0, 0, 200)));
    // y 44 lies in the second visible line (36 to 52), which is the unselected row 2. y 28 lies in
    // the first (20 to 36), which is the selected row 1 in the highlight colour.
    EXPECT_EQ(image.pixel(2, 28), platform::pixel_of(GetSysColor(COLOR_HIGHLIGHT)));
}

// Paints the list into a memory DC filled with one colour first.
TEST(ListViewScroll, PaintsIntoAGivenDCAndValidates)
{
    Fixture f({ 80, 80 }, 2);
    f.list.SetTextBkColor(RGB(0, 0, 200));
    f.list.Invalidate();
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 160, 84);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all { 0, 0, 160, 84 };
    FillSolidRect(memory, &all, RGB(1, 2, 3));
    f.parent.paints = 0;
    // The memory DC travels in wParam, so the list paints there instead of beginning its own
    // paint.
    f.list.SendMessage(WM_PAINT, reinterpret_cast<WPARAM>(memory));
    EXPECT_EQ(f.parent.paints, 1);
    // Row 0 occupies y 20 to 36 under the header, so y 28 is inside it.
    EXPECT_EQ(GetPixel(memory, 40, 28), RGB(0, 0, 200)) << "row 0";
    // Two rows end at y 52, so y 70 keeps the fill the caller put there.
    EXPECT_EQ(GetPixel(memory, 40, 70), RGB(1, 2, 3)) << "below the rows: the caller's background";
    RECT update;
    // Painting into the given DC also validates the list, so no update region remains.
    EXPECT_FALSE(GetUpdateRect(f.list, &update, FALSE));
    f.session.run_until_idle();
    EXPECT_EQ(f.parent.paints, 1) << "nothing left to paint";
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

TEST(ListViewScroll, SetRedrawFalseHoldsPaintsAndTrueRepaintsOnce)
{
    Fixture f({ 80, 80 }, 5);
    f.parent.paints = 0;
    f.list.SendMessage(WM_SETREDRAW, FALSE);
    for (int i = 0; i < 5; ++i) {
        // Running the session after each change shows that the held paints are never delivered,
        // not merely delayed.
        f.list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
        f.session.run_until_idle();
    }
    EXPECT_EQ(f.parent.paints, 0);
    f.list.SendMessage(WM_SETREDRAW, TRUE);
    f.session.run_until_idle();
    EXPECT_EQ(f.parent.paints, 1);
    // The selection changes were applied while painting was held.
    EXPECT_EQ(f.list.GetSelectedCount(), 5u);
}

TEST(ListViewScroll, RowsAddedWithRedrawOffAskNothingUntilRedrawIsOn)
{
    Fixture f({ 80, 80 }, 0);
    SCROLLINFO vertical;
    vertical.fMask = SIF_RANGE;
    GetScrollInfo(f.list, SB_VERT, &vertical);
    // The range of the empty list is recorded for comparison, without assuming a particular value.
    const int empty_max = vertical.nMax;
    f.list.SendMessage(WM_SETREDRAW, FALSE);
    for (int i = 0; i < 100; ++i) {
        f.list.InsertItem(i, L"row");
        f.list.SetItemText(i, 1, L"text");
    }
    RECT update;
    EXPECT_FALSE(GetUpdateRect(f.list, &update, FALSE)) << "no repaint asked per row";
    GetScrollInfo(f.list, SB_VERT, &vertical);
    EXPECT_EQ(vertical.nMax, empty_max) << "the scroll state waits too";
    f.list.SendMessage(WM_SETREDRAW, TRUE);
    // Turning redraw back on asks for a repaint once.
    EXPECT_TRUE(GetUpdateRect(f.list, &update, FALSE));
    GetScrollInfo(f.list, SB_VERT, &vertical);
    // A maximum of 99 covers row indexes 0 to 99 for the 100 rows.
    EXPECT_EQ(vertical.nMax, 99);
    f.parent.paints = 0;
    f.session.run_until_idle();
    EXPECT_EQ(f.parent.paints, 1);
}

// A subclass sees WM_NCCALCSIZE at creation and on SWP_FRAMECHANGED.
class CCountingList : public CListCtrl {
public:
    int calcs = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NCCALCSIZE) {
            ++calcs;
            // Removing the scroll styles at each WM_NCCALCSIZE makes the style check below show
            // that the subclass ran during creation.
            ModifyStyle(WS_HSCROLL | WS_VSCROLL, 0);
        }
        return CListCtrl::WindowProc(message, wParam, lParam);
    }
};

TEST(ListViewScroll, NcCalcSizeReachesASubclassAtCreationAndOnFrameChanges)
{
    Session session;
    CWnd parent;
    parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr);
    CCountingList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LVS_REPORT, CRect(0, 0, 100, 100), &parent, 1));
    EXPECT_EQ(list.calcs, 1);
    EXPECT_FALSE(list.GetStyle() & WS_VSCROLL);
    // A plain resize does not send WM_NCCALCSIZE here.
    list.SetWindowPos(nullptr, 0, 0, 50, 50, SWP_NOZORDER);
    EXPECT_EQ(list.calcs, 1);
    list.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
    EXPECT_EQ(list.calcs, 2);
}

// The header of the fixture's list sits at screen (100, 100); column 0 is 80 wide.
TEST(ListViewHeader, DividerTracksUnlessRefused)
{
    struct Case {
        const char* name;
        LRESULT answer;
        int press_x, move_x;
        int width;
        std::vector<UINT> codes;
    };
    // The width follows the pointer's travel from the press: pressed at 77 and released at 47
    // gives 80 - 30 = 50, and going below zero clamps to 0. A refused HDN_BEGINTRACKW leaves only
    // that code and the width at 80, and a press away from a divider is a click.
    const Case cases[] = {
        { "allowed", 0, 80, 110, 110, { HDN_BEGINTRACKW, HDN_TRACKW, HDN_TRACKW, HDN_ENDTRACKW } },
        { "allowed, inside the zone's left", 0, 77, 47, 50, { HDN_BEGINTRACKW, HDN_TRACKW, HDN_TRACKW, HDN_ENDTRACKW } },
        { "narrowed below 0", 0, 80, -40, 0, { HDN_BEGINTRACKW, HDN_TRACKW, HDN_TRACKW, HDN_ENDTRACKW } },
        { "refused", 1, 80, 110, 80, { HDN_BEGINTRACKW } },
        { "not on a divider: a click", 0, 40, 41, 80, { HDN_ITEMCLICK } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({ 80, 80, 80 }, 3);
        f.parent.answer = [&](UINT code) { return code == HDN_BEGINTRACKW ? c.answer : 0; };
        mouse_down(Button::left, POINT { 100 + c.press_x, 110 });
        // A halfway move makes two HDN_TRACKW notifications before the release.
        mouse_move(POINT { 100 + (c.press_x + c.move_x) / 2, 110 });
        mouse_move(POINT { 100 + c.move_x, 110 });
        mouse_up(Button::left, POINT { 100 + c.move_x, 110 });
        f.session.run_until_idle();
        EXPECT_EQ(f.parent.header_codes, c.codes);
        EXPECT_EQ(f.list.GetColumnWidth(0), c.width);
        // The two other 80-pixel columns fill the 160-pixel client, so the horizontal limit equals
        // column 0's width, for example 110 + 160 - 160 = 110.
        EXPECT_EQ(f.list.GetScrollLimit(SB_HORZ), c.width) << "three columns in a 160-px client";
    }
}

TEST(ListViewHeader, DragIsAskedOnlyWithHeaderDragDropAndCanBeRefused)
{
    struct Case {
        const char* name;
        DWORD ex_style;
        LRESULT answer;
        int move_x;
        std::vector<UINT> codes;
    };
    // The press lands 20 pixels into column 0. A move to x 24 travels only 4 pixels and stays a
    // click, while x 60 travels 40 and starts a drag if the style allows it. A refused drag still
    // ends in a click, and an allowed drag ends inside column 0, so the order stays unchanged.
    const Case cases[] = {
        { "no drag style: a click", 0, 0, 60, { HDN_ITEMCLICK } },
        { "within the drag distance: a click", LVS_EX_HEADERDRAGDROP, 0, 24, { HDN_ITEMCLICK } },
        { "refused: a click", LVS_EX_HEADERDRAGDROP, 1, 60, { HDN_BEGINDRAG, HDN_ITEMCLICK } },
        { "allowed: no reordering, no click", LVS_EX_HEADERDRAGDROP, 0, 60, { HDN_BEGINDRAG, HDN_ENDDRAG } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({ 80, 80 }, 3, 160, c.ex_style);
        f.parent.answer = [&](UINT code) { return code == HDN_BEGINDRAG ? c.answer : 0; };
        mouse_down(Button::left, POINT { 120, 110 });
        mouse_move(POINT { 100 + c.move_x, 110 });
        mouse_up(Button::left, POINT { 100 + c.move_x, 110 });
        f.session.run_until_idle();
        EXPECT_EQ(f.parent.header_codes, c.codes);
        HDITEM item;
        item.mask = HDI_ORDER;
        ASSERT_TRUE(f.list.GetHeaderCtrl()->GetItem(0, &item));
        // No case reorders the columns, so column 0 keeps order 0.
        EXPECT_EQ(item.iOrder, 0);
    }
}

TEST(ListViewHeader, GetItemGivesTextCutToTheBufferFormatAndOrder)
{
    Fixture f({ 80 }, 0);
    const std::wstring long_title(300, L'가');
    f.list.InsertColumn(1, long_title.c_str(), LVCFMT_CENTER, 50);
    wchar_t text[256];
    HDITEM item;
    item.mask = HDI_TEXT | HDI_FORMAT | HDI_ORDER | HDI_WIDTH;
    item.pszText = text;
    item.cchTextMax = 256;
    ASSERT_TRUE(f.list.GetHeaderCtrl()->GetItem(1, &item));
    // The 300-character title comes back cut to 255 characters, because the 256-character buffer
    // keeps room for the terminator.
    EXPECT_EQ(std::wstring(text), long_title.substr(0, 255));
    // LVCFMT_CENTER appears as HDF_CENTER together with HDF_STRING.
    EXPECT_EQ(item.fmt, HDF_CENTER | HDF_STRING);
    EXPECT_EQ(item.iOrder, 1);
    EXPECT_EQ(item.cxy, 50);
    // The list has only two columns, so asking for index 2 fails.
    EXPECT_FALSE(f.list.GetHeaderCtrl()->GetItem(2, &item));
}

} // namespace
