/*
 * Tests the platform's window layer against the Win32 behaviour it reproduces inside a headless
 * session. The areas covered are creation and destruction order, sending and posting across
 * threads, geometry and coordinate mapping, z-order and hit testing, paint order, maximizing,
 * monitors, and timers on a virtual clock. Each test uses the Windows fixture: its SetUp registers
 * the recording classes and resets the shared log g_seen and the hook g_react. Tests read the
 * messages logged for Recorder windows through messages_of and sequence, so most clear g_seen just
 * before the step they check. The fixture's Session member pumps with run_until_idle and moves a
 * virtual clock with advance.
 */
#include "platform/testing/headless.h"
#include "platform/window/monitor.h"
#include "platform/window/pump.h"
#include "platform/window/window.h"
#include "tests/platform/message_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using message_log::g_react;
using message_log::g_seen;

// Runs from every SetUp, so every test can create windows of both classes; the second one is
// registered with CS_DBLCLKS.
void register_classes()
{
    message_log::register_recording_class(L"Recorder");
    message_log::register_recording_class(L"RecorderDbl", CS_DBLCLKS);
}

class Windows : public ::testing::Test {
protected:
    // Clearing the log and the hook here keeps one test's messages and reactions out of the next
    // test's checks.
    void SetUp() override
    {
        register_classes();
        g_seen.clear();
        g_react = nullptr;
    }
    // Hooks often capture locals by reference (counts, handler_thread, answer); resetting the hook
    // stops a later message from calling a lambda whose captures have died.
    void TearDown() override { g_react = nullptr; }

    // Turns a RECT into position and size: { 10, 20, 110, 70 } becomes x 10, y 20, width 100,
    // height 50. The default style is a visible popup with no owner.
    HWND top(RECT r, DWORD style = WS_POPUP | WS_VISIBLE, DWORD ex_style = 0, const wchar_t* cls = L"Recorder")
    {
        return CreateWindowEx(ex_style, cls, L"top", style, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
            nullptr, nullptr, nullptr);
    }
    // The id goes through the HMENU argument, which for a child is its control id; GetDlgItem and
    // GetDlgCtrlID read it back.
    HWND child(HWND parent, RECT r, int id, DWORD style = WS_CHILD | WS_VISIBLE, const wchar_t* cls = L"Recorder")
    {
        return CreateWindowEx(0, cls, L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    }
    // An empty filter keeps every message of the window; the order stays that of the log.
    std::vector<UINT> messages_of(HWND hwnd, std::set<UINT> only = {}) const
    {
        std::vector<UINT> out;
        for (const auto& s : g_seen)
            if (s.hwnd == hwnd && (only.empty() || only.count(s.msg)))
                out.push_back(s.msg);
        return out;
    }
    // Spans all windows, so tests can check the order of messages between parent, children and
    // siblings.
    std::vector<std::pair<HWND, UINT>> sequence(std::set<UINT> only) const
    {
        std::vector<std::pair<HWND, UINT>> out;
        for (const auto& s : g_seen)
            if (only.count(s.msg))
                out.emplace_back(s.hwnd, s.msg);
        return out;
    }

    platform::headless::Session session;
};

// A private message above WM_USER, so it cannot be confused with any system message the windows
// also log.
constexpr UINT WM_TEST = WM_USER + 1;

TEST_F(Windows, CreationSendsCreateSizeMoveAndHandlesAreNeverReused)
{
    // Created without WS_VISIBLE, so IsWindowVisible below must be false.
    HWND a = top({ 10, 20, 110, 70 }, WS_POPUP);
    ASSERT_TRUE(IsWindow(a));
    EXPECT_EQ(messages_of(a, { WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE }),
        (std::vector<UINT> { WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE }));
    RECT r;
    ASSERT_TRUE(GetWindowRect(a, &r));
    EXPECT_EQ(r, (RECT { 10, 20, 110, 70 }));
    ASSERT_TRUE(GetClientRect(a, &r));
    // A borderless popup has a client area equal to its window size, 100x50 here.
    EXPECT_EQ(r, (RECT { 0, 0, 100, 50 }));
    EXPECT_FALSE(IsWindowVisible(a));
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(a));
    // Fifty create/destroy cycles must each yield a new handle, so a stale handle can never reach
    // a newer window.
    std::set<HWND> handles { a };
    for (int i = 0; i < 50; ++i) {
        HWND h = top({ 0, 0, 10, 10 }, WS_POPUP);
        EXPECT_TRUE(handles.insert(h).second) << "handle reused";
        DestroyWindow(h);
    }
}

