/*
 * Drives controls in a headless session with synthetic mouse and keyboard input, then checks their
 * state, the notifications their parent records, and pixels captured from their windows. The
 * fixture opens a visible 400 by 300 pop-up parent at screen point 100,100, so a child rectangle
 * given in parent coordinates sits 100 pixels further right and down on screen; the click points
 * are chosen that way. Input is queued, so session.run_until_idle must run before any check that
 * depends on it. The owner-drawn combo subclass records every DrawItem call, and later tests read
 * those records to learn which rows were painted and in what state.
 */
#include "platform/controls/controls.h"
#include "platform/testing/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"

namespace {

using namespace platform::headless;

// A parent that records the commands of its controls.
class CParent : public CWnd {
public:
    // Each entry is a control id and its notification code, in the order they arrived; tests
    // compare, count and erase against this list.
    std::vector<std::pair<UINT, int>> commands;

protected:
    // Returning TRUE marks every routed command as handled after recording it.
    BOOL OnCmdMsg(UINT id, int code, void*, void*) override
    {
        commands.emplace_back(id, code);
        return TRUE;
    }
};

class COwnerCombo : public CComboBox {
public:
    // One entry per DrawItem call, in call order; the field itself is told apart from list rows by
    // ODS_COMBOBOXEDIT in the state.
    std::vector<std::pair<UINT, UINT>> drawn; // item, state
    int measured = 0;
    void DrawItem(DRAWITEMSTRUCT* dis) override
    {
        drawn.emplace_back(dis->itemID, dis->itemState);
        CDC* dc = CDC::FromHandle(dis->hDC);
        // Item 1 is painted blue and the others yellow, so a captured pixel shows which item the
        // field displays.
        dc->FillSolidRect(&dis->rcItem, dis->itemID == 1 ? RGB(0, 0, 255) : RGB(255, 255, 0));
    }
    void MeasureItem(MEASUREITEMSTRUCT* mis) override
    {
        ++measured;
        // The fixed height of 20 sets GetItemHeight and the positions of the dropped list's rows
        // used by the click points below.
        mis->itemHeight = 20;
    }
};

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr);
        // Lets the creation and first paint of the parent finish before any test acts.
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
    // Parent point 20,20 plus the 100 offset: inside the button at 10,10 to 90,40.
    click({ 120, 120 });
    session.run_until_idle();
    EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, int>> { { 5, BN_CLICKED } }));
    // Down on it, released outside: no click.
    mouse_down(Button::left, { 120, 120 });
    mouse_move({ 300, 300 });
    mouse_up(Button::left, { 300, 300 });
    session.run_until_idle();
    EXPECT_EQ(parent.commands.size(), 1u);
    // The drag out must also release the mouse capture the press took.
    EXPECT_EQ(GetCapture(), nullptr);
    // Space goes down and up once: one click.
    button.SetFocus();
    // key_press sends the key down and then up, which gives exactly one click.
    key_press(VK_SPACE);
    session.run_until_idle();
    EXPECT_EQ(parent.commands.size(), 2u);
    // A check box toggles itself.
    CButton check;
    check.Create(L"Keep", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 50, 200, 70), &parent, 6);
    // Inside the check box at 10,50 to 200,70 once offset by 100.
    click({ 115, 160 });
    session.run_until_idle();
    EXPECT_EQ(check.GetCheck(), int(BST_CHECKED));
}

