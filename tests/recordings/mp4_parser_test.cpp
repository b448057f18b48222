/*
 * Tests for MovieSimpleParser on MP4 and QuickTime files. Most files are built in memory with
 * Mp4Builder, written to a temporary folder and parsed by path. WalkCases runs one table of files
 * through ParseMp4 and checks what the parser holds: the frame count from the video track's stsz,
 * GPSR text and the GPS records read from it, sensor samples, the car number and ENCY. The caps
 * from MaxFramesFor and MaxBoxesFor tie those contents to the movie length that mvhd states. The
 * other tests cover top-level box lookups, the mp4a probe, paths that cannot be read, and ffmpeg
 * clips with the vendor boxes spliced in.
 */
#include "platform/base/byte_reader.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/MovieSimpleParserLimits.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/fixtures.h"

#include "platform/base/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::ByteReader;

namespace {

using rovana::test::Mp4Builder;
using rovana::test::TempDir;
using B = Mp4Builder;

// The parser and the lookups take wide paths, so the UTF-8 form of the temporary path is
// converted.
std::wstring widePath(const std::filesystem::path& path)
{
    return platform::from_utf8(path.string());
}

// Two NMEA RMC sentences. The first has status A and position 3723.2475 N, which BlockContents
// expects as 37 + 23.2475 / 60 = 37.387458 degrees. The second has status V and empty position
// fields, which are read back as latitude 0.
const std::string kSentence1 = "$GPRMC,123519,A,3723.2475,N,12158.3416,W,022.4,084.4,230394,003.1,W*6A";
const std::string kSentence2 = "$GPRMC,123520,V,,,,,,,230394,,,N*53";

// Major brand isom, minor version 512, and compatible brands isom and iso2.
std::string ftyp()
{
    return B::box("ftyp", "isom" + B::be32(512) + "isomiso2");
}

std::string moov(std::vector<std::string> children)
{
    // The 100-byte all-zero mvhd gives a zero timescale and duration, so files built with moov()
    // state no movie length; compare moovLasting.
    children.insert(children.begin(), B::box("mvhd", std::string(100, '\0')));
    return B::container("moov", children);
}

// A moov whose mvhd says how long the movie lasts (in version 1: 64-bit times).
std::string moovLasting(uint32_t seconds, std::vector<std::string> children, bool version1 = false)
{
    // Version 1 layout: the version/flags word 0x01000000, 64-bit creation and modification times,
    // timescale 10, a 64-bit duration of 10 * seconds, then 80 bytes. Version 0 uses timescale
    // 1000 instead. Either way duration / timescale equals the number of seconds, for example 600
    // / 10 or 60000 / 1000 for a minute.
    children.insert(children.begin(),
        version1 ? B::box("mvhd", B::be32(0x01000000) + B::be64(0) + B::be64(0) + B::be32(10) + B::be64(10 * seconds)
                           + std::string(80, '\0'))
                 : B::mvhd(1000, 1000 * seconds));
    return B::container("moov", children);
}

// A video track with the given "stsz".
std::string videoTrack(const std::string& stsz)
{
    // The "vide" handler makes this a video track, so the stsz supplied by the caller decides the
    // frame count.
    std::string stbl = B::container("stbl", { B::stsd("avc1"), stsz });
    return B::container("trak", { B::container("mdia", { B::hdlr("vide"), B::container("minf", { stbl }) }) });
}

// Two GPS sentences (two records), three 24-byte samples (72 sensor bytes, with c all zeros), an
// 8-character car number and 6 ENCY bytes. The expectations in WalkCases, BlockContents and the
// clip test rest on these counts.
std::string vendorBoxes()
{
    SensorSample a { 0.5f, -1.0f, 0.981f, {} };
    SensorSample b { 1.5f, 0.0f, -0.25f, {} };
    SensorSample c {};
    return B::time() + B::gpsr({ kSentence1, kSentence2 }) + B::sens({ a, b, c }) + B::carn("12GA3456")
        + B::ency("secret");
}

// Each entry is 4 zero bytes, a little-endian length and the text. The third entry declares 15
// bytes but only 10 follow. The held text is therefore 8 + 10 = 18 bytes longer than the two whole
// entries, while the record list stops at two.
std::string gpsrPayloadWithOverlongLast()
{
    std::string entries;
    for (const auto& s : { kSentence1, kSentence2 })
        entries += std::string(4, '\0') + B::le32(uint32_t(s.size())) + s;
    return entries + std::string(4, '\0') + B::le32(10 + 5) + std::string(10, 'x');
}

// A QuickTime track whose media handler says "vide" and whose data handler
// ("dhlr", inside minf) must not change that.
std::string quickTimeVideoTrack(uint32_t frames)
{
    std::string stbl = B::container("stbl", { B::stsd("avc1"), B::stsz(frames) });
    // The minf handler (type "dhlr", subtype "alis") comes after the mdia handler "mhlr"/"vide".
    // The case expects 30 frames, so the later handler must not turn the track into a non-video
    // one.
    std::string minf = B::container("minf", { B::hdlr("alis", "dhlr"), stbl });
    return B::container("trak", { B::container("mdia", { B::hdlr("vide", "mhlr"), minf }) });
}

// One file, and what a fresh parser must hold after a single ParseMp4 on it. records is the GPS
// record count. A null carNumber means no car number is held.
struct WalkCase {
    const char* name;
    std::string file;
    int frames;
    int gpsTextLength; // -1: no GPS text held
    int records;
    int sensorLength;  // -1: no sensor block held
    const char* carNumber;
    int encyLength;    // -1: no ENCY held
    // In the table this is 1 exactly where GPS text, a sensor block or ENCY is still held after
    // the first parse. A car number alone gives 0, as in the clamped CARN case.
    int secondResult;  // ParseMp4 on the same parser again
};

std::vector<WalkCase> walkCases()
{
    // An mdat placed before moov, so the walk must pass over media data to reach the tracks.
    const std::string mdat = B::box("mdat", std::string(100, '\x01'));
    const std::string video = B::track("vide", "avc1", 48);
    // The sound track's 75 samples must never become the frame count; every case with it expects
    // 48.
    const std::string audio = B::track("soun", "mp4a", 75);
    // The held GPS text keeps each entry's 8-byte header: 16 bytes plus both sentence lengths.
    const int gpsLength = int(2 * 8 + kSentence1.size() + kSentence2.size());
    // The declared length 0xFFFFFFF8 plus the entry's 8-byte header is 2^32, which wraps to 0 in
    // 32-bit arithmetic. The case expects the whole 14-byte payload held and no record read from
    // it.
    std::string gpsrHuge = B::box("GPSR", std::string(4, '\0') + B::le32(0xFFFFFFF8u) + "$GPRMC");
    // Sizes listed for 3 samples of the 2^32 - 1 it declares.
    std::string stszShortTable
        = B::box("stsz", B::be32(0) + B::be32(0) + B::be32(0xFFFFFFFF) + B::be32(100) + B::be32(200) + B::be32(300));
    // More than a second's frames of GPS entries, samples, and a car number longer than any.
    std::string overfull = B::gpsr(std::vector<std::string>(200)) + B::sens(std::vector<SensorSample>(200))
        + B::carn(std::string(100, 'N'));
    // The 100 'N's written by overfull are expected back cut to kMaxCarNumberBytes.
    static const std::string longestCarNumber(kMaxCarNumberBytes, 'N');
    // In a one-second movie both the GPS records and the sensor samples are capped at this count,
    // so the sensor length becomes secondsFrames * 24. The GPS text, 200 empty entries of 8 bytes,
    // is still held whole.
    const int secondsFrames = int(MaxFramesFor(1));
    // Replaced boxes of each kind, then the boxes that win, then a "mvhd" that
    // no longer says the length: the winners keep the one-second movie's caps.
    std::string replaced = B::gpsr({ kSentence2 }) + B::sens({ SensorSample {} }) + B::carn("99") + B::ency("first");
    std::string winners = B::gpsr(std::vector<std::string>(200)) + B::sens(std::vector<SensorSample>(200))
        + B::carn("12GA3456") + B::ency("second");
    // Empty boxes up to the walk's bound in a one-second movie, which begins
    // with twelve boxes (ftyp, moov, mvhd and the track's nine).
    auto fillTo = [](uint64_t boxes) {
        std::string fill;
        for (uint64_t i = 12; i < boxes; ++i)
            fill += B::box("free", "");
        return fill;
    };
    // The entry's 8-byte header plus the sentence.
    const int sentence1Length = int(8 + kSentence1.size());
    // Column order follows WalkCase. Sizes 0 and 7, a 64-bit size below 16 and one near 2^64 each
    // end the walk, so the moov after them is never read and frames stay 0. A moov claiming
    // 0x7FFFFFFF bytes still has its children read, giving 48 frames. A CARN claiming 1000 bytes
    // keeps only the 2 bytes present. The short stsz table gives 3 frames, the entries actually
    // there.
    return {
        { "video track only", ftyp() + mdat + moov({ video, audio }), 48, -1, 0, -1, nullptr, -1, 0 },
        { "vendor boxes at top level", ftyp() + mdat + moov({ video, audio }) + vendorBoxes(), 48, gpsLength, 2, 72,
            "12GA3456", 6, 1 },
        { "vendor boxes in moov/udta", ftyp() + mdat + moov({ video, audio, B::container("udta", { vendorBoxes() }) }),
            48, gpsLength, 2, 72, "12GA3456", 6, 1 },
        { "GPSR of size 8 is held", ftyp() + moov({ video }) + B::box("GPSR", ""), 48, 0, 0, -1, nullptr, -1, 1 },
        { "GPSR entry reaching past the payload ends the list",
            ftyp() + moov({ video }) + B::box("GPSR", gpsrPayloadWithOverlongLast()), 48, gpsLength + 18, 2, -1,
            nullptr, -1, 1 },
        { "GPSR entry with a length near 2^32", ftyp() + gpsrHuge, 0, 14, 0, -1, nullptr, -1, 1 },
        { "64-bit size passed over", ftyp() + B::largeBox("free", std::string(100, '\0')) + moov({ video }), 48, -1, 0,
            -1, nullptr, -1, 0 },
        { "ftyp with size field 1 ends the walk", B::be32(1) + "ftyp" + B::be64(24) + "isom" + moov({ video }), 0, -1, 0,
            -1, nullptr, -1, 0 },
        { "unknown box before the marks are cleared", ftyp() + B::box("meta", "xyz") + moov({ video }), 48, -1, 0, -1,
            nullptr, -1, 0 },
        { "unknown box after the marks are cleared ends the walk",
            ftyp() + moov({ video }) + B::time() + B::gpsr({}) + B::sens({}) + B::ency("") + B::box("meta", "")
                + B::carn("99"),
            48, 0, 0, 0, nullptr, 0, 1 },
        { "QuickTime data handler leaves the video flag", ftyp() + moov({ quickTimeVideoTrack(30) }), 30, -1, 0, -1,
            nullptr, -1, 0 },
        { "a later video stsz replaces the count", ftyp() + moov({ B::track("vide", "avc1", 10), audio, video }), 48, -1,
            0, -1, nullptr, -1, 0 },
        { "vendor box longer than the file is clamped", ftyp() + B::be32(1000) + "CARN" + "AB", 0, -1, 0, -1, "AB", -1,
            0 },
        { "size 0 ends the walk", ftyp() + B::be32(0) + "free" + moov({ video }), 0, -1, 0, -1, nullptr, -1, 0 },
        { "size 7 ends the walk", ftyp() + B::be32(7) + "free" + moov({ video }), 0, -1, 0, -1, nullptr, -1, 0 },
        { "64-bit size below 16 ends the walk", ftyp() + B::be32(1) + "free" + B::be64(9) + moov({ video }), 0, -1, 0,
            -1, nullptr, -1, 0 },
        { "64-bit size near 2^64", ftyp() + B::be32(1) + "free" + B::be64(~uint64_t(0) - 3) + moov({ video }), 0, -1, 0,
            -1, nullptr, -1, 0 },
        { "size 0xFFFFFFFF on a vendor box", ftyp() + B::be32(0xFFFFFFFF) + "ENCY" + "abc", 0, -1, 0, -1, nullptr, 3,
            1 },
        { "container claiming more than the file", ftyp() + B::be32(0x7FFFFFFF) + "moov" + video, 48, -1, 0, -1,
            nullptr, -1, 0 },
        { "truncated header", ftyp() + "\0\0\0", 0, -1, 0, -1, nullptr, -1, 0 },
        { "stsz declaring more sizes than its table holds", ftyp() + moov({ videoTrack(stszShortTable) }), 3, -1, 0, -1,
            nullptr, -1, 0 },
        { "stsz declaring 2^32 - 1 samples of one size in a minute's movie",
            ftyp() + moovLasting(60, { B::track("vide", "avc1", 0xFFFFFFFF) }), int(MaxFramesFor(60)), -1, 0, -1,
            nullptr, -1, 0 },
        { "vendor boxes holding more than a one-second movie can", ftyp() + moovLasting(1, { video }) + overfull, 48,
            200 * 8, secondsFrames, secondsFrames * 24, longestCarNumber.c_str(), -1, 1 },
        { "the same with a version-1 mvhd", ftyp() + moovLasting(1, { video }, true) + overfull, 48, 200 * 8,
            secondsFrames, secondsFrames * 24, longestCarNumber.c_str(), -1, 1 },
        { "the last box of each kind wins, with the length told before it",
            ftyp() + moovLasting(1, { video }) + replaced + winners + B::mvhd(0, 0), 48, 200 * 8, secondsFrames,
            secondsFrames * 24, "12GA3456", 6, 1 },
        { "the box at the walk's bound is read",
            ftyp() + moovLasting(1, { video }) + fillTo(MaxBoxesFor(1) - 1) + B::gpsr({ kSentence1 }), 48,
            sentence1Length, 1, -1, nullptr, -1, 1 },
        { "a box past the walk's bound is not",
            ftyp() + moovLasting(1, { video }) + fillTo(MaxBoxesFor(1)) + B::gpsr({ kSentence1 }), 48, -1, 0, -1,
            nullptr, -1, 0 },
    };
}

TEST(ParseMp4, WalkCases)
{
    // Every case overwrites one path. A new parser per case keeps anything from carrying over
    // between cases.
    TempDir tmp;
    for (const auto& c : walkCases()) {
        SCOPED_TRACE(c.name);
        auto path = tmp / "case.mp4";
        rovana::test::write_file(path, c.file);
        MovieSimpleParser parser;
        EXPECT_EQ(parser.ParseMp4(widePath(path)), 0);
        EXPECT_EQ(parser.GetFrameCount(), c.frames);
        EXPECT_EQ(parser.HasGpsText(), c.gpsTextLength >= 0);
        // Getters report a length of 0 when nothing is held; std::max maps the table's -1 to that
        // 0.
        EXPECT_EQ(parser.GetGpsTextLength(), std::max(c.gpsTextLength, 0));
        EXPECT_EQ(parser.GetGpsRecordCount(), c.records);
        EXPECT_EQ(parser.HasSensorSamples(), c.sensorLength >= 0);
        EXPECT_EQ(parser.GetSensorLength(), std::max(c.sensorLength, 0));
        // The sample count is the sensor length divided by the 24-byte sample size, for example 72
        // / 24 = 3.
        EXPECT_EQ(parser.GetSensorSampleCount(), std::max(c.sensorLength, 0) / 24);
        if (c.carNumber) {
            ASSERT_NE(parser.GetCarNumber(), nullptr);
            EXPECT_STREQ(parser.GetCarNumber(), c.carNumber);
            EXPECT_EQ(parser.GetCarNumberLength(), int(strlen(c.carNumber)));
        } else {
            EXPECT_EQ(parser.GetCarNumber(), nullptr);
        }
        EXPECT_EQ(parser.HasEncy(), c.encyLength >= 0);
        EXPECT_EQ(parser.GetEncyLength(), std::max(c.encyLength, 0));
        // A second parse on the same parser, whose expected result depends on what the first parse
        // left held.
        EXPECT_EQ(parser.ParseMp4(widePath(path)), c.secondResult);
    }
}

TEST(ParseMp4, BlockContents)
{
    TempDir tmp;
    auto path = tmp / "all.mp4";
    rovana::test::write_file(path, ftyp() + moov({ B::track("vide", "avc1", 5) }) + vendorBoxes());
    MovieSimpleParser parser;
    parser.ParseMp4(widePath(path));
    ASSERT_EQ(parser.GetGpsRecordCount(), 2);
    // Records come out in file order, parsed from the sentences in the GPSR text.
    const GpsRecord* records = parser.GetGpsRecords();
    EXPECT_EQ(records[0].status, 'A');
    EXPECT_NEAR(records[0].latitude, 37.387458, 1e-6);
    EXPECT_EQ(records[1].status, 'V');
    EXPECT_EQ(records[1].latitude, 0);
    ASSERT_EQ(parser.GetSensorSampleCount(), 3);
    EXPECT_FLOAT_EQ(parser.GetSensorSamples()[0].z, 0.981f);
    EXPECT_FLOAT_EQ(parser.GetSensorSamples()[1].x, 1.5f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parser.GetEncy()), 6), "secret");
    // The GPS text buffer keeps each entry's 8-byte header, so the first sentence starts at offset
    // 8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parser.GetGpsText()) + 8, kSentence1.size()), kSentence1);

    // Clear empties the guarded blocks only; the next parse reads them again.
    parser.Clear();
    EXPECT_FALSE(parser.HasGpsText());
    EXPECT_FALSE(parser.HasSensorSamples());
    EXPECT_FALSE(parser.HasEncy());
    // Clear leaves the frame count, the GPS records and the car number as they were.
    EXPECT_EQ(parser.GetFrameCount(), 5);
    EXPECT_EQ(parser.GetGpsRecordCount(), 2);
    EXPECT_STREQ(parser.GetCarNumber(), "12GA3456");
    // After Clear the same file parses with result 0 again and the sensor block is back.
    EXPECT_EQ(parser.ParseMp4(widePath(path)), 0);
    EXPECT_EQ(parser.GetSensorSampleCount(), 3);
}

