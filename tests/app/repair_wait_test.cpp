#include "app/RepairWaitDlg.h"

#include "platform/image/resources.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "res/ProgramResources.h"
#include "tests/app/app_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(RepairWaitDlg, FixedTextAnimationAndNoCloseBox)
{
    platform::headless::Session session;
    InstallProgramResources();
    platform::TraceCapture trace;
    RepairWaitDlg wait;
    ASSERT_TRUE(wait.CreatePanel(RepairWaitDlg::IDD, nullptr));
    wait.ShowPanel(SW_HIDE);
    EXPECT_EQ(rovana::test::UiStepsOf(trace), (std::vector<std::string> { "RepairWaitDlg.Create(326)", "RepairWaitDlg.Hide" }));
    EXPECT_FALSE(wait.IsWindowVisible());
    EXPECT_EQ(GetParent(wait.m_hWnd), nullptr);
    EXPECT_EQ(GetWindowText(wait.m_hWnd), L"복원중입니다.");
    DWORD style = wait.GetStyle();
    EXPECT_EQ(style & WS_CAPTION, DWORD(WS_CAPTION));
    EXPECT_EQ(style & WS_SYSMENU, 0u) << "no close box";
    // Not the template's text, and the same whatever the language.
    EXPECT_EQ(GetWindowText(GetDlgItem(wait.m_hWnd, RepairWaitDlg::IDC_REPAIR_TEXT)), L"파일 복원중입니다");
    // Hidden, nobody sees the animation: its thread does not run.
    EXPECT_FALSE(wait.GetPicture().IsAnimating()) << "animates while hidden";
    EXPECT_EQ(wait.GetPicture().GetFrameTotal(), 12);
    EXPECT_EQ(wait.GetPicture().GetPictureSize().cx, 100);
    EXPECT_EQ(wait.GetPicture().GetPictureSize().cy, 100);
    wait.ShowPanel(SW_SHOW);
    EXPECT_TRUE(wait.IsWindowVisible());
    // The animation thread says it plays once it runs (loose bound: a busy machine).
    for (int i = 0; i < 500 && !wait.GetPicture().IsAnimating(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(wait.GetPicture().IsAnimating()) << "does not animate while shown";
    wait.ShowPanel(SW_HIDE);
    EXPECT_FALSE(wait.GetPicture().IsAnimating());

    // Without the GIF: the text and an empty frame.
    platform::install_resources(nullptr, 0);
    RepairWaitDlg bare;
    ASSERT_TRUE(bare.CreatePanel(RepairWaitDlg::IDD, nullptr));
    EXPECT_EQ(GetWindowText(GetDlgItem(bare.m_hWnd, RepairWaitDlg::IDC_REPAIR_TEXT)), L"파일 복원중입니다");
    EXPECT_FALSE(bare.GetPicture().HoldsGif());
    EXPECT_FALSE(bare.GetPicture().IsAnimating());
    InstallProgramResources();
    bare.DestroyWindow();
    wait.DestroyWindow();
}

} // namespace
