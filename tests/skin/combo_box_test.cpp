/*
 * Tests a skinned, owner-drawn combo box in a headless session. Each test builds a host popup,
 * skins one or more combo boxes from the skin store with skin(), and runs the session until idle.
 * It then captures window images and compares probed pixels with the store's skin colours. Input
 * goes through click, mouse_move and key_press at screen points, which match the host's client
 * coordinates because the host sits at the origin. ItemCanvas calls DrawItem directly on an
 * off-screen DC, so the text position can be measured without opening a list.
 */
#include "skin/SkinComboBox.h"
#include "tests/skin/skin_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace platform::headless;
using rovana::test::skin_colour;
using rovana::test::skin_component;
using rovana::test::skin_store;

// Skin component ids looked up in the skin store; two distinct components let tests tell one combo
// box's skin and lists from the other's.
constexpr DWORD TIME_ZONE = 0x110000E6, DRIVE = 0x110000E7;
// As the editor's dialog template makes them.
constexpr DWORD TEMPLATE_STYLE = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
constexpr int ITEM_HEIGHT = 16; // the platform's row height when the owner does not measure
constexpr int LIST_BORDER = 1;  // the platform list's frame around its rows

// Both colour pairs of one component: the highlight pair for the focus item and the normal pair
// for the field and the other list rows.
struct Colours {
    COLORREF highlight_bg, highlight_fg, normal_bg, normal_fg;
};

// For both colour kinds, the second argument 1 yields the background and 0 the foreground,
// matching the field order of Colours.
Colours colours_of(DWORD id)
{
    const ResStorage& store = skin_store();
    return { store.GetComboHighlightColor(id, 1), store.GetComboHighlightColor(id, 0), store.GetComboNormalColor(id, 1),
        store.GetComboNormalColor(id, 0) };
}

// A plain window at the screen's top-left standing in for the editor: as a
// dialog does, it hands its combo boxes' notifications back to them first.
class DialogHost : public CWnd {
public:
    // A 600 by 600 popup at screen 0, 0, so the screen points from GetWindowRect can be clicked
    // directly and also name host client positions.
    DialogHost() { CreateEx(0, nullptr, L"editor", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 600, 600, nullptr, nullptr); }
};

// Wraps any window class and counts WM_PAINT before forwarding to the base WindowProc, so the
// wrapped class behaves as before.
template <class T>
class PaintCounting : public T {
public:
    // Public so a test can reset the count before the action it measures.
    int paints = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
            ++paints;
        return T::WindowProc(message, wParam, lParam);
    }
};

// What the editor does: the component's rectangle, its seven bitmaps (the
// left piece or the centre replaceable) and both colour pairs.
void skin(CSkinComboBox& combo, CWnd* host, DWORD id, UINT controlId, HBITMAP left = nullptr, bool centre = true)
{
    // A fatal assertion here returns only from skin(), not from the calling test, which then goes
    // on with an uncreated combo box.
    ASSERT_TRUE(combo.Create(TEMPLATE_STYLE, skin_component(id).rect, host, controlId));
    const auto b = skin_store().GetBitmaps(id);
    // A given left bitmap replaces the store's first one; centre false passes nullptr as the
    // second bitmap, so the field is drawn without its centre piece.
    combo.SetBitmaps(left ? left : b[0], centre ? b[1] : nullptr, b[2], b[3], b[4], b[5], b[6]);
    const Colours c = colours_of(id);
    combo.SetColors(c.highlight_bg, c.highlight_fg);
    combo.SetListColors(c.normal_bg, c.normal_fg);
    // Three items give the open list a height of three rows; the wide first text puts ink close to
    // where the text starts.
    for (const wchar_t* text : { L"WWW", L"b", L"c" })
        combo.AddString(text);
    // Selecting item 0 means the list opens with row 0 as the focus item.
    combo.SetCurSel(0);
}

// The host's client is the screen (it sits at 0, 0).
POINT centre_of(const CWnd& wnd)
{
    CRect r;
    wnd.GetWindowRect(&r);
    return { r.CenterPoint().x, r.CenterPoint().y };
}

COLORREF colour_at(const Image& image, int x, int y)
{
    const std::uint32_t p = image.pixel(x, y);
    // Reorders the image's 0xRRGGBB pixel into a COLORREF so it compares with skin colours:
    // 0x00FF8000 gives RGB(255, 128, 0).
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Within the smoothing of glyph edges.
bool near(COLORREF a, COLORREF b)
{
    // Each channel must differ by less than 48 in either direction: 200 against 160 is close (40),
    // 200 against 150 is not (50).
    auto close = [](int x, int y) { return x - y < 48 && y - x < 48; };
    return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) && close(GetBValue(a), GetBValue(b));
}

