/*
 * Exercises the window framework headless: recording subclasses of CWnd log each handler call into
 * a vector, and each test compares that log with an expected sequence after injecting input and
 * advancing the session's virtual clock. CReflecting and CCustomDrawn answer reflected WM_COMMAND
 * and WM_NOTIFY in OnWndMsg, so the tests can check that a parent hands a control's notification
 * to the control before its own handlers see it. CTestDialog turns OnInitDialog and OnTimer into
 * std::function hooks. A dialog test then drives its modal loop from inside: a timer set during
 * init fires within the loop, injects keys or samples window state, and finally ends the dialog.
 * The Framework fixture keeps one Session alive for each whole test body.
 */
#include "platform/window/cdialog.h"
#include "platform/window/cwnd.h"
#include "platform/testing/headless.h"
#include "platform/base/trace.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::headless;

// A window that writes down its handler calls.
class CRecorder : public CWnd {
public:
    // Entries appear in the order the handlers ran, and tests compare whole vectors, so a handler
    // that logs more breaks their expectations.
    std::vector<std::string> calls;
    // When set, PreTranslateMessage eats the key-down of Enter or Escape before dispatch; it is
    // set on a frame to see a child's key and on a control inside a dialog.
    bool swallow_keys = false;
    bool self_delete_seen = false;

protected:
    int OnCreate(CREATESTRUCT* cs) override
    {
        calls.push_back("create");
        return CWnd::OnCreate(cs);
    }
    void OnDestroy() override
    {
        calls.push_back("destroy");
        CWnd::OnDestroy();
    }
    // The base is not called; the first test expects "destroy" and then "post-nc-destroy" from a
    // single DestroyWindow while the C++ object itself lives on.
    void PostNcDestroy() override { calls.push_back("post-nc-destroy"); }
    void OnPaint() override
    {
        calls.push_back("paint");
        // Fills the whole client area with RGB(1, 2, 3), which the first test reads back through
        // capture_window.
        CPaintDC dc(m_hWnd);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(&r, RGB(1, 2, 3));
    }
    // For example, SetTimer(3, 100) then advancing 100 ms logs "timer 3".
    void OnTimer(UINT_PTR id) override { calls.push_back("timer " + std::to_string(id)); }
    // Coordinates are client-relative: clicking screen point 700,100 on a window placed at 600,0
    // logs "down 100,100".
    void OnLButtonDown(UINT, CPoint p) override { calls.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    // VK_SPACE is 32, so a space key-up logs "keyup 32".
    void OnKeyUp(UINT vk, UINT, UINT) override { calls.push_back("keyup " + std::to_string(vk)); }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Only key-downs are eaten; the matching key-ups still go through normal dispatch.
        if (swallow_keys && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
            calls.push_back("swallowed");
            return TRUE;
        }
        return CWnd::PreTranslateMessage(msg);
    }
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* info) override
    {
        calls.push_back("command " + std::to_string(id) + "/" + std::to_string(code));
        // Every command is logged first, so calls.back() always shows the latest routed one; id
        // 100 is handled here and all others go to the base.
        return id == 100 ? TRUE : CWnd::OnCmdMsg(id, code, extra, info);
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        // Answered before any dispatch and never logged: SendMessage(WM_USER + 77, 21) returns 21
        // * 2 = 42 and leaves calls untouched.
        if (msg == WM_USER + 77)
            return static_cast<LRESULT>(wp * 2);
        return CWnd::WindowProc(msg, wp, lp);
    }
};

// A control that handles its own WM_COMMAND notification by reflection.
class CReflecting : public CWnd {
public:
    int reflected = 0;

protected:
    BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override
    {
        // The reflected message keeps the original wParam; only CBN_SELCHANGE in its high word is
        // taken, and other codes fall through to reach the parent's OnCmdMsg.
        if (msg == WM_REFLECT_BASE + WM_COMMAND && HIWORD(wp) == CBN_SELCHANGE) {
            ++reflected;
            *result = 0;
            return TRUE;
        }
        return CWnd::OnWndMsg(msg, wp, lp, result);
    }
};

