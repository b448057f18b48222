// The display's message box, driven headless by keys typed before it opens
// (they wait in the input queue until the box's loop takes them).
#include "platform/testing/headless.h"
#include "platform/window/display_user.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The keys are queued before each box opens and are read by its own loop; Yes/No has no Cancel, so
// Escape is ignored and Enter picks the default Yes, while Tab moves focus from Yes to No.
TEST(DisplayUser, EnterEscAndTabAnswerTheBoxByItsButtons)
{
    platform::headless::Session session;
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
        for (UINT key : c.keys)
            platform::headless::key_press(key);
        platform::MessageBoxRequest request;
        // Long enough to make the box wrap its text.
        request.text = L"A question whose text is long enough to be wrapped over more than one line of the box.";
        request.caption = L"Rovana";
        request.type = c.type;
        EXPECT_EQ(platform::display_user().message_box(request), c.answer);
        // The box is gone with its answer.
        session.run_until_idle();
        // Nothing may remain on screen once the box has answered.
        EXPECT_EQ(GetTopWindow(nullptr), nullptr);
    }
}

TEST(DisplayUser, OtherQuestionsAreCancelled)
{
    platform::DisplayUser& user = platform::display_user();
    // The display user answers every question other than a message box with an empty result, or 0
    // for a menu.
    EXPECT_FALSE(user.open_file({}));
    EXPECT_FALSE(user.save_file({}));
    EXPECT_FALSE(user.choose_folder({}));
    EXPECT_FALSE(user.print_dialog({}));
    EXPECT_EQ(user.popup_menu({}), 0u);
}

} // namespace