TEST(Mp4LookUps, TopLevelBoxes)
{
    TempDir tmp;
    auto path = tmp / "signed.mp4";
    // The ftyp box is 8 + 16 = 24 bytes, so its last byte is 23. The mdat is 8 + 992 = 1000 bytes
    // starting at 24, so its last byte is 1023. End offsets name the last byte of the box, not the
    // byte after it.
    std::string head = ftyp() + B::box("mdat", std::string(992, '\0')) + moov({ B::track("vide", "avc1", 5) });
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 8; ++i)
        words.push_back(0x01020304u * (i + 1));
    rovana::test::write_file(path, head + B::md5j(words) + B::box("meta", "") + B::box("udta", ""));
    MovieSimpleParser parser;
    auto wide = widePath(path);
    EXPECT_EQ(parser.GetBoxEndOffset(wide, FourCC("mdat")), 1023);
    EXPECT_EQ(parser.GetBoxEndOffset(wide, FourCC("ftyp")), 23);
    EXPECT_EQ(parser.GetBoxOffset(wide, FourCC("MD5J")), LONGLONG(head.size()));
    // Past an unknown top-level box too.
    EXPECT_EQ(parser.GetBoxOffset(wide, FourCC("udta")), LONGLONG(head.size() + 40 + 8));
    // With no GPSR, the end offset is 0. GetBoxOffset returns head + 40 + 16 instead, which is the
    // file's length and the point where the walk ran out: MD5J is 40 bytes, and meta and udta are
    // 8 each.
    EXPECT_EQ(parser.GetBoxEndOffset(wide, FourCC("GPSR")), 0);
    EXPECT_EQ(parser.GetBoxOffset(wide, FourCC("GPSR")), LONGLONG(head.size() + 40 + 16));
    uint8_t digest[32] = {};
    // The 32 signature bytes, read back big-endian, give the eight words in the order they were
    // written.
    EXPECT_EQ(parser.ReadMD5J(wide, digest, sizeof digest), 0);
    ByteReader reader(digest, sizeof digest);
    for (uint32_t w : words)
        EXPECT_EQ(reader.get32be(), w);
    // This file has only a video track, so the probe finds no mp4a.
    EXPECT_FALSE(MovieSimpleParser::HasMp4aAudio(wide));
}

