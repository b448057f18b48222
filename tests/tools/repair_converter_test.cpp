// The converter "ffmpeg.exe" on recordings whose moov was cut off: pairs of
// an intact recording and a reference clip made with the same encoder
// settings and other content. What it recovers is compared packet by packet
// with the intact original; bad input ends with a message and no output.
#include "platform/system/process.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rovana::test::ffmpeg_fixture;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

// One top-level box as found in the file: its four-character type, the offset of its size field,
// and the 32-bit size read there, which may be 0, 1 or larger than what follows.
struct Box {
    std::string type;
    size_t pos, size;
};

// Walks the top-level boxes by their 32-bit big-endian sizes and keeps even the last box whose
// size ends the walk, so that callers can still find its offset and type.
std::vector<Box> top_level_boxes(const std::string& bytes)
{
    std::vector<Box> boxes;
    // The walk stops once fewer than 8 bytes remain for a header, and a size that runs past the
    // end also ends it, because the next offset is then beyond the data.
    for (size_t pos = 0; pos + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const size_t size = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
        boxes.push_back({ bytes.substr(pos + 4, 4), pos, size });
        // A size of 0 (to the end) or 1 (64-bit size follows) cannot be stepped over, and any size
        // under 8 would never advance, so the walk ends at that box.
        if (size < 8)
            break;
        pos += size;
    }
    return boxes;
}

// Returns the first box of that type; when there is none, it returns a shared empty box at offset
// 0 with size 0.
const Box& box(const std::vector<Box>& boxes, const std::string& type)
{
    for (const Box& b : boxes)
        if (b.type == type)
            return b;
    static const Box none { "", 0, 0 };
    return none;
}

// Writes the low 32 bits of `value` big-endian, for example 0x01020304 as the bytes 01 02 03 04,
// over the four bytes at `pos`, which must already exist.
void put32(std::string& bytes, size_t pos, uint64_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[pos + size_t(i)] = char((value >> (24 - 8 * i)) & 0xff);
}

// How the mdat header is left: size 0 (runs to the end of the file), the old size untouched (now
// claiming more bytes than remain), or size 1 with a 64-bit size after the type.
enum class Damage { zeroSize, pastEnd, size64 };

// The recording as a camera leaves it without power: cut `k` bytes before
// its moov, the mdat header damaged as `damage` says.
std::string broken_copy(const std::string& intact, size_t k, Damage damage)
{
    const std::vector<Box> boxes = top_level_boxes(intact);
    const Box& mdat = box(boxes, "mdat");
    const Box& moov = box(boxes, "moov");
    // Keeps everything before the moov except its last `k` bytes, so the moov is gone and the
    // mdat's tail is cut; with the moov at 50000 and k = 1000, 49000 bytes remain.
    std::string bytes = intact.substr(0, moov.pos - k);
    switch (damage) {
    case Damage::zeroSize:
        put32(bytes, mdat.pos, 0);
        break;
    case Damage::pastEnd:
        break; // the size still counts the bytes cut off
    case Damage::size64: {
        // The "free" box before mdat becomes the room for a 64-bit size.
        const Box& free = box(boxes, box(boxes, "free").size == 8 ? "free" : "wide");
        EXPECT_EQ(free.pos + 8, mdat.pos);
        // The new 16-byte header starts 8 bytes earlier than the old one, so the box now spans the
        // free box too: the old size plus 8.
        const uint64_t size = mdat.size + 8;
        // Size 1, the type, then the 64-bit size in two halves, which overwrite the old mdat
        // header; the payload bytes keep their offsets.
        put32(bytes, free.pos, 1);
        bytes.replace(free.pos + 4, 4, "mdat");
        put32(bytes, free.pos + 8, size >> 32);
        put32(bytes, free.pos + 12, size & 0xffffffff);
        break;
    }
    }
    return bytes;
}

// The payload hashes of one stream's packets, in order (ffmpeg's framemd5 of a copy).
std::vector<std::string> packet_hashes(const fs::path& file, const char* stream)
{
    std::string out;
    platform::run_program({ "ffmpeg", "-v", "error", "-i", file.string(), "-map", std::string("0:") + stream, "-c", "copy",
                              "-f", "framemd5", "-" },
        &out);
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Lines starting with '#' are framemd5's header lines, not packets.
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash[, side data]
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');)
            fields.push_back(field.substr(field.find_first_not_of(' ')));
        // Only lines with at least six fields are packet lines; the hash is the sixth.
        if (fields.size() >= 6)
            hashes.push_back(fields[5]);
    }
    return hashes;
}

