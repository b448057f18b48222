/*
 * Drives synthetic mouse, keyboard, wheel and file-drop input through the headless session and
 * checks, from the shared message log, which window receives which message and in what order. The
 * fixture registers a plain class and a CS_DBLCLKS class, then creates a frame at screen (100,
 * 100) holding plain at client (10, 10) and dbl at client (100, 10), each 50 x 50, and clears the
 * log once creation has settled. A test reacts to messages by setting g_react, which the log's
 * hook calls before returning false, so the hook never answers the message itself. Tests run the
 * session, with run_until_idle or advance, before reading the log.
 */
#include "platform/window/cursor.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "tests/platform/message_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

using namespace platform::headless;

using message_log::g_seen;
using message_log::Seen;

// The test's reaction to each message.
std::function<void(HWND, UINT, WPARAM, LPARAM)> g_react;

class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        message_log::register_recording_class(L"InputPlain");
        // Only dbl's class has CS_DBLCLKS, which is what the double-click test contrasts against
        // plain.
        message_log::register_recording_class(L"InputDbl", CS_DBLCLKS);
        g_seen.clear();
        // Clearing the test's reaction before installing the hook keeps a previous test's lambda
        // from firing during creation.
        g_react = nullptr;
        message_log::g_react = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
            if (g_react)
                g_react(hwnd, msg, wParam, lParam);
            return false;
        };
        // Only the frame accepts dropped files, so drops onto its children must climb to it.
        frame = CreateWindowEx(WS_EX_ACCEPTFILES, L"InputPlain", L"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
            nullptr, nullptr, nullptr, nullptr);
        plain = CreateWindowEx(0, L"InputPlain", L"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, frame,
            reinterpret_cast<HMENU>(1), nullptr, nullptr);
        dbl = CreateWindowEx(0, L"InputDbl", L"", WS_CHILD | WS_VISIBLE, 100, 10, 50, 50, frame,
            reinterpret_cast<HMENU>(2), nullptr, nullptr);
        session.run_until_idle();
        // Discards the creation messages so each test sees only the input it sends.
        g_seen.clear();
    }
    void TearDown() override
    {
        // Both hooks are cleared because the reactions capture test locals by reference, such as
        // received in the drop test, which no longer exist after the test.
        g_react = nullptr;
        message_log::g_react = nullptr;
    }

    std::vector<UINT> mouse_messages_of(HWND hwnd) const
    {
        std::vector<UINT> out;
        for (const auto& s : g_seen)
            if (s.hwnd == hwnd && ((s.msg >= WM_MOUSEFIRST && s.msg <= WM_MOUSELAST) || s.msg == WM_MOUSEHOVER || s.msg == WM_MOUSELEAVE))
                out.push_back(s.msg);
        return out;
    }
    // The pointers point into g_seen and are invalid once the log is cleared or grows.
    std::vector<const Seen*> find(UINT msg) const
    {
        std::vector<const Seen*> out;
        for (const auto& s : g_seen)
            if (s.msg == msg)
                out.push_back(&s);
        return out;
    }

    Session session;
    HWND frame = nullptr;
    HWND plain = nullptr;
    HWND dbl = nullptr;
};

TEST_F(Input, ClickGoesToTheWindowUnderThePointInClientCoordinates)
{
    // Screen (115, 120) is frame client (15, 20) and therefore plain client (5, 10), the
    // coordinates checked below.
    click({ 115, 120 });
    session.run_until_idle();
    EXPECT_EQ(mouse_messages_of(plain), (std::vector<UINT> { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP }));
    auto downs = find(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(downs[0]->lParam)), 5);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(downs[0]->lParam)), 10);
    // The down message carries MK_LBUTTON and the up message carries 0, because the flags describe
    // the buttons still held.
    EXPECT_EQ(downs[0]->wParam, WPARAM(MK_LBUTTON));
    EXPECT_EQ(find(WM_LBUTTONUP)[0]->wParam, WPARAM(0));
}

TEST_F(Input, CaptureKeepsADragOnTheCapturer)
{
    // Captures on press and releases on the matching release, so a drag keeps its messages on the
    // pressed control.
    g_react = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
        if (msg == WM_LBUTTONDOWN)
            SetCapture(hwnd);
        if (msg == WM_LBUTTONUP && GetCapture() == hwnd)
            ReleaseCapture();
    };
    mouse_down(Button::left, { 115, 120 });
    session.run_until_idle();
    EXPECT_EQ(GetCapture(), plain);
    // Screen (230, 125) lies inside dbl, which spans screen x 200 to 250, yet under capture the
    // move still goes to plain.
    mouse_move({ 230, 125 }); // over the other control
    mouse_move({ 900, 900 }); // off every window
    mouse_up(Button::left, { 900, 900 });
    session.run_until_idle();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(mouse_messages_of(plain),
        (std::vector<UINT> { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONUP }));
    EXPECT_TRUE(mouse_messages_of(dbl).empty());
    auto moves = find(WM_MOUSEMOVE);
    EXPECT_EQ(moves.back()->wParam, WPARAM(MK_LBUTTON)) << "button flags while dragging";
    // plain's screen left edge is 110, so x 900 arrives as 790. The int16 cast matters because
    // captured coordinates may be negative off the window.
    EXPECT_EQ(static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(moves.back()->lParam))), 900 - 110);
    // Exactly one capture change, from the release.
    EXPECT_EQ(find(WM_CAPTURECHANGED).size(), 1u);
}

