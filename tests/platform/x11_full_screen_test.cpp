// On a real X server (Xvfb) with a second connection playing the desktop and
// its window manager: RandR 1.5 monitors with their work areas, and the
// full-screen state asked of the window manager while the geometry stays the
// program's.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(X11FullScreen, RandrMonitorsWorkAreasAndTheFullScreenState)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_full_screen_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    std::string output;
    ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 2560x1024x24", demo.string() }, &output), 0)
        << output;
    EXPECT_EQ(output,
        "monitor 0,0 1280x1024 work 0,30 1280x994 primary\n"
        "monitor 1280,0 1280x800 work 1280,30 1280x770\n"
        "shown: 100,100 400x300\n"
        "enlarged: requests add, geometry 1280,0 1280x800\n"
        "returned: requests remove, geometry 100,100 400x300\n"
        "unmapped: property yes, requests 2\n"
        "monitor 0,0 1280x1024 work 0,0 1280x1024 primary\n"
        "monitor 1280,0 1280x800 work 1280,0 1280x800\n");
}

// RandR missing from the server, or listing no monitor once the desktop has
// switched every CRTC off: the screen is the one monitor.
TEST(X11FullScreen, WithoutRandrMonitorsTheScreenIsTheMonitor)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_full_screen_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    struct Case {
        const char* server_options;
        const char* demo_option;
        const char* randr;
    };
    for (const Case& c : { Case { " -extension RANDR", "", "randr missing" }, Case { "", "--switched-off", "randr lists 0" } }) {
        SCOPED_TRACE(c.randr);
        std::string output;
        const std::string server = std::string("-screen 0 1024x768x24") + c.server_options;
        ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", server, demo.string(), "monitors", c.demo_option }, &output), 0)
            << output;
        EXPECT_EQ(output, std::string(c.randr) + "\nmonitor 0,0 1024x768 work 0,0 1024x768 primary\n");
    }
}

} // namespace
