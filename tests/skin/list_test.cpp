// The skinned list and its header on the generated package: layout of the
// bars, row colours of every state, the header's pieces and presses, Ctrl+A,
// the wheel and drops.
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/gdi/bitmap.h"
#include "platform/testing/headless.h"
#include "platform/window/monitor.h"
#include "platform/window/window_system.h"
#include "skin/SkinListCtrl.h"
#include "tests/skin/skin_fixture.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace platform::headless;
using rovana::test::shown_at;
using rovana::test::skin_colour;
using rovana::test::skin_store;

// The skin store id whose bitmaps Playlist hands to the list and whose named colours the header
// tests read back with skin_colour.
constexpr DWORD LIST = 0x10000006;
constexpr UINT LIST_ID = 1066;

// Answers the list's question of which row is playing; -1 means none, and a test sets `row` before
// painting to give that row the playing colours.
struct Playing final : PlayingRowSource {
    int row = -1;
    int GetPlayingRow() const override { return row; }
};

// The panel: counts the list's LVN_ITEMCHANGED and reflects the rest.
class CPanel : public CWnd {
public:
    // Counts only LVN_ITEMCHANGED; the painting test zeroes it once the selection has settled, so
    // anything counted afterwards comes from painting.
    int item_changes = 0;
    // A 500 x 400 popup at screen point (x, y); the list's rectangle (10, 10, 410, 310) is given
    // in its client, so a negative (x, y) puts the list at negative screen points.
    CPanel(int x, int y) { CreateEx(0, nullptr, L"panel", WS_POPUP | WS_VISIBLE, x, y, 500, 400, nullptr, nullptr); }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        // The comparison adds 1 or 0, so other notifications leave the count alone.
        item_changes += reinterpret_cast<NMHDR*>(lParam)->code == LVN_ITEMCHANGED;
        // Passed on to the base, so the notification is still reflected as it would be without the
        // counter.
        return CWnd::OnNotify(wParam, lParam, pResult);
    }
};

// The main view's stand-in: records what it is posted and sent.
class CViewWnd : public CWnd {
public:
    // `lParam` holds what the sort and header-menu messages carry; `path` holds the text of the
    // two open messages.
    struct Note {
        UINT message;
        LPARAM lParam;
        std::wstring path;
    };
    std::vector<Note> notes;
    CViewWnd() { CreateEx(0, nullptr, L"view", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }

protected:
    // The four watched messages are recorded and answered with 0 without reaching the base; every
    // other message goes to CWnd.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LIST_SORT || message == WM_LIST_HEADER_MENU) {
            notes.push_back({ message, lParam, {} });
            return 0;
        }
        if (message == WM_OPEN_FOLDER || message == WM_OPEN_RECFILE) {
            // The wide string at lParam is copied into the note as the message arrives, so the
            // tests compare text rather than a pointer.
            notes.push_back({ message, 0, reinterpret_cast<const wchar_t*>(lParam) });
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A skinned list of `rows` in a 400 x 300 rectangle at (10, 10) of a panel
// at (x, y) of the screen: two columns of 120, the package's bitmaps.
struct Playlist {
    Session session;
    CViewWnd view;
    CPanel panel;
    Playing playing;
    CSkinListCtrl list;
    // Columns and rows go in before Create, then the full-row style, Init with the playing-row
    // source and, unless `bitmaps` is false, the package's list bitmaps; the bare case shows what
    // the list does without them.
    explicit Playlist(int rows, int x = 0, int y = 0, bool bitmaps = true)
        : panel(x, y)
    {
        // The list addresses its notes to g_hMainView, which points at this recorder for the
        // Playlist's lifetime.
        g_hMainView = view.m_hWnd;
        list.InsertColumn(0, L"시간", LVCFMT_LEFT, 120);
        list.InsertColumn(1, L"Type", LVCFMT_LEFT, 120);
        for (int i = 0; i < rows; ++i) {
            list.InsertItem(i, L"");
            list.SetItemText(i, 1, L"");
        }
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 10, 410, 310), &panel, LIST_ID);
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list.Init(&playing);
        if (bitmaps)
            list.SetBitmaps(skin_store().GetBitmaps(LIST));
        session.run_until_idle();
    }
    // Cleared in the destructor body, which runs before the members, the view among them, are
    // destroyed.
    ~Playlist() { g_hMainView = nullptr; }
    // Screen rectangle turned into panel client coordinates, so results compare directly with the
    // rectangle given to Create.
    CRect rect_in_panel(HWND hwnd) const
    {
        CRect r;
        ::GetWindowRect(hwnd, &r);
        panel.ScreenToClient(&r);
        return r;
    }
};

