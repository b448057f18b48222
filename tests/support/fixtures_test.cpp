// The recording fixtures other areas' tests stand on, and the home of its
// own that every test program runs in.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// Every place where a program keeps a user's files points into the test
// program's own folder.
TEST(PrivateHome, EveryUserFolderIsTheTestProgramsOwn)
{
    const char* home = std::getenv("ROVANA_PRIVATE_HOME");
    ASSERT_TRUE(home && *home);
    EXPECT_TRUE(fs::is_directory(home));
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "ROVANA_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
             "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR" }) {
        const char* value = std::getenv(name);
        ASSERT_TRUE(value) << name;
        EXPECT_TRUE(std::string(value).starts_with(home)) << name << "=" << value;
    }
    EXPECT_TRUE(fs::is_directory(std::getenv("TMPDIR")));
}

// A death test's child runs the program's main again: it keeps its parent's
// home, and its end takes nothing away.
TEST(PrivateHomeDeathTest, AChildKeepsItsParentsHome)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string home = std::getenv("ROVANA_PRIVATE_HOME");
    EXPECT_EXIT(std::exit(std::getenv("ROVANA_PRIVATE_HOME") == home ? 3 : 4), testing::ExitedWithCode(3), "");
    EXPECT_TRUE(fs::is_directory(home));
}

// A test program started in an empty temporary folder leaves it empty, its
// death tests included.
TEST(PrivateHome, ATestProgramLeavesNothingBehind)
{
    rovana::test::TempDir tmp;
    std::string output;
    EXPECT_EQ(rovana::test::run_program({ "env", "-u", "ROVANA_PRIVATE_HOME", "TMPDIR=" + tmp.path().string(),
                  rovana::test::beside_test_program("support_tests").string(), "--gtest_filter=PrivateHomeDeathTest.*" },
                  &output),
        0)
        << output;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}
