// A camera-layout recording of real HEVC, cut mid-chunk as by a power loss,
// rebuilt and read back by ffprobe.
#include "tools/RepairAviFile.h"

#include "recordings/writers/AviWriter.h"
#include "tests/support/fixtures.h"

#include "platform/base/text.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using rovana::test::TempDir;

// Runs ffprobe on the first video stream with the extra arguments, expects exit status 0, and
// returns its standard output.
std::string probe(const std::filesystem::path& file, const std::vector<std::string>& what)
{
    std::vector<std::string> argv = { "ffprobe", "-v", "error", "-select_streams", "v:0" };
    argv.insert(argv.end(), what.begin(), what.end());
    argv.push_back(file.string());
    std::string out;
    EXPECT_EQ(rovana::test::run_program(argv, &out), 0);
    return out;
}

TEST(RepairAviFile, RebuildsAPlayableHevcRecording)
{
    // One second at 30 frames per second gives 30 pictures. A key interval of 10 with no B-frames
    // makes pictures 0, 10 and 20 the only keys.
    const auto hevc = rovana::test::ffmpeg_fixture("repair-camera-160x96.hevc",
        { "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-t", "1", "-c:v", "libx265", "-x265-params",
            "keyint=10:min-keyint=10:bframes=0:open-gop=0:info=0:repeat-headers=1:log-level=error", "-f", "hevc" });
    ASSERT_FALSE(hevc.empty());
    const std::vector<std::string> units = recordings::AviCameraFrames(rovana::test::read_file(hevc));
    ASSERT_EQ(units.size(), 30u);

    recordings::AviWriter writer(160, 96);
    writer.setCameraLayout();
    writer.writeIndex = false;
    int keys = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        // Keys are counted with the same byte-103 test the repair applies.
        keys += units[i].size() > 103 && units[i][103] == '\x26';
        writer.addFrame(units[i]);
        writer.addSound(std::string(1066, '\0'));
        // Text follows the sound of frames 9, 19 and 29, so the last frame is followed by both a
        // sound and a text chunk.
        if (i % 10 == 9)
            writer.addChunk("02tx", recordings::AviTextChunk("$GPRMC,120000.00,V,,,,,,,010124,,,N*7E", 0, 0, 1000));
    }
    ASSERT_EQ(keys, 3);
    std::string bytes = writer.bytes();
    // Power lost halfway through the last frame's chunk (its sound and text never came).
    size_t lastFrame = bytes.size() - 8 - 1066 - 8 - 432 - 8 - units.back().size();
    bytes.resize(lastFrame + 8 + units.back().size() / 2);

    TempDir dir;
    rovana::test::write_file(dir / "cut.avi", bytes);
    ASSERT_EQ(RepairAviFile(platform::from_utf8((dir / "cut.avi").string()), platform::from_utf8((dir / "fixed.avi").string())), 0);
    // 29 frames read back, because the cut 30th is dropped. Frame 29 is not a key, so all three
    // key flags remain.
    EXPECT_EQ(probe(dir / "fixed.avi", { "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames", "-of", "csv=p=0" }),
        "hevc,29\n");
    std::string flags = probe(dir / "fixed.avi", { "-show_entries", "packet=flags", "-of", "csv=p=0" });
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 'K'), 3);
}

} // namespace