// A list-like control that answers its own custom-draw notification.
class CCustomDrawn : public CWnd {
public:
    int prepaints = 0;

protected:
    BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override
    {
        // lParam points at the sender's NMHDR; the value put in *result becomes the return value
        // of the parent's SendMessage.
        if (msg == WM_REFLECT_BASE + WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == NM_CUSTOMDRAW) {
            ++prepaints;
            *result = 0x20; // CDRF_NOTIFYITEMDRAW
            return TRUE;
        }
        return CWnd::OnWndMsg(msg, wp, lp, result);
    }
};

// A parent that sees the notifications its controls leave alone.
class CNotified : public CWnd {
public:
    std::vector<UINT> codes;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        // The base runs first, and the test relies on it claiming the custom-draw notification the
        // list handled, so codes stays empty in that case.
        if (CWnd::OnNotify(wParam, lParam, pResult))
            return TRUE;
        codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        *pResult = 0;
        return TRUE;
    }
};

class Framework : public ::testing::Test {
protected:
    Session session;
};

TEST_F(Framework, HandlersRunThroughOneDispatchAndTheObjectOutlivesItsWindow)
{
    CRecorder frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    // While the window exists its handle maps to this object; after destruction the same lookup
    // yields null.
    EXPECT_EQ(CWnd::FromHandlePermanent(frame.m_hWnd), &frame);
    // Lets the initial paint arrive, which makes "paint" the second entry after "create".
    session.run_until_idle();
    frame.SetTimer(3, 100);
    // Advancing exactly one 100 ms period fires timer 3 once.
    session.advance(100);
    click({ 10, 20 });
    key_down(VK_SPACE);
    key_up(VK_SPACE);
    session.run_until_idle();
    EXPECT_EQ(frame.SendMessage(WM_USER + 77, 21), 42);
    EXPECT_EQ(frame.calls, (std::vector<std::string> { "create", "paint", "timer 3", "down 10,20", "keyup 32" }));
    // capture_window reports pixels as 0xRRGGBB, so the RGB(1, 2, 3) fill from OnPaint reads back
    // as 0x010203.
    EXPECT_EQ(capture_window(frame).pixel(5, 5), 0x010203u);
    HWND hwnd = frame.m_hWnd;
    // Cleared so that only the teardown calls are compared next.
    frame.calls.clear();
    ::DestroyWindow(hwnd);
    EXPECT_EQ(frame.calls, (std::vector<std::string> { "destroy", "post-nc-destroy" }));
    // The object outlives its window, and its handle is reset to null.
    EXPECT_EQ(frame.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST_F(Framework, DestructorDestroysTheWindow)
{
    HWND hwnd = nullptr;
    {
        CRecorder w;
        w.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
        hwnd = w.m_hWnd;
        EXPECT_TRUE(IsWindow(hwnd));
    }
    // Leaving the scope ran the destructor, which destroyed the window.
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Framework, CommandsAreReflectedToTheControlThenRoutedToOnCmdMsg)
{
    CRecorder parent;
    parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
    CReflecting combo;
    ASSERT_TRUE(combo.Create(nullptr, L"", WS_CHILD, CRect(0, 0, 10, 10), &parent, 55));
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(55, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo.m_hWnd));
    EXPECT_EQ(combo.reflected, 1);
    EXPECT_TRUE(parent.calls.back() == "create") << "the control handled it; the parent never saw it";
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(55, CBN_DROPDOWN), reinterpret_cast<LPARAM>(combo.m_hWnd));
    // CBN_DROPDOWN, code 7, is not taken by the control's OnWndMsg, so it reaches the parent's
    // OnCmdMsg as "command 55/7".
    EXPECT_EQ(parent.calls.back(), "command 55/7");
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(100, 0), 0);
    // With lParam 0 there is no control to reflect to; id 100 is answered by OnCmdMsg itself.
    EXPECT_EQ(parent.calls.back(), "command 100/0");
}

TEST_F(Framework, NotificationsAreReflectedToTheControlFirst)
{
    CNotified parent;
    parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
    CCustomDrawn list;
    list.Create(nullptr, L"", WS_CHILD, CRect(0, 0, 10, 10), &parent, 3);
    NMHDR header { list.m_hWnd, 3, NM_CUSTOMDRAW };
    // The value set by the list's OnWndMsg comes back as the result of the parent's SendMessage.
    EXPECT_EQ(::SendMessage(parent, WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&header)), 0x20);
    EXPECT_EQ(list.prepaints, 1);
    EXPECT_TRUE(parent.codes.empty());
    // The list ignores NM_DBLCLK, so this time the parent's OnNotify records it.
    header.code = NM_DBLCLK;
    ::SendMessage(parent, WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(parent.codes, (std::vector<UINT> { NM_DBLCLK }));
}