TEST_F(Input, DoubleClickOnlyForDblClksClassesWithinTimeAndDistance)
{
    struct Case {
        HWND* target;
        POINT first;
        POINT second;
        std::uint64_t gap_ms;
        // The rows bound a double click: a 500 ms gap and a 4-pixel offset in each axis still
        // count, while 501 ms or 5 pixels in x do not. A class without CS_DBLCLKS never gets
        // WM_LBUTTONDBLCLK.
        UINT second_message;
    } cases[] = {
        { &dbl, { 210, 120 }, { 210, 120 }, 100, WM_LBUTTONDBLCLK },
        { &dbl, { 210, 120 }, { 214, 124 }, 500, WM_LBUTTONDBLCLK },
        { &dbl, { 210, 120 }, { 210, 120 }, 501, WM_LBUTTONDOWN },
        { &dbl, { 210, 120 }, { 215, 120 }, 100, WM_LBUTTONDOWN },
        { &plain, { 115, 120 }, { 115, 120 }, 100, WM_LBUTTONDOWN },
    };
    for (const auto& c : cases) {
        // Five seconds separate the cases, so the previous case's last click cannot pair with this
        // case's first.
        session.advance(5000); // forget the previous case
        g_seen.clear();
        click(c.first);
        session.advance(c.gap_ms);
        click(c.second);
        session.run_until_idle();
        auto seen = mouse_messages_of(*c.target);
        std::erase(seen, WM_MOUSEMOVE);
        // Without moves there are four messages, down, up, second press and up, so index 2 is the
        // message the second press became.
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[2], c.second_message) << c.gap_ms << " ms";
    }
    // A third quick click is a plain down again.
    session.advance(5000);
    g_seen.clear();
    click({ 210, 120 });
    // Clicks with no time advanced between them fall within the gap; after a pair forms, the third
    // click starts a new sequence as a plain down.
    click({ 210, 120 });
    click({ 210, 120 });
    session.run_until_idle();
    auto seen = mouse_messages_of(dbl);
    std::erase(seen, WM_MOUSEMOVE);
    EXPECT_EQ(seen, (std::vector<UINT> { WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP }));
}

TEST_F(Input, HoverAndLeaveAreSynthesised)
{
    // Tracking is requested again on every move, because tracking ends with each hover or leave.
    g_react = [](HWND hwnd, UINT msg, WPARAM, LPARAM) {
        if (msg == WM_MOUSEMOVE) {
            TRACKMOUSEEVENT tme;
            tme.dwFlags = TME_HOVER | TME_LEAVE;
            tme.hwndTrack = hwnd;
            TrackMouseEvent(&tme);
        }
    };
    mouse_move({ 115, 120 });
    session.run_until_idle();
    // One millisecond short of the hover time gives no hover, and the missing millisecond gives
    // exactly one.
    session.advance(DEFAULT_HOVER_TIME_MS - 1);
    EXPECT_TRUE(find(WM_MOUSEHOVER).empty());
    session.advance(1);
    ASSERT_EQ(find(WM_MOUSEHOVER).size(), 1u);
    EXPECT_EQ(find(WM_MOUSEHOVER)[0]->hwnd, plain);
    // Clearing the reaction stops re-arming, so entering dbl starts no new tracking.
    g_react = nullptr;
    mouse_move({ 210, 120 });
    session.run_until_idle();
    ASSERT_EQ(find(WM_MOUSELEAVE).size(), 1u);
    EXPECT_EQ(find(WM_MOUSELEAVE)[0]->hwnd, plain);
    mouse_move({ 220, 120 });
    // With no tracking armed on dbl, further moves and time produce no second leave.
    session.advance(1000);
    EXPECT_EQ(find(WM_MOUSELEAVE).size(), 1u) << "tracking ends with the leave";
}