TEST(SkinListCtrl, UpdateScrollbarsPlacesTheBarsAndShrinksFromTheCurrentSize)
{
    // With 16-pixel bars the 400 x 300 list becomes 384 x 284, giving (10, 10, 394, 294); the
    // vertical bar takes x 394 to 410 over the full 300 rows; the horizontal bar ends at 395.
    Playlist p(3);
    // 16-px bars: the list 384 x 284, the vertical bar down through the corner,
    // the horizontal one a pixel wider than the list.
    EXPECT_EQ(p.rect_in_panel(p.list.m_hWnd), CRect(10, 10, 394, 294));
    EXPECT_EQ(p.rect_in_panel(p.list.GetVerticalBar().m_hWnd), CRect(394, 10, 410, 310));
    EXPECT_EQ(p.rect_in_panel(p.list.GetHorizontalBar().m_hWnd), CRect(10, 294, 395, 310));
    // The bars carry control id 0xFFFF and BAR_STYLE, whatever the list's own id.
    EXPECT_EQ(p.list.GetVerticalBar().GetDlgCtrlID(), 0xFFFF);
    EXPECT_EQ(p.list.GetVerticalBar().GetStyle(), CSkinListCtrl::BAR_STYLE);
    // A second call takes another 16 off the current size rather than the original one: 384 - 16 =
    // 368 and 284 - 16 = 268, so the list ends at (378, 278).
    p.list.UpdateScrollbars();
    EXPECT_EQ(p.rect_in_panel(p.list.m_hWnd), CRect(10, 10, 378, 278)) << "shrunk again";
    // Hidden and shown together.
    p.list.ShowWindow(SW_HIDE);
    EXPECT_FALSE(p.list.GetVerticalBar().IsWindowVisible());
    EXPECT_FALSE(p.list.GetHorizontalBar().IsWindowVisible());
    p.list.ShowWindow(SW_SHOW);
    EXPECT_TRUE(p.list.GetHorizontalBar().IsWindowVisible());

    // Without bitmaps UpdateScrollbars keeps the full 400 x 300 and the vertical bar has no width.
    Playlist bare(3, 0, 0, false);
    bare.list.UpdateScrollbars();
    EXPECT_EQ(bare.rect_in_panel(bare.list.m_hWnd), CRect(10, 10, 410, 310)) << "no bitmaps: not reduced";
    EXPECT_EQ(bare.rect_in_panel(bare.list.GetVerticalBar().m_hWnd).Width(), 0);
}

