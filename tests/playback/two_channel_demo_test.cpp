// The host program's scripted tour, headless: one screenshot per step, each
// of the whole host window (both video windows side by side).
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

TEST(TwoChannelDemo, HeadlessScriptWritesItsScreenshots)
{
    RecordingSpec spec;
    spec.seconds = 4.0;
    fs::path front_source = recording(spec);
    spec.audio_codec = "";
    fs::path rear_source = recording(spec);
    ASSERT_FALSE(front_source.empty());
    ASSERT_FALSE(rear_source.empty());
    TempDir dir;
    fs::copy_file(front_source, dir / "20240101_120000_N_F_.mp4");
    fs::copy_file(rear_source, dir / "20240101_120000_N_R_.mp4");
    fs::path shots = dir / "shots";

    unsetenv("DISPLAY"); // headless, as scripts/run without a display
    std::string out;
    ASSERT_EQ(run_program({ TWO_CHANNEL_DEMO, (dir / "20240101_120000_N_F_.mp4").string(), "--script", "--shots",
                  shots.string(), "--size", "320x180" },
                  &out),
        0)
        << out;
    EXPECT_NE(out.find(shots.string()), std::string::npos) << out;
    std::vector<std::string> expected = { "01-play.png", "02-pause.png", "03-step.png", "04-seek-50.png",
        "05-speed-2x.png", "06-zoom.png", "07-enlarged.png", "08-restored.png" };
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(shots / name));
        EXPECT_EQ(png_size(shots / name), std::make_pair(640, 180));
    }
}

} // namespace