TEST_F(Windows, CreateReturningMinusOneFailsAndUnknownClassFails)
{
    // Answering WM_CREATE with -1 must make CreateWindowEx fail and return null.
    g_react = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        if (msg != WM_CREATE)
            return false;
        *result = -1;
        return true;
    };
    HWND h = top({ 0, 0, 10, 10 });
    EXPECT_EQ(h, nullptr);
    ASSERT_FALSE(g_seen.empty());
    // The first logged message carries the handle the window had while it was being created; that
    // handle must be dead after the failure.
    EXPECT_FALSE(IsWindow(g_seen.front().hwnd));
    g_react = nullptr;
    EXPECT_EQ(CreateWindowEx(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    // WS_CHILD with no parent must fail.
    HWND orphan = CreateWindowEx(0, L"Recorder", L"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(orphan, nullptr) << "a child needs a parent";
}

TEST_F(Windows, DestroyGoesParentFirstThenChildrenAndNcDestroyChildrenFirst)
{
    HWND parent = top({ 0, 0, 100, 100 });
    HWND kid = child(parent, { 0, 0, 10, 10 }, 1);
    HWND grandkid = child(kid, { 0, 0, 5, 5 }, 2);
    HWND owned = top({ 0, 0, 10, 10 });
    SetWindowLongPtr(owned, GWLP_USERDATA, 0);
    // Cleared after creation so the sequence holds only the destruction messages.
    g_seen.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    auto seq = sequence({ WM_DESTROY, WM_NCDESTROY });
    // WM_DESTROY runs top-down, from parent to grandchild; WM_NCDESTROY then runs bottom-up.
    std::vector<std::pair<HWND, UINT>> expected {
        { parent, WM_DESTROY },
        { kid, WM_DESTROY },
        { grandkid, WM_DESTROY },
        { grandkid, WM_NCDESTROY },
        { kid, WM_NCDESTROY },
        { parent, WM_NCDESTROY },
    };
    EXPECT_EQ(seq, expected);
    EXPECT_FALSE(IsWindow(kid));
    EXPECT_FALSE(IsWindow(grandkid));
    // A separate top-level window is untouched by the parent's destruction.
    EXPECT_TRUE(IsWindow(owned));
    // The handle is already dead, so a second destroy reports failure.
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(Windows, OwnedWindowsDieWithTheirOwner)
{
    HWND owner = top({ 0, 0, 100, 100 });
    // A popup given a parent handle becomes owned rather than a child; GetParent still reports the
    // owner, as on Win32.
    HWND owned = CreateWindowEx(0, L"Recorder", L"", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
    EXPECT_EQ(GetParent(owned), owner);
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(owned));
}

TEST_F(Windows, SendIsImmediatePostWaitsForThePump)
{
    HWND h = top({ 0, 0, 10, 10 });
    g_seen.clear();
    PostMessage(h, WM_TEST, 1, 0);
    // Sending runs at once; the answer 3 is the length of the title "top" set by the top() helper.
    EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 3);
    PostMessage(h, WM_TEST, 2, 0);
    // Neither posted message has run yet; only the sent one is in the log.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, UINT(WM_GETTEXTLENGTH));
    session.run_until_idle();
    std::vector<WPARAM> posted;
    for (const auto& s : g_seen)
        if (s.msg == WM_TEST)
            posted.push_back(s.wParam);
    // Posted messages come out in the order they were posted.
    EXPECT_EQ(posted, (std::vector<WPARAM> { 1, 2 }));
}

TEST_F(Windows, DestroyedHandlesAnswerZeroAndDropTheirQueuedMessages)
{
    HWND h = top({ 0, 0, 10, 10 });
    // This message is queued before the destroy and must be dropped with the window.
    PostMessage(h, WM_TEST, 7, 0);
    DestroyWindow(h);
    g_seen.clear();
    EXPECT_EQ(SendMessage(h, WM_TEST, 0, 0), 0);
    EXPECT_EQ(PostMessage(h, WM_TEST, 0, 0), FALSE);
    EXPECT_EQ(PostMessage(nullptr, WM_TEST, 0, 0), FALSE);
    // A handle value that no window was ever given must also answer 0.
    EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(0x1234), WM_TEST, 0, 0), 0);
    session.run_until_idle();
    EXPECT_TRUE(g_seen.empty());
    // From another thread too.
    std::thread worker([h] {
        EXPECT_EQ(PostMessage(h, WM_TEST, 0, 0), FALSE);
        EXPECT_EQ(SendMessage(h, WM_TEST, 0, 0), 0);
    });
    worker.join();
}