TEST_F(Controls, AnAutomaticRadioButtonTakesTheCheckFromItsGroupOnly)
{
    // Two groups of automatic radio buttons (WS_GROUP starts one), a check
    // box and a plain radio button in the first group, 30 pixels a row.
    struct Row {
        DWORD style;
        CButton button;
    };
    Row rows[] = {
        { WS_GROUP | BS_AUTORADIOBUTTON, {} },
        { BS_AUTORADIOBUTTON, {} },
        { BS_AUTOCHECKBOX, {} },
        { BS_RADIOBUTTON, {} },
        { WS_GROUP | BS_AUTORADIOBUTTON, {} },
        { BS_AUTORADIOBUTTON, {} },
    };
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(rows[i].button.Create(L"", WS_CHILD | WS_VISIBLE | rows[i].style, CRect(10, 10 + 30 * i, 200, 30 + 30 * i),
            &parent, static_cast<UINT>(20 + i)));
        // Every button starts checked, so the test sees exactly which ones a click clears.
        rows[i].button.SetCheck(BST_CHECKED);
    }
    session.run_until_idle();
    // 100 for the parent's top, 10 for the first row, 30 per row, 5 to land inside the row.
    click({ 115, 100 + 10 + 30 * 1 + 5 }); // the second button of the first group
    session.run_until_idle();
    // Only row 0 is cleared: the check box and the plain radio button ignore the group's
    // exclusivity, and rows 4 and 5 belong to another group.
    const int checked[] = { BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_CHECKED, BST_CHECKED, BST_CHECKED };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rows[i].button.GetCheck(), checked[i]) << "row " << i;
    click({ 115, 100 + 10 + 30 * 4 + 5 }); // the first of the second group
    session.run_until_idle();
    EXPECT_EQ(rows[4].button.GetCheck(), int(BST_CHECKED));
    EXPECT_EQ(rows[5].button.GetCheck(), int(BST_UNCHECKED));
    // A click in the second group leaves the first group's check where it was.
    EXPECT_EQ(rows[1].button.GetCheck(), int(BST_CHECKED));
}

TEST_F(Controls, StaticDrawsItsTextOnTheParentsBrush)
{
    CStatic label;
    ASSERT_TRUE(label.Create(L"\uD55C\uAE00 Hangul", WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(0, 0, 200, 30), &parent));
    session.run_until_idle();
    Image image = capture_window(label);
    // More than two distinct colours means glyphs were drawn, not just background and one other
    // fill.
    std::set<std::uint32_t> colours(image.pixels.begin(), image.pixels.end());
    EXPECT_GT(colours.size(), 2u) << "text was drawn";
    // The corner is outside the centred text, so it shows the brush the static was painted with.
    EXPECT_EQ(image.pixel(0, 0), platform::pixel_of(GetSysColor(COLOR_BTNFACE)));
}

TEST_F(Controls, EditTypesLimitsAndMasksPasswords)
{
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_PASSWORD | WS_BORDER, CRect(10, 10, 200, 34), &parent, 9));
    // With a limit of 4, typing abcde keeps abcd, and the backspace leaves abc.
    edit.SetLimitText(4);
    click({ 120, 120 });
    type_text(L"abcde");
    key_press(VK_BACK);
    session.run_until_idle();
    EXPECT_EQ(edit.GetWindowText(), L"abc");
    EXPECT_EQ(edit.GetPasswordChar(), L'*');
    // Five changes: four accepted characters plus the backspace; the refused fifth character sends
    // none.
    EXPECT_EQ(std::count(parent.commands.begin(), parent.commands.end(), std::pair<UINT, int>(9, EN_CHANGE)), 5);
    edit.SetReadOnly(TRUE);
    type_text(L"x");
    session.run_until_idle();
    EXPECT_EQ(edit.GetWindowText(), L"abc");
}

