/*
 * Builds AVI recordings in memory with AviWriter, or writes raw byte strings patched at their size
 * fields, and checks what MovieSimpleParser::ParseAvi keeps from each. The table test first parses
 * a small good recording, so a refused file shows that earlier parse's three records still in
 * place. The index reached through AviIndexSlot() outlives any one parser: it is checked after
 * each parse, survives parses of unreadable paths, and is emptied only by FreeAviIndex. Further
 * tests check how text chunks become sensor samples and GPS records, that a file without text
 * gives zeroed records, and that ffprobe counts the same frames the parser does.
 */
#include "recordings/AviIndex.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/MovieSimpleParserLimits.h"
#include "recordings/writers/AviWriter.h"
#include "tests/recordings/support/MjpegFrame.h"
#include "tests/support/fixtures.h"

#include "platform/base/text.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using recordings::AviTextChunk;
using recordings::AviWriter;
using rovana::test::TempDir;

// ParseAvi takes a wide path, so the path's UTF-8 text is widened first.
std::wstring widePath(const std::filesystem::path& path)
{
    return platform::from_utf8(path.string());
}

// One NMEA RMC sentence, put into every text chunk; its latitude field 3723.2475,N is 37 +
// 23.2475/60 = 37.387458 degrees, the value TextChunkContents expects.
const std::string kFix = "$GPRMC,123519,A,3723.2475,N,12158.3416,W,022.4,084.4,230394,003.1,W*6A";

// frames video chunks with a text chunk after every `every` frames.
AviWriter recording(int frames, int every, std::string frame = std::string(16, '\xAB'))
{
    // Each frame carries the same payload, 16 bytes of 0xAB unless a real frame is passed in.
    AviWriter writer(64, 36, std::move(frame));
    // With every = 5 and frames = 20, text follows frames 5, 10, 15 and 20, so the index holds 24
    // entries and the parser finds 4 records; every = 0 writes no text chunk at all.
    for (int i = 1; i <= frames; ++i) {
        writer.addFrame();
        if (every && i % every == 0)
            writer.addChunk("02tx", AviTextChunk(kFix, i, -i, 1000));
    }
    return writer;
}

// Stores value little-endian in the four bytes at offset at, overwriting them; the caller keeps at
// + 4 within the string.
void patch32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// Reads four bytes little-endian, starting from the highest: the bytes 01 00 00 00 give 1.
uint32_t read32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

// Offsets of the size fields a hostile file lies in.
size_t moviSizeAt(const std::string& b) { return 20 + read32(b, 16) + 4; }
// Skips the movi size field and its payload, then the next chunk's fourcc, landing on the size of
// whatever follows movi: idx1, or a LIST placed before it.
size_t indexSizeAt(const std::string& b) { return moviSizeAt(b) + 8 + read32(b, moviSizeAt(b)); }

// The offset is worked out on the unpatched copy, so a patch never moves the place it writes to.
std::string patched(std::string bytes, size_t (*where)(const std::string&), uint32_t value)
{
    patch32(bytes, where(bytes), value);
    return bytes;
}

// One parse case: frames is the expected GetFrameCount and indexEntries the size of the slot's
// index afterwards.
struct AviCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    int frames;
    int indexEntries; // -1: no usable index
    int n;            // records and samples; -1: those of the earlier parse stay
};

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    rovana::test::write_file(path, bytes);
}