TEST(Mp4LookUps, AudioProbe)
{
    TempDir tmp;
    struct Case {
        const char* name;
        std::string file;
        bool mp4a;
    } cases[] = {
        { "mp4a after video", ftyp() + moov({ B::track("vide", "avc1", 5), B::track("soun", "mp4a", 5) }), true },
        { "other audio entry", ftyp() + moov({ B::track("vide", "avc1", 5), B::track("soun", "sowt", 5) }), false },
        { "mp4a in a video track", ftyp() + moov({ B::track("vide", "mp4a", 5) }), false },
        { "unknown boxes before the audio track",
            ftyp() + moov({ B::track("vide", "avc1", 5), B::box("meta", "x"), B::track("soun", "mp4a", 5) }), true },
        { "stsd cut short", ftyp() + moov({ B::container("trak", { B::box("stsd", "") }) }), false },
    };
    // Only an mp4a entry in a sound track counts. An mp4a entry in a video track does not, an
    // unknown box between tracks is passed over, and an empty stsd outside any handler gives
    // false.
    for (const auto& c : cases) {
        auto path = tmp / "probe.mp4";
        rovana::test::write_file(path, c.file);
        EXPECT_EQ(MovieSimpleParser::HasMp4aAudio(widePath(path)), c.mp4a) << c.name;
    }
}