TEST(SkinListCtrl, RowsShowTheirStateColoursAndPaintingLeavesTheStateAlone)
{
    // Rows are selected out of order (3, 2, 4); row 3 is also the playing row.
    Playlist p(6);
    // Row 1 playing, row 2 selected, row 3 playing and selected, row 4 selected.
    p.playing.row = 1;
    p.list.SetItemSelected(3, TRUE);
    p.list.SetItemSelected(2, TRUE);
    p.list.SetItemSelected(4, TRUE);
    p.session.run_until_idle();
    // Zeroed only after run_until_idle has delivered the notifications from selecting, so the loop
    // below measures painting alone.
    p.panel.item_changes = 0;
    for (int i = 0; i < 3; ++i) {
        p.list.Invalidate();
        p.session.run_until_idle();
    }
    EXPECT_EQ(p.panel.item_changes, 0) << "no LVN_ITEMCHANGED from painting";
    EXPECT_TRUE(p.list.IsItemSelected(2));
    EXPECT_FALSE(p.list.IsItemSelected(1));
    struct Case {
        const char* name;
        int row;
        COLORREF background;
    };
    // Row 3 shows SELECTED_BACKGROUND, so selection wins over playing; row 8 lies below the six
    // rows and must show the plain background.
    const Case cases[] = {
        { "normal", 0, CSkinListCtrl::BACKGROUND },
        { "playing", 1, CSkinListCtrl::PLAYING_BACKGROUND },
        { "selected", 2, CSkinListCtrl::SELECTED_BACKGROUND },
        { "playing and selected", 3, CSkinListCtrl::SELECTED_BACKGROUND },
        { "selected", 4, CSkinListCtrl::SELECTED_BACKGROUND },
        { "normal", 5, CSkinListCtrl::BACKGROUND },
        { "below the rows", 8, CSkinListCtrl::BACKGROUND },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A point 8 pixels below the row's top; x 230 falls in the second column (120 to 240) and
        // x 2 in the first.
        const int y = platform::kListHeaderHeight + c.row * platform::kListRowHeight + 8;
        EXPECT_EQ(shown_at(p.list.m_hWnd, 230, y), c.background);
        EXPECT_EQ(shown_at(p.list.m_hWnd, 2, y), c.background);
    }
    // Text is drawn in the state's text colour.
    p.list.SetItemText(3, 0, L"■■■■■■■■");
    p.list.SetItemText(1, 0, L"■■■■■■■■");
    p.session.run_until_idle();
    const Image image = capture_window(p.list.m_hWnd);
    auto has = [&](int row, COLORREF colour) {
        const int y0 = platform::kListHeaderHeight + row * platform::kListRowHeight;
        for (int y = y0; y < y0 + platform::kListRowHeight; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.pixel(x, y) == platform::pixel_of(colour))
                    return true;
        return false;
    };
    EXPECT_TRUE(has(3, CSkinListCtrl::SELECTED_TEXT));
    EXPECT_TRUE(has(1, CSkinListCtrl::PLAYING_TEXT));
}

