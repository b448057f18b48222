/*
 * Checks that each kind of question to the user (message box, open file, folder choice, popup
 * menu) first tells a window holding the mouse to cancel, while it still holds it, and then
 * releases the mouse. For each case a fresh session makes a window, a scripted left press gives it
 * the capture, and the question is asked with the fake user installed.
 */
#include "platform/testing/fake_user.h"
#include "platform/testing/headless.h"
#include "platform/window/cwnd.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::headless;

// Holds the mouse after a press and counts the cancels it receives.
class CHolder : public CWnd {
public:
    int cancels = 0;
    bool held_at_cancel = false;

protected:
    void OnLButtonDown(UINT, CPoint) override { SetCapture(); }
    void OnCancelMode() override
    {
        ++cancels;
        // Read at the notice itself, so the test can tell it arrived before the capture was taken
        // away.
        held_at_cancel = ::GetCapture() == m_hWnd;
    }
};

TEST(Questions, EveryQuestionFirstEndsAHeldMouse)
{
    struct Case {
        void (*expect)(platform::FakeUser&);
        void (*ask)();
    };
    const Case cases[] = {
        { [](platform::FakeUser& u) { u.expect_message_box().answer(IDNO); },
            [] { MessageBox(nullptr, L"Stop?", L"", MB_YESNO); } },
        { [](platform::FakeUser& u) { u.expect_open_file().cancel(); }, [] { platform::user().open_file({}); } },
        { [](platform::FakeUser& u) { u.expect_folder().cancel(); }, [] { platform::user().choose_folder({}); } },
        { [](platform::FakeUser& u) { u.expect_popup_menu().cancel(); }, [] { platform::user().popup_menu({}); } },
    };
    for (const Case& c : cases) {
        // A fresh session per case, so no capture or window carries over from the previous case.
        Session session;
        platform::FakeUser user;
        c.expect(user);
        CHolder holder;
        holder.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr);
        mouse_down(Button::left, { 10, 10 });
        // The press is only queued; running to idle delivers it, so OnLButtonDown has taken the
        // capture before the question is asked.
        session.run_until_idle();
        ASSERT_EQ(::GetCapture(), holder.m_hWnd);
        {
            // The fake user is installed only around the question, so only the question consumes
            // its scripted answer.
            platform::ScopedFakeUser installed(user);
            c.ask();
        }
        EXPECT_EQ(holder.cancels, 1);
        EXPECT_TRUE(holder.held_at_cancel) << "the holder hears of it before it loses the mouse";
        EXPECT_EQ(::GetCapture(), nullptr);
    }
}

} // namespace