TEST(Mp4LookUps, FilesThatCannotBeRead)
{
    TempDir tmp;
    // A FIFO with no writer makes a blocking open for reading wait forever, so a parser that
    // opened it that way would hang this test instead of failing it.
    auto fifo = tmp / "fifo.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(tmp / "dir.mp4");
    rovana::test::write_file(tmp / "empty.mp4", "");
    for (const char* name : { "missing.mp4", "fifo.mp4", "dir.mp4", "empty.mp4" }) {
        SCOPED_TRACE(name);
        auto wide = widePath(tmp / name);
        MovieSimpleParser parser;
        // All four paths (missing, FIFO, folder, empty file) give results of 0 or false from every
        // entry point.
        EXPECT_EQ(parser.ParseMp4(wide), 0);
        EXPECT_EQ(parser.GetFrameCount(), 0);
        EXPECT_FALSE(parser.HasGpsText());
        EXPECT_EQ(parser.GetBoxEndOffset(wide, FourCC("mdat")), 0);
        EXPECT_EQ(parser.GetBoxOffset(wide, FourCC("mdat")), 0);
        // The buffer is prefilled so the test can see that ReadMD5J writes nothing into it.
        uint8_t digest[4] = { 1, 2, 3, 4 };
        EXPECT_EQ(parser.ReadMD5J(wide, digest, 4), 0);
        EXPECT_EQ(digest[0], 1);
        EXPECT_FALSE(MovieSimpleParser::HasMp4aAudio(wide));
    }
}

