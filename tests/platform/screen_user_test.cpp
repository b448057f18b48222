// The on-screen answerer, headless: its windows are driven by input queued
// from inside the question's own loop. A step runs when that loop is first
// idle (its window painted), since only then does the virtual clock reach
// the stepping timer.
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "platform/testing/headless.h"
#include "platform/window/cdialog.h"
#include "platform/window/dialog_texts.h"
#include "platform/window/file_dialog.h"
#include "platform/window/menu.h"
#include "platform/window/print.h"
#include "platform/window/screen_menu.h"
#include "platform/window/screen_user.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::headless::Button;

// Each case queues its keys before message_box is even called; they wait in the input queue and
// reach the box only once its own loop reads input, so no Steps are needed here. The Yes/No case
// queues Esc then Enter: Esc leaves a box without a Cancel button open, and the Enter after it
// picks Yes. In the Tab case, Tab moves the keys from Yes to No before Enter.
TEST(ScreenUser, EnterEscAndTabAnswerTheBoxByItsButtons)
{
    // The session is made once and serves every case in turn; each case must leave the screen
    // empty for the next.
    platform::headless::Session session;
    // One row per box type: what labels the trace, type is the MB_ flags passed as the request's
    // type, keys are pressed in their order, and answer is the ID message_box must return.
    const struct {
        const char* what;
        UINT type;
        std::vector<UINT> keys;
        int answer;
    } cases[] = {
        { "OK alone: Esc is OK", MB_OK, { VK_ESCAPE }, IDOK },
        { "OK/Cancel: Enter", MB_OKCANCEL | MB_ICONERROR, { VK_RETURN }, IDOK },
        { "OK/Cancel: Esc", MB_OKCANCEL, { VK_ESCAPE }, IDCANCEL },
        { "Yes/No must be answered: Esc does nothing", MB_YESNO | MB_ICONQUESTION, { VK_ESCAPE, VK_RETURN }, IDYES },
        { "Yes/No/Cancel: Tab to No, Enter", MB_YESNOCANCEL, { VK_TAB, VK_RETURN }, IDNO },
        { "Yes/No/Cancel: Esc", MB_YESNOCANCEL, { VK_ESCAPE }, IDCANCEL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Queued here, before the box exists, because message_box does not return until it is
        // answered.
        for (UINT key : c.keys)
            platform::headless::key_press(key);
        platform::MessageBoxRequest request;
        // Text this long makes the box lay itself out over several lines, so wrapping runs in
        // every case.
        request.text = L"A question whose text is long enough to be wrapped over more than one line of the box.";
        request.caption = L"Rovana";
        request.type = c.type;
        // Captured around the call alone, so only what message_box itself writes to stderr is
        // checked.
        testing::internal::CaptureStderr();
        // message_box blocks in the box's loop until the queued keys answer it.
        EXPECT_EQ(platform::screen_user().message_box(request), c.answer);
        // Shown, so not said again on stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The box is gone with its answer.
        session.run_until_idle();
        // The run_until_idle above drains what the closing left in the queue. Only then may the
        // screen be expected to hold no top-level window, which also shows that no box lingers
        // into the next case.
        EXPECT_EQ(GetTopWindow(nullptr), nullptr);
    }
}

// ---- Driving a question from inside its loop ---------------------------------

using Steps = rovana::test::LoopSteps;

// Turns the midpoint of a rectangle given in a window's client coordinates into a screen point,
// the form the headless mouse calls are fed in these tests. Example: rect {10, 20, 110, 60} gives
// client point (60, 40), and ClientToScreen then adds the client area's screen origin.
POINT centre_on_screen(HWND hwnd, RECT client_rect)
{
    POINT p { (client_rect.left + client_rect.right) / 2, (client_rect.top + client_rect.bottom) / 2 };
    ClientToScreen(hwnd, &p);
    return p;
}

// Centre of the whole client area; GetClientRect's rect starts at (0, 0), so this is half the
// width and half the height.
POINT centre_of(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return centre_on_screen(hwnd, r);
}

// ---- Popup menu ------------------------------------------------------------------

struct MenuKeysCase {
    // Label shown by SCOPED_TRACE.
    const char* what;
    // Keys pressed in this order, in one step, while the menu is open.
    std::vector<UINT> keys;
    // Command ID TrackPopupMenu must return; 0 means nothing was chosen.
    UINT answer;
};

// Covers placement on a second monitor, keyboard navigation and mouse picking of one popup menu.
// Each round opens the menu with the same track call and ends it from inside the menu's loop.
TEST(ScreenMenu, OpensInsideTheMonitorOfItsPointAndAnswersKeysAndClicks)
{
    platform::headless::Session session;
    // A monitor left of the primary one, each with a task bar at the bottom.
    platform::headless::set_monitors({ { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 32, true },
        { { -1920, 0, 0, 1080 }, { -1920, 0, 0, 1040 }, 32, false } });
    // The screen answerer is installed as the program's user for this test and removed at its end.
    // The set_monitors call above lays out a 1920x1080 primary and a same-size monitor to its
    // left, both with work areas ending at 1040.
    platform::set_user(&platform::screen_user());
    // Items by index: 0 "First" (ID 1), 1 "Second" (ID 2, checked), 2 a separator, and 3
    // "Disabled" (ID 3, grayed). The key and click cases below count on these indices.
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 1, L"First");
    AppendMenu(menu, MF_STRING | MF_CHECKED, 2, L"Second");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING | MF_GRAYED, 3, L"Disabled");
    // The point (-1500, 1070) lies on the left monitor, inside its 1080 rows but below the 1040
    // work-area bottom. TPM_RETURNCMD makes the call return the chosen ID, or 0 when the menu is
    // dismissed.
    auto track = [&] { return static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, -1500, 1070, 0, nullptr, nullptr)); };
    // Finds the menu's window by its class name; it is null when no menu is open, which the
    // after-close check relies on.
    auto menu_window = [] { return FindWindow(L"#32768", nullptr); };

    // Placement: asked near the bottom of the left monitor, it lies inside that monitor's work area.
    RECT placed {};
    {
        // The rect is read while the menu is up, then Esc closes it so that track returns.
        Steps steps({ [&] {
            GetWindowRect(menu_window(), &placed);
            platform::headless::key_press(VK_ESCAPE);
        } });
        EXPECT_EQ(track(), 0u);
    }
    // The left edge stays at the asked x because the menu fits to the right of it within the
    // monitor. The other bounds show that it stayed on the left monitor (right at most 0), was
    // lifted above the task bar (bottom at most 1040), and still has a real height (more than 60).
    EXPECT_EQ(placed.left, -1500);
    EXPECT_GT(placed.right, placed.left);
    EXPECT_LE(placed.right, 0);
    EXPECT_LE(placed.bottom, 1040);
    EXPECT_GT(placed.bottom - placed.top, 60);
    EXPECT_EQ(menu_window(), nullptr) << "the menu window goes with its answer";

    // Traced with no item lit at the start. Down, Down lights First, then Second, so Enter gives
    // 2. Up wraps straight to index 3, which is grayed, so Enter leaves the menu open and Esc
    // gives 0. Four Downs go to First, Second, past the separator to Disabled, then wrap to First,
    // so Enter gives 1.
    const MenuKeysCase key_cases[] = {
        { "Down, Down, Enter: the second item", { VK_DOWN, VK_DOWN, VK_RETURN }, 2 },
        { "Esc dismisses", { VK_ESCAPE }, 0 },
        { "Up wraps to the last item, which is disabled: Enter does nothing", { VK_UP, VK_RETURN, VK_ESCAPE }, 0 },
        { "Down skips the separator", { VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN }, 1 },
    };
    for (const auto& c : key_cases) {
        SCOPED_TRACE(c.what);
        // All keys go in one step; they are queued together and the menu's loop reads them in
        // order.
        Steps steps({ [&] {
            for (UINT key : c.keys)
                platform::headless::key_press(key);
        } });
        EXPECT_EQ(track(), c.answer);
    }

    // The mouse: hover lights an item, a click picks it; a disabled item cannot be
    // picked; a click outside dismisses. Items are found by what the menu answers.
    auto item_point = [&](int index) {
        // The menu window answers LB_GETITEMRECT with an item's rect in its client coordinates, so
        // the points follow the real layout rather than fixed offsets.
        RECT r {};
        SendMessage(menu_window(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        return centre_on_screen(menu_window(), r);
    };
    // item is the menu index to click; -1 clicks at (500, 500), which is on the primary monitor
    // and so away from the menu on the left one.
    const struct {
        const char* what;
        int item; // -1: outside the menu
        UINT answer;
    } clicks[] = {
        { "click on the first item", 0, 1 },
        { "click on the disabled item, then Esc", 3, 0 },
        { "click outside", -1, 0 },
    };
    // Three steps per case: hover, then inspect and click, then Esc. The hover comes one step
    // before the capture, so the lit item has been painted by the time it is read.
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        // Packed 0xRRGGBB pixels of the hovered first item and of the second item; they are filled
        // only in the first case.
        std::uint32_t lit = 0, unlit = 0;
        Steps steps({ [&] {
                         const POINT p = c.item >= 0 ? item_point(c.item) : POINT { 500, 500 };
                         platform::headless::mouse_move(p);
                     },
            [&] {
                // Only the first case hovers an item whose highlight can be checked. The pixel 4
                // right and 2 down from an item's corner is sampled for item 0 and for item 1,
                // from one capture.
                if (c.item == 0) {
                    RECT r {};
                    SendMessage(menu_window(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
                    const platform::headless::Image image = platform::headless::capture_window(menu_window());
                    lit = image.pixel(r.left + 4, r.top + 2);
                    SendMessage(menu_window(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
                    unlit = image.pixel(r.left + 4, r.top + 2);
                }
                // The click lands where the hover was. On the grayed item it picks nothing, so the
                // Esc step is what closes that menu.
                platform::headless::click(c.item >= 0 ? item_point(c.item) : POINT { 500, 500 });
            },
            [&] { platform::headless::key_press(VK_ESCAPE); } });
        // TPM_RETURNCMD gives the picked ID; the grayed and outside clicks must give 0.
        EXPECT_EQ(track(), c.answer);
        if (c.item == 0) {
            // GetSysColor gives 0x00BBGGRR, so it is repacked to 0xRRGGBB to match the captured
            // pixel; for example, RGB(0, 120, 215) becomes 0x0078D7. The unlit item must differ,
            // so a menu drawn entirely in the highlight colour fails.
            const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
            EXPECT_EQ(lit, (static_cast<std::uint32_t>(GetRValue(highlight)) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight));
            EXPECT_NE(unlit, lit);
        }
    }
    // The menu is destroyed and the user cleared so that neither reaches later tests.
    DestroyMenu(menu);
    platform::set_user(nullptr);
}

// Calls place_popup alone, without a window, for a 200x300 popup on the same two monitors as
// above, whose work areas end at 1040.
TEST(ScreenMenu, APointFarOffScreenPutsTheMenuOnTheNearestMonitor)
{
    platform::headless::Session session;
    platform::headless::set_monitors({ { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 32, true },
        { { -1920, 0, 0, 1080 }, { -1920, 0, 0, 1040 }, 32, false } });
    // Traced: (100, 100) fits and is kept. (-1500, 1070) would end at 1370, so it is pushed up
    // until its bottom meets 1040, giving a top of 740. (-5000, -300) is nearest the left monitor
    // and is clamped to that monitor's corner (-1920, 0). (5000, 500) goes to the primary, with
    // its right edge at 1920 and its left at 1720. (1800, 1000) is clamped on both axes, to (1720,
    // 740).
    const struct {
        POINT point;
        RECT placed;
    } cases[] = {
        { { 100, 100 }, { 100, 100, 300, 400 } },
        { { -1500, 1070 }, { -1500, 740, -1300, 1040 } },
        { { -5000, -300 }, { -1920, 0, -1720, 300 } },
        { { 5000, 500 }, { 1720, 500, 1920, 800 } },
        { { 1800, 1000 }, { 1720, 740, 1920, 1040 } },
    };
    // Compared as whole RECTs; the failure message prints the point asked for.
    for (const auto& c : cases)
        EXPECT_EQ(platform::place_popup(c.point, SIZE { 200, 300 }), c.placed) << c.point.x << "," << c.point.y;
}

// ---- File and folder dialogs ----------------------------------------------------

struct DialogFixture {
    // Five files and one folder go into a fresh temp folder. "B.AVI" tests case-blind matching and
    // sorting, "c.txt" fails the *.avi filter, ".x.avi" appears in no expected listing, and
    // "d\xff.avi" is not valid UTF-8, so it shows with U+FFFD in the list.
    DialogFixture()
    {
        for (const char* name : { "a.avi", "B.AVI", "c.txt", ".x.avi", "d\xff.avi" })
            rovana::test::write_file(dir / name, "x");
        fs::create_directory(dir / "zfolder");
        // The dialogs take the folder in the platform's wide form, converted from the temp
        // folder's native path.
        folder = platform::from_native(dir.path());
        // Every dialog test built on this fixture asks through platform::user(), so the screen
        // answerer is installed here and removed in the destructor.
        platform::set_user(&platform::screen_user());
    }
    ~DialogFixture() { platform::set_user(nullptr); }

    // The dialog window, found by its class name; it is null once every dialog is closed, which
    // the tests check after answers.
    static HWND dialog() { return FindWindow(L"#32770", nullptr); }
    // Controls are looked up by ID in whichever dialog is open at the moment of the call.
    static HWND item(int id) { return GetDlgItem(dialog(), id); }
    // Returns the texts of the list's rows in display order; each string is sized from
    // LB_GETTEXTLEN before LB_GETTEXT fills it.
    static std::vector<std::wstring> rows()
    {
        std::vector<std::wstring> texts;
        HWND list = item(platform::FILE_DIALOG_LIST);
        const auto count = SendMessage(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring text(static_cast<std::size_t>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), L'\0');
            SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
            texts.push_back(text);
        }
        return texts;
    }
    // Screen point at the centre of a list row, taken from the rect the list reports, so it
    // follows the row height and the scroll position.
    static POINT row_point(int index)
    {
        HWND list = item(platform::FILE_DIALOG_LIST);
        RECT r {};
        SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        return centre_on_screen(list, r);
    }
    // modifier is a virtual key held down around the click, VK_CONTROL or VK_SHIFT in these tests;
    // 0 gives a plain click.
    static void click_row(int index, UINT modifier = 0)
    {
        if (modifier)
            platform::headless::key_down(modifier);
        platform::headless::click(row_point(index));
        if (modifier)
            platform::headless::key_up(modifier);
    }
    // Two clicks at the same point with nothing in between; the cases rely on this acting as a
    // double click.
    static void double_click_row(int index)
    {
        platform::headless::click(row_point(index));
        platform::headless::click(row_point(index));
    }
    static void click_button(int id) { platform::headless::click(centre_of(item(id))); }

    // The *.avi filter comes first, so it is the one in effect until a test changes the drop-down.
    // multi_select defaults to true because the selection tests answer several files.
    std::optional<std::vector<std::wstring>> open(bool multi = true)
    {
        platform::OpenFileRequest request;
        request.title = L"Open";
        request.initial_folder = folder;
        request.filters = { { L"Recordings (*.avi)", L"*.avi" }, { L"All files", L"*.*" } };
        request.multi_select = multi;
        return platform::user().open_file(request);
    }
    // Full path of a name directly in the fixture folder, joined the platform's way.
    std::wstring path(const char* name) const { return platform::path_join(folder, platform::from_utf8(name)); }

    // Declared before dir, so the session is built before the temp folder and destroyed after it.
    platform::headless::Session session;
    rovana::test::TempDir dir;
    std::wstring folder;
};

// Each case opens the multi-select open dialog, reads its list, makes a selection with clicks and
// keys, and compares the answer with paths built from the raw names.
TEST(ScreenFileDialog, ListsFoldersThenMatchingFilesAndAnswersTheSelectionWhole)
{
    DialogFixture f;
    // Row indices used below: 0 "..", 1 "zfolder", 2 "a.avi", 3 "B.AVI", 4 the "d" file. Folders
    // come first, then matching files in case-blind order, so B.AVI sits between a.avi and d.
    const std::vector<std::wstring> avi_rows { L"..", L"zfolder", L"a.avi", L"B.AVI", L"d\uFFFD.avi" };
    // choose runs inside the dialog's loop. answer is nullopt where the dialog must give no
    // answer; otherwise it lists the names expected, in that order.
    const struct {
        const char* what;
        std::function<void()> choose;
        std::optional<std::vector<std::string>> answer; // names in the folder
    } cases[] = {
        { "Ctrl-clicks, the first not UTF-8: in the order chosen",
            [] {
                DialogFixture::click_row(4, VK_CONTROL);
                DialogFixture::click_row(2, VK_CONTROL);
                DialogFixture::click_button(IDOK);
            },
            std::vector<std::string> { "d\xff.avi", "a.avi" } },
        { "click, Shift-click: the range from its anchor",
            [] {
                DialogFixture::click_row(2);
                DialogFixture::click_row(4, VK_SHIFT);
                platform::headless::key_press(VK_RETURN);
            },
            std::vector<std::string> { "a.avi", "B.AVI", "d\xff.avi" } },
        { "click, Shift-click upwards: the range from its anchor",
            [] {
                // Upwards, the range is answered from the anchor towards the clicked row, so the d
                // file comes first.
                DialogFixture::click_row(4);
                DialogFixture::click_row(2, VK_SHIFT);
                platform::headless::key_press(VK_RETURN);
            },
            std::vector<std::string> { "d\xff.avi", "B.AVI", "a.avi" } },
        { "Ctrl-clicks after a range follow it",
            [] {
                // Traced: click 3 anchors on B.AVI; Shift-click 2 selects B.AVI, then a.avi;
                // Ctrl-click 3 drops B.AVI; Ctrl-click 4 adds the d file; Ctrl-click 3 adds B.AVI
                // again. The answer is therefore a.avi, d, B.AVI.
                DialogFixture::click_row(3);
                DialogFixture::click_row(2, VK_SHIFT);
                DialogFixture::click_row(3, VK_CONTROL);
                DialogFixture::click_row(4, VK_CONTROL);
                DialogFixture::click_row(3, VK_CONTROL);
                DialogFixture::click_button(IDOK);
            },
            std::vector<std::string> { "a.avi", "d\xff.avi", "B.AVI" } },
        { "Ctrl-click twice deselects",
            [] {
                // Row 2 goes in, row 3 goes in, row 2 goes out: only B.AVI stays.
                DialogFixture::click_row(2, VK_CONTROL);
                DialogFixture::click_row(3, VK_CONTROL);
                DialogFixture::click_row(2, VK_CONTROL);
                DialogFixture::click_button(IDOK);
            },
            std::vector<std::string> { "B.AVI" } },
        { "a double click on a file answers it", [] { DialogFixture::double_click_row(3); }, std::vector<std::string> { "B.AVI" } },
        { "Cancel gives none",
            [] {
                DialogFixture::click_row(2);
                DialogFixture::click_button(IDCANCEL);
            },
            std::nullopt },
        { "Esc gives none", [] { platform::headless::key_press(VK_ESCAPE); }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> listed;
        // The rows are read before choose acts, so they show the listing as the dialog first
        // opened it.
        Steps steps({ [&] {
            listed = DialogFixture::rows();
            c.choose();
        } });
        // open() runs the dialog's loop, where the step above fires; the answer is read after the
        // dialog has closed.
        auto answer = f.open();
        EXPECT_EQ(listed, avi_rows);
        // This is an ASSERT because the comparison below needs an answer on both sides.
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (!answer)
            continue;
        // Both sides are compared as bytes. The answer must convert back to the exact name on
        // disk, with its \xff byte, not to the U+FFFD shown in the list.
        std::vector<std::string> bytes;
        for (const std::wstring& path : *answer)
            bytes.push_back(platform::to_utf8(path));
        std::vector<std::string> expected;
        for (const std::string& name : *c.answer)
            expected.push_back((f.dir / name).string());
        EXPECT_EQ(bytes, expected);
        // Checked after every answered case: the dialog's window is gone once open returns.
        EXPECT_EQ(DialogFixture::dialog(), nullptr);
    }
}

// One open dialog is visited through five steps, and each step records the list first. The
// expected rows below are in step order; the first two come from the first step, before and after
// the filter change.
TEST(ScreenFileDialog, FiltersFoldersAndVanishedFolders)
{
    DialogFixture f;
    // "inner" gives zfolder one entry to show, and then to lose while it is listed.
    fs::create_directory(f.dir / "zfolder" / "inner");
    std::vector<std::vector<std::wstring>> seen;
    auto look = [&] { seen.push_back(DialogFixture::rows()); };
    Steps steps({ [&] {
                     look();
                     // The second filter, as the drop-down sends it.
                     HWND filter = DialogFixture::item(platform::FILE_DIALOG_FILTER);
                     // CB_SETCURSEL does not notify the parent, so the dialog is told of the
                     // change by the WM_COMMAND it would get from a user's pick.
                     SendMessage(filter, CB_SETCURSEL, 1, 0);
                     SendMessage(DialogFixture::dialog(), WM_COMMAND, MAKEWPARAM(platform::FILE_DIALOG_FILTER, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(filter));
                     look();
                     // Row 1 is zfolder whichever filter is chosen, because folders come first.
                     DialogFixture::double_click_row(1); // into "zfolder"
                 },
        [&] {
            look();
            // Removed after the listing was read, so the double click below aims at a row whose
            // folder no longer exists. The dialog then lists ".." and the error text in
            // parentheses.
            fs::remove(f.dir / "zfolder" / "inner"); // gone while listed
            DialogFixture::double_click_row(1);
        },
        [&] {
            look();
            // Backspace goes up to zfolder, which is now empty, so only ".." is listed.
            platform::headless::key_press(VK_BACK);
        },
        [&] {
            look();
            // Back in the fixture folder, the "All files" filter still holds, so c.txt is listed
            // again.
            DialogFixture::double_click_row(0); // ".."
        },
        [&] {
            look();
            platform::headless::key_press(VK_ESCAPE);
        } });
    // Esc in the last step means the dialog gives no answer.
    EXPECT_FALSE(f.open());
    const std::vector<std::vector<std::wstring>> expected {
        { L"..", L"zfolder", L"a.avi", L"B.AVI", L"d\uFFFD.avi" },
        { L"..", L"zfolder", L"a.avi", L"B.AVI", L"c.txt", L"d\uFFFD.avi" },
        { L"..", L"inner" },
        { L"..", L"(No such file or directory)" },
        { L".." },
        { L"..", L"zfolder", L"a.avi", L"B.AVI", L"c.txt", L"d\uFFFD.avi" },
    };
    EXPECT_EQ(seen, expected);
}

// The folder dialog lists folders only. A missing typed path is refused, with the message shown
// and the dialog left open. A typed relative path containing ".." is answered as the folder it
// names.
TEST(ScreenFileDialog, TheFolderDialogAnswersATypedPathAndRefusesAMissingOne)
{
    DialogFixture f;
    // A folder name that is not valid UTF-8; it is listed with U+FFFD and expected back
    // byte-exact.
    fs::create_directory(f.dir / "other\xfe");
    auto ask = [&] {
        platform::FolderRequest request;
        request.initial_folder = f.folder;
        return platform::user().choose_folder(request);
    };
    // The edit's text is set at once rather than typed, then Enter submits it as the dialog's
    // path.
    auto type_path = [](const std::wstring& text) {
        SetWindowText(DialogFixture::item(platform::FILE_DIALOG_PATH_EDIT), text.c_str());
        platform::headless::key_press(VK_RETURN);
    };
    std::vector<std::wstring> listed;
    std::wstring refusal;
    bool stayed = false;
    {
        Steps steps({ [&] {
                         listed = DialogFixture::rows();
                         type_path(L"/no/such/folder");
                     },
            [&] {
                stayed = DialogFixture::dialog() != nullptr;
                HWND message = DialogFixture::item(platform::FILE_DIALOG_MESSAGE);
                // The message control is read only while it is visible, so a hidden leftover text
                // counts as no refusal.
                refusal = IsWindowVisible(message) ? GetWindowText(message) : L"";
                // Resolved against the folder shown: the answer equals fixture/zfolder, with the
                // "zfolder/.." pair cancelled out.
                type_path(L"zfolder/../zfolder");
            } });
        // ask() returns only once a path is accepted, which is after both steps have run.
        EXPECT_EQ(ask(), f.path("zfolder"));
    }
    EXPECT_EQ(listed, (std::vector<std::wstring> { L"..", L"other\uFFFD", L"zfolder" }));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(refusal, L"\"/no/such/folder\" does not exist.");
    {
        // A file is no folder either; a chosen row is the answer, its name byte-exact.
        Steps steps({ [&] { type_path(f.path("a.avi")); },
            [&] {
                // The typed file path leaves the folder dialog open in the same folder, so row 1
                // is still the "other" folder.
                DialogFixture::click_row(1);
                DialogFixture::click_button(IDOK);
            } });
        auto chosen = ask();
        ASSERT_TRUE(chosen);
        // Compared as bytes, so the \xfe byte must survive the round trip through the dialog.
        EXPECT_EQ(platform::to_utf8(*chosen), (f.dir / "other\xfe").string());
    }
    {
        Steps steps({ [&] { DialogFixture::click_button(IDCANCEL); } });
        // Cancel gives no folder.
        EXPECT_FALSE(ask());
    }
}

// Ctrl+A, Ctrl+C, Ctrl+B and Ctrl+V in the path edit once typed "acbv" after the folder shown.
TEST(ScreenFileDialog, ThePathEditTakesControlChords)
{
    // The path edit starts with the folder shown. The steps put that text back through the
    // clipboard and then extend it, so the answer is fixture/zfolder only if select-all, copy and
    // paste all worked.
    DialogFixture f;
    using namespace platform::headless;
    // Ctrl is held only around the one key, as in a user's chord.
    auto ctrl = [](UINT vk) {
        key_down(VK_CONTROL);
        key_press(vk);
        key_up(VK_CONTROL);
    };
    Steps steps({ [&] {
                     click(centre_of(DialogFixture::item(platform::FILE_DIALOG_PATH_EDIT)));
                     for (UINT vk : { 'A', 'C', 'B' })
                         ctrl(vk);
                     // Ctrl+A left the whole text selected, so "x" replaces it; the folder
                     // survives only on the clipboard, from Ctrl+C.
                     type_text(L"x"); // in place of the folder shown
                     ctrl('A');
                     ctrl('V'); // the folder again
                     // End moves the caret past the pasted folder, so "/zfolder" is appended
                     // rather than inserted.
                     key_press(VK_END);
                     type_text(L"/zfolder");
                     key_press(VK_RETURN);
                 },
        [] { key_press(VK_ESCAPE); } });
    platform::FolderRequest request;
    request.initial_folder = f.folder;
    // The path answered is the pasted folder with "/zfolder" appended.
    EXPECT_EQ(platform::user().choose_folder(request), f.path("zfolder"));
}

// The path edit shows the folder the dialog acts on as soon as it moves there,
// though the list has the focus: what it drew after the move is what it
// draws when painted afresh, and not what it drew before. The folder is
// selected, as at the start, so a path typed next takes its place.
TEST(ScreenFileDialog, ThePathEditShowsEachFolderMovedToSelected)
{
    // Each case opens one dialog and moves it to another folder in the first step. The second step
    // captures the edit and its selection, then forces a full repaint. The third step captures the
    // repaint and closes the dialog with Esc.
    DialogFixture f;
    // The answers are not checked here, only what the path edit shows.
    auto open = [&] { f.open(); };
    auto choose_folder = [&] {
        platform::FolderRequest request;
        request.initial_folder = f.folder;
        platform::user().choose_folder(request);
    };
    auto save = [&] {
        platform::SaveFileRequest request;
        request.initial_folder = f.folder;
        platform::user().save_file(request);
    };
    const struct {
        const char* what;
        std::function<void()> ask;
        std::function<void()> move;
    } cases[] = {
        { "the open dialog, into a folder", open, [] { DialogFixture::double_click_row(1); } },
        { "the open dialog, a folder's name typed in the path edit", open,
            [] {
                // In the open dialog the path edit has the keys at the start and its folder text
                // is selected, so typing replaces that text with the name.
                platform::headless::type_text(L"zfolder");
                platform::headless::key_press(VK_RETURN);
            } },
        { "the folder dialog, up to the parent", choose_folder, [] { DialogFixture::double_click_row(0); } },
        { "the save dialog, a folder's name typed", save,
            [] {
                platform::headless::type_text(L"zfolder");
                platform::headless::key_press(VK_RETURN);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture of the path edit alone, so the pixel vectors compare only its drawing.
        auto edit = [] { return platform::headless::capture_window(DialogFixture::item(platform::FILE_DIALOG_PATH_EDIT)); };
        platform::headless::Image before, after, afresh;
        // Filled in the second step; the value stays -1 if that step never ran.
        LRESULT selection = -1;
        int length = -1;
        Steps steps({ [&] {
                         before = edit();
                         c.move();
                     },
            [&] {
                after = edit();
                HWND path = DialogFixture::item(platform::FILE_DIALOG_PATH_EDIT);
                // EM_GETSEL packs the start in the low word and the end in the high word. A
                // 30-character path selected whole gives MAKELPARAM(0, 30), which is 0x001E0000.
                selection = SendMessage(path, EM_GETSEL, 0, 0);
                length = GetWindowTextLength(path);
                // Erases and repaints the edit before the next step, so afresh shows what its
                // current text draws from nothing.
                InvalidateRect(path, nullptr, TRUE);
            },
            [&] {
                afresh = edit();
                platform::headless::key_press(VK_ESCAPE);
            } });
        c.ask();
        // Guards the comparisons below, which mean nothing against an empty capture.
        ASSERT_FALSE(after.pixels.empty());
        EXPECT_TRUE(after.pixels != before.pixels) << "the edit drew nothing new";
        EXPECT_TRUE(after.pixels == afresh.pixels) << "the edit shows another text than it holds";
        // A selection from 0 to the text's length covers the whole path, so whatever is typed next
        // replaces it.
        EXPECT_EQ(selection, MAKELPARAM(0, static_cast<WORD>(length))) << "the folder's path is not selected whole";
    }
}

// One save dialog per case, with the name field starting at "*.jpg" and "jpg" as the default
// extension; answers are checked as full paths under the fixture folder.
TEST(ScreenFileDialog, TheSaveDialogAnswersATypedNameWithTheDefaultExtension)
{
    DialogFixture f;
    auto ask = [&] {
        platform::SaveFileRequest request;
        request.initial_folder = f.folder;
        request.file_name = L"*.jpg";
        request.filters = { { L"JPEG File (*.jpg)", L"*.jpg" }, { L"All files", L"*.*" } };
        request.default_extension = L"jpg";
        return platform::user().save_file(request);
    };
    auto type_name = [](const std::wstring& text) {
        platform::headless::type_text(text);
        platform::headless::key_press(VK_RETURN);
    };
    const struct {
        const char* what;
        std::vector<std::function<void()>> steps;
        std::optional<std::wstring> answer; // under the folder
    } cases[] = {
        { "a name without an extension gets the default one", { [&] { type_name(L"shot"); } }, L"shot.jpg" },
        { "a name with one keeps it", { [&] { type_name(L"b.png"); } }, L"b.png" },
        // As an empty name is: the dialog stays.
        { "a name of only an extension is refused", { [&] { type_name(L".png"); }, [] { platform::headless::key_press(VK_ESCAPE); } },
            std::nullopt },
        { "a folder's name opens it; the name then goes there",
            { [&] { type_name(L"zfolder"); }, [&] { type_name(L"x"); } }, L"zfolder/x.jpg" },
        { "Esc gives none", { [] { platform::headless::key_press(VK_ESCAPE); } }, std::nullopt },
    };
    // Traced: "shot" has no extension and becomes shot.jpg, and "b.png" keeps .png. ".png" is a
    // name made only of an extension, so it is refused like an empty name and Esc then gives none.
    // "zfolder" opens that folder, and the next name, "x", is answered there as zfolder/x.jpg.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Steps is built from the case's own list, so the number of steps varies by case.
        Steps steps(c.steps);
        const auto answer = ask();
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (answer) {
            // The expected name is in wide form; it is converted to UTF-8 so the full path is
            // built the same way the fixture builds it.
            EXPECT_EQ(*answer, f.path(platform::to_utf8(*c.answer).c_str()));
        }
    }
    {
        // A file chosen in the list (the *.jpg pattern shows none here; "All files" does).
        Steps steps({ [&] {
                         HWND filter = DialogFixture::item(platform::FILE_DIALOG_FILTER);
                         // Index 1 is "All files". The WM_COMMAND is sent by hand because
                         // CB_SETCURSEL sends no notice.
                         SendMessage(filter, CB_SETCURSEL, 1, 0);
                         SendMessage(DialogFixture::dialog(), WM_COMMAND, MAKEWPARAM(platform::FILE_DIALOG_FILTER, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(filter));
                     },
            [&] {
                // With every file listed, the rows are "..", zfolder, a.avi, B.AVI, c.txt and the
                // d file, so index 3 is B.AVI. It already has an extension, so none is added.
                DialogFixture::click_row(3); // B.AVI
                DialogFixture::click_button(IDOK);
            } });
        // Answered as listed.
        EXPECT_EQ(ask(), f.path("B.AVI"));
    }
    {
        // A name in a folder that does not exist is refused where it is typed.
        std::wstring refusal;
        // "nope" is not in the fixture folder, so the folder part of the name does not exist.
        Steps steps({ [&] { type_name(L"nope/x"); },
            [&] {
                HWND message = DialogFixture::item(platform::FILE_DIALOG_MESSAGE);
                refusal = IsWindowVisible(message) ? GetWindowText(message) : L"";
                platform::headless::key_press(VK_ESCAPE);
            } });
        // Esc follows the refusal, so there is no answer.
        EXPECT_FALSE(ask());
        // The refusal quotes the missing folder as a full path: the typed folder part joined to
        // the folder shown, not the whole name typed.
        EXPECT_EQ(refusal, L"\"" + f.path("nope") + L"\" does not exist.");
    }
}

// A listed name is taken exactly as it is, even one whose backslashes would
// climb out of the folder beside a folder of its first part: these dialogs
// choose where captures, exports and copies are written.
TEST(ScreenFileDialog, AListedNameIsTakenWithItsBackslashes)
{
    // Each name below is created as one entry directly in the fixture folder, with its backslashes
    // part of the name. Folder "a" is made as well, so its first part names a real folder beside
    // it.
    DialogFixture f;
    const std::string file = "a\\..\\..\\x.avi", folder = "a\\..\\..";
    fs::create_directory(f.dir / "a");
    fs::create_directory(f.dir / folder);
    rovana::test::write_file(f.dir / file, "x");
    // Index of a name among the current rows, matched on its whole text; it is rows.size() when
    // the name is not listed.
    const auto row = [](const std::string& name) {
        const std::vector<std::wstring> rows = DialogFixture::rows();
        return static_cast<int>(std::find(rows.begin(), rows.end(), platform::from_utf8(name)) - rows.begin());
    };
    // Single selection only; any answer that is not exactly one path counts as none.
    const auto open = [&]() -> std::optional<std::wstring> {
        const auto answer = f.open(false);
        return answer && answer->size() == 1 ? std::optional(answer->front()) : std::nullopt;
    };
    // Only *.avi files are listed and "avi" is the default extension, so the chosen file's name
    // already ends as the dialog requires.
    const auto save = [&] {
        platform::SaveFileRequest request;
        request.initial_folder = f.folder;
        request.filters = { { L"Recordings (*.avi)", L"*.avi" } };
        request.default_extension = L"avi";
        return platform::user().save_file(request);
    };
    const auto choose_folder = [&] {
        platform::FolderRequest request;
        request.initial_folder = f.folder;
        return platform::user().choose_folder(request);
    };
    const struct {
        const char* what;
        std::function<std::optional<std::wstring>()> ask;
        std::vector<std::function<void()>> steps;
        std::string answer; // under the folder
    } cases[] = {
        { "a file opened by a double click", open, { [&] { DialogFixture::double_click_row(row(file)); } }, file },
        { "a file chosen to save over", save,
            { [&] {
                DialogFixture::click_row(row(file));
                DialogFixture::click_button(IDOK);
            } },
            file },
        { "a folder chosen", choose_folder,
            { [&] {
                DialogFixture::click_row(row(folder));
                DialogFixture::click_button(IDOK);
            } },
            folder },
        { "a folder opened, then chosen", choose_folder,
            { [&] { DialogFixture::double_click_row(row(folder)); }, [] { DialogFixture::click_button(IDOK); } }, folder },
    };
    // Every case must give an answer, byte for byte as the name was created, so no backslash in it
    // may be read as a separator.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Steps steps(c.steps);
        // Each case's ask blocks in its own dialog until the steps end it.
        const auto answer = c.ask();
        ASSERT_TRUE(answer);
        EXPECT_EQ(platform::to_utf8(*answer), (f.dir / c.answer).string());
    }
}

// Four rounds of one print dialog, each reading its first printer row before choosing. The request
// lists printer_names(), whose first entry is expected to show as "PDF file".
TEST(ScreenPrintDialog, ListsThePdfFilePrinterFirstAndAnswersTheChoice)
{
    platform::headless::Session session;
    platform::set_user(&platform::screen_user());
    auto dialog = [] { return FindWindow(L"#32770", nullptr); };
    const struct {
        const char* what;
        std::function<void()> choose;
        // landscape is the expected orientation of the answer. The landscape box starts ticked, as
        // the Enter case's true answer shows.
        std::optional<bool> landscape; // nullopt: cancelled
    } cases[] = {
        { "Enter prints to the first printer, landscape", [] { platform::headless::key_press(VK_RETURN); }, true },
        { "the landscape box unticked",
            [&] {
                // One click on the box unticks it, and OK then answers with landscape false.
                platform::headless::click(centre_of(GetDlgItem(dialog(), platform::PRINT_DIALOG_LANDSCAPE)));
                platform::headless::click(centre_of(GetDlgItem(dialog(), IDOK)));
            },
            false },
        { "Esc cancels", [] { platform::headless::key_press(VK_ESCAPE); }, std::nullopt },
        { "Cancel cancels", [&] { platform::headless::click(centre_of(GetDlgItem(dialog(), IDCANCEL))); }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring first;
        Steps steps({ [&] {
            HWND list = GetDlgItem(dialog(), platform::PRINT_DIALOG_PRINTERS);
            // The row's length sizes the string before LB_GETTEXT fills it.
            first.assign(static_cast<std::size_t>(SendMessage(list, LB_GETTEXTLEN, 0, 0)), L'\0');
            SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first.data()));
            c.choose();
        } });
        platform::PrintRequest request;
        request.job_name = L"RUD";
        // The printers given here are the list the dialog shows, in order.
        request.printers = platform::printer_names();
        const auto answer = platform::user().print_dialog(request);
        EXPECT_EQ(first, L"PDF file");
        ASSERT_EQ(answer.has_value(), c.landscape.has_value());
        if (answer) {
            EXPECT_EQ(answer->printer, L"PDF file");
            EXPECT_EQ(answer->landscape, *c.landscape);
        }
        // Every round ends with no dialog left, whether it was answered or not.
        EXPECT_EQ(dialog(), nullptr);
    }
    platform::set_user(nullptr);
}

// While the "PDF file" printer is chosen the dialog names the file it will
// write; another printer hides that line.
TEST(ScreenPrintDialog, NamesThePdfFileWhileThatPrinterIsChosen)
{
    // Two printers: the PDF one comes first and is chosen at the start, then "Office". Down moves
    // the choice to Office, and Enter then answers it.
    platform::headless::Session session;
    platform::set_user(&platform::screen_user());
    auto dialog = [] { return FindWindow(L"#32770", nullptr); };
    auto file_line = [&] {
        HWND line = GetDlgItem(dialog(), platform::PRINT_DIALOG_FILE);
        // A hidden line reads as empty, which is how for_other tells a hidden line from a shown
        // one.
        return IsWindowVisible(line) ? GetWindowText(line) : std::wstring();
    };
    std::wstring for_pdf, for_other;
    Steps steps({ [&] {
                     for_pdf = file_line();
                     platform::headless::key_press(VK_DOWN);
                 },
        [&] {
            for_other = file_line();
            platform::headless::key_press(VK_RETURN);
        } });
    platform::PrintRequest request;
    request.printers = { platform::kPdfFilePrinter, L"Office" };
    request.pdf_file = L"/home/u/Documents/RUD-20260101-120000-1.pdf";
    const auto answer = platform::user().print_dialog(request);
    // The file line is the "Output file:" label, a line break, then the request's pdf_file as
    // given.
    EXPECT_EQ(for_pdf, L"Output file:\n/home/u/Documents/RUD-20260101-120000-1.pdf");
    EXPECT_EQ(for_other, L"");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->printer, L"Office");
    platform::set_user(nullptr);
}

// The dialogs' own words are the program's where it gives them (here Korean
// for all but "Cancel"), English where it does not; a printer is answered by
// its name whatever it is shown as.
TEST(ScreenDialogs, TheirWordsAreTheInstalledSourcesElseEnglish)
{
    // The fixture supplies the open folder and the installed screen answerer; the text source is
    // set for this test and removed at its end.
    DialogFixture f;
    using enum platform::DialogText;
    // Maps each DialogText to the program's word. Cancel is not among the cases and reaches the
    // default branch, and the dialogs show it in English.
    platform::set_dialog_text_source([](platform::DialogText text) -> std::wstring {
        switch (text) {
        case ok: return L"확인";
        case yes: return L"예";
        case no: return L"아니요";
        case error_caption: return L"오류";
        case open_caption: return L"열기";
        case save_as_caption: return L"다른 이름으로 저장";
        case select_folder_caption: return L"폴더 선택";
        case print_caption: return L"인쇄";
        case does_not_exist: return L"경로가 존재하지 않습니다.";
        case pdf_file_printer: return L"PDF 파일";
        case landscape: return L"가로 방향";
        case output_file: return L"출력 파일:";
        default: return L"";
        }
    });
    // The caption, the buttons' texts, then the print dialog's first printer and file line.
    auto words = [] {
        // Collects words in a fixed order: the caption; then the texts of whichever of OK, Cancel,
        // Yes, No and the landscape box exist; then, only in the print dialog, its first printer
        // row and its file line.
        HWND box = FindWindow(L"#32770", nullptr);
        std::vector<std::wstring> seen { GetWindowText(box) };
        for (int id : { IDOK, IDCANCEL, IDYES, IDNO, platform::PRINT_DIALOG_LANDSCAPE })
            if (HWND button = GetDlgItem(box, id))
                seen.push_back(GetWindowText(button));
        if (HWND list = GetDlgItem(box, platform::PRINT_DIALOG_PRINTERS)) {
            std::wstring first(static_cast<std::size_t>(SendMessage(list, LB_GETTEXTLEN, 0, 0)), L'\0');
            SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first.data()));
            seen.push_back(first);
            seen.push_back(GetWindowText(GetDlgItem(box, platform::PRINT_DIALOG_FILE)));
        }
        return seen;
    };
    auto type_path = [](const std::wstring& text) {
        SetWindowText(DialogFixture::item(platform::FILE_DIALOG_PATH_EDIT), text.c_str());
        platform::headless::key_press(VK_RETURN);
    };
    platform::OpenFileRequest open;
    open.initial_folder = f.folder;
    platform::SaveFileRequest save;
    save.initial_folder = f.folder;
    platform::FolderRequest folder;
    folder.initial_folder = f.folder;
    // close_key ends each dialog from its step: Enter answers Yes in the box and prints in the
    // print dialog, and Esc closes the file dialogs.
    const struct {
        const char* what;
        std::function<void()> ask;
        UINT close_key;
        std::vector<std::wstring> words;
    } cases[] = {
        { "a yes/no box without a caption",
            [] {
                // No caption is given, so the box takes the error caption word. Only Yes and No
                // exist, so three words are seen.
                platform::MessageBoxRequest box;
                box.text = L"?";
                box.type = MB_YESNO;
                platform::user().message_box(box);
            },
            VK_RETURN, { L"오류", L"예", L"아니요" } },
        { "the open dialog", [&] { platform::user().open_file(open); }, VK_ESCAPE, { L"열기", L"확인", L"Cancel" } },
        { "the save dialog", [&] { platform::user().save_file(save); }, VK_ESCAPE, { L"다른 이름으로 저장", L"확인", L"Cancel" } },
        { "the folder dialog", [&] { platform::user().choose_folder(folder); }, VK_ESCAPE, { L"폴더 선택", L"확인", L"Cancel" } },
        { "the print dialog",
            [] {
                // The caption is the print word, " - " and the job name. The printer is shown
                // under the program's word but answered as "PDF file", its name.
                platform::PrintRequest request;
                request.job_name = L"RUD";
                request.printers = { platform::kPdfFilePrinter };
                request.pdf_file = L"/d/RUD-20260101-120000-1.pdf";
                const auto answer = platform::user().print_dialog(request);
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->printer, L"PDF file");
            },
            VK_RETURN, { L"인쇄 - RUD", L"확인", L"Cancel", L"가로 방향", L"PDF 파일", L"출력 파일:\n/d/RUD-20260101-120000-1.pdf" } },
    };
    // Each case reads the words in its only step, then closes the dialog with close_key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> seen;
        Steps steps({ [&] {
            seen = words();
            platform::headless::key_press(c.close_key);
        } });
        // c.ask blocks in the dialog's loop until close_key ends it.
        c.ask();
        EXPECT_EQ(seen, c.words);
    }
    std::wstring refusal;
    {
        // A missing folder is typed in the folder dialog, so the program's word shows in the
        // refusal.
        Steps steps({ [&] { type_path(L"/no/such/folder"); },
            [&] {
                refusal = GetWindowText(DialogFixture::item(platform::FILE_DIALOG_MESSAGE));
                platform::headless::key_press(VK_ESCAPE);
            } });
        platform::user().choose_folder(folder);
    }
    // The refusal keeps the quoted path first, then a space and the program's word, the same shape
    // as the English message.
    EXPECT_EQ(refusal, L"\"/no/such/folder\" 경로가 존재하지 않습니다.");
    // Cleared so that later tests see English again.
    platform::set_dialog_text_source(nullptr);
}