// The leftmost x in [from, to) where rows [top, bottom) show anything but `background`; -1 for none.
int first_ink(const std::function<COLORREF(int, int)>& at, int from, int to, int top, int bottom, COLORREF background)
{
    // Scans column by column, so the first hit is the leftmost column with ink, whichever row it
    // is in.
    for (int x = from; x < to; ++x)
        for (int y = top; y < bottom; ++y)
            if (at(x, y) != background)
                return x;
    return -1;
}

// An off-screen item rectangle for calling DrawItem directly.
class ItemCanvas {
public:
    static constexpr int WIDTH = 120;
    explicit ItemCanvas(COLORREF fill)
    {
        m_dc.CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(nullptr, WIDTH, ITEM_HEIGHT);
        // The previous object is kept so the destructor can select it back before deleting the
        // bitmap, since GDI does not delete a bitmap still selected into a DC.
        m_old = ::SelectObject(m_dc, m_bitmap);
        // Filling first lets ink() detect any pixel that DrawItem changed.
        m_dc.FillSolidRect(0, 0, WIDTH, ITEM_HEIGHT, fill);
    }
    ~ItemCanvas()
    {
        ::SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
    }
    void draw(CSkinComboBox& combo, UINT item, UINT state)
    {
        // Fills the fields the platform would pass with WM_DRAWITEM, asking for the whole item in
        // the given state over the canvas's full width and one row's height.
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_COMBOBOX;
        dis.itemID = item;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = state;
        dis.hwndItem = combo.m_hWnd;
        dis.hDC = m_dc.GetSafeHdc();
        dis.rcItem = RECT { 0, 0, WIDTH, ITEM_HEIGHT };
        combo.DrawItem(&dis);
    }
    COLORREF at(int x, int y) const { return m_dc.GetPixel(x, y); }
    int ink(COLORREF background) const
    {
        return first_ink([&](int x, int y) { return at(x, y); }, 0, WIDTH, 0, ITEM_HEIGHT, background);
    }

private:
    CDC m_dc;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

TEST(SkinComboBox, ClosedFieldWithAndWithoutTheCentrePiece)
{
    const Colours colours = colours_of(TIME_ZONE);
    // Width of the component's left image; the text is expected to start a fixed gap after it.
    const int wl = skin_component(TIME_ZONE).images[0].size.cx;
    struct Probe {
        int x, y;
        COLORREF colour;
    };
    struct Case {
        const char* name;
        bool centre;
        std::vector<Probe> probes;
    };
    const COLORREF left = skin_colour(TIME_ZONE, "combo_left"), right = skin_colour(TIME_ZONE, "combo_right"),
                   centre = skin_colour(TIME_ZONE, "combo_center");
    // Probes at x 1 hit the left piece, x 118 the right piece and x 90 the centre piece at its top
    // and bottom rows; row 6 in the middle shows the normal background. Without the centre, x 60
    // and x 90 show only the background.
    const std::vector<Case> cases = {
        { "with the centre", true,
            { { 1, 1, left }, { 1, 15, left }, { 90, 1, centre }, { 90, 16, centre }, { 90, 6, colours.normal_bg }, { 118, 1, right } } },
        { "without the centre", false, { { 1, 1, left }, { 60, 6, colours.normal_bg }, { 90, 10, colours.normal_bg }, { 118, 15, right } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session and host for each case, so no window from the first case is left to
        // affect the second.
        Session session;
        DialogHost host;
        CSkinComboBox combo;
        skin(combo, &host, TIME_ZONE, 1002, nullptr, c.centre);
        session.run_until_idle();
        const Image field = capture_window(combo.m_hWnd);
        for (const Probe& p : c.probes)
            EXPECT_EQ(colour_at(field, p.x, p.y), p.colour) << p.x << "," << p.y;
        // Looks for text in rows 4 to 10 from the left piece's edge up to x 100; a start 5 to 7
        // pixels after the left piece allows for the glyph's side bearing.
        const int ink = first_ink([&](int x, int y) { return colour_at(field, x, y); }, wl, 100, 4, 11, colours.normal_bg);
        EXPECT_GE(ink, wl + 5) << "the text starts after the left piece and the gap";
        EXPECT_LE(ink, wl + 7);
    }
}

TEST(SkinComboBox, OpenListShowsItsFrameItemsAndTheFocusItem)
{
    Session session;
    DialogHost host;
    CSkinComboBox combo;
    skin(combo, &host, TIME_ZONE, 1002);
    session.run_until_idle();
    const Colours colours = colours_of(TIME_ZONE);
    const POINT field = centre_of(combo);
    CRect at;
    combo.GetWindowRect(&at);
    // The list starts at the field's bottom; row r has its middle at bottom + 1 + 16r + 8, so row
    // 1 is 25 pixels below the field.
    auto row_point = [&](int row) { return POINT { at.left + 60, at.bottom + LIST_BORDER + row * ITEM_HEIGHT + ITEM_HEIGHT / 2 }; };
    struct Step {
        const char* what;
        std::function<void()> act;
        int focus;
    };
    // The steps run in order and each starts from the state the previous one left: the click opens
    // on row 0, hovering moves focus to row 1, down goes to 2 and up back to 1.
    const Step steps[] = {
        { "opened on the selection", [&] { click(field); }, 0 },
        { "the mouse over row 1", [&] { mouse_move(row_point(1)); }, 1 },
        { "the key down", [] { key_press(VK_DOWN); }, 2 },
        { "the key up", [] { key_press(VK_UP); }, 1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        session.run_until_idle();
        ASSERT_TRUE(combo.GetDroppedState());
        ASSERT_NE(combo.GetListWindow(), nullptr);
        const Image list = capture_window(combo.GetListWindow());
        // Three 16-pixel rows plus a 1-pixel frame at top and bottom give 50.
        ASSERT_EQ(list.height, 3 * ITEM_HEIGHT + 2 * LIST_BORDER);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(colour_at(list, 100, LIST_BORDER + row * ITEM_HEIGHT + ITEM_HEIGHT / 2), row == step.focus ? colours.highlight_bg : colours.normal_bg)
                << "row " << row;
        // y 25 is the middle of row 1, so the frame's side columns are sampled away from the
        // corners.
        EXPECT_EQ(colour_at(list, 0, 25), skin_colour(TIME_ZONE, "list_left"));
        EXPECT_EQ(colour_at(list, list.width - 1, 25), skin_colour(TIME_ZONE, "list_right"));
        EXPECT_EQ(colour_at(list, 60, 0), skin_colour(TIME_ZONE, "list_top"));
        EXPECT_EQ(colour_at(list, 60, list.height - 1), skin_colour(TIME_ZONE, "list_bottom"));
        // The focus item's text in (about) the highlight text colour.
        const int top = LIST_BORDER + step.focus * ITEM_HEIGHT;
        bool highlight_text = false;
        // Any pixel near the highlight text colour in x 12 to 59 of the focus row counts, which
        // allows for smoothed glyph edges.
        for (int x = 12; x < 60; ++x)
            for (int y = top; y < top + ITEM_HEIGHT; ++y)
                highlight_text |= near(colour_at(list, x, y), colours.highlight_fg);
        EXPECT_TRUE(highlight_text);
    }
    // The list's text start is the frame, plus the left image's width, plus the 5-pixel gap.
    EXPECT_EQ(combo.GetTextLeft(), LIST_BORDER + skin_component(TIME_ZONE).images[0].size.cx + 5);
    // Return closes the list and commits the focus row, so the selection moves from 0 to 1.
    key_press(VK_RETURN);
    session.run_until_idle();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 1);
}

TEST(SkinComboBox, EdgeCases)
{
    {
        SCOPED_TRACE("any combo style becomes an owner-drawn drop-down list of strings");
        Session session;
        DialogHost host;
        // Each of the three combo types, created without the owner-draw or strings styles, must
        // come out with the same forced style.
        for (DWORD type : { CBS_SIMPLE, CBS_DROPDOWN, CBS_DROPDOWNLIST }) {
            CSkinComboBox combo;
            ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | type, CRect(0, 0, 100, 20), &host, 7));
            EXPECT_EQ(combo.GetStyle() & 0x21F, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS) << type;
        }
    }
    {
        SCOPED_TRACE("opening repaints the combo box once, which frames the shown list");
        Session session;
        DialogHost host;
        PaintCounting<CSkinComboBox> combo;
        skin(combo, &host, TIME_ZONE, 1002);
        session.run_until_idle();
        // The first opening and closing happen before the count is reset, so only the paints of
        // the second opening are counted.
        click(centre_of(combo));
        key_press(VK_ESCAPE);
        session.run_until_idle();
        combo.paints = 0;
        click(centre_of(combo));
        session.run_until_idle();
        EXPECT_EQ(combo.paints, 1);
        // shown_at reads what is on screen, so the frame must be visible after that single paint,
        // not just present in an off-screen capture.
        EXPECT_EQ(rovana::test::shown_at(combo.GetListWindow(), 0, 25), skin_colour(TIME_ZONE, "list_left"));
    }
}

TEST(SkinComboBox, EachComboBoxPlacesItsOwnTexts)
{
    // The second combo box gets a wider left piece: its texts start further right.
    Session session;
    DialogHost host;
    constexpr int WIDE = 16;
    // A 16-pixel-wide left piece given only to the second combo box, so the two text starts
    // differ.
    HBITMAP wide_left = CreateCompatibleBitmap(nullptr, WIDE, 20);
    CSkinComboBox narrow, wide;
    skin(narrow, &host, TIME_ZONE, 1002);
    skin(wide, &host, DRIVE, 1003, wide_left);
    session.run_until_idle();
    const COLORREF paper = RGB(1, 2, 3);
    // Draws item 1 on a fresh canvas and returns the first column that differs from the time-zone
    // component's normal background.
    auto ink_of = [&](CSkinComboBox& combo) {
        ItemCanvas canvas(paper);
        canvas.draw(combo, 1, 0);
        return canvas.ink(colours_of(TIME_ZONE).normal_bg);
    };
    auto open_and_close = [&](CSkinComboBox& combo) {
        click(centre_of(combo));
        session.run_until_idle();
        key_press(VK_ESCAPE);
        session.run_until_idle();
    };
    const int narrow_left = LIST_BORDER + skin_component(TIME_ZONE).images[0].size.cx + 5;
    const int wide_left_edge = LIST_BORDER + WIDE + 5;
    EXPECT_LE(ink_of(narrow), 2) << "before its list was drawn, at the item's x = 0";
    open_and_close(narrow);
    // Opening one combo box sets only its own text start; the other stays 0 until its own list is
    // shown.
    EXPECT_EQ(narrow.GetTextLeft(), narrow_left);
    EXPECT_EQ(wide.GetTextLeft(), 0);
    EXPECT_LE(ink_of(wide), 2) << "the other combo box's list does not move this one's texts";
    open_and_close(wide);
    // For the wide piece, 1 + 16 + 5 gives 22.
    EXPECT_EQ(wide.GetTextLeft(), wide_left_edge);
    EXPECT_EQ(narrow.GetTextLeft(), narrow_left);
    EXPECT_GE(ink_of(narrow), narrow_left);
    EXPECT_LE(ink_of(narrow), narrow_left + 2);
    EXPECT_GE(ink_of(wide), wide_left_edge);
    EXPECT_LE(ink_of(wide), wide_left_edge + 2);
    // The window goes before the bitmap it was given is deleted.
    wide.DestroyWindow();
    DeleteObject(wide_left);
}

// A procedure another part of the program put on a list before the combo box took it.
WNDPROC g_platform_list_proc = nullptr;
// Each message passing through noting_list_proc is recorded; the tests clear it just before a
// destruction, so only destruction messages are looked at.
std::vector<UINT> g_seen;
// Records the message, then forwards it to the procedure that was in place before this one.
LRESULT noting_list_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back(msg);
    return CallWindowProc(g_platform_list_proc, hwnd, msg, wParam, lParam);
}