std::vector<AviCase> aviCases()
{
    // Each maker is a callable that writes its case's file at the path it is given; the writer is
    // captured by copy.
    auto fromWriter = [](AviWriter writer) {
        return [writer](const std::filesystem::path& p) mutable { ASSERT_TRUE(writer.write(p)); };
    };
    auto fromBytes = [](std::string bytes) { return [bytes](const std::filesystem::path& p) { writeBytes(p, bytes); }; };
    // 20 frames with text after every fifth: 24 index entries, 4 records.
    const std::string plain = recording(20, 5).bytes();
    // Offset 16 holds the header LIST's size.
    auto header = [](const std::string&) -> size_t { return 16; };

    // Only 00dc-style frames count: the two 01dc chunks are no frames, while both 99tx and 02tx
    // count as text, giving 5 frames, 9 entries and 2 records.
    AviWriter mixed = recording(5, 0);
    mixed.addChunk("01dc", "rear");
    mixed.addChunk("99tx", AviTextChunk(kFix, 1, 2, 3));
    mixed.addChunk("01dc", "rear");
    mixed.addChunk("02tx", AviTextChunk(kFix, 1, 2, 3));

    // One LIST between movi and idx1 is passed over; with two the file is refused.
    AviWriter oneList = recording(20, 5);
    oneList.listsBeforeIndex = 1;
    AviWriter twoLists = recording(20, 5);
    twoLists.listsBeforeIndex = 2;
    AviWriter noIndex = recording(20, 5);
    noIndex.writeIndex = false;
    // Two index entries point past the end of the file or before its start; the case still expects
    // 5 entries and 2 records.
    AviWriter outside = recording(3, 0);
    outside.addIndexEntry("02tx", 0x7FFFFFF0);
    outside.addIndexEntry("02tx", -100000);
    // A hole of 2^31 bytes takes the file to 2 GiB or more, which is refused.
    AviWriter huge = recording(3, 3);
    huge.addHole(uint64_t(1) << 31);

    // 199999 frames and one text chunk make exactly 200000 index entries, which are accepted; one
    // frame more is refused. Two-byte frames keep these files small.
    AviWriter full = recording(199999, 0, "xx");
    full.addChunk("02tx", AviTextChunk(kFix, 1, 2, 3));
    AviWriter over = recording(200000, 0, "xx");
    over.addChunk("02tx", AviTextChunk(kFix, 1, 2, 3));

    // One frame (a second's records at most) and 300 entries for one text chunk.
    AviWriter repeated;
    repeated.addChunk("02tx", AviTextChunk(kFix, 1, 2, 3));
    // The text chunk comes first, then one frame; the 299 extra entries bring the index to 301,
    // but records stop at a second's worth for a one-frame recording.
    repeated.addFrame();
    for (int i = 1; i < 300; ++i)
        repeated.addIndexEntry("02tx", 4);
    // Half a second of frames at a thousand a second.
    AviWriter fast(64, 36, "xx", 1000);
    for (int i = 0; i < 500; ++i)
        fast.addFrame();
    // MaxFramesFor(1) is the record cap that both of the last two cases expect.
    const int secondsRecords = int(MaxFramesFor(1));

    // An idx1 cut after 10.5 entries keeps the 10 whole ones.
    std::string cut = plain.substr(0, indexSizeAt(plain) + 4 + 10 * 16 + 8);

    // Where n is -1 the refused file leaves the three records of the earlier parse; "index size
    // beyond the file" is read as far as entries exist, giving the ordinary 20 frames, 24 entries
    // and 4 records.
    return {
        { "900 frames and 30 text chunks", fromWriter(recording(900, 30)), 900, 930, 30 },
        { "no text chunk: one record per frame", fromWriter(recording(10, 0)), 10, 10, 10 },
        { "01dc is no frame, any NNtx is text", fromWriter(mixed), 5, 9, 2 },
        { "exactly 200000 entries", fromWriter(full), 199999, 200000, 1 },
        { "200001 entries", fromWriter(over), 0, -1, -1 },
        { "one LIST before idx1", fromWriter(oneList), 20, 24, 4 },
        { "two LISTs before idx1", fromWriter(twoLists), 0, -1, -1 },
        { "no idx1", fromWriter(noIndex), 0, -1, -1 },
        { "index without entries", fromWriter(AviWriter()), 0, 0, 0 },
        { "idx1 cut short", fromBytes(cut), 9, 10, 1 },
        { "text chunks outside the file", fromWriter(outside), 3, 5, 2 },
        { "2 GiB or more", fromWriter(huge), 0, -1, -1 },
        { "shorter than the header", fromBytes(plain.substr(0, 40)), 0, -1, -1 },
        { "empty file", fromBytes(""), 0, -1, -1 },
        { "negative header list", fromBytes(patched(plain, header, 0xFFFFFFFF)), 0, -1, -1 },
        { "header list past the end", fromBytes(patched(plain, header, 0x7FFFFFFF)), 0, -1, -1 },
        { "negative movi list", fromBytes(patched(plain, moviSizeAt, 0xFFFFFFF8)), 0, -1, -1 },
        { "movi list past the end", fromBytes(patched(plain, moviSizeAt, 0x7FFFFF00)), 0, -1, -1 },
        { "negative index size", fromBytes(patched(plain, indexSizeAt, 0xFFFFFFF0)), 0, -1, -1 },
        { "index size beyond 200000 entries", fromBytes(patched(plain, indexSizeAt, 0x7FFFFFF0)), 0, -1, -1 },
        { "negative size of the LIST before idx1", fromBytes(patched(oneList.bytes(), indexSizeAt, 0xFFFFFFF0)), 0, -1,
            -1 },
        { "index size beyond the file", fromBytes(patched(plain, indexSizeAt, 16 * 200000)), 20, 24, 4 },
        { "more text entries than a one-frame recording holds", fromWriter(repeated), 1, 301, secondsRecords },
        { "no text chunk, more frames than a second holds", fromWriter(fast), 500, 500, secondsRecords },
    };
}

