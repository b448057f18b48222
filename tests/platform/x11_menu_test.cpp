// On a real X server (Xvfb, no window manager): a popup menu is an
// override-redirect window that holds the pointer, and a click from another
// client picks its item.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(X11Menu, MapsOverrideRedirectHoldsThePointerAndAClickPicks)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const std::string demo = rovana::test::beside_test_program("x11_menu_demo").string();
    ASSERT_TRUE(fs::exists(demo)) << demo;
    const std::string script = "\"" + demo + "\" show 2>&1 & pid=$!; \"" + demo + "\" click; wait $pid";
    std::string output;
    ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 800x600x24", "sh", "-c", script }, &output), 0)
        << output;
    EXPECT_EQ(output, "override-redirect, a popup menu\nthe pointer is held\nanswer: 2\n");
}

} // namespace