TEST(SkinComboBox, EachComboBoxPutsBackItsOwnListProcedure)
{
    Session session;
    DialogHost host;
    auto first = std::make_unique<CSkinComboBox>();
    CSkinComboBox second;
    skin(*first, &host, TIME_ZONE, 1002);
    skin(second, &host, DRIVE, 1003);
    session.run_until_idle();
    // The first list gets a procedure of its own before it paints and is taken over.
    first->ShowDropDown(TRUE);
    // An open list holds the mouse capture, which is how the test finds the list window before the
    // combo box has reported it.
    HWND first_list = GetCapture();
    ASSERT_NE(first_list, nullptr);
    // The test installs its own procedure before the idle run, so the combo box takes the list
    // over on top of it.
    g_platform_list_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(first_list, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&noting_list_proc)));
    session.run_until_idle();
    ASSERT_EQ(first->GetListWindow(), first_list);
    // After the takeover, the combo box's static procedure sits on top of the test's one.
    EXPECT_EQ(GetWindowLongPtr(first_list, GWLP_WNDPROC), reinterpret_cast<std::intptr_t>(&CSkinComboBox::ComboListWndProc));
    first->ShowDropDown(FALSE);
    click(centre_of(second));
    session.run_until_idle();
    HWND second_list = second.GetListWindow();
    ASSERT_NE(second_list, nullptr);
    ASSERT_NE(second_list, first_list);
    key_press(VK_ESCAPE);
    session.run_until_idle();
    g_seen.clear();
    first->DestroyWindow();
    // WM_NCDESTROY reaching noting_list_proc shows that the first combo box put back the procedure
    // it replaced before the list was destroyed.
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), WM_NCDESTROY), g_seen.end()) << "the first list ends under its own procedure";
    EXPECT_FALSE(IsWindow(first_list));
    // Destroying the first combo box leaves the second list's procedure in place, so each box
    // restores only its own list.
    EXPECT_EQ(GetWindowLongPtr(second_list, GWLP_WNDPROC), reinterpret_cast<std::intptr_t>(&CSkinComboBox::ComboListWndProc));
    click(centre_of(second));
    session.run_until_idle();
    EXPECT_EQ(rovana::test::shown_at(second_list, 0, 25), skin_colour(DRIVE, "list_left")) << "the second list still framed";
    key_press(VK_ESCAPE);
    session.run_until_idle();
    // The object may go before its window: the list goes with the window, under its own procedure.
    auto third = std::make_unique<CSkinComboBox>();
    skin(*third, &host, TIME_ZONE, 1004);
    third->ShowDropDown(TRUE);
    HWND third_list = GetCapture();
    SetWindowLongPtr(third_list, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&noting_list_proc));
    session.run_until_idle();
    ASSERT_EQ(third->GetListWindow(), third_list);
    third->ShowDropDown(FALSE);
    g_seen.clear();
    third.reset();
    EXPECT_FALSE(IsWindow(third_list));
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), WM_NCDESTROY), g_seen.end());
}

