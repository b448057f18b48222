/*
 * Replaces the user interaction with MenuAnswerer for each test, so a popup menu at once returns
 * the id the test chose, and the request it was shown can be inspected. The tests build menus with
 * CMenu and check items inside submenus. They follow the chosen id either as the return value of
 * TrackPopupMenu or as a command posted to the owner window.
 */
#include "platform/window/cwnd.h"
#include "platform/testing/headless.h"
#include "platform/window/menu.h"
#include "platform/system/user_interaction.h"

#include <gtest/gtest.h>

namespace {

// Answers every popup menu with a fixed id and keeps what it was shown.
class MenuAnswerer : public platform::UserInteraction {
public:
    // Id that the next popup_menu call returns.
    UINT answer = 0;
    platform::PopupMenuRequest seen;
    int message_box(const platform::MessageBoxRequest&) override { return IDCANCEL; }
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest&) override { return std::nullopt; }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest&) override { return std::nullopt; }
    UINT popup_menu(const platform::PopupMenuRequest& request) override
    {
        // Keeps the last request for the checks made after the call.
        seen = request;
        return answer;
    }
};

class Menus : public ::testing::Test {
protected:
    // Installed before each test and removed after it, so the answerer does not outlive the test.
    void SetUp() override { platform::set_user(&user); }
    void TearDown() override { platform::set_user(nullptr); }
    platform::headless::Session session;
    MenuAnswerer user;
};

TEST_F(Menus, PopupMenuIsAnsweredByTheUserInteraction)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 10, L"Open");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_CHECKED, 11, L"Sort");
    menu.AppendMenu(MF_STRING | MF_GRAYED, 12, L"Delete");
    CMenu sub;
    sub.CreatePopupMenu();
    sub.AppendMenu(MF_STRING, 20, L"Date");
    // Detach hands the submenu handle to the parent menu, so destroying sub does not destroy the
    // submenu.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), L"By");
    EXPECT_EQ(menu.GetMenuItemCount(), 5);
    // CheckMenuItem returns the earlier state, or -1 for an id found nowhere.
    EXPECT_EQ(menu.CheckMenuItem(11, MF_UNCHECKED), UINT(MF_CHECKED));
    EXPECT_EQ(menu.CheckMenuItem(20, MF_CHECKED), UINT(MF_UNCHECKED)) << "found in the submenu";
    EXPECT_EQ(menu.CheckMenuItem(99, MF_CHECKED), UINT(-1));
    ASSERT_NE(menu.GetSubMenu(4), nullptr);
    EXPECT_EQ(menu.GetSubMenu(4)->GetMenuItemID(0), 20u);

    user.answer = 11;
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, nullptr, nullptr), 11);
    EXPECT_EQ(user.seen.screen_point, (POINT { 30, 40 }));
    ASSERT_EQ(user.seen.items.size(), 5u);
    EXPECT_EQ(user.seen.items[0].text, L"Open");
    EXPECT_EQ(user.seen.items[1].id, 0u) << "separator";
    // Unchecked by the CheckMenuItem call above.
    EXPECT_FALSE(user.seen.items[2].checked);
    EXPECT_TRUE(user.seen.items[3].disabled);
    // Submenu items are flattened into the request with their path as text; Date shows as checked
    // because of the submenu check above.
    EXPECT_EQ(user.seen.items[4].text, L"By > Date");
    EXPECT_TRUE(user.seen.items[4].checked);

    user.answer = 12; // disabled: as if dismissed
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);
}

TEST_F(Menus, WithoutReturnCmdTheChoiceArrivesAsACommand)
{
    struct Owner : CWnd {
        UINT command = 0;
        BOOL OnCmdMsg(UINT id, int, void*, void*) override
        {
            command = id;
            return TRUE;
        }
    } owner;
    owner.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 33, L"Item");
    user.answer = 33;
    // Without TPM_RETURNCMD the call returns TRUE, and the choice is posted to the owner as a
    // command.
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 0, 0, &owner));
    EXPECT_EQ(owner.command, 0u) << "posted, not sent";
    session.run_until_idle();
    EXPECT_EQ(owner.command, 33u);
    HMENU handle = menu;
    // After DestroyMenu the old handle is no longer a menu, and tracking it fails.
    menu.DestroyMenu();
    EXPECT_FALSE(IsMenu(handle));
    EXPECT_FALSE(TrackPopupMenu(handle, 0, 0, 0, 0, owner, nullptr));
}

} // namespace