// Control chords reach an edit as the display gives them: modifiers held
// around a key, the key's character made by TranslateMessage, and text the
// keyboard layout chose (AltGr's) as characters.
TEST_F(Controls, EditTakesControlChordsAsCommandsNeverAsText)
{
    using Input = std::function<void()>;
    // Modifiers go down in the given order, then the key and any text, then the modifiers come up
    // in reverse, so the text is typed while they are held.
    auto chord = [](std::vector<UINT> held, UINT vk, std::wstring text = {}) -> Input {
        return [=] {
            for (UINT m : held)
                key_down(m);
            key_press(vk);
            type_text(text);
            for (auto m = held.rbegin(); m != held.rend(); ++m)
                key_up(*m);
        };
    };
    auto ctrl = [&](UINT vk) { return chord({ VK_CONTROL }, vk); };
    auto key = [&](UINT vk) { return chord({}, vk); };
    auto typed = [](std::wstring text) -> Input { return [=] { type_text(text); }; };
    const struct {
        const char* what;
        DWORD style;
        std::wstring clipboard; // before
        std::vector<Input> input; // at an edit holding "abc", the caret at its end
        std::wstring text;
        std::wstring clipboard_after;
    } cases[] = {
        { "Ctrl+A then typing replaces the whole", 0, L"", { ctrl('A'), typed(L"xy") }, L"xy", L"" },
        { "Ctrl+C then Ctrl+V after the text duplicates it", 0, L"", { ctrl('A'), ctrl('C'), key(VK_END), ctrl('V') },
            L"abcabc", L"abc" },
        { "Ctrl+X empties it and Ctrl+V pastes it back", 0, L"", { ctrl('A'), ctrl('X'), typed(L"-"), ctrl('V') }, L"-abc",
            L"abc" },
        { "Ctrl+B, Ctrl+1 and Ctrl+Space type nothing", 0, L"", { ctrl('B'), ctrl('1'), ctrl(VK_SPACE) }, L"abc", L"" },
        { "AltGr (Ctrl+Alt) types the character the layout gives, not the key's letter", 0, L"",
            { chord({ VK_LCONTROL, VK_RMENU }, 'Q', L"@") }, L"abc@", L"" },
        { "a pasted text ends at its first line break", 0, L"one\r\ntwo", { ctrl('V') }, L"abcone", L"one\r\ntwo" },
        { "or at any other control character", 0, L"one\ttwo", { ctrl('V') }, L"abcone", L"one\ttwo" },
        { "a password is neither copied nor cut; a paste goes in", ES_PASSWORD, L"kept",
            { ctrl('A'), ctrl('C'), ctrl('X'), key(VK_END), ctrl('V') }, L"abckept", L"kept" },
        { "read-only: copied, never cut or pasted into", ES_READONLY, L"new", { ctrl('V'), ctrl('A'), ctrl('C'), ctrl('X') },
            L"abc", L"abc" },
        { "the caret: Home, Right, Delete, then Shift+End selects what typing replaces", 0, L"",
            { key(VK_HOME), key(VK_RIGHT), key(VK_DELETE), chord({ VK_SHIFT }, VK_END, L"z") }, L"az", L"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEdit edit;
        // A fresh edit per case, so no text, selection or clipboard state leaks between cases.
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | c.style, CRect(10, 10, 200, 34), &parent, 9));
        edit.SetWindowText(L"abc");
        edit.SetFocus();
        // The clipboard is set before the input and read back after, which checks both what is
        // pasted and what copy or cut put there.
        set_clipboard_text(c.clipboard);
        for (const Input& input : c.input)
            input();
        session.run_until_idle();
        EXPECT_EQ(edit.GetWindowText(), c.text);
        EXPECT_EQ(clipboard_text(), c.clipboard_after);
    }
}