TEST(SkinComboBox, BadInput)
{
    Session session;
    DialogHost host;
    {
        SCOPED_TRACE("no bitmaps and no colours: the system's colours, nothing drawn of the skin");
        CSkinComboBox bare;
        // Created without bitmaps or colours, so painting falls back to the system's window and
        // highlight colours.
        ASSERT_TRUE(bare.Create(TEMPLATE_STYLE, CRect(10, 10, 130, 30), &host, 7));
        for (const wchar_t* text : { L"one", L"two" })
            bare.AddString(text);
        bare.SetCurSel(0);
        session.run_until_idle();
        EXPECT_EQ(rovana::test::shown_at(bare.m_hWnd, 100, 6), GetSysColor(COLOR_WINDOW));
        click(centre_of(bare));
        // The combo box's bottom is at y 30, so y 30 + 1 + 16 + 8 is the middle of list row 1.
        mouse_move({ 70, 30 + LIST_BORDER + ITEM_HEIGHT + 8 });
        session.run_until_idle();
        EXPECT_EQ(rovana::test::shown_at(bare.GetListWindow(), 100, LIST_BORDER + 8), GetSysColor(COLOR_WINDOW));
        EXPECT_EQ(rovana::test::shown_at(bare.GetListWindow(), 100, LIST_BORDER + ITEM_HEIGHT + 8), GetSysColor(COLOR_HIGHLIGHT));
        key_press(VK_ESCAPE);
        session.run_until_idle();
        SCOPED_TRACE("DrawItem for no item or one past the items draws nothing");
        const COLORREF paper = RGB(1, 2, 3);
        // Covers no item (-1), one past the two items, and large values on both sides of the sign
        // bit; each is drawn on fresh paper that must stay untouched.
        for (UINT item : { static_cast<UINT>(-1), 2u, 1000u, 0x7FFFFFFFu, 0x80000000u }) {
            ItemCanvas canvas(paper);
            canvas.draw(bare, item, ODS_FOCUS);
            EXPECT_EQ(canvas.ink(paper), -1) << item;
        }
        // Only needs to return; no pixel is checked.
        bare.DrawItem(nullptr);
    }
    {
        SCOPED_TRACE("a very long text in the field and the list");
        CSkinComboBox combo;
        skin(combo, &host, TIME_ZONE, 1002);
        // A 100000-character text inserted first and selected, so both the field and the open list
        // must draw it.
        combo.InsertString(0, std::wstring(100000, L'W').c_str());
        combo.SetCurSel(0);
        click(centre_of(combo));
        session.run_until_idle();
        const Colours colours = colours_of(TIME_ZONE);
        const Image field = capture_window(combo.m_hWnd);
        // Some ink must appear between x 11 and x 100 in the text rows, showing the long text is
        // drawn and not dropped.
        EXPECT_NE(first_ink([&](int x, int y) { return colour_at(field, x, y); }, 11, 100, 4, 11, colours.normal_bg), -1);
        EXPECT_EQ(colour_at(capture_window(combo.GetListWindow()), 0, 25), skin_colour(TIME_ZONE, "list_left"));
    }
}

} // namespace
