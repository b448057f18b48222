/*
 * Checks the fixed values of the main-view messages. It also checks that posting and sending to
 * the main view go through the global g_hMainView only while it names a live window. Last, it
 * checks that StoreScreenMetrics fills the screen and surface globals from the headless 1920 x
 * 1080 display.
 */
#include "platform/framework/main_view.h"
#include "platform/window/pump.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

namespace {

// Counts the WM_PLAY_ERROR messages that reach count_proc.
int g_received = 0;

LRESULT count_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PLAY_ERROR)
        ++g_received;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(MainView, MessageValues)
{
    EXPECT_EQ(WM_OPEN_FOLDER, 10002u);
    EXPECT_EQ(WM_OPEN_RECFILE, 10003u);
    EXPECT_EQ(WM_CONFIG_LOADED, 10004u);
    EXPECT_EQ(WM_PLAYER_RESET, 10007u);
    EXPECT_EQ(WM_PLAY_ERROR, 10009u);
}

TEST(MainView, PostingReachesOnlyALiveView)
{
    WNDCLASS wc;
    wc.lpfnWndProc = count_proc;
    wc.lpszClassName = L"MainViewPostTest";
    ASSERT_NE(RegisterClass(&wc), 0);
    g_received = 0;
    g_hMainView = nullptr;
    // With no view set, posting fails.
    EXPECT_FALSE(PostToMainView(WM_PLAY_ERROR, 1, 0));
    HWND view = CreateWindowEx(0, L"MainViewPostTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_hMainView = view;
    EXPECT_TRUE(PostToMainView(WM_PLAY_ERROR, 1, 0));
    // The posted message is delivered only when the pump runs.
    platform::run_until_idle();
    EXPECT_EQ(g_received, 1);
    DestroyWindow(view);
    // After DestroyWindow the handle is stale, so posting fails and sending returns 0.
    EXPECT_FALSE(PostToMainView(WM_PLAY_ERROR, 1, 0));
    EXPECT_EQ(SendToMainView(WM_PLAY_ERROR, 0, 0), 0);
    // Cleared so that no later test sees the destroyed handle.
    g_hMainView = nullptr;
}

TEST(MainView, ScreenMetricsOfTheHeadlessDisplay)
{
    StoreScreenMetrics();
    EXPECT_EQ(g_nScreenWidth, 1920);
    EXPECT_EQ(g_nScreenHeight, 1080);
    EXPECT_EQ(g_nSurfaceBaseWidth, 1920);
    EXPECT_EQ(g_nSurfaceBaseHeight, 1080);
}

} // namespace
