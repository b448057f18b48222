// On a real X server (Xvfb): a window's pixels reach the screen with and
// without shared memory, survive a resize, and a closed window's segment goes
// without disturbing the next window.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(X11Paint, PixelsReachTheScreenThroughBothPaths)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_paint_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    const struct {
        std::vector<std::string> env; // settings for env(1)
        const char* shared;
    } cases[] = {
        { { "-u", "ROVANA_NO_XSHM" }, "shared memory: 1\n" },
        { { "ROVANA_NO_XSHM=1" }, "shared memory: 0\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.front());
        std::vector<std::string> command { "xvfb-run", "-a", "-s", "-screen 0 640x480x24", "env" };
        command.insert(command.end(), c.env.begin(), c.env.end());
        command.push_back(demo.string());
        std::string output;
        ASSERT_EQ(rovana::test::run_program(command, &output), 0) << output;
        EXPECT_EQ(output,
            std::string(c.shared) + "shown: red blue\n"
                                    "sized: red blue black\n"
                                    "drawn again: green green\n"
                                    "another window: blue red\n");
    }
}

} // namespace