TEST_F(Windows, TenThreadsPostingDeliverEveryMessageExactlyOnce)
{
    HWND h = top({ 0, 0, 10, 10 });
    constexpr int THREADS = 10;
    constexpr int EACH = 500;
    std::map<LPARAM, int> counts;
    g_react = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
        if (msg == WM_TEST)
            ++counts[static_cast<LPARAM>(wParam) * EACH + lParam];
        return false;
    };
    // All threads wait on this flag so they start posting together, which maximizes contention on
    // the queue.
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < EACH; ++i)
                ASSERT_TRUE(PostMessage(h, WM_TEST, static_cast<WPARAM>(t), i));
        });
    }
    go = true;
    // The pump runs while the threads post.
    MSG msg;
    int received = 0;
    // The loop counts the WM_TEST messages it takes instead of waiting for idle, because posts
    // keep arriving until all 5000 are in; it ends after 10 * 500 of them.
    while (received < THREADS * EACH) {
        if (GetMessage(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_TEST)
                ++received;
            DispatchMessage(&msg);
        }
    }
    for (auto& t : threads)
        t.join();
    // Drains whatever else was queued before the counts are checked.
    session.run_until_idle();
    EXPECT_EQ(counts.size(), std::size_t(THREADS * EACH));
    // One entry per key and a count of 1 each shows nothing was lost or delivered twice.
    for (const auto& [key, n] : counts)
        ASSERT_EQ(n, 1) << key;
}

TEST_F(Windows, SendFromAnotherThreadRunsOnTheUiThread)
{
    HWND h = top({ 0, 0, 10, 10 });
    std::thread::id handler_thread;
    g_react = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        if (msg != WM_TEST)
            return false;
        handler_thread = std::this_thread::get_id();
        *result = 42;
        return true;
    };
    std::atomic<LRESULT> answer { 0 };
    // The worker blocks in SendMessage until the test's thread dispatches the message.
    std::thread worker([&] { answer = SendMessage(h, WM_TEST, 0, 0); });
    MSG msg;
    // The handler returns 42, which is non-zero, so this loop stops once the worker's call has
    // returned.
    while (answer == 0) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    // The handler must have run on the thread that created the window, not on the sender's thread.
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
}

