// The demo under a virtual X server: its screenshot shows the frame, the
// controls and text of both scripts where the demo puts them.
#include "platform/gdi/bitmap.h"
#include "platform/image/bmp_file.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path demo_program()
{
    // The test program lives in <build>/tests/platform, the demo in <build>/platform.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "platform" / "platform_demo";
}

std::uint32_t rgb(int r, int g, int b) { return (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b; }

// Counts pixels of a screen area close to a colour (font edges blend).
int count_near(const platform::Bitmap& image, RECT area, std::uint32_t colour, int tolerance)
{
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            std::uint32_t p = image.pixel(x, y);
            int dr = std::abs(static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((colour >> 16) & 0xFF));
            int dg = std::abs(static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((colour >> 8) & 0xFF));
            int db = std::abs(static_cast<int>(p & 0xFF) - static_cast<int>(colour & 0xFF));
            if (dr <= tolerance && dg <= tolerance && db <= tolerance)
                ++n;
        }
    return n;
}

TEST(X11Demo, ScreenshotShowsFrameControlsAndBothScripts)
{
    if (!rovana::test::have_program("xvfb-run") || !rovana::test::have_program("import"))
        GTEST_SKIP() << "xvfb-run or ImageMagick import is missing";
    fs::path demo = demo_program();
    ASSERT_TRUE(fs::exists(demo)) << demo;
    rovana::test::TempDir dir;
    fs::path shot = dir.path() / "screen.bmp";
    fs::path ready = dir.path() / "ready";
    // Wait (up to 30 s on a busy machine) until the demo says its first frame is shown.
    std::string script = "\"" + demo.string() + "\" --seconds 60 --ready-file \"" + ready.string() + "\" & pid=$!; "
        "for i in $(seq 1 150); do [ -f \"" + ready.string() + "\" ] && break; sleep 0.2; done; "
        "import -window root \"" + shot.string() + "\"; kill $pid; wait $pid; exit 0";
    std::string output;
    int rc = rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "sh", "-c", script }, &output);
    ASSERT_EQ(rc, 0) << output;
    std::string error;
    auto image = platform::BmpFile::load(shot, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width(), 1280);
    ASSERT_EQ(image->height(), 800);
    // The 640x400 frame is centred: (320, 200) - (960, 600).
    const std::uint32_t frame = rgb(32, 48, 80);
    EXPECT_EQ(image->pixel(325, 205), frame);
    EXPECT_EQ(image->pixel(955, 595), frame);
    EXPECT_EQ(image->pixel(315, 195), 0u) << "outside the frame the root stays black";
    // Buttons at (40,300)-(200,350) and (440,300)-(600,350); the face above the text.
    EXPECT_EQ(image->pixel(320 + 60, 200 + 305), rgb(200, 200, 200));
    EXPECT_EQ(image->pixel(320 + 460, 200 + 305), rgb(200, 200, 200));
    // The bar's green part starts at (40, 240).
    EXPECT_EQ(image->pixel(320 + 45, 200 + 250), rgb(0, 160, 0));
    // Title (white) and the two label lines (Korean above English).
    EXPECT_GT(count_near(*image, RECT { 340, 220, 900, 280 }, rgb(255, 255, 255), 40), 200);
    int korean = count_near(*image, RECT { 340, 300, 900, 322 }, rgb(250, 240, 200), 40);
    int english = count_near(*image, RECT { 340, 323, 900, 346 }, rgb(250, 240, 200), 40);
    EXPECT_GT(korean, 150) << "Hangul glyphs are drawn";
    EXPECT_GT(english, 150);
    // Not blank: many colours from antialiased text.
    std::set<std::uint32_t> colours;
    for (int y = 200; y < 600; y += 2)
        for (int x = 320; x < 960; x += 2)
            colours.insert(image->pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
}

} // namespace