// The cut index in the table keeps entries for frames 1 to 5, one text chunk and frames 6 to 9: 9
// frames, 10 entries, 1 record.
TEST(ParseAvi, Cases)
{
    TempDir tmp;
    auto earlier = tmp / "earlier.avi";
    // 9 frames with text after every third: 3 records, the count each refused case must leave.
    ASSERT_TRUE(recording(9, 3).write(earlier));
    for (const auto& c : aviCases()) {
        SCOPED_TRACE(c.name);
        auto path = tmp / "case.avi";
        c.make(path);
        MovieSimpleParser parser;
        parser.ParseAvi(widePath(earlier));
        ASSERT_EQ(parser.GetGpsRecordCount(), 3);
        // ParseAvi answers 0 for every file, good or refused, so the outcome is read from the
        // getters alone.
        EXPECT_EQ(parser.ParseAvi(widePath(path)), 0);
        EXPECT_EQ(parser.GetFrameCount(), c.frames);
        EXPECT_EQ(AviIndexSlot().has_value(), c.indexEntries >= 0);
        if (AviIndexSlot()) {
            EXPECT_EQ(int(AviIndexSlot()->size()), c.indexEntries);
        }
        // A refused file keeps the earlier parse's 3 records and samples.
        int n = c.n < 0 ? 3 : c.n;
        EXPECT_EQ(parser.GetGpsRecordCount(), n);
        // Each record takes a 256-byte text slot and each sensor sample 24 bytes.
        EXPECT_EQ(parser.GetGpsTextLength(), 256 * n);
        EXPECT_EQ(parser.GetSensorLength(), 24 * n);
        EXPECT_EQ(parser.GetSensorSampleCount(), n);
        EXPECT_TRUE(parser.HasGpsText());
        EXPECT_TRUE(parser.HasSensorSamples());
        std::filesystem::remove(path);
    }
    // FreeAviIndex is the one call here that empties the slot.
    FreeAviIndex();
    EXPECT_FALSE(AviIndexSlot().has_value());
}