TEST_F(Windows, GeometryAndCoordinateMapping)
{
    HWND parent = top({ 100, 50, 500, 450 });
    HWND kid = child(parent, { 10, 20, 110, 70 }, 7);
    RECT r;
    GetWindowRect(kid, &r);
    // The child at (10, 20) inside a parent at (100, 50) lies at screen (110, 70).
    EXPECT_EQ(r, (RECT { 110, 70, 210, 120 }));
    POINT p { 5, 6 };
    ClientToScreen(kid, &p);
    EXPECT_EQ(p, (POINT { 115, 76 }));
    // Screen (115, 76) minus the parent's origin (100, 50) gives (15, 26).
    ScreenToClient(parent, &p);
    EXPECT_EQ(p, (POINT { 15, 26 }));
    POINT pts[2] = { { 0, 0 }, { 1, 1 } };
    MapWindowPoints(kid, parent, pts, 2);
    EXPECT_EQ(pts[0], (POINT { 10, 20 }));
    EXPECT_EQ(pts[1], (POINT { 11, 21 }));
    // pts[0] now holds (10, 20) from the mapping above; mapping it from the child to the screen
    // adds (110, 70), giving (120, 90).
    MapWindowPoints(kid, nullptr, pts, 1);
    EXPECT_EQ(pts[0], (POINT { 120, 90 }));
    EXPECT_EQ(GetDlgItem(parent, 7), kid);
    EXPECT_EQ(GetDlgCtrlID(kid), 7);
    EXPECT_EQ(GetDlgItem(parent, 8), nullptr);

    g_seen.clear();
    MoveWindow(kid, 30, 40, 50, 60, TRUE);
    GetWindowRect(kid, &r);
    // MoveWindow takes width and height: (30, 40) with 50x60 inside the parent becomes screen
    // (130, 90) to (180, 150).
    EXPECT_EQ(r, (RECT { 130, 90, 180, 150 }));
    auto sized = messages_of(kid, { WM_SIZE, WM_MOVE, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED });
    // Both position-change messages come first, then WM_MOVE, then WM_SIZE.
    EXPECT_EQ(sized, (std::vector<UINT> { WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE }));
    g_seen.clear();
    SetWindowPos(kid, nullptr, 1, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(kid, &r);
    // With SWP_NOSIZE the child keeps its 50x60: position (1, 2) becomes screen (101, 52) to (151,
    // 112), and no WM_SIZE is sent.
    EXPECT_EQ(r, (RECT { 101, 52, 151, 112 }));
    EXPECT_EQ(messages_of(kid, { WM_SIZE }).size(), 0u);
    SetWindowPos(kid, nullptr, 0, 0, 5, 6, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(kid, &r);
    // With SWP_NOMOVE only the size changes, to 5x6, from the same corner.
    EXPECT_EQ(r, (RECT { 101, 52, 106, 58 }));
}

TEST_F(Windows, ShowEnableAndStyles)
{
    HWND parent = top({ 0, 0, 100, 100 }, WS_POPUP);
    HWND kid = child(parent, { 0, 0, 10, 10 }, 1);
    EXPECT_FALSE(IsWindowVisible(kid)) << "the parent is hidden";
    g_seen.clear();
    // ShowWindow returns the earlier visibility, which was hidden.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(kid));
    EXPECT_EQ(messages_of(parent, { WM_SHOWWINDOW }).size(), 1u);
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(parent));
    // EnableWindow returns whether the window was disabled before the call; the child starts
    // enabled.
    EXPECT_TRUE(EnableWindow(kid, TRUE) == FALSE);
    EXPECT_FALSE(EnableWindow(kid, FALSE));
    EXPECT_FALSE(IsWindowEnabled(kid));
    EXPECT_EQ(messages_of(kid, { WM_ENABLE }).size(), 1u);
    EXPECT_TRUE(EnableWindow(kid, TRUE));
    // ModifyStyle reports true only when the style actually changes.
    EXPECT_TRUE(ModifyStyle(kid, 0, WS_CLIPSIBLINGS));
    EXPECT_TRUE(GetStyle(kid) & WS_CLIPSIBLINGS);
    EXPECT_FALSE(ModifyStyle(kid, 0, WS_CLIPSIBLINGS)) << "no change";
    SetWindowText(kid, L"\uD55C\uAE00 text");
    EXPECT_EQ(GetWindowText(kid), L"\uD55C\uAE00 text");
    wchar_t buffer[4];
    // A 4-character buffer holds three characters plus the terminator, so the text is cut to its
    // first three characters and 3 is returned.
    EXPECT_EQ(SendMessage(kid, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buffer)), 3);
    EXPECT_EQ(std::wstring(buffer), L"\uD55C\uAE00 ");
}