// Clips made by ffmpeg: 48 frames with B-frames, AAC in MP4, PCM in MOV.
std::filesystem::path clip(const char* container, const char* audio)
{
    rovana::test::RecordingRecipe recipe;
    recipe.container = container;
    // At 30 fps, 1.6 seconds is 48 frames, and "-frames:v 48" stops the video there. Callers
    // assert that the returned path is not empty.
    recipe.seconds = 1.6;
    recipe.fps = 30;
    recipe.audio_codec = audio;
    recipe.numbered_frames = false;
    recipe.extra_args = { "-frames:v", "48" };
    return rovana::test::recording(recipe);
}

TEST(Mp4Clips, FfmpegRecordingsWithVendorBoxes)
{
    TempDir tmp;
    struct Case {
        const char* container;
        const char* audio;
        bool mp4a;
    } cases[] = { { "mp4", "aac", true }, { "mov", "pcm_s16le", false } };
    // Each clip is parsed as made, then with vendorBoxes spliced in at the top level and inside
    // udta. The counts expected afterwards are those of vendorBoxes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        auto source = clip(c.container, c.audio);
        ASSERT_FALSE(source.empty());
        if (c.mp4a) {
            // A ctts box holds composition offsets, which are present when frames are stored out
            // of display order.
            EXPECT_NE(rovana::test::read_file(source).find("ctts"), std::string::npos) << "expected B-frames";
        }
        MovieSimpleParser plain;
        plain.ParseMp4(widePath(source));
        EXPECT_EQ(plain.GetFrameCount(), 48);
        EXPECT_FALSE(plain.HasGpsText());
        EXPECT_EQ(MovieSimpleParser::HasMp4aAudio(widePath(source)), c.mp4a);

        for (auto placement : { rovana::test::VendorPlacement::TopLevel, rovana::test::VendorPlacement::InUdta }) {
            // Both placements write to the same output path, overwriting the previous one.
            auto path = tmp / (std::string("boxes.") + c.container);
            ASSERT_TRUE(rovana::test::AddVendorBoxes(source, path, vendorBoxes(), placement));
            MovieSimpleParser parser;
            EXPECT_EQ(parser.ParseMp4(widePath(path)), 0);
            EXPECT_EQ(parser.GetFrameCount(), 48);
            EXPECT_EQ(parser.GetGpsRecordCount(), 2);
            EXPECT_EQ(parser.GetSensorLength(), 72);
            EXPECT_STREQ(parser.GetCarNumber(), "12GA3456");
            EXPECT_EQ(parser.GetEncyLength(), 6);
            EXPECT_EQ(MovieSimpleParser::HasMp4aAudio(widePath(path)), c.mp4a);
            // ffprobe exiting with 0 shows the rewritten file still parses as a movie.
            EXPECT_EQ(rovana::test::run_program({ "ffprobe", "-v", "error", path.string() }), 0);
        }
    }
}

} // namespace