// A text wider than the box scrolls sideways as the caret moves: each case
// ends with what the box's left and right quarters show. The texts hold
// ink only at their ends, five letters each, with a gap wider than the box.
TEST_F(Controls, AnEditScrollsSidewaysToKeepTheCaretInView)
{
    using Input = std::function<void()>;
    auto key = [](UINT vk, int times = 1) -> Input {
        return [=] {
            for (int i = 0; i < times; ++i)
                key_press(vk);
        };
    };
    auto shift = [](UINT vk, int times) -> Input {
        return [=] {
            key_down(VK_SHIFT);
            for (int i = 0; i < times; ++i)
                key_press(vk);
            key_up(VK_SHIFT);
        };
    };
    auto ctrl = [](UINT vk) -> Input {
        return [=] {
            key_down(VK_CONTROL);
            key_press(vk);
            key_up(VK_CONTROL);
        };
    };
    auto typed = [](std::wstring text) -> Input { return [=] { type_text(text); }; };
    const std::wstring five(5, L'W');
    const std::wstring gap(300, L' ');
    // The 300-space gap is far wider than the 190-pixel box, so the two ink runs can never both be
    // in view.
    const std::wstring wide = five + gap + five;
    const struct {
        const char* what;
        DWORD style;
        std::wstring text; // set from outside, the caret at its end
        std::wstring clipboard;
        std::vector<Input> input;
        std::string left, right; // nothing, text or selection
    } cases[] = {
        { "a text set shows its end, where the caret is", 0, wide, L"", {}, "nothing", "text" },
        { "Home shows its start", 0, wide, L"", { key(VK_HOME) }, "text", "nothing" },
        { "End its end again", 0, wide, L"", { key(VK_HOME), key(VK_END) }, "nothing", "text" },
        { "Right carries the view to the end", 0, wide, L"", { key(VK_HOME), key(VK_RIGHT, 310) }, "nothing", "text" },
        { "and Left back to the start", 0, wide, L"", { key(VK_LEFT, 310) }, "text", "nothing" },
        { "what is typed at the end shows", 0, five + gap, L"", { key(VK_BACK, 3), typed(L"WWW") }, "nothing", "text" },
        { "a long text pasted, then Home and End", 0, L"", five + std::wstring(20000, L' ') + five,
            { ctrl('V'), key(VK_HOME), key(VK_END) }, "nothing", "text" },
        { "a selection shows where it is", 0, wide, L"", { shift(VK_LEFT, 5) }, "nothing", "selection" },
        { "a text shorter than the box shows from its start", 0, five, L"", { key(VK_END) }, "text", "nothing" },
        { "a centred edit's long text: Home shows its start", ES_CENTER, wide, L"", { key(VK_HOME) }, "text", "nothing" },
    };
    const std::uint32_t background = platform::pixel_of(GetSysColor(COLOR_WINDOW));
    const std::uint32_t highlight = platform::pixel_of(GetSysColor(COLOR_HIGHLIGHT));
    // Three columns at least: the caret's one is no text.
    auto shows = [&](const Image& image, int from, int to) {
        int inked = 0, selected = 0;
        for (int x = from; x < to; ++x) {
            bool ink = false, band = false;
            // Rows 0 and height-1 are skipped, as they belong to the border.
            for (int y = 1; y < image.height - 1; ++y) {
                ink = ink || image.pixel(x, y) != background;
                band = band || image.pixel(x, y) == highlight;
            }
            inked += ink;
            selected += band;
        }
        // A selection band outranks ink, and either needs at least three columns, so the one-pixel
        // caret counts as nothing.
        return std::string(selected >= 3 ? "selection" : inked >= 3 ? "text" : "nothing");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEdit edit;
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | c.style, CRect(10, 10, 200, 34), &parent, 9));
        edit.SetWindowText(c.text.c_str());
        edit.SetFocus();
        set_clipboard_text(c.clipboard);
        for (const Input& input : c.input)
            input();
        session.run_until_idle();
        const Image image = capture_window(edit);
        // 190 is the created width (10 to 200), which confirms the capture covers the whole
        // window.
        ASSERT_EQ(image.width, 190);
        // A 2-pixel border each side leaves 186 inner columns and a quarter of 46, so the left
        // quarter is columns 2 to 47 and the right one 142 to 187.
        const int inner = image.width - 4, quarter = inner / 4;
        EXPECT_EQ(shows(image, 2, 2 + quarter), c.left) << "left";
        EXPECT_EQ(shows(image, 2 + inner - quarter, 2 + inner), c.right) << "right";
    }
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
    // Two pixels below the first row's height, on screen, lands in row 1.
    click({ 110, 100 + height + 2 });
    session.run_until_idle();
    EXPECT_EQ(list.GetCurSel(), 1);
    key_press(VK_END);
    session.run_until_idle();
    EXPECT_EQ(list.GetCurSel(), 5);
    EXPECT_GT(list.GetTopIndex(), 0) << "scrolled to keep the selection in view";
    // Advancing the clock 1000 keeps the next clicks from pairing with the earlier one as a
    // double-click.
    session.advance(1000);
    parent.commands.clear();
    list.SetTopIndex(0);
    click({ 110, 102 });
    // The second click at the same point becomes the double-click: row 0 is selected once, so only
    // one LBN_SELCHANGE comes before LBN_DBLCLK.
    click({ 110, 102 });
    session.run_until_idle();
    EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, int>> { { 12, LBN_SELCHANGE }, { 12, LBN_DBLCLK } }));
    list.DeleteString(0);
    // Deleting the selected row clears the selection, and "four" moves from index 4 to 3.
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.FindStringExact(-1, L"four"), 3);
}

