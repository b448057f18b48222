// The host window's own keys, headless: the ways to close it while a pair plays.
#include "playback/demo/DemoView.h"

#include "platform/system/files.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "platform/window/window.h"
#include "playback/player.h"
#include "playback/video_state.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace platform::headless;
namespace fs = std::filesystem;

namespace {

// Q, Ctrl+Q and Ctrl+W close the window (and end the message loop) from the
// host or a video window having the focus, as the window manager's close does.
TEST(DemoView, QuitKeysAndTheWindowManagersCloseEndTheProgram)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    rovana::test::RecordingRecipe clip;
    const fs::path front = rovana::test::recording(clip);
    ASSERT_FALSE(front.empty());
    struct Case {
        const char* name;
        std::vector<UINT> held; // keys held down around the last one
        UINT key;               // 0: the window manager's close instead of a key
        bool quits;
    };
    const Case cases[] = {
        { "Q", {}, 'Q', true },
        { "Ctrl+Q", { VK_CONTROL }, 'Q', true },
        { "Ctrl+W", { VK_CONTROL }, 'W', true },
        { "W alone", {}, 'W', false },
        { "Ctrl alone", {}, VK_CONTROL, false },
        { "WM_CLOSE", {}, 0, true },
    };
    for (const Case& c : cases)
        for (int focus : { -1, 0, 1 }) {
            SCOPED_TRACE(std::string(c.name) + (focus < 0 ? " on the host" : focus == 0 ? " on the front" : " on the rear"));
            Session session;
            DemoView view;
            ASSERT_TRUE(view.CreateView(160, 90));
            const HWND host = view.m_hWnd;
            ASSERT_TRUE(view.PlayRecFile(platform::from_native(front)));
            SetFocus(focus < 0 ? host : view.video_window(focus).m_hWnd);
            session.run_until_idle();
            ASSERT_FALSE(platform::quit_requested());
            for (UINT held : c.held)
                key_down(held);
            if (c.key)
                key_press(c.key);
            else
                PostMessage(host, WM_CLOSE, 0, 0);
            for (UINT held : c.held)
                key_up(held);
            session.run_until_idle();
            EXPECT_EQ(platform::quit_requested(), c.quits);
            EXPECT_EQ(IsWindow(host) == FALSE, c.quits);
            EXPECT_EQ(view.GetChannelState(0) == nullptr, c.quits) << "the pair is closed with the window";
        }
}

} // namespace