TEST(SkinHeaderCtrl, FirstColumnShowsItsStartAndTheOthersATwoPixelDivider)
{
    Playlist p(2);
    // Colours the skin gives to the header's start, span and end pieces.
    const COLORREF start = skin_colour(LIST, "col_hdr_start");
    const COLORREF span = skin_colour(LIST, "col_hdr_span");
    const COLORREF end = skin_colour(LIST, "col_hdr_end");
    HWND header = p.list.GetSkinHeader().m_hWnd;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(p.list.GetHeaderCtrl(), &p.list.GetSkinHeader());
    struct Probe {
        const char* what;
        int x, y;
        COLORREF colour;
    };
    // Column 0 spans x 0 to 120: the start bitmap covers x 1 to 7, the end piece sits at 114, the
    // divider at 119 and 120 is drawn with the start's first two pixel columns, and past the
    // second column's end at 240 the span is stretched.
    const Probe probes[] = {
        { "first column: its whole start bitmap", 1, 10, start },
        { "first column: the start's last pixel column", 7, 10, start },
        { "first column: span", 20, 10, span },
        { "first column: end", 114, 10, end },
        { "divider: the start's first pixel column", 119, 10, start },
        { "divider: the start's second pixel column", 120, 10, start },
        { "second column: span right after the divider", 121, 10, span },
        { "right of the columns: the stretched span", 300, 10, span },
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(shown_at(header, probe.x, probe.y), probe.colour) << probe.what;
    // The list's paint leaves the header alone.
    p.list.Invalidate();
    p.session.run_until_idle();
    // The header lies at the list's top, so point (1, 10) of the list window shows the header's
    // start colour after the list repaints.
    EXPECT_EQ(shown_at(p.list.m_hWnd, 1, 10), start);
    // Titles in the header's text colour (glyph edges are blended with the span).
    auto near_text = [](COLORREF c) {
        // A channel counts as close when it is within 23 levels of the header's text colour, which
        // allows for glyph edges blended with the span.
        auto close = [](int a, int b) { return a > b - 24 && a < b + 24; };
        return close(GetRValue(c), GetRValue(CSkinHeaderCtrl::TEXT)) && close(GetGValue(c), GetGValue(CSkinHeaderCtrl::TEXT)) &&
            close(GetBValue(c), GetBValue(CSkinHeaderCtrl::TEXT));
    };
    const Image image = capture_window(header);
    int text = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x) {
            const std::uint32_t pixel = image.pixel(x, y);
            // Captured pixels are packed as red in bits 16 to 23, green in 8 to 15 and blue in 0
            // to 7; they are rebuilt as COLORREF to compare them.
            text += near_text(RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
        }
    EXPECT_GT(text, 10);
}

TEST(SkinHeaderCtrl, PressesReachTheViewAndDividersNeverMove)
{
    // The panel on a screen left of and above the primary one: negative points.
    Playlist p(2, -450, -200);
    // The header's screen origin is the panel's position plus the list's (10, 10) offset.
    const POINT header_origin { -450 + 10, -200 + 10 };
    click(POINT { header_origin.x + 40, header_origin.y + 5 }, Button::right);
    // A press on the divider, dragged.
    mouse_down(Button::left, POINT { header_origin.x + 120, header_origin.y + 5 });
    mouse_move(POINT { header_origin.x + 180, header_origin.y + 5 });
    mouse_up(Button::left, POINT { header_origin.x + 180, header_origin.y + 5 });
    p.session.run_until_idle();
    // Exactly two notes, in order: the right click's header menu, carrying the screen point, then
    // the left press's sort with lParam 0.
    ASSERT_EQ(p.view.notes.size(), 2u);
    EXPECT_EQ(p.view.notes[0].message, WM_LIST_HEADER_MENU);
    EXPECT_EQ(DecodeHeaderPoint(p.view.notes[0].lParam), (POINT { header_origin.x + 40, header_origin.y + 5 }));
    EXPECT_EQ(p.view.notes[1].message, WM_LIST_SORT);
    EXPECT_EQ(p.view.notes[1].lParam, 0);
    EXPECT_EQ(p.list.GetColumnWidth(0), 120) << "the divider drag was refused";
    // The packing is 16-bit two's complement both ways.
    for (POINT pt : { POINT { -1, -32768 }, POINT { 32767, 0 }, POINT { -1920, 1079 } })
        EXPECT_EQ(DecodeHeaderPoint(MakeHeaderPointParam(pt)), pt);
}

TEST(SkinListCtrl, CtrlASelectsEveryRow)
{
    // With 0 rows Ctrl+A has to select nothing and must not fail.
    for (int rows : { 3, 0 }) {
        SCOPED_TRACE(rows);
        Playlist p(rows);
        // WM_CHAR 1 is what Ctrl+A produces.
        p.list.PostMessage(WM_CHAR, 1, 0);
        p.session.run_until_idle();
        EXPECT_EQ(p.list.GetSelectedCount(), static_cast<UINT>(rows));
    }
}

// Each notch scrolls the lines per notch the desktop sets, from the rows in
// view, and moves the focus one row, even once the focus row is out of view.
TEST(SkinListCtrl, TheWheelScrollsTheDesktopsLinesPerNotchAndMovesTheFocusOneRow)
{
    struct WheelLines {
        // Puts the desktop setting back to 3 when the test ends, even after a failed ASSERT.
        ~WheelLines() { SystemParametersInfo(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0); }
    } restored;
    Playlist p(200);
    // The walk starts with row 0 selected and focused, the top at 0.
    p.list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const int page = p.list.GetCountPerPage();
    ASSERT_GT(page, 5);
    // Each row gives the state after one notch: three notches of 3 lines down give tops 3, 6 and 9
    // with focus 1, 2, 3; 5 lines gives 14; coming back up, 1 line goes 8 to 7; from 1, 3 lines
    // clamp the top at 0 and the focus stays at 0; a page scroll moves the top by GetCountPerPage.
    const struct {
        int delta;
        UINT lines;
        int top, focus; // after the notch
    } notches[] = {
        { -WHEEL_DELTA, 3, 3, 1 },
        { -WHEEL_DELTA, 3, 6, 2 },
        { -WHEEL_DELTA, 3, 9, 3 },
        { -WHEEL_DELTA, 5, 14, 4 },
        { WHEEL_DELTA, 3, 11, 3 },
        { WHEEL_DELTA, 3, 8, 2 },
        { WHEEL_DELTA, 1, 7, 1 },
        { WHEEL_DELTA, 3, 4, 0 },
        { WHEEL_DELTA, 3, 1, 0 },
        { WHEEL_DELTA, 3, 0, 0 },
        { -WHEEL_DELTA, WHEEL_PAGESCROLL, page, 1 },
    };
    for (std::size_t i = 0; i < std::size(notches); ++i) {
        SystemParametersInfo(SPI_SETWHEELSCROLLLINES, notches[i].lines, nullptr, 0);
        // Point (100, 100) lies inside the list, which runs from (10, 10) of a panel at the
        // screen's origin.
        wheel(notches[i].delta, POINT { 100, 100 });
        p.session.run_until_idle();
        EXPECT_EQ(p.list.GetTopIndex(), notches[i].top) << i;
        EXPECT_EQ(p.list.GetNextItem(-1, LVNI_FOCUSED), notches[i].focus) << i;
    }
}

TEST(SkinListCtrl, DropsGoToTheViewInDropOrder)
{
    rovana::test::TempDir dir;
    // One existing file, one path that does not exist ("gone") and one folder.
    std::filesystem::create_directory(dir.path() / "folder");
    rovana::test::write_file(dir.path() / "a.avi", "a");
    const auto wide = [&](const char* name) { return platform::from_utf8((dir.path() / name).string()); };
    Playlist p(2);
    // Dropped files reach the list only once it accepts them.
    p.list.DragAcceptFiles();
    ASSERT_TRUE(drop_files(POINT { 100, 100 }, std::vector<std::wstring> { wide("a.avi"), wide("gone"), wide("folder") }));
    p.session.run_until_idle();
    // "gone" produces no note, and the other two keep their drop order: the file as
    // WM_OPEN_RECFILE, the folder as WM_OPEN_FOLDER.
    ASSERT_EQ(p.view.notes.size(), 2u);
    EXPECT_EQ(p.view.notes[0].message, WM_OPEN_RECFILE);
    EXPECT_EQ(p.view.notes[0].path, wide("a.avi"));
    EXPECT_EQ(p.view.notes[1].message, WM_OPEN_FOLDER);
    EXPECT_EQ(p.view.notes[1].path, wide("folder"));
}

TEST(SkinListCtrl, BadInputsNeitherCrashNorHang)
{
    // A million rows, columns of width 0, a title over 255 characters, a 0 x 0 client.
    Playlist p(1'000'000);
    // A third column with a 400-character title and width 0, then column 0 set to 0 too.
    p.list.InsertColumn(2, std::wstring(400, L'x').c_str(), LVCFMT_LEFT, 0);
    p.list.SetColumnWidth(0, 0);
    p.list.SendMessage(WM_VSCROLL, SB_BOTTOM);
    p.list.Invalidate();
    p.session.run_until_idle();
    // SB_BOTTOM must bring the top row to the scroll limit even with a million rows.
    EXPECT_EQ(p.list.GetTopIndex(), p.list.GetScrollLimit(SB_VERT));
    // A 0 x 0 list; UpdateScrollbars then has nothing left to take from.
    p.list.MoveWindow(10, 10, 0, 0);
    p.list.UpdateScrollbars();
    p.list.Invalidate();
    p.list.GetVerticalBar().UpdateThumbPosition();
    p.session.run_until_idle();
    EXPECT_EQ(p.list.GetVerticalBar().GetThumbTop(), 24) << "at the track's start";
}

} // namespace
