// On a real X server (Xvfb): a message box is a dialog window of its own,
// transient for its owner, shown and not said again on standard error, keys
// sent from another client answer it, and while it is up no other window of
// the program takes a click.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(X11MessageBox, ShowsAsAWindowAndEnterOrEscAnswersIt)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const std::string demo = rovana::test::beside_test_program("x11_message_box_demo").string();
    ASSERT_TRUE(fs::exists(demo)) << demo;
    // The answers in order (a box's text, on the screen, is not printed); the
    // key sender prints only when it finds no box.
    // Frame and boxes share the title "Rovana": the sender finds each box as a dialog transient for the frame.
    // The window "Beside" is clicked while the first box is up (nothing comes
    // of it) and once both are gone (it says so, and the run ends).
    const std::string script = "\"" + demo + "\" show 2>&1 & pid=$!; \"" + demo + "\" click box; \"" + demo
        + "\" press Return owned; \"" + demo + "\" press Escape owned; \"" + demo + "\" click; wait $pid";
    std::string output;
    ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 800x600x24", "sh", "-c", script }, &output), 0)
        << output;
    EXPECT_EQ(output, "first answer: 1\nsecond answer: 2\nbeside: click\n");
}

} // namespace