// How many packets of one stream lie wholly within the first `length` bytes.
size_t packets_within(const fs::path& file, const char* stream, size_t length)
{
    std::string out;
    platform::run_program({ "ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pos,size", "-of",
                              "csv=p=0", file.string() },
        &out);
    size_t count = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        // A packet counts when its offset plus its size is at most `length`; the sum is the same
        // whichever order ffprobe prints the two fields in, and lines without a comma are skipped.
        if (comma != std::string::npos && std::stoull(line.substr(comma + 1)) + std::stoull(line.substr(0, comma)) <= length)
            ++count;
    }
    return count;
}

double stream_duration(const fs::path& file, const char* stream)
{
    std::string out;
    platform::run_program({ "ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=duration", "-of",
                              "csv=p=0", file.string() },
        &out);
    // -1 stands for no duration printed, for example when the file has no stream of that kind.
    return out.empty() ? -1 : std::stod(out);
}

platform::RunResult convert(const fs::path& reference, const fs::path& broken, const fs::path& output, bool aac,
    std::string* messages = nullptr)
{
    platform::RunOptions options;
    // The converter is run by the path it was built at, not looked up on the search path; its
    // messages go to "<output>.log", read back after it ends.
    options.search_path = false;
    const fs::path log = output.string() + ".log";
    options.output_file = log.string();
    std::vector<std::string> args = { ROVANA_CONVERTER, "-y", "-i", reference.string(), "-broken", broken.string() };
    // The two argument forms: with an AAC reference every stream is copied; otherwise video is
    // copied and sound becomes adpcm_ima_wav.
    if (aac)
        args.insert(args.end(), { "-broken_aac", "aac", "-codec", "copy" });
    else
        args.insert(args.end(), { "-vcodec", "copy", "-acodec", "adpcm_ima_wav" });
    args.push_back(output.string());
    platform::RunResult result = platform::run_program(args, options);
    if (messages)
        *messages = read_file(log);
    return result;
}

struct Pair {
    const char* name;
    std::vector<std::string> video, audio; // encoder arguments
    const char* extension;
    bool aacArgs; // the runner's form: the reference has an "mp4a" track
    const char* sound = nullptr; // the sound's source, when not a tone
};

// One lavfi input for the picture pattern at 320x240 and 30 frames a second, and a second lavfi
// input only when `sound` is not empty; the caller passes "" for none.
std::vector<std::string> source(const char* pattern, double seconds, const char* sound)
{
    std::vector<std::string> args = { "-f", "lavfi", "-i",
        std::string(pattern) + "=size=320x240:rate=30:duration=" + std::to_string(seconds) };
    if (*sound)
        args.insert(args.end(), { "-f", "lavfi", "-i", std::string(sound) + ":duration=" + std::to_string(seconds) });
    return args;
}

// Both in 4:2:0, so that the pair has the same parameter sets (testsrc alone would give 4:4:4).
fs::path make(const Pair& pair, bool reference)
{
    // The reference is one second of testsrc and the intact recording two seconds of testsrc2:
    // same encoder settings, different content, and a shorter reference.
    std::vector<std::string> args = source(reference ? "testsrc" : "testsrc2", reference ? 1.0 : 2.0,
        pair.audio.empty() ? "" : pair.sound ? pair.sound : "sine=frequency=440");
    args.insert(args.end(), pair.video.begin(), pair.video.end());
    args.insert(args.end(), { "-pix_fmt", "yuv420p" });
    args.insert(args.end(), pair.audio.begin(), pair.audio.end());
    // -shortest ends the file with its shorter input, so picture and sound end together.
    args.push_back("-shortest");
    return ffmpeg_fixture(std::string("repair_") + pair.name + (reference ? "_ref" : "_intact") + "_420" + pair.extension, args);
}

