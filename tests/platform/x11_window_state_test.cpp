// On a real X server (Xvfb, no window manager): minimize, restore, the window
// manager's WM_STATE, the foreground raise, the windows' class and icon, and
// sizes and places given by another client, as another client sees them.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the demo under a fresh Xvfb and compares its whole report at once: each line is one
// scenario, in the order the demo prints them.
TEST(X11WindowState, MinimizeRestoreRaiseClassAndIcon)
{
    // A machine without xvfb-run skips this test instead of failing it.
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_window_state_demo");
    // The demo's path is checked first, so a missing demo fails with that path in the message
    // rather than as a failed run.
    ASSERT_TRUE(fs::exists(demo)) << demo;
    std::string output;
    // With -a, xvfb-run picks a free display number, so parallel runs do not collide; -s hands the
    // server one 640x480 screen of depth 24. On a non-zero exit, the demo's output is printed for
    // diagnosis.
    ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 640x480x24", demo.string() }, &output), 0)
        << output;
    // The comparison is exact, so any change to the demo's wording, order or counts must be made
    // here too.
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
        "outside 200x160+10+10: taken yes, docked beside yes\n"
        "framed, real then synthetic: 204,174 220x130, taken yes, docked beside yes\n"
        "framed, synthetic then real: 304,224 240x140, taken yes, docked beside yes\n"
        "framed, real alone: 54,84 200x120, taken yes, docked beside yes\n"
        "framed, frame moved alone: 154,134 200x120, taken yes, docked beside yes\n"
        "framed, restacked: X errors 0\n"
        "shown on top and framed, the others restacked: its manager asked to restack it 0 times\n"
        "window destroyed under it: errors traced yes, going on yes\n"
        "shown and destroyed before its manager took it: its place read yes, gone once framed yes\n"
        "full screen left and taken again before its manager answered: maps of it out of the manager's hands 0, shown out of them yes\n"
        "a panel hidden and shown again before its manager answered its map: held shown yes, off the task list yes\n"
        "a panel hidden and shown again before its manager let go of it: held shown yes, off the task list yes\n"
        "a panel moved as it is shown after its manager framed it, mapping it a turn later: where it was moved yes\n"
        "a panel moved as it is shown before its manager framed it, mapping it a turn later: where it was moved yes\n");
}

// Another client closes the program's connection: one line on stderr names
// the display, and the program ends with 1 there and then.
TEST(X11WindowState, ALostConnectionEndsTheProgramWithOneLine)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_window_state_demo");
    std::string output;
    // sh receives the demo's path as $0 and runs it with the argument "lost". Its stderr is merged
    // into the captured output, and echo appends the demo's status, so the shell itself exits 0
    // even when the demo exits 1.
    const int code = rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 640x480x24", "sh", "-c",
                                                   "\"$0\" lost 2>&1; echo \"exit $?\"", demo.string() },
        &output);
    // This is the shell's code from echo; the demo's own code is read from the output.
    ASSERT_EQ(code, 0) << output;
    // The display number after the colon depends on -a, so only the prefix is fixed.
    const std::string prefix = "x11_window_state_demo: lost the connection to the X display :";
    EXPECT_TRUE(output.starts_with(prefix)) << output;
    EXPECT_TRUE(output.ends_with(")\nexit 1\n")) << output;
    // Two newlines means the error line and the echo line alone, with nothing else printed.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
}

} // namespace