TEST_F(Input, KeysGoToTheFocusWindowAndSpaceIsRoutedOnce)
{
    // SetFocus sends its focus messages at once, so they are checked without running the session.
    SetFocus(dbl);
    EXPECT_EQ(GetFocus(), dbl);
    EXPECT_EQ(find(WM_SETFOCUS).size(), 1u);
    SetFocus(plain);
    ASSERT_EQ(find(WM_KILLFOCUS).size(), 1u);
    EXPECT_EQ(find(WM_KILLFOCUS)[0]->hwnd, dbl);
    g_seen.clear();
    // Space gives WM_KEYDOWN, WM_CHAR and WM_KEYUP, all to plain, which holds the focus.
    key_press(VK_SPACE);
    session.run_until_idle();
    std::vector<UINT> keys;
    for (const auto& s : g_seen)
        if (s.msg >= WM_KEYFIRST && s.msg <= WM_KEYLAST) {
            keys.push_back(s.msg);
            EXPECT_EQ(s.hwnd, plain);
        }
    EXPECT_EQ(keys, (std::vector<UINT> { WM_KEYDOWN, WM_CHAR, WM_KEYUP }));
    EXPECT_EQ(find(WM_CHAR)[0]->wParam, WPARAM(' '));

    g_seen.clear();
    key_down(VK_MENU);
    key_press('X');
    key_up(VK_MENU);
    session.run_until_idle();
    // With Alt held, both the Alt press and the X press arrive as WM_SYSKEYDOWN, none as
    // WM_KEYDOWN, and Alt reads as up again after its release.
    EXPECT_EQ(find(WM_SYSKEYDOWN).size(), 2u);
    EXPECT_TRUE(find(WM_KEYDOWN).empty());
    EXPECT_EQ(GetKeyState(VK_MENU), 0);

    g_seen.clear();
    // A character that is one UTF-16 code unit arrives as a single WM_CHAR carrying that unit.
    type_text(L"\uD55C");
    session.run_until_idle();
    ASSERT_EQ(find(WM_CHAR).size(), 1u);
    EXPECT_EQ(find(WM_CHAR)[0]->wParam, WPARAM(0xD55C));

    // A hidden focus window loses the focus; keys then go to the active window.
    ShowWindow(plain, SW_HIDE);
    // Hiding the focus window clears the focus, and keys then go to the active window, the frame.
    EXPECT_EQ(GetFocus(), nullptr);
    g_seen.clear();
    key_press(VK_RETURN);
    session.run_until_idle();
    ASSERT_FALSE(find(WM_KEYDOWN).empty());
    EXPECT_EQ(find(WM_KEYDOWN)[0]->hwnd, frame);
}

TEST_F(Input, DroppedFilesReachTheNearestAcceptingWindow)
{
    std::vector<std::wstring> received;
    g_react = [&](HWND, UINT msg, WPARAM wParam, LPARAM) {
        if (msg != WM_DROPFILES)
            return;
        auto drop = reinterpret_cast<HDROP>(wParam);
        // Index 0xFFFFFFFF asks for the number of files rather than a name.
        UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            wchar_t buffer[8];
            // An 8-character buffer holds 7 characters plus the terminator, so "/a/very/long/path"
            // comes back as "/a/very".
            DragQueryFile(drop, i, buffer, 8);
            received.push_back(buffer);
        }
        DragFinish(drop);
        // After DragFinish the handle reports no files.
        EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u);
    };
    EXPECT_TRUE(drop_files({ 115, 120 }, { L"/a/b", L"/a/very/long/path" }));
    session.run_until_idle();
    ASSERT_EQ(find(WM_DROPFILES).size(), 1u);
    EXPECT_EQ(find(WM_DROPFILES)[0]->hwnd, frame) << "the child does not accept files, its parent does";
    EXPECT_EQ(received, (std::vector<std::wstring> { L"/a/b", L"/a/very" }));
    // A drop onto a point with no window under it is refused.
    EXPECT_FALSE(drop_files({ 1000, 1000 }, { L"/x" }));
}

TEST_F(Input, TheWindowUnderThePointerSetsTheCursor)
{
    // The handler sets its own cursor and answers TRUE, so the default does not reset it.
    message_log::g_react = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        if (msg != WM_SETCURSOR || hwnd != dbl)
            return false;
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
        *result = TRUE;
        return true;
    };
    mouse_move({ 115, 120 });
    session.run_until_idle();
    // plain's class has no cursor, and its WM_SETCURSOR is not answered, so the arrow is shown.
    EXPECT_EQ(current_cursor(), LoadCursor(nullptr, IDC_ARROW)) << "the class has no cursor: the arrow";
    auto asked = find(WM_SETCURSOR);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0]->hwnd, plain);
    mouse_move({ 210, 120 });
    session.run_until_idle();
    // dbl's handler answered TRUE after setting its cursor, so the size cursor stays.
    EXPECT_EQ(current_cursor(), LoadCursor(nullptr, IDC_SIZEWE));
    // A cursor file path yields no cursor in this session.
    EXPECT_EQ(LoadCursorFromFile(L"C:\\Windows\\cursors\\sizewe.ani"), nullptr);
}

TEST_F(Input, DisabledWindowsGetNoMouseInputAndWheelGoesToFocus)
{
    // Disabling the frame also keeps mouse input from its enabled child.
    EnableWindow(frame, FALSE);
    click({ 115, 120 });
    session.run_until_idle();
    EXPECT_TRUE(mouse_messages_of(plain).empty());
    EnableWindow(frame, TRUE);
    SetFocus(dbl);
    // The wheel goes to dbl, which has the focus, even though the pointer is over plain; the
    // signed high word of wParam carries the delta.
    wheel(-WHEEL_DELTA, { 115, 120 });
    session.run_until_idle();
    auto wheels = find(WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(wheels[0]->hwnd, dbl);
    EXPECT_EQ(static_cast<std::int16_t>(HIWORD(wheels[0]->wParam)), -WHEEL_DELTA);
}

} // namespace