TEST_F(Controls, OwnerDrawnComboDropsItsListAndReportsTheChoice)
{
    COwnerCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, CRect(10, 10, 160, 30), &parent, 20));
    // A fixed owner-drawn combo asks for its item height once, during creation.
    EXPECT_EQ(combo.measured, 1);
    EXPECT_EQ(combo.GetItemHeight(0), 20);
    combo.AddString(L"a");
    combo.AddString(L"b");
    combo.AddString(L"c");
    combo.SetCurSel(0);
    session.run_until_idle();
    ASSERT_FALSE(combo.drawn.empty());
    // The field was last drawn showing item 0 with no focus mark yet.
    EXPECT_EQ(combo.drawn.back(), (std::pair<UINT, UINT>(0, ODS_COMBOBOXEDIT)));
    combo.drawn.clear();
    click({ 150, 115 }); // the arrow
    session.run_until_idle();
    ASSERT_TRUE(combo.GetDroppedState());
    // The field, with the keys now, is drawn with its focus mark; every row
    // of the pop-up was drawn by the owner; the list lies under the field.
    const auto field = [](const std::pair<UINT, UINT>& drawn) { return (drawn.second & ODS_COMBOBOXEDIT) != 0; };
    ASSERT_EQ(std::count_if(combo.drawn.begin(), combo.drawn.end(), field), 1);
    EXPECT_EQ(std::find_if(combo.drawn.begin(), combo.drawn.end(), field)->second, ODS_COMBOBOXEDIT | ODS_FOCUS);
    // Three rows in the list, each drawn by the owner while the list was open.
    EXPECT_EQ(std::count_if(combo.drawn.begin(), combo.drawn.end(), std::not_fn(field)), 3);
    // Row 1 sits at y = field bottom (130) + border 1 + 20.
    mouse_move({ 150, 131 + 25 });
    // Row 1 spans y 151 to 171 on screen, and 156 falls inside it; the move first gives it the
    // highlight.
    click({ 150, 131 + 25 });
    session.run_until_idle();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 1);
    // The focus notification is dropped from the record so the check covers only the drop, choose
    // and close sequence.
    std::erase(parent.commands, std::pair<UINT, int>(20, CBN_SETFOCUS));
    std::vector<std::pair<UINT, int>> expected { { 20, CBN_DROPDOWN }, { 20, CBN_SELENDOK }, { 20, CBN_SELCHANGE }, { 20, CBN_CLOSEUP } };
    EXPECT_EQ(parent.commands, expected);
    // Item 1 was painted RGB(0,0,255), which reads back as pixel 0x0000FF.
    EXPECT_EQ(capture_window(combo).pixel(5, 5), 0x0000FFu) << "the field shows the chosen item";
    // A click outside dismisses without a change.
    parent.commands.clear();
    click({ 150, 115 });
    // A point inside the parent, away from both the field and its list.
    click({ 390, 390 });
    session.run_until_idle();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 1);
    // Dismissing still ends with CBN_CLOSEUP, but with no selection change before it.
    EXPECT_EQ(parent.commands.back(), (std::pair<UINT, int>(20, CBN_CLOSEUP)));
}

// A parent that colours its combo boxes' lists and notes which windows asked.
class CColouringParent : public CParent {
public:
    std::vector<HWND> asked;
    CBrush brush;
    CColouringParent() { brush.CreateSolidBrush(RGB(200, 0, 0)); }

protected:
    HBRUSH OnCtlColor(CDC*, CWnd* pWnd, UINT nCtlColor) override
    {
        if (nCtlColor != CTLCOLOR_LISTBOX)
            return nullptr;
        // Records the handle of the window named in each list-colour request, or null if none is
        // given.
        asked.push_back(pWnd ? pWnd->m_hWnd : nullptr);
        return brush;
    }
};

// Notes what the combo box itself is told before the platform's procedure.
class CNotingCombo : public COwnerCombo {
public:
    std::vector<std::pair<WPARAM, LPARAM>> ctlcolor;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Records the parameters before the base procedure runs, so they are seen exactly as sent
        // to the combo.
        if (message == WM_CTLCOLORLISTBOX)
            ctlcolor.emplace_back(wParam, lParam);
        return COwnerCombo::WindowProc(message, wParam, lParam);
    }
};

// Holds the list's previous procedure so counting_list_proc can pass each message on, and counts
// the WM_PAINT messages it sees.
WNDPROC g_list_proc = nullptr;
int g_list_paints = 0;
LRESULT counting_list_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PAINT)
        ++g_list_paints;
    return CallWindowProc(g_list_proc, hwnd, msg, wParam, lParam);
}

