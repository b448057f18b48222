// On a real X server (Xvfb): a frame written and presented from a thread of
// its own shows in the window with its on-screen text, read back from the server.
#include "platform/gdi/bitmap.h"
#include "platform/image/bmp_file.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

bool near(std::uint32_t p, int level, int tolerance)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - level) > tolerance)
            return false;
    return true;
}

TEST(RendererX11, WindowShowsTheFrameAndItsText)
{
    if (!rovana::test::have_program("xvfb-run") || !rovana::test::have_program("import"))
        GTEST_SKIP() << "xvfb-run or ImageMagick import is missing";
    rovana::test::TempDir dir;
    const fs::path demo = rovana::test::beside_test_program("renderer_x11_demo");
    const fs::path ready = dir.path() / "ready";
    const fs::path shot = dir.path() / "shot.bmp";
    const std::string script = "\"" + demo.string() + "\" \"" + ready.string() + "\" 30 & pid=$!; "
        "for i in $(seq 1 150); do [ -f \"" + ready.string() + "\" ] && break; sleep 0.2; done; "
        "import -window root \"" + shot.string() + "\"; kill $pid; wait $pid; exit 0";
    std::string output;
    ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "sh", "-c", script }, &output), 0)
        << output;
    std::string error;
    auto image = platform::BmpFile::load(shot, &error);
    ASSERT_TRUE(image) << error;
    // Luma 200 is grey 215; the text starts near (17, 4) in the 320x180 window.
    EXPECT_TRUE(near(image->pixel(300, 170), 215, 3)) << std::hex << image->pixel(300, 170);
    int text = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 320; ++x)
            text += near(image->pixel(x, y), 0xF0, 6);
    EXPECT_GT(text, 50) << "the near-white on-screen text";
    EXPECT_FALSE(near(image->pixel(400, 300), 215, 3)) << "outside the window";
}

} // namespace
