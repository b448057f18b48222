// On a real X server (Xvfb): files dragged from another X client arrive as
// WM_DROPFILES on the window that accepts them, and nowhere else; refused,
// forged or broken drags deliver nothing and leave the program working.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(XdndX11, DraggedFilesArriveAsDropFiles)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("xdnd_drop_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    std::string output;
    ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", demo.string() }, &output), 0)
        << output;
    EXPECT_EQ(output,
        "refusing window: status 0, finished 0\n"
        "no uri-list: status 0, finished 0\n"
        "made-up source: sent\n"
        "drop without enter: ignored\n"
        "no data: status 1, finished 0\n"
        "INCR data: status 1, finished 0\n"
        "inner child, type list: status 1, finished 1\n"
        "WM_DROPFILES accepting 2\n"
        "path /card/a b.mp4\n"
        "path /card/\xEB\xA1\x9C\xFF.avi\n");
}

} // namespace