TEST_F(Framework, PreTranslateRunsFromTheTargetUpToItsTopLevelWindow)
{
    CRecorder frame;
    frame.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr);
    CRecorder control;
    control.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &frame, 1);
    // The control has focus, so key messages target it, yet the frame's PreTranslateMessage still
    // sees them on their way.
    frame.swallow_keys = true;
    control.SetFocus();
    key_press(VK_RETURN);
    key_press(VK_SPACE);
    session.run_until_idle();
    // Exactly one: only the Return key-down was eaten; the Space press passed through and reached
    // the control as "keyup 32".
    EXPECT_EQ(std::count(frame.calls.begin(), frame.calls.end(), "swallowed"), 1) << "the frame saw the control's key";
    EXPECT_EQ(std::count(control.calls.begin(), control.calls.end(), "keyup 32"), 1);
}

// A dialog from a table, with hooks for the tests.
class CTestDialog : public CDialog {
public:
    using CDialog::CDialog;
    // The hook's return value becomes OnInitDialog's result; hooks that set focus themselves
    // return FALSE.
    std::function<BOOL(CTestDialog&)> on_init;
    std::function<void(CTestDialog&, UINT_PTR)> on_timer;
    std::vector<std::string> calls;

    BOOL OnInitDialog() override
    {
        // The base runs first, so the template's controls exist when the hook looks them up, e.g.
        // GetDlgItem(d, 1000).
        CDialog::OnInitDialog();
        calls.push_back("init");
        return on_init ? on_init(*this) : TRUE;
    }

protected:
    void OnShowWindow(BOOL show, UINT status) override
    {
        // The modal test expects "shown" after "init" and "hidden" once the dialog ends.
        calls.push_back(show ? "shown" : "hidden");
        CDialog::OnShowWindow(show, status);
    }
    void OnTimer(UINT_PTR id) override
    {
        if (on_timer)
            on_timer(*this, id);
    }
};

// Position and size are in dialog units; the single item is class AfxWnd, id 1000, at 4,8 with
// size 20x16.
const DialogTemplate kTestTemplate {
    .style = WS_POPUP | WS_CAPTION | DS_MODALFRAME,
    .x = 10,
    .y = 10,
    .cx = 100,
    .cy = 40,
    .caption = L"Test",
    .items = { { L"AfxWnd", L"child", 1000, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 4, 8, 20, 16 } },
};

