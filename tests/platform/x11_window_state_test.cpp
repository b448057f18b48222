// On a real X server (Xvfb, no window manager): minimize, restore, the window
// manager's WM_STATE, the foreground raise, the windows' class and icon, and
// sizes and places given by another client, as another client sees them.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(X11WindowState, MinimizeRestoreRaiseClassAndIcon)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_window_state_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    std::string output;
    ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 640x480x24", demo.string() }, &output), 0)
        << output;
    EXPECT_EQ(output,
        "found: yes yes\n"
        "class: Rovana,Rovana\n"
        "icon: 32x32 complete\n"
        "minimized: iconic yes, shown no, sizes 1\n"
        "restored: iconic no, shown yes, on top yes\n"
        "manager iconified: iconic yes, sizes 1\n"
        "manager restored: iconic no, sizes 2\n"
        "foreground: on top yes, requested yes, focused yes\n"
        "sizes in a row: 200x160, sized back 0\n"
        "outside 300x200+10+10: taken yes, docked beside yes\n"
        "outside 200x160+10+10: taken yes, docked beside yes\n"
        "outside 300x200+10+10: taken yes, docked beside yes\n"
        "outside 200x160+10+10: taken yes, docked beside yes\n"
        "outside 640x480+0+0: taken yes, docked beside yes\n"
        "outside 200x160+10+10: taken yes, docked beside yes\n");
}

} // namespace
