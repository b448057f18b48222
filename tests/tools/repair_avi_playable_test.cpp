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

// Access units of an Annex-B stream: the parameter sets before a picture go
// with it; one slice per picture.
std::vector<std::string> accessUnits(const std::string& stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream.compare(i, 3, std::string("\0\0\1", 3)) == 0)
            starts.push_back(i + 3);
    std::vector<std::string> units;
    std::string pending;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
        while (end > starts[n] && stream[end - 1] == '\0')
            --end; // the zero byte of a four-byte start code
        std::string nal = stream.substr(starts[n], end - starts[n]);
        int type = (uint8_t(nal[0]) >> 1) & 0x3F;
        if (type == 20)
            nal[0] = char((19 << 1) | (nal[0] & 0x81)); // the camera's IDR type: same slice syntax
        pending += std::string("\0\0\0\1", 4) + nal;
        if (type < 32) {
            units.push_back(pending);
            pending.clear();
        }
    }
    return units;
}

// Puts a filler NAL (type 38) before the IDR slice so that its header lands
// on byte 103, as the camera's chunks have it.
std::string withFiller(const std::string& unit)
{
    size_t slice = unit.find(std::string("\0\0\0\1\x26", 5));
    if (slice == std::string::npos || slice + 8 > 103)
        return unit;
    size_t fill = 103 - 8 - slice; // header, 0xFF bytes, stop bit
    std::string filler = std::string("\0\0\0\1\x4C\x01", 6) + std::string(fill - 3, '\xFF') + "\x80";
    return unit.substr(0, slice) + filler + unit.substr(slice);
}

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
    const auto hevc = rovana::test::ffmpeg_fixture("repair-camera-160x96.hevc",
        { "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-t", "1", "-c:v", "libx265", "-x265-params",
            "keyint=10:min-keyint=10:bframes=0:open-gop=0:info=0:repeat-headers=1:log-level=error", "-f", "hevc" });
    ASSERT_FALSE(hevc.empty());
    const std::vector<std::string> units = accessUnits(rovana::test::read_file(hevc));
    ASSERT_EQ(units.size(), 30u);

    recordings::AviWriter writer(160, 96);
    writer.setCameraLayout();
    writer.writeIndex = false;
    int keys = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        std::string chunk = withFiller(units[i]);
        keys += chunk.size() > 103 && chunk[103] == '\x26';
        writer.addFrame(chunk);
        writer.addSound(std::string(1066, '\0'));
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
    EXPECT_EQ(probe(dir / "fixed.avi", { "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames", "-of", "csv=p=0" }),
        "hevc,29\n");
    std::string flags = probe(dir / "fixed.avi", { "-show_entries", "packet=flags", "-of", "csv=p=0" });
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 'K'), 3);
}

} // namespace