TEST_F(Framework, ModalDialogEndedInInitDialogReturnsAtOnceWithoutShowing)
{
    CTestDialog dialog(&kTestTemplate);
    dialog.on_init = [](CTestDialog& d) {
        // Ending from inside init means the dialog is never shown (the log holds only "init"), and
        // the handle is already null when DoModal returns.
        d.EndDialog(1234);
        return TRUE;
    };
    EXPECT_EQ(dialog.DoModal(), 1234);
    EXPECT_EQ(dialog.calls, (std::vector<std::string> { "init" }));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(Framework, ModalDialogRunsItsOwnLoopAndDisablesItsOwner)
{
    CRecorder owner;
    owner.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    CTestDialog dialog(&kTestTemplate, &owner);
    bool owner_enabled_inside = true;
    RECT child_rect {};
    dialog.on_init = [&](CTestDialog& d) {
        // Sampled while the modal loop runs, when the owner must be disabled.
        owner_enabled_inside = ::IsWindowEnabled(owner) != FALSE;
        ::GetWindowRect(::GetDlgItem(d, 1000), &child_rect);
        d.SetTimer(1, 500);
        return TRUE;
    };
    // The timer fires on the virtual clock inside the modal loop; Escape ends it.
    dialog.on_timer = [](CTestDialog& d, UINT_PTR) {
        d.KillTimer(1);
        // Escape ends the loop, so DoModal returns IDCANCEL.
        key_press(VK_ESCAPE);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(owner_enabled_inside);
    // Re-enabled once DoModal returns.
    EXPECT_TRUE(::IsWindowEnabled(owner));
    EXPECT_EQ(dialog.calls, (std::vector<std::string> { "init", "shown", "hidden" }));
    // Dialog units of "MS Shell Dlg" 8 pt: x * 6 / 4, y * 13 / 8, from the owner's client origin.
    EXPECT_EQ(child_rect, (RECT { 15 + 6, 16 + 13, 15 + 6 + 30, 16 + 13 + 26 }));
}

TEST_F(Framework, WhileAModalDialogRunsNoOtherWindowOfTheProgramTakesInput)
{
    // The owner, a window of the program beside it that takes dropped files,
    // and one its program had disabled before.
    CRecorder owner, beside, asleep;
    owner.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    beside.CreateEx(WS_EX_ACCEPTFILES, nullptr, L"", WS_POPUP | WS_VISIBLE, 600, 0, 300, 300, nullptr, nullptr);
    // Disabled by the program beforehand, it must still be disabled after the dialog ends.
    asleep.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE | WS_DISABLED, 1000, 0, 100, 100, nullptr, nullptr);
    session.run_until_idle();
    const POINT inBeside { 700, 100 };
    CTestDialog dialog(&kTestTemplate, &owner);
    // Both start true, so the checks fail if the first tick never runs.
    bool enabledInside = true, droppedInside = true;
    dialog.on_init = [](CTestDialog& d) {
        d.SetTimer(1, 10);
        return TRUE;
    };
    int tick = 0;
    // Tick 1 probes input, tick 2 asks to close the window beside, and tick 3 ends the dialog with
    // Escape.
    dialog.on_timer = [&](CTestDialog& d, UINT_PTR) {
        ++tick;
        if (tick == 1) {
            enabledInside = ::IsWindowEnabled(beside) || ::IsWindowEnabled(owner);
            click(inBeside);
            // drop_files reports whether the drop was taken; it must be refused while the dialog
            // runs.
            droppedInside = drop_files(inBeside, { L"/card/a.avi" });
            return;
        }
        if (tick == 2) {
            // Refused during the modal loop, as the IsWindow check afterwards shows.
            request_close(beside);
            return;
        }
        d.KillTimer(1);
        key_press(VK_ESCAPE);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(enabledInside);
    EXPECT_FALSE(droppedInside);
    EXPECT_TRUE(::IsWindow(beside)) << "the close request was refused";
    EXPECT_EQ(std::count_if(beside.calls.begin(), beside.calls.end(), [](const std::string& c) { return c.starts_with("down"); }), 0);
    // Afterwards the windows are as they were, and the same input reaches them.
    EXPECT_TRUE(::IsWindowEnabled(owner));
    EXPECT_TRUE(::IsWindowEnabled(beside));
    // Only windows the dialog disabled are enabled again.
    EXPECT_FALSE(::IsWindowEnabled(asleep));
    click(inBeside);
    session.run_until_idle();
    // Beside sits at 600,0, so the click at 700,100 logs "down 100,100".
    EXPECT_NE(std::find(beside.calls.begin(), beside.calls.end(), "down 100,100"), beside.calls.end());
    EXPECT_TRUE(drop_files(inBeside, { L"/card/a.avi" }));
    request_close(beside);
    session.run_until_idle();
    // Once the dialog is gone, the same close request is honoured.
    EXPECT_FALSE(::IsWindow(beside));
}

// What a second start of the program does to the first (the owner brought to
// the front) leaves the owner's modal dialog above it, and active; a window
// that lay above both goes below them.
TEST_F(Framework, RaisingTheOwnerOfAModalDialogRaisesTheDialog)
{
    CRecorder owner, other;
    owner.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    CTestDialog dialog(&kTestTemplate, &owner);
    std::vector<HWND> stack;
    HWND shown = nullptr, active = nullptr;
    dialog.on_init = [&](CTestDialog& d) {
        // Created during init, so at first it lies above the owner.
        other.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
        d.SetTimer(1, 10);
        return TRUE;
    };
    dialog.on_timer = [&](CTestDialog& d, UINT_PTR) {
        d.KillTimer(1);
        ::SetForegroundWindow(owner);
        // Walks the z-order from top to bottom.
        for (HWND at = ::GetTopWindow(nullptr); at; at = ::GetWindow(at, GW_HWNDNEXT))
            stack.push_back(at);
        shown = d.m_hWnd;
        active = ::GetActiveWindow();
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(stack, (std::vector<HWND> { shown, owner.m_hWnd, other.m_hWnd }));
    EXPECT_EQ(active, shown);
    // With the dialog ended, the owner is its own last active popup.
    EXPECT_EQ(::GetLastActivePopup(owner), owner.m_hWnd) << "enabled again once the dialog ended";
}

TEST_F(Framework, EnterInsideADialogIsOkUnlessTheControlSwallowsIt)
{
    CTestDialog dialog(&kTestTemplate);
    CRecorder skinned;
    dialog.on_init = [&](CTestDialog& d) {
        skinned.swallow_keys = true;
        // Child id 7 takes focus, and the hook returns FALSE to keep that focus.
        skinned.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 10, 10), &d, 7);
        skinned.SetFocus();
        d.SetTimer(1, 10);
        return FALSE;
    };
    int ticks = 0;
    dialog.on_timer = [&](CTestDialog&, UINT_PTR) {
        ++ticks;
        // Tick 1: the control eats Return in PreTranslateMessage, so the dialog never sees it;
        // tick 2: Return reaches the dialog, which ends with IDOK.
        if (ticks == 1)
            key_press(VK_RETURN); // swallowed by the skinned control
        if (ticks == 2) {
            skinned.swallow_keys = false;
            key_press(VK_RETURN);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(std::count(skinned.calls.begin(), skinned.calls.end(), "swallowed"), 1);
}

TEST_F(Framework, EnterOnAFocusedPushButtonPressesThatButton)
{
    DialogTemplate with_buttons = kTestTemplate;
    // OK carries style bit 1 (BS_DEFPUSHBUTTON) as the default button, while focus goes to button
    // 77.
    with_buttons.items = { { L"Button", L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 1, 0, 4, 4, 40, 14 },
        { L"Button", L"Apply", 77, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 50, 4, 40, 14 } };
    CTestDialog dialog(&with_buttons);
    dialog.on_init = [](CTestDialog& d) {
        ::SetFocus(::GetDlgItem(d, 77));
        d.SetTimer(1, 10);
        return FALSE;
    };
    // Button 77 is not OK or Cancel: the dialog stays; Escape then ends it.
    dialog.on_timer = [](CTestDialog& d, UINT_PTR) {
        static int tick = 0;
        if (++tick == 1) {
            // The focused button 77 takes the press instead of the default OK.
            key_press(VK_RETURN);
        } else {
            d.KillTimer(1);
            d.calls.push_back("still open");
            key_press(VK_ESCAPE);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_NE(std::find(dialog.calls.begin(), dialog.calls.end(), "still open"), dialog.calls.end());
}

TEST_F(Framework, ModelessDialogAndTemplateClamping)
{
    DialogTemplate odd = kTestTemplate;
    odd.style |= WS_VISIBLE;
    // The width is clamped to 0 (checked below) and the height is bounded.
    odd.cx = -50;
    odd.cy = 1'000'000;
    // Registered under id 4242, so the dialog loads the template by id.
    platform::register_dialog_template(4242, odd);
    // Collects trace output while in scope, where the clamping is reported.
    platform::TraceCapture trace;
    CTestDialog dialog(4242u);
    ASSERT_TRUE(dialog.Create(4242));
    EXPECT_TRUE(dialog.IsWindowVisible());
    CRect r;
    dialog.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 0);
    // At most 32767 dialog units tall, i.e. 32767 * 13 / 8 = 53246 pixels.
    EXPECT_LE(r.Height(), 32767 * 13 / 8);
    EXPECT_TRUE(trace.contains("clamped"));
    // On this modeless dialog EndDialog only hides it; destroying it takes a separate call.
    dialog.EndDialog(IDOK);
    EXPECT_FALSE(dialog.IsWindowVisible());
    dialog.DestroyWindow();
    CTestDialog missing(999u);
    // No template is registered under 999, so DoModal returns -1.
    EXPECT_EQ(missing.DoModal(), -1);
}

} // namespace
