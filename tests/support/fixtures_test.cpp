// The recording fixtures other areas' tests stand on.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using rovana::test::RecordingRecipe;

TEST(RecordingFixture, IsCachedAndShowsItsFrameNumbers)
{
    RecordingRecipe recipe;
    recipe.seconds = 2;
    fs::path first = rovana::test::recording(recipe);
    ASSERT_FALSE(first.empty());
    auto made = fs::last_write_time(first);
    EXPECT_EQ(rovana::test::recording(recipe), first);
    EXPECT_EQ(fs::last_write_time(first), made);

    rovana::test::TempDir dir;
    fs::path raw = dir / "frame.gray";
    ASSERT_EQ(rovana::test::run_program({ "ffmpeg", "-nostdin", "-v", "error", "-i", first.string(), "-vf",
                  "select=eq(n\\,37)", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", raw.string() }),
        0);
    std::string pixels = rovana::test::read_file(raw);
    ASSERT_EQ(pixels.size(), 320u * 180u);
    EXPECT_EQ(rovana::test::frame_index_of(reinterpret_cast<const unsigned char*>(pixels.data()), 320, 180, 320), 37);
}

TEST(RecordingFixture, DifferentParametersGiveDifferentFiles)
{
    RecordingRecipe with_audio;
    with_audio.seconds = 1;
    RecordingRecipe without_audio = with_audio;
    without_audio.audio_codec.clear();
    EXPECT_NE(rovana::test::recording(with_audio), rovana::test::recording(without_audio));
}