TEST(RepairConverter, RecoversEveryWholeSampleAndNoFalseOne)
{
    // No B-frames and a keyframe every 30 frames; the HEVC settings likewise turn B-frames off and
    // tag the track hvc1.
    const std::vector<std::string> h264 = { "-c:v", "libx264", "-bf", "0", "-g", "30" };
    const std::vector<std::string> hevc = { "-c:v", "libx265", "-x265-params", "log-level=error:bframes=0", "-tag:v", "hvc1" };
    const struct {
        Pair pair;
        size_t cut;
        Damage damage;
    } rows[] = {
        { { "h264_aac", h264, { "-c:a", "aac" }, ".mp4", true }, 1000, Damage::zeroSize },
        { { "hevc_aac", hevc, { "-c:a", "aac" }, ".mp4", true }, 4000, Damage::size64 },
        { { "hevc_pcm_noise", hevc, { "-c:a", "pcm_s16le" }, ".mov", false, "anoisesrc=color=pink:amplitude=0.3:seed=7" }, 700,
            Damage::pastEnd },
        { { "h264_pcm", h264, { "-c:a", "pcm_s16le" }, ".mov", false }, 333, Damage::pastEnd },
        // Noise: PCM bytes that pass for NAL lengths and slice headers.
        { { "h264_pcm_noise", h264, { "-c:a", "pcm_s16le" }, ".mov", false, "anoisesrc=color=pink:amplitude=0.3:seed=7" }, 1000,
            Damage::zeroSize },
        { { "h264_silent", h264, {}, ".mp4", false }, 2500, Damage::zeroSize },
    };
    TempDir dir;
    // The ffprobe check that the broken copy really lacks its moov runs once, on the first row
    // only.
    bool probed = false;
    for (const auto& row : rows) {
        const Pair& pair = row.pair;
        SCOPED_TRACE(pair.name);
        const fs::path intact = make(pair, false), reference = make(pair, true);
        ASSERT_FALSE(intact.empty());
        ASSERT_FALSE(reference.empty());
        const fs::path broken = dir / (std::string("broken_") + pair.name + pair.extension);
        const fs::path output = dir / (std::string("out_") + pair.name + ".mov");
        const std::string bytes = broken_copy(read_file(intact), row.cut, row.damage);
        write_file(broken, bytes);
        // What the cut left whole (a 64-bit header moved nothing: it took the free box's place).
        const size_t wholeVideo = packets_within(intact, "v", bytes.size());
        const size_t wholeAudio = packets_within(intact, "a", bytes.size());
        if (!probed) {
            platform::RunOptions options;
            options.output_file = (dir / "probe.log").string();
            platform::run_program({ "ffprobe", broken.string() }, options);
            EXPECT_NE(read_file(dir / "probe.log").find("moov atom not found"), std::string::npos);
            probed = true;
        }
        std::string messages;
        const platform::RunResult run = convert(reference, broken, output, pair.aacArgs, &messages);
        ASSERT_EQ(run.exit_code, 0) << messages;

        // The recovered pictures are the original's first ones, byte for
        // byte, and all the whole ones but perhaps the last.
        const std::vector<std::string> video = packet_hashes(output, "v");
        const std::vector<std::string> videoWanted = packet_hashes(intact, "v");
        // The recovered packets must be a prefix of the original's sequence; the size check first
        // keeps std::equal from reading past videoWanted.
        ASSERT_LE(video.size(), videoWanted.size());
        // At most one whole picture may be lost: with 45 whole ones, 44 or 45 must come back.
        EXPECT_GE(video.size() + 1, wholeVideo);
        EXPECT_TRUE(std::equal(video.begin(), video.end(), videoWanted.begin()));
        // A recording without sound must come back without an audio stream; the duration and hash
        // checks below do not apply.
        if (pair.audio.empty()) {
            EXPECT_TRUE(packet_hashes(output, "a").empty());
            continue;
        }
        // Sound to within a frame or so of the pictures' end.
        EXPECT_GE(stream_duration(output, "a"), stream_duration(output, "v") - 0.1);
        // Only copied AAC frames can be compared by hash; PCM is re-encoded as adpcm_ima_wav, so
        // its payloads differ from the original's.
        if (pair.aacArgs) {
            // AAC frames are copied: the same payloads in the same order.
            const std::vector<std::string> audio = packet_hashes(output, "a");
            const std::vector<std::string> audioWanted = packet_hashes(intact, "a");
            ASSERT_LE(audio.size(), audioWanted.size());
            // Up to two whole AAC frames may be missing at the end.
            EXPECT_GE(audio.size() + 2, wholeAudio);
            EXPECT_TRUE(std::equal(audio.begin(), audio.end(), audioWanted.begin()));
        }
    }
}