TEST_F(Windows, ZOrderTopmostAndHitTesting)
{
    HWND low = top({ 0, 0, 100, 100 });
    HWND high = top({ 50, 50, 150, 150 });
    // The later-created top-level window lies above the earlier one.
    EXPECT_EQ(WindowFromPoint({ 60, 60 }), high);
    EXPECT_EQ(WindowFromPoint({ 10, 10 }), low);
    EXPECT_EQ(WindowFromPoint({ 500, 500 }), nullptr);
    SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 60, 60 }), low);
    HWND pinned = top({ 55, 55, 65, 65 }, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
    // Raising a plain window with HWND_TOP still leaves it under every topmost window.
    SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 60, 60 }), pinned) << "topmost stays above";
    EXPECT_EQ(GetTopWindow(nullptr), pinned);
    // HWND_NOTOPMOST clears the flag, so the next raise can put low above pinned.
    SetWindowPos(pinned, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 60, 60 }), low);
    SetWindowPos(high, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 60, 60 }), high);
    EXPECT_TRUE(GetExStyle(high) & WS_EX_TOPMOST);

    // Children: the upper sibling wins; hidden ones are looked through; a
    // disabled child answers with its parent.
    HWND a = child(low, { 0, 0, 40, 40 }, 1);
    HWND b = child(low, { 20, 20, 60, 60 }, 2);
    HWND inner = child(b, { 0, 0, 10, 10 }, 3);
    // Hiding high and pinned clears the way so the points below reach low's children.
    SetWindowPos(high, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(pinned, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(WindowFromPoint({ 25, 25 }), a) << "first created child lies on top";
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // inner spans (20, 20) to (30, 30) on screen, so point (25, 25) finds the deepest visible
    // child.
    EXPECT_EQ(WindowFromPoint({ 25, 25 }), inner);
    EXPECT_EQ(WindowFromPoint({ 35, 35 }), b);
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({ 25, 25 }), a);
    ShowWindow(b, SW_SHOW);
    EnableWindow(b, FALSE);
    // Hit testing gives a disabled child's point to its parent, while ChildWindowFromPoint below
    // still returns the disabled child.
    EXPECT_EQ(WindowFromPoint({ 25, 25 }), low);
    EXPECT_EQ(ChildWindowFromPoint(low, { 25, 25 }), b);
    // After b was raised it heads low's child list, with a next.
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);
    EXPECT_EQ(GetWindow(low, GW_CHILD), b);

    // An owned window placed behind its owner (a panel docked "behind" its
    // frame) stays right above it, under what lay above the owner.
    HWND owner = top({ 200, 200, 300, 300 });
    HWND owned = CreateWindowEx(0, L"Recorder", L"", WS_POPUP | WS_VISIBLE, 250, 250, 100, 100, owner, nullptr, nullptr, nullptr);
    HWND other = top({ 400, 400, 450, 450 });
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Placing owned relative to its owner must keep it directly above the owner.
    SetWindowPos(owned, owner, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({ 260, 260 }), owned);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(owned, owner, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Once other has been raised, placing owned again keeps it under other and above owner.
    EXPECT_EQ(GetWindow(other, GW_HWNDNEXT), owned);
}

TEST_F(Windows, ParentsPaintBeforeChildrenAndEraseComesFirst)
{
    HWND parent = top({ 0, 0, 100, 100 });
    HWND kid = child(parent, { 10, 10, 50, 50 }, 1);
    HWND grandkid = child(kid, { 0, 0, 5, 5 }, 2);
    HWND sibling = child(parent, { 60, 60, 90, 90 }, 3);
    g_seen.clear();
    // The first idle run paints the new windows depth-first: each parent before its children, and
    // a subtree before the next sibling.
    session.run_until_idle();
    auto seq = sequence({ WM_PAINT });
    std::vector<std::pair<HWND, UINT>> expected { { parent, WM_PAINT }, { kid, WM_PAINT }, { grandkid, WM_PAINT },
        { sibling, WM_PAINT } };
    EXPECT_EQ(seq, expected);
    // Invalidating a child alone repaints only it; from another thread too.
    g_seen.clear();
    // Invalidating from another thread repaints only kid and its child, not the parent or the
    // sibling.
    std::thread([kid] { InvalidateRect(kid, nullptr, TRUE); }).join();
    session.run_until_idle();
    EXPECT_EQ(sequence({ WM_PAINT }), (std::vector<std::pair<HWND, UINT>> { { kid, WM_PAINT }, { grandkid, WM_PAINT } }));
    // A parent with WS_CLIPCHILDREN does not drag its children along.
    ModifyStyle(parent, 0, WS_CLIPCHILDREN);
    g_seen.clear();
    // RDW_UPDATENOW paints during the call itself, so no pump run is needed before the check.
    RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(sequence({ WM_PAINT }), (std::vector<std::pair<HWND, UINT>> { { parent, WM_PAINT } }));
    // Nothing paints twice once idle.
    g_seen.clear();
    // Nothing stays invalid after the synchronous paint, so an idle run paints nothing.
    session.run_until_idle();
    EXPECT_TRUE(sequence({ WM_PAINT }).empty());
}