TEST(ParseAvi, TextChunkContents)
{
    TempDir tmp;
    AviWriter writer;
    writer.addFrame();
    // Sensor values are thousandths: -1500, 0 and 981 become -1.5, 0 and 0.981.
    writer.addChunk("02tx", AviTextChunk(kFix, -1500, 0, 981));
    writer.addChunk("02tx", AviTextChunk(kFix, 1, 2, 3, false, "19"));
    writer.addChunk("02tx", AviTextChunk(kFix, 4, 5, 6, true));
    writer.addChunk("02tx", AviTextChunk("$GPRMC,1,V", 7, 8, 9, false, "xx"));
    auto path = tmp / "text.avi";
    ASSERT_TRUE(writer.write(path));
    MovieSimpleParser parser;
    parser.ParseAvi(widePath(path));
    ASSERT_EQ(parser.GetSensorSampleCount(), 4);
    const SensorSample* s = parser.GetSensorSamples();
    EXPECT_FLOAT_EQ(s[0].x, -1.5f);
    EXPECT_FLOAT_EQ(s[0].y, 0.0f);
    EXPECT_FLOAT_EQ(s[0].z, 0.981f);
    EXPECT_FLOAT_EQ(s[1].z, 0.003f);
    EXPECT_FLOAT_EQ(s[2].x, 0.004f);
    const GpsRecord* r = parser.GetGpsRecords();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r[k].status, 'A') << k;
        EXPECT_NEAR(r[k].latitude, 37.387458, 1e-6);
    }
    // Check characters wrong and no shifted copy behind them: the bytes 32
    // further on are taken as they are (here the end of the file: zeros).
    EXPECT_EQ(r[3].status, 0);
    // The text block starts with the first chunk's sentence, byte for byte.
    const char* slot = reinterpret_cast<const char*>(parser.GetGpsText());
    EXPECT_EQ(std::string(slot, kFix.size()), kFix);

    // A second parse replaces the arrays.
    const GpsRecord* before = parser.GetGpsRecords();
    // A second parse of the same file gives 4 records again, not 8: the arrays are replaced, not
    // appended to.
    parser.ParseAvi(widePath(path));
    EXPECT_EQ(parser.GetGpsRecordCount(), 4);
    (void)before;
}

TEST(ParseAvi, NoTextChunkGivesZeroedRecords)
{
    TempDir tmp;
    auto path = tmp / "frames.avi";
    // Six frames and no text chunk still give one record and one sample per frame, all zero.
    ASSERT_TRUE(recording(6, 0).write(path));
    MovieSimpleParser parser;
    parser.ParseAvi(widePath(path));
    ASSERT_EQ(parser.GetGpsRecordCount(), 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(parser.GetGpsRecords()[k].status, 0);
        EXPECT_EQ(parser.GetSensorSamples()[k].x, 0);
    }
}

// A path that is missing, a FIFO or a directory leaves both the parser and the slot exactly as the
// previous good parse set them.
TEST(ParseAvi, FilesThatCannotBeRead)
{
    TempDir tmp;
    auto good = tmp / "good.avi";
    // 4 frames with text after every second: 2 records and 6 index entries.
    ASSERT_TRUE(recording(4, 2).write(good));
    auto fifo = tmp / "fifo.avi";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(tmp / "dir.avi");
    for (const char* name : { "missing.avi", "fifo.avi", "dir.avi" }) {
        SCOPED_TRACE(name);
        MovieSimpleParser parser;
        parser.ParseAvi(widePath(good));
        EXPECT_EQ(parser.ParseAvi(widePath(tmp / name)), 0);
        // Unchanged parser, and the slot keeps the index of the last parse.
        EXPECT_EQ(parser.GetFrameCount(), 4);
        EXPECT_EQ(parser.GetGpsRecordCount(), 2);
        ASSERT_TRUE(AviIndexSlot().has_value());
        EXPECT_EQ(AviIndexSlot()->size(), 6u);
    }
}

TEST(AviWriter, FfprobeCountsTheSameFrames)
{
    TempDir tmp;
    std::string frame = rovana::test::MjpegFrame();
    ASSERT_FALSE(frame.empty());
    auto path = tmp / "real.avi";
    // A real MJPEG frame, so that ffprobe can read the stream it counts.
    ASSERT_TRUE(recording(90, 30, frame).write(path));
    std::string out;
    // ffprobe counts the packets of the first video stream and prints that number alone.
    ASSERT_EQ(rovana::test::run_program({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                  "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path.string() },
                  &out),
        0);
    MovieSimpleParser parser;
    parser.ParseAvi(widePath(path));
    EXPECT_EQ(parser.GetFrameCount(), 90);
    EXPECT_EQ(std::stoi(out), 90);
    EXPECT_EQ(AviHeaderRecord().nTotalFrame, 90);
    EXPECT_EQ(AviHeaderRecord().width, 64);
    // 33333 microseconds is one thirtieth of a second, truncated.
    EXPECT_EQ(AviHeaderRecord().usPerFrame, 33333);
}

} // namespace