// A folder of 100,000 .avi files. The test times from the call to the dialog's first idle, and
// from there to the end of scrolling to the bottom.
TEST(ScreenFileDialog, AHundredThousandEntriesOpenAndScrollWithoutAStall)
{
    DialogFixture f;
    const fs::path big = f.dir / "big";
    fs::create_directory(big);
    constexpr int kEntries = 100000;
    // Empty files are enough, because only the names are listed.
    for (int i = 0; i < kEntries; ++i)
        rovana::test::write_file(big / ("f" + std::to_string(i) + ".avi"), "");
    using Clock = std::chrono::steady_clock;
    Clock::time_point opened, scrolled;
    LRESULT count = 0, top = 0;
    // The first step runs at the dialog's first idle, so opened minus start covers reading,
    // sorting, building the list and the first paint.
    Steps steps({ [&] {
                     opened = Clock::now();
                     // Read before any key is pressed, so this is the row count as the dialog
                     // opened.
                     count = SendMessage(DialogFixture::item(platform::FILE_DIALOG_LIST), LB_GETCOUNT, 0, 0);
                     // From the path edit, which has the keys, to the list.
                     platform::headless::key_press(VK_TAB);
                     // End in the list moves to the last row and scrolls it into view.
                     platform::headless::key_press(VK_END);
                 },
        [&] {
            scrolled = Clock::now();
            // The top row after End; with the last row visible, it lies within the last page,
            // above kEntries - 40.
            top = SendMessage(DialogFixture::item(platform::FILE_DIALOG_LIST), LB_GETTOPINDEX, 0, 0);
            platform::headless::key_press(VK_ESCAPE);
        } });
    platform::OpenFileRequest request;
    request.initial_folder = platform::from_native(big);
    request.filters = { { L"Recordings", L"*.avi" } };
    using Ms = std::chrono::duration<double, std::milli>;
    // What reading and sorting the folder alone costs here and now, just
    // before and just after: a busy machine slows the dialog as much.
    const auto listing_ms = [&] {
        // Times one list_folder call on the same folder and returns the milliseconds as a double.
        const auto from = Clock::now();
        platform::list_folder(request.initial_folder, false);
        return Ms(Clock::now() - from).count();
    };
    // The listing is measured before and after the dialog and the larger time is kept, so a
    // machine that was busy during either pass raises the bound.
    double listing = listing_ms();
    const auto start = Clock::now();
    // The only step that ends the dialog presses Esc, so there is no answer.
    EXPECT_FALSE(platform::user().open_file(request));
    listing = std::max(listing, listing_ms());
    // kEntries files plus the ".." row.
    EXPECT_EQ(count, kEntries + 1);
    EXPECT_GT(top, kEntries - 40);
    // The dialog takes about twice the listing (scripts/bench open_dialog
    // holds its figure); the bounds leave room for sanitizers, and grow with
    // the listing on a busy machine.
    EXPECT_LT(Ms(opened - start).count(), std::max(3000.0, 10 * listing)) << "listing " << listing << " ms";
    // The scroll bound is fixed at 200 ms; it does not scale with the listing.
    EXPECT_LT(Ms(scrolled - opened).count(), 200.0);
}