TEST_F(Windows, PaintsComeAfterPostedMessages)
{
    HWND h = top({ 0, 0, 10, 10 });
    session.run_until_idle();
    g_seen.clear();
    InvalidateRect(h, nullptr, TRUE);
    PostMessage(h, WM_TEST, 0, 0);
    session.run_until_idle();
    // The window was invalidated first, yet the posted message is dispatched before the paint.
    EXPECT_EQ(messages_of(h, { WM_TEST, WM_PAINT }), (std::vector<UINT> { WM_TEST, WM_PAINT }));
}

TEST_F(Windows, QuitEndsTheLoopWithItsCode)
{
    HWND h = top({ 0, 0, 10, 10 });
    PostMessage(h, WM_TEST, 0, 0);
    // Quit is requested after the post; the loop still delivers WM_TEST and then returns the code
    // 3.
    PostQuitMessage(3);
    EXPECT_EQ(platform::run_message_loop(), 3);
    EXPECT_EQ(messages_of(h, { WM_TEST }).size(), 1u);
}

TEST_F(Windows, MaximizeAsksForSizeLimitsAndRestoreGoesBack)
{
    g_react = [](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
        if (msg == WM_GETMINMAXINFO) {
            // The hook fills in limits and returns false, so default processing still runs; the
            // maximized rect is position (10, 20) plus size 800x600, which gives (810, 620).
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMaxPosition = POINT { 10, 20 };
            info->ptMaxSize = POINT { 800, 600 };
        }
        return false;
    };
    HWND h = top({ 100, 100, 200, 200 }, WS_POPUP);
    g_seen.clear();
    ShowWindow(h, SW_SHOWMAXIMIZED);
    EXPECT_EQ(messages_of(h, { WM_GETMINMAXINFO }).size(), 1u);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT { 10, 20, 810, 620 }));
    EXPECT_TRUE(IsZoomed(h));
    ASSERT_FALSE(messages_of(h, { WM_SIZE }).empty());
    ShowWindow(h, SW_RESTORE);
    GetWindowRect(h, &r);
    // Restoring brings back the rect from before maximizing.
    EXPECT_EQ(r, (RECT { 100, 100, 200, 200 }));
    EXPECT_FALSE(IsZoomed(h));
    ShowWindow(h, SW_SHOWMINIMIZED);
    EXPECT_TRUE(IsIconic(h));
    // Even where the minimized window used to lie, hit testing finds nothing.
    EXPECT_EQ(WindowFromPoint({ 150, 150 }), nullptr) << "a minimized window is not hit";
}

