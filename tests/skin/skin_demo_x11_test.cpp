// The skin demo under a virtual X server: its screenshot is not blank and
// the package's flat colours sit where the demo puts its controls.
#include "platform/image/bmp_file.h"
#include "skin/SkinListCtrl.h"
#include "skin/demo/demo_playlist.h"
#include "skin/demo/demo_combo.h"
#include "skin/demo/demo_picture_notifier.h"
#include "tests/skin/skin_fixture.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using rovana::test::skin_colour;

fs::path build_folder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path(); }

std::uint32_t word_of(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The busy picture (demo_picture_notifier.h) and the notifier slid out at the bottom
// right of the 1024 x 768 screen (its skin: dark ground, light band at the foot).
void PictureAndNotifierShown(const platform::Bitmap& image)
{
    EXPECT_EQ(image.pixel(DEMO_PICTURE_X + 50, DEMO_PICTURE_Y + 50), 0xFFFFFFu) << "the picture's white middle";
    const std::uint32_t dot = image.pixel(DEMO_PICTURE_X + 50, DEMO_PICTURE_Y + 16);
    EXPECT_TRUE(dot == 0xC8CCD4 || dot == 0x2E5CB8) << "the picture's top dot, grey or lit: " << std::hex << dot;
    EXPECT_EQ(image.pixel(1024 - 5, 768 - 84 + 3), 0x181C24u) << "the notifier's ground";
    EXPECT_EQ(image.pixel(1024 - 120, 768 - 84 + 81), 0x3FA7E8u) << "the notifier's band";
}

TEST(SkinDemoX11, ScreenshotShowsThePanelAndItsControls)
{
    if (!rovana::test::have_program("xvfb-run") || !rovana::test::have_program("import"))
        GTEST_SKIP() << "xvfb-run or ImageMagick import is missing";
    const fs::path demo = build_folder() / "skin" / "skin_demo";
    ASSERT_TRUE(fs::exists(demo)) << demo;
    rovana::test::TempDir dir;
    const fs::path shot = dir.path() / "screen.bmp";
    const fs::path ready = dir.path() / "ready";
    // A copy for a person to look at stays in the build folder.
    const fs::path png = build_folder() / "skin" / "skin_demo_x11.png";
    const std::string script = "\"" + demo.string() + "\" --seconds 60 --ready-file \"" + ready.string() + "\" & pid=$!; "
        "for i in $(seq 1 150); do [ -f \"" + ready.string() + "\" ] && break; sleep 0.2; done; "
        "import -window root \"" + shot.string() + "\"; import -window root \"" + png.string() + "\"; "
        "kill $pid; wait $pid; exit 0";
    std::string output;
    const int rc = rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script }, &output);
    ASSERT_EQ(rc, 0) << output;
    std::printf("skin_demo under Xvfb: %s\n", png.c_str());
    std::string error;
    const auto image = platform::BmpFile::load(shot, &error);
    ASSERT_TRUE(image) << error;
    struct Probe {
        const char* what;
        int x, y;
        COLORREF colour;
    };
    const Probe probes[] = {
        { "panel", 250, 5, skin_colour(0x1000001A, "middle") },
        { "button, normal", 53, 31, skin_colour(0x1000000B, "normal") },
        { "button, hover", 93, 31, skin_colour(0x1000000C, "hover") },
        { "button, pressed", 133, 31, skin_colour(0x1000000D, "press") },
        { "button, disabled", 173, 31, skin_colour(0x1000000E, "disable") },
        { "button, checked", 213, 31, skin_colour(0x1000000F, "press") },
        { "button, disabled and checked", 253, 31, skin_colour(0x10000010, "disable") },
        { "slider at 100 %", 571, 11, skin_colour(0x10000005, "thumb_normal") },
        { "slider at 0 %, no fill (the row above its track)", 350, 7, skin_colour(0x1000001A, "middle") },
        // The playlist (demo_playlist.h): rows 16 px below a 20-px header, 16-px bars.
        { "playlist, normal row", DEMO_PLAYLIST_RECT.left + 4, DEMO_PLAYLIST_RECT.top + 28, CSkinListCtrl::BACKGROUND },
        { "playlist, playing row", DEMO_PLAYLIST_RECT.left + 4, DEMO_PLAYLIST_RECT.top + 20 + DEMO_PLAYING_ROW * 16 + 8,
            CSkinListCtrl::PLAYING_BACKGROUND },
        { "playlist, selected row", DEMO_PLAYLIST_RECT.left + 4,
            DEMO_PLAYLIST_RECT.top + 20 + DEMO_SELECTED_ROWS[1] * 16 + 8, CSkinListCtrl::SELECTED_BACKGROUND },
        { "playlist, header span", DEMO_PLAYLIST_RECT.left + 10, DEMO_PLAYLIST_RECT.top + 3, skin_colour(0x10000006, "col_hdr_span") },
        { "playlist, vertical thumb at the start", DEMO_PLAYLIST_RECT.right - 14, DEMO_PLAYLIST_RECT.top + 26,
            skin_colour(0x10000006, "ver_scrollbar_thumb") },
        { "playlist, horizontal thumb at the start", DEMO_PLAYLIST_RECT.left + 18, DEMO_PLAYLIST_RECT.bottom - 14,
            skin_colour(0x10000006, "hor_scrollbar_thumb") },
        // The open combo box: its field, and its list under it (rows of 16 inside a 1-pixel border)
        // with the second row under the keyboard; probes on the rows' top lines, above the texts.
        { "combo box, left piece", DEMO_COMBO_X + 1, DEMO_COMBO_Y + 10, skin_colour(0x110000E6, "combo_left") },
        { "combo box, centre piece", DEMO_COMBO_X + 50, DEMO_COMBO_Y + 1, skin_colour(0x110000E6, "combo_center") },
        { "combo list, frame", DEMO_COMBO_X, DEMO_COMBO_Y + 20 + 25, skin_colour(0x110000E6, "list_left") },
        { "combo list, focus row", DEMO_COMBO_X + 100, DEMO_COMBO_Y + 20 + 17, rovana::test::skin_store().GetComboHighlightColor(0x110000E6, 1) },
        { "combo list, other row", DEMO_COMBO_X + 100, DEMO_COMBO_Y + 20 + 33, rovana::test::skin_store().GetComboNormalColor(0x110000E6, 1) },
    };
    for (const Probe& p : probes)
        EXPECT_EQ(image->pixel(p.x, p.y), word_of(p.colour)) << p.what;
    std::set<std::uint32_t> colours;
    int green = 0;
    for (int y = 120; y < 370; ++y)
        for (int x = 10; x < 430; ++x) {
            colours.insert(image->pixel(x, y));
            green += image->pixel(x, y) == 0x00FF00;
        }
    EXPECT_GT(green, 300) << "the graph's first line";
    EXPECT_GT(colours.size(), 5u);
    PictureAndNotifierShown(*image);
}

} // namespace