// matches_patterns compares the whole name against each of several patterns separated by ";" and
// spaces, without regard to case. "*.*" matches a name with no dot, "?" matches one character, as
// "2021_F_1.avi" shows, and an empty pattern list matches everything.
TEST(ScreenFileDialog, PatternsAndListing)
{
    const struct {
        const wchar_t* name;
        const wchar_t* patterns;
        bool match;
    } cases[] = {
        { L"a.avi", L"*.avi", true },
        { L"B.AVI", L"*.avi", true },
        { L"c.txt", L"*.avi", false },
        { L"c.txt", L"*.mp4; *.TXT", true },
        { L"noext", L"*.*", true },
        { L"x.avi.part", L"*.avi", false },
        { L"2021_F_1.avi", L"*_?_*.avi", true },
        { L"anything", L"", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::matches_patterns(c.name, c.patterns), c.match) << platform::to_utf8(c.name) << " ~ " << platform::to_utf8(c.patterns);

    rovana::test::TempDir dir;
    // A missing folder lists nothing and carries the system's error text; the open dialog shows
    // that text in parentheses as a row.
    const platform::FolderListing missing = platform::list_folder(platform::from_native(dir / "gone"), false);
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(missing.error, L"No such file or directory");
}

// ---- Dialogs among the program's other windows -----------------------------------

// The program's main window over the screen and a topmost window of its own
// over the screen's middle (as the defog viewer stands), for each dialog.
struct DesktopFixture : DialogFixture {
    // Two windows of the program fill the screen before any dialog opens. main covers all of it,
    // and the topmost viewer covers the middle three fifths, so a centred dialog lies over both.
    // On a 1920x1080 screen the viewer is 1152x648 at (384, 216).
    DesktopFixture()
    {
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        main.CreateEx(0, nullptr, L"main", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
        // Set so that the program's main window is known while dialogs open; reset in the
        // destructor.
        CWnd::s_pMainWnd = &main;
        viewer.CreateEx(WS_EX_TOPMOST, nullptr, L"viewer", WS_POPUP | WS_VISIBLE, width / 5, height / 5, 3 * width / 5,
            3 * height / 5, main.m_hWnd, nullptr);
        // The windows are shown and painted before a test begins, so the dialogs open over windows
        // already on screen.
        session.run_until_idle();
    }
    ~DesktopFixture() { CWnd::s_pMainWnd = nullptr; }
    CWnd main;
    CWnd viewer;
};

// A click on a dialog's Cancel reaches it whatever window of the program
// lies behind it, a topmost one too, and whoever owns it; so does one after
// that window was raised again. Should the click miss, Enter ends the
// dialog with another answer.
TEST(ScreenDialogs, TakeClicksWithATopmostWindowOfTheProgramBehindThem)
{
    // Each case runs three dialogs in turn, each with its own Steps made from the same list, so
    // the same clicks and keys reach the save dialog, the print dialog and the message box.
    DesktopFixture f;
    const auto click_cancel = [] { platform::headless::click(centre_of(DialogFixture::item(IDCANCEL))); };
    // Makes the viewer topmost again without moving, sizing or activating it, in a step before the
    // click.
    const auto raise_viewer = [&] {
        SetWindowPos(f.viewer.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    };
    const auto enter = [] { platform::headless::key_press(VK_RETURN); };
    const struct {
        const char* what;
        HWND owner;
        std::vector<std::function<void()>> steps;
    } cases[] = {
        { "owned by the main window", nullptr, { click_cancel, enter } },
        { "owned by the topmost window", f.viewer.m_hWnd, { click_cancel, enter } },
        { "the topmost window raised meanwhile", nullptr, { raise_viewer, click_cancel, enter } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Steps steps(c.steps);
            platform::SaveFileRequest request;
            request.owner = c.owner;
            request.initial_folder = f.folder;
            // A valid file name, so that Enter in the save dialog has something to answer.
            request.file_name = L"shot.jpg";
            EXPECT_FALSE(platform::user().save_file(request)) << "the save dialog";
        }
        {
            Steps steps(c.steps);
            platform::PrintRequest request;
            request.owner = c.owner;
            request.printers = platform::printer_names();
            EXPECT_FALSE(platform::user().print_dialog(request)) << "the print dialog";
        }
        {
            Steps steps(c.steps);
            platform::MessageBoxRequest request;
            request.owner = c.owner;
            request.text = L"Copy?";
            request.type = MB_OKCANCEL;
            EXPECT_EQ(platform::user().message_box(request), IDCANCEL) << "the message box";
        }
        // Every case ends with no dialog left open.
        EXPECT_EQ(DialogFixture::dialog(), nullptr);
    }
}

// The dialogs open centred on their owner (kept on the screen).
TEST(ScreenDialogs, OpenCentredOnTheirOwner)
{
    // The owner is a plain visible popup at (100, 150), 900 wide and 700 high.
    DialogFixture f;
    CWnd owner;
    owner.CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE, 100, 150, 900, 700, nullptr, nullptr);
    // Its centre: 100 + 900/2 and 150 + 700/2.
    const POINT centre { 100 + 450, 150 + 350 };
    const struct {
        const char* what;
        std::function<void()> ask;
    } cases[] = {
        { "print",
            [&] {
                platform::PrintRequest request;
                request.owner = owner.m_hWnd;
                request.printers = platform::printer_names();
                platform::user().print_dialog(request);
            } },
        { "save",
            [&] {
                platform::SaveFileRequest request;
                request.owner = owner.m_hWnd;
                request.initial_folder = f.folder;
                platform::user().save_file(request);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RECT shown {};
        Steps steps({ [&] {
            GetWindowRect(DialogFixture::dialog(), &shown);
            platform::headless::key_press(VK_ESCAPE);
        } });
        c.ask();
        // Midpoints are halved in integers, so a 1 px tolerance allows for odd sizes.
        EXPECT_LE(std::abs((shown.left + shown.right) / 2 - centre.x), 1);
        EXPECT_LE(std::abs((shown.top + shown.bottom) / 2 - centre.y), 1);
    }
}

// ---- What the screen marks -------------------------------------------------------

// A control's look: the default frame (black on a push button's left edge,
// where a plain one is light) and the focus mark (dots inverting the face).
struct ControlLook {
    // Set when the pixel at the left edge, halfway down, is black.
    bool framed = false;
    // Set when at least 20 pixels have the inverted face colour.
    bool marked = false;
    bool operator==(const ControlLook&) const = default;
};

// COLORREF holds 0x00BBGGRR; this returns 0xRRGGBB, the order of captured pixels. Example:
// RGB(0xF0, 0x10, 0x20) becomes 0xF01020.
std::uint32_t rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

ControlLook look_of(HWND control)
{
    const platform::headless::Image image = platform::headless::capture_window(control);
    // Focus dots invert the button face, so with a face of 0xF0F0F0 a dot is 0x0F0F0F.
    const std::uint32_t dot = rgb(GetSysColor(COLOR_BTNFACE)) ^ 0xFFFFFF;
    int dots = 0;
    for (std::uint32_t pixel : image.pixels)
        dots += pixel == dot;
    // The 20-pixel threshold keeps a few face pixels that happen to match the dot colour from
    // counting as a mark; the frame test reads one pixel only.
    return ControlLook { image.pixel(0, image.height / 2) == 0, dots >= 20 };
}

// Tab moves the keys along the print dialog's controls: the one with the
// keys is marked, a push button with them wears the default frame (Enter
// presses it), and the frame goes back to OK when they leave the buttons.
TEST(ScreenDialogs, TheControlWithTheKeysIsMarkedAndAPushButtonWithThemFramed)
{
    // The fixture supplies the session and the installed answerer; the dialog here is a print
    // dialog listing printer_names().
    DialogFixture f;
    const int controls[] = { platform::PRINT_DIALOG_LANDSCAPE, IDOK, IDCANCEL };
    struct Row {
        const char* what;
        ControlLook landscape, ok, cancel;
    };
    // One row per state, giving landscape, OK and Cancel as {framed, marked}. OK wears the frame
    // while the keys are outside the buttons; a button that has the keys wears it itself.
    const Row rows[] = {
        { "the list has the keys", { false, false }, { true, false }, { false, false } },
        { "Tab: the landscape box", { false, true }, { true, false }, { false, false } },
        { "Tab: OK", { false, false }, { true, true }, { false, false } },
        { "Tab: Cancel", { false, false }, { false, false }, { true, true } },
        { "Tab: the list again", { false, false }, { true, false }, { false, false } },
        { "Shift+Tab: Cancel", { false, false }, { false, false }, { true, true } },
    };
    // One step per row: check the three controls, then move the keys on to the next row's state.
    std::vector<std::function<void()>> steps;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // i is copied into each lambda because the loop variable changes. rows and controls are
        // captured by reference and outlive the run.
        steps.push_back([&, i] {
            SCOPED_TRACE(rows[i].what);
            const ControlLook expected[] = { rows[i].landscape, rows[i].ok, rows[i].cancel };
            for (std::size_t k = 0; k < std::size(controls); ++k) {
                // Each control is captured separately; the failure message names its control ID.
                const ControlLook seen = look_of(DialogFixture::item(controls[k]));
                EXPECT_EQ(seen.framed, expected[k].framed) << "control " << controls[k];
                EXPECT_EQ(seen.marked, expected[k].marked) << "control " << controls[k];
            }
            // With six rows, rows 0 to 3 press Tab, row 4 (the list again) presses Shift+Tab back
            // to Cancel, and the last row presses Enter.
            if (i + 2 == std::size(rows)) {
                platform::headless::key_down(VK_SHIFT);
                platform::headless::key_press(VK_TAB);
                platform::headless::key_up(VK_SHIFT);
            } else if (i + 1 < std::size(rows)) {
                platform::headless::key_press(VK_TAB);
            } else {
                platform::headless::key_press(VK_RETURN); // Cancel is framed: Enter cancels
            }
        });
    }
    // Steps must exist before print_dialog opens its loop.
    Steps run(steps);
    platform::PrintRequest request;
    request.printers = platform::printer_names();
    // Enter on the framed Cancel ends the dialog with no answer.
    EXPECT_FALSE(platform::user().print_dialog(request));
}

// ---- Where the keys go ------------------------------------------------------------

// A window made active takes the keys (a click on another window of the
// program leaves none with the window left), and a dialog made active again
// gives them to the control that had them.
TEST(ScreenDialogs, TheKeysFollowTheActiveWindowAndADialogGivesThemBackToItsControl)
{
    // A plain main window on the screen's left half and a modeless dialog with two tab-stop
    // buttons just right of it. Each row acts, runs the session until idle, then checks where the
    // keys are.
    platform::headless::Session session;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    CWnd main;
    main.CreateEx(0, nullptr, L"main", WS_POPUP | WS_VISIBLE, 0, 0, width / 2, 400, nullptr, nullptr);
    DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_VISIBLE;
    tmpl.cx = 200;
    tmpl.cy = 100;
    tmpl.items = { { L"Button", L"First", 100, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 50, 14 },
        { L"Button", L"Second", 101, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 70, 10, 50, 14 } };
    CDialog viewer;
    // Created from the template and owned by main.
    ASSERT_TRUE(viewer.CreateIndirect(tmpl, &main));
    // Moved clear of main, so a click at (20, 20) lands on main and a click at the dialog's centre
    // lands on the dialog.
    viewer.SetWindowPos(nullptr, width / 2 + 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    session.run_until_idle();
    const HWND second = ::GetDlgItem(viewer.m_hWnd, 101);
    // Where a key pressed now goes: the focus window, else the active one.
    const auto keys_in = [](HWND window) {
        // With no focus window, the active window takes keys; the check accepts the window itself
        // or any of its children.
        HWND keys = GetFocus() ? GetFocus() : GetActiveWindow();
        return keys && (keys == window || IsChild(window, keys));
    };
    // Traced: clicking the second button gives it the focus, and clicking main takes the keys.
    // Clicking the dialog away from its buttons gives the keys back to Second, the control that
    // last had them. Activating main and then the dialog repeats this with SetActiveWindow instead
    // of clicks.
    const struct {
        const char* what;
        std::function<void()> act;
        std::function<bool()> expected;
    } rows[] = {
        { "the dialog's second button clicked", [&] { platform::headless::click(centre_of(second)); },
            [&] { return GetFocus() == second; } },
        { "the main window clicked takes them", [&] { platform::headless::click(POINT { 20, 20 }); },
            [&] { return keys_in(main.m_hWnd); } },
        { "the dialog clicked gives them to its second button", [&] { platform::headless::click(centre_of(viewer.m_hWnd)); },
            [&] { return GetFocus() == second; } },
        { "the main window made active takes them", [&] { SetActiveWindow(main.m_hWnd); },
            [&] { return keys_in(main.m_hWnd); } },
        { "the dialog made active gives them back", [&] { SetActiveWindow(viewer.m_hWnd); },
            [&] { return GetFocus() == second; } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.act();
        // Lets the messages the act caused be handled before the check.
        session.run_until_idle();
        EXPECT_TRUE(row.expected());
    }
}

} // namespace
