// The host program's scripted tour, headless and under a virtual X server:
// one screenshot per step of the whole host window, both pictures showing.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// Width and height from a PNG's IHDR chunk.
std::pair<int, int> png_size(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto be32 = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    return { be32(16), be32(20) };
}

// Colours (rgb24) of the left and right half of a screenshot, by ffmpeg.
std::pair<std::set<int>, std::set<int>> half_colours(const fs::path& png, int width, int height)
{
    std::string rgb;
    EXPECT_EQ(run_program({ "ffmpeg", "-nostdin", "-v", "error", "-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                  "-" },
                  &rgb),
        0);
    std::set<int> left, right;
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
        return { left, right };
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
            (x < width / 2 ? left : right).insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
    return { left, right };
}

// Runs the tour on a front/rear pair; `wrapper` goes before the program (a virtual X server).
void run_tour(const std::vector<std::string>& wrapper)
{
    RecordingSpec spec;
    spec.seconds = 12.0; // the tour ends before the recording does
    spec.numbered_frames = false;
    fs::path front_source = recording(spec);
    spec.audio_codec = "";
    fs::path rear_source = recording(spec);
    ASSERT_FALSE(front_source.empty());
    ASSERT_FALSE(rear_source.empty());
    TempDir dir;
    fs::copy_file(front_source, dir / "20240101_120000_N_F_.mp4");
    fs::copy_file(rear_source, dir / "20240101_120000_N_R_.mp4");
    fs::path shots = dir / "shots";

    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), { TWO_CHANNEL_DEMO, (dir / "20240101_120000_N_F_.mp4").string(), "--script", "--shots",
                                shots.string(), "--size", "320x180" });
    std::string out;
    ASSERT_EQ(run_program(argv, &out), 0) << out;
    EXPECT_NE(out.find(shots.string()), std::string::npos) << out;
    std::vector<std::string> expected = { "01-play.png", "02-pause.png", "03-step.png", "04-seek-50.png",
        "05-speed-2x.png", "06-zoom.png", "07-enlarged.png", "08-restored.png" };
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(shots / name));
        ASSERT_EQ(png_size(shots / name), std::make_pair(640, 180));
        // Both windows show a picture (many colours), not the black of a closed channel.
        auto [left, right] = half_colours(shots / name, 640, 180);
        EXPECT_GT(left.size(), 5u);
        EXPECT_GT(right.size(), 5u);
    }
}

TEST(TwoChannelDemo, HeadlessScriptWritesItsScreenshots)
{
    unsetenv("DISPLAY"); // headless, as scripts/run without a display
    run_tour({});
}

TEST(TwoChannelDemo, SameScriptOnX11)
{
    if (run_program({ "sh", "-c", "command -v xvfb-run >/dev/null" }) != 0)
        GTEST_SKIP() << "xvfb-run is missing";
    run_tour({ "xvfb-run", "-a", "-s", "-screen 0 1280x800x24" });
}

} // namespace