TEST(ComboList, OneListWindowForTheComboBoxsLifeAskingTheComboForItsColours)
{
    Session session;
    CColouringParent parent;
    parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr);
    CNotingCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, CRect(10, 10, 160, 30), &parent, 20));
    for (const wchar_t* text : { L"a", L"b", L"c" })
        combo.AddString(text);
    combo.SetCurSel(0);
    session.run_until_idle();
    // The list window gets no colour request until it is shown.
    EXPECT_TRUE(combo.ctlcolor.empty()) << "nothing asks before the list is shown";

    std::vector<HWND> lists;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        combo.ctlcolor.clear();
        parent.asked.clear();
        click({ 150, 115 });
        session.run_until_idle();
        ASSERT_TRUE(combo.GetDroppedState());
        // While dropped, the list holds the mouse capture, so GetCapture yields its handle.
        HWND list = GetCapture();
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list, combo.m_hWnd);
        lists.push_back(list);
        ASSERT_FALSE(combo.ctlcolor.empty());
        EXPECT_EQ(reinterpret_cast<HWND>(combo.ctlcolor.back().second), list) << "lParam: the list itself";
        EXPECT_NE(combo.ctlcolor.back().first, 0u) << "wParam: the list's DC";
        // Each request the parent received names the list, the same window the combo was given in
        // lParam.
        EXPECT_EQ(parent.asked, std::vector<HWND>(parent.asked.size(), list)) << "passed on to the parent unchanged";
        EXPECT_FALSE(parent.asked.empty());
        if (opening == 0) {
            // A program may put its own procedure in front of the list's.
            g_list_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&counting_list_proc)));
            ASSERT_NE(g_list_proc, nullptr);
        } else {
            EXPECT_GT(g_list_paints, 0) << "the replaced procedure handles the second opening";
            EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
            RECT item {};
            EXPECT_EQ(SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)), 0);
            // Row 1's top is one 20-pixel row plus 1, matching the combo's layout.
            EXPECT_EQ(item.top, 21);
            RECT update;
            // No pending update area means the count and rectangle queries invalidated nothing.
            EXPECT_FALSE(GetUpdateRect(list, &update, FALSE)) << "questions do not repaint";
        }
        key_press(VK_ESCAPE);
        session.run_until_idle();
        EXPECT_FALSE(combo.GetDroppedState());
        EXPECT_TRUE(IsWindow(list)) << "hidden, not destroyed";
        EXPECT_FALSE(IsWindowVisible(list));
    }
    // Both openings showed one window, kept alive between them.
    EXPECT_EQ(lists[0], lists[1]);
    combo.DestroyWindow();
    EXPECT_FALSE(IsWindow(lists[0])) << "the list goes with its combo box";
}

TEST_F(Controls, OpenComboListGivesTheFocusToTheRowUnderTheMouseOrKeyboard)
{
    COwnerCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, CRect(10, 10, 160, 30), &parent, 20));
    for (const wchar_t* text : { L"a", L"b", L"c" })
        combo.AddString(text);
    combo.SetCurSel(0);
    session.run_until_idle();
    // Returns the latest state a list row was drawn with since the last clear, skipping field
    // drawings; 0xFFFF marks a row not drawn, which fails either expectation, so every step must
    // redraw all three rows.
    auto last_state = [&](UINT item) {
        for (auto it = combo.drawn.rbegin(); it != combo.drawn.rend(); ++it)
            if (it->first == item && !(it->second & ODS_COMBOBOXEDIT))
                return it->second;
        return 0xFFFFu;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        UINT focused;
    };
    const Step steps[] = {
        { "opened on the selection", [] { click({ 150, 115 }); }, 0 },
        { "the mouse over row 1", [] { mouse_move({ 150, 131 + 25 }); }, 1 },
        { "the key down", [] { key_press(VK_DOWN); }, 2 },
        { "the key up", [] { key_press(VK_UP); }, 1 },
        { "the key up again", [] { key_press(VK_UP); }, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        combo.drawn.clear();
        step.act();
        session.run_until_idle();
        for (UINT item = 0; item < 3; ++item)
            EXPECT_EQ(last_state(item), item == step.focused ? ODS_SELECTED | ODS_FOCUS : 0u) << item;
    }
    key_press(VK_DOWN);
    // Down moves from row 0 to row 1, and Return closes the list choosing it.
    key_press(VK_RETURN);
    session.run_until_idle();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 1) << "Enter chooses the highlighted row";
    EXPECT_EQ(parent.commands.back(), (std::pair<UINT, int>(20, CBN_CLOSEUP)));
}

} // namespace