TEST_F(Windows, DefaultMonitorAndMetrics)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    RECT r { 100, 100, 200, 200 };
    HMONITOR m = MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
    ASSERT_NE(m, nullptr);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(m, &info));
    EXPECT_EQ(info.rcMonitor, (RECT { 0, 0, 1920, 1080 }));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    // The default work area is shorter than the monitor.
    EXPECT_LT(info.rcWork.bottom, 1080);

    platform::MonitorDescription left { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 32, true };
    platform::MonitorDescription right { { 1920, 0, 3200, 1024 }, { 1920, 0, 3200, 1024 }, 32, false };
    // set_monitors replaces the single default monitor; the virtual screen then spans 3200 pixels,
    // the right monitor's right edge.
    platform::headless::set_monitors({ left, right });
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    // 20 pixels of this rect lie on the left monitor and 580 on the right, so the right monitor is
    // chosen.
    RECT mostly_right { 1900, 10, 2500, 100 };
    ASSERT_TRUE(GetMonitorInfo(MonitorFromRect(&mostly_right, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.rcMonitor.left, 1920);
    RECT off_screen { 5000, 10, 5100, 20 };
    EXPECT_EQ(MonitorFromRect(&off_screen, MONITOR_DEFAULTTONULL), nullptr);
    // Off every monitor, MONITOR_DEFAULTTONEAREST picks the right monitor, the one closest to x
    // 5000.
    ASSERT_TRUE(GetMonitorInfo(MonitorFromRect(&off_screen, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcMonitor.left, 1920);
}

TEST_F(Windows, TimersFireOnTheVirtualClockInDueOrder)
{
    HWND h = top({ 0, 0, 10, 10 });
    HWND other = top({ 0, 0, 10, 10 });
    // A non-zero id is returned as given.
    EXPECT_EQ(SetTimer(h, 5, 100, nullptr), UINT_PTR(5));
    EXPECT_EQ(SetTimer(other, 5, 30, nullptr), UINT_PTR(5)) << "ids are per window";
    auto fired = [&] {
        std::vector<std::pair<HWND, WPARAM>> out;
        for (const auto& s : g_seen)
            if (s.msg == WM_TIMER)
                out.emplace_back(s.hwnd, s.wParam);
        return out;
    };
    session.run_until_idle();
    g_seen.clear();
    // At 29 ms neither timer is due; other's first tick is at 30.
    session.advance(29);
    EXPECT_TRUE(fired().empty());
    session.advance(71);
    // Over the first 100 ms, other fires at 30, 60 and 90 and h at 100, in due order.
    std::vector<std::pair<HWND, WPARAM>> expected { { other, 5 }, { other, 5 }, { other, 5 }, { h, 5 } };
    EXPECT_EQ(fired(), expected);
    EXPECT_TRUE(KillTimer(other, 5));
    EXPECT_FALSE(KillTimer(other, 5));
    g_seen.clear();
    // With other killed, only h fires, at 200 ms.
    session.advance(100);
    EXPECT_EQ(fired(), (std::vector<std::pair<HWND, WPARAM>> { { h, 5 } }));
}

TEST_F(Windows, TimerIdZeroZeroMillisecondsCoalescingAndKillInHandler)
{
    HWND h = top({ 0, 0, 10, 10 });
    // Id 0 makes SetTimer generate an id; two such calls must give distinct non-zero ids.
    UINT_PTR a = SetTimer(h, 0, 50, nullptr);
    UINT_PTR b = SetTimer(h, 0, 50, nullptr);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    KillTimer(h, a);
    KillTimer(h, b);

    // 0 ms is raised to the 10 ms minimum, as on Windows.
    SetTimer(h, 1, 0, nullptr);
    session.run_until_idle();
    g_seen.clear();
    session.advance(9);
    EXPECT_TRUE(messages_of(h, { WM_TIMER }).empty());
    session.advance(1);
    EXPECT_EQ(messages_of(h, { WM_TIMER }).size(), 1u);
    KillTimer(h, 1);

    // A pump that fell behind by many intervals gets one WM_TIMER, not ten.
    SetTimer(h, 2, 100, nullptr);
    g_seen.clear();
    // clock().advance moves time without pumping; the pump then finds the timer ten intervals
    // late.
    session.clock().advance(1000);
    session.run_until_idle();
    EXPECT_EQ(messages_of(h, { WM_TIMER }).size(), 1u);

    // Killing the timer inside its own handler stops it at once.
    g_react = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
        if (msg == WM_TIMER)
            KillTimer(hwnd, wParam);
        return false;
    };
    g_seen.clear();
    // The handler kills the timer on its first tick, so 1000 ms yields only one WM_TIMER.
    session.advance(1000);
    EXPECT_EQ(messages_of(h, { WM_TIMER }).size(), 1u);

    // Timers die with their window; posted work goes before due timers.
    SetTimer(h, 3, 10, nullptr);
    g_react = nullptr;
    // The timer is already due when the message is posted, yet the posted message runs first.
    session.clock().advance(10);
    PostMessage(h, WM_TEST, 0, 0);
    g_seen.clear();
    session.run_until_idle();
    EXPECT_EQ(messages_of(h, { WM_TEST, WM_TIMER }), (std::vector<UINT> { WM_TEST, WM_TIMER }));
    DestroyWindow(h);
    // Setting a timer on a destroyed window fails with 0.
    EXPECT_EQ(SetTimer(h, 4, 10, nullptr), 0u);
    session.advance(100);
}

TEST_F(Windows, GetMessageOnAVirtualClockMovesTimeToTheNextTimer)
{
    HWND h = top({ 0, 0, 10, 10 });
    // Runs the pending creation work first, so GetMessage below finds nothing to return but the
    // timer.
    session.run_until_idle();
    SetTimer(h, 9, 250, nullptr);
    std::uint64_t before = session.clock().now_ms();
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_TIMER));
    // With nothing queued, GetMessage moves the virtual clock to the timer's due time, exactly 250
    // ms later.
    EXPECT_EQ(session.clock().now_ms() - before, 250u);
}

} // namespace