TEST(RepairConverter, BadInputEndsWithAMessageAndNoOutput)
{
    const Pair pair { "h264_aac", { "-c:v", "libx264", "-bf", "0", "-g", "30" }, { "-c:a", "aac" }, ".mp4", true };
    const fs::path intact = make(pair, false), reference = make(pair, true);
    const fs::path bframes = ffmpeg_fixture("repair_bframes.mp4",
        { "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-c:v", "libx264", "-bf", "2" });
    // The setts filter shifts every presentation time by one tick without any B-frames, so the
    // reference has composition offsets and no reordering.
    const fs::path reordered = ffmpeg_fixture("repair_ctts_only.mp4",
        { "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-c:v", "libx264", "-bf", "0", "-bsf:v",
            "setts=pts=PTS+1", "-video_track_timescale", "15360" });
    const fs::path otherCodec = ffmpeg_fixture("repair_mpeg4.mp4",
        { "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-c:v", "mpeg4" });
    const fs::path soundOnly
        = ffmpeg_fixture("repair_sound_only.m4a", { "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac" });
    // A broken recording the converter can repair, so that each case pairing it with a reference
    // fails only because of that reference.
    const std::string good = broken_copy(read_file(intact), 1000, Damage::zeroSize);
    // Only the first 32 bytes of the intact file, which the "no mdat" case expects to hold no mdat
    // header.
    const std::string ftyp = read_file(intact).substr(0, 32);
    // Each case: its name, the broken file's bytes, the reference, the exit code expected, and a
    // phrase its messages must contain; literals with leading zero bytes give their length so the
    // NULs are kept.
    const struct {
        const char* name;
        std::string broken;
        fs::path reference;
        int code;
        const char* says;
    } cases[] = {
        { "no mdat", ftyp, reference, 1, "no mdat" },
        { "an empty file", "", reference, 1, "no mdat" },
        { "garbage in an mdat to the end", std::string("\0\0\0\0mdat", 8) + std::string(5000, '\x5a'), reference, 1,
            "no video sample" },
        { "an mdat of size 1 without its 64-bit size", std::string("\0\0\0\1mdat", 8), reference, 1, "no mdat" },
        { "a reference without video", good, soundOnly, 1, "no video" },
        { "a reference in another codec", good, otherCodec, 1, "neither H.264 nor HEVC" },
        { "a reference with B-frames", good, bframes, 1, "B-frames" },
        { "a reference with composition offsets only", good, reordered, 1, "\"ctts\"" },
        { "a reference that is no recording", good, intact.parent_path() / "missing.mp4", 1, "cannot open" },
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "broken.mp4", c.broken);
        std::string messages;
        const platform::RunResult run = convert(c.reference, dir / "broken.mp4", dir / "out.mov", true, &messages);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_NE(messages.find(c.says), std::string::npos) << messages;
        // On every refusal no output file may be left behind.
        EXPECT_FALSE(fs::exists(dir / "out.mov"));
    }
    // Any other argument vector is refused with its usage.
    std::string usage;
    platform::RunOptions options;
    options.search_path = false;
    options.output_file = (dir / "usage.log").string();
    // Each vector differs from the one accepted form: no arguments at all, no "-y" and "-broken",
    // or a codec other than copy after "-broken_aac"; each must exit with 2 and print its usage.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             { ROVANA_CONVERTER },
             { ROVANA_CONVERTER, "-i", reference.string(), "-c", "copy", (dir / "out.mov").string() },
             { ROVANA_CONVERTER, "-y", "-i", reference.string(), "-broken", "x", "-broken_aac", "aac", "-codec", "mp3",
                 (dir / "out.mov").string() },
         }) {
        EXPECT_EQ(platform::run_program(args, options).exit_code, 2);
        EXPECT_NE(read_file(dir / "usage.log").find("usage:"), std::string::npos);
    }
}

// The clips built beside the viewer are what the repair needs: H.264 without
// B-frames and AAC, laid out ftyp, mdat, moov.
TEST(RepairConverter, TheShippedReferenceClips)
{
    // The shipped clips lie in the converter's own folder.
    const fs::path app = fs::path(ROVANA_CONVERTER).parent_path();
    for (const char* name : { "ref.mp4", "ref_Pelto_F.mp4", "ref_Pelto_R.mp4" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(app / name));
        const std::vector<Box> boxes = top_level_boxes(read_file(app / name));
        std::vector<std::string> types;
        // "free" boxes are skipped, so padding anywhere still fits the ftyp, mdat, moov order.
        for (const Box& b : boxes)
            if (b.type != "free")
                types.push_back(b.type);
        EXPECT_EQ(types, (std::vector<std::string> { "ftyp", "mdat", "moov" }));
        std::string out;
        platform::run_program({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,has_b_frames", "-of", "csv=p=0",
                                  (app / name).string() },
            &out);
        // Exactly two streams, in this order: H.264 video with has_b_frames 0, then AAC sound,
        // whose line has no has_b_frames field.
        EXPECT_EQ(out, "h264,0\naac\n");
    }
}

} // namespace
