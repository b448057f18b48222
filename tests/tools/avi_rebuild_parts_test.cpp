// The AVI rebuild module's other pieces: the stream-list readers, the writer
// of new files with "h264" streams (read back by ffprobe and, with its
// handlers renamed "hev1", rebuilt unchanged by RepairAviFile), and the text
// extractor.
#include "tools/AviRebuildParts.h"
#include "tools/RepairAviFile.h"

#include "platform/base/text.h"
#include "platform/system/process.h"
#include "recordings/writers/AviWriter.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using recordings::AviWriter;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

// Converts a path to the wide string that the writer, the rebuild and the extractor take.
std::wstring wide(const fs::path& path) { return platform::from_native(path); }

std::string le32(uint32_t v) { return { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; }
// Little-endian 32-bit read; the caller keeps at + 3 inside the string.
uint32_t get32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16
        | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// A camera file (one "hev1" stream, sound, text) with the given chunks.
std::string camera_file(const std::vector<std::pair<const char*, std::string>>& chunks, bool index = false)
{
    // Chunks are added in the order given under their ids; writeIndex is set before bytes() builds
    // the file.
    AviWriter writer;
    writer.setCameraLayout(1);
    for (const auto& [id, data] : chunks)
        writer.addChunk(id, data);
    writer.writeIndex = index;
    return writer.bytes();
}

// Flipping bit 0x20 changes the case of an ASCII letter, so every identifier byte changes while it
// still looks like a plausible code; the same flip on any other byte of the list must still be
// accepted.
TEST(AviRebuildParts, StreamListReaders)
{
    // The camera's three lists lie at 88, 212 and 314; each reader takes its
    // own list, tells where its rate and length fields lie (44 and 52 bytes
    // in), and refuses any identifier changed, or a list cut short.
    // Two pictures: the video stream's length is 2.
    const std::string file = camera_file({ { "00dc", "ab" }, { "00dc", "cd" } });
    using Reader = std::optional<AviStreamFields> (*)(std::span<const uint8_t>, uint64_t);
    // One row per reader, with the list's offset in the camera file, its byte count and the
    // offsets of its four-byte identifiers.
    const struct {
        const char* name;
        Reader read;
        size_t at, bytes;
        std::vector<size_t> identifiers; // offsets in the list
        // The video length is 2 because the file has two "00dc" chunks; the sound and text lists
        // hold 0.
        uint32_t rate, length; // what the writer put there
    } lists[] = {
        { "video", ReadVideoStreamList, 88, kAviVideoListBytes, { 0, 8, 12, 20, 24, 76, 100 }, 30, 2 },
        { "sound", ReadAudioStreamList, 212, kAviAudioListBytes, { 0, 8, 12, 20, 76 }, 32000, 0 },
        { "text", ReadTextStreamList, 314, kAviTextListBytes, { 0, 8, 12, 20, 24, 76 }, 30, 0 },
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        const auto bytes = [&](const std::string& from, size_t count) {
            return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(from.data()) + list.at, count);
        };
        // The span starts at the list, and list.at is passed as its file offset, so the reported
        // positions are offsets into the whole file.
        const std::optional<AviStreamFields> fields = list.read(bytes(file, list.bytes), list.at);
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->rateAt, list.at + 44);
        EXPECT_EQ(fields->lengthAt, list.at + 52);
        EXPECT_EQ(get32(file, fields->rateAt), list.rate);
        EXPECT_EQ(get32(file, fields->lengthAt), list.length);
        if (list.read == ReadVideoStreamList) {
            EXPECT_EQ(fields->lengthAt, AviVideoLengthAt(0)) << "the rebuild's fixed layout agrees";
        }
        // A list one byte short must be refused, not read past.
        EXPECT_FALSE(list.read(bytes(file, list.bytes - 1), list.at));
        for (size_t i = 0; i < list.bytes; ++i) {
            std::string changed = file;
            changed[list.at + i] = char(changed[list.at + i] ^ 0x20);
            // A byte counts as part of an identifier when it lies in the four bytes from any
            // listed offset; for example, offset 8 covers bytes 8 to 11.
            const bool identifier = std::any_of(list.identifiers.begin(), list.identifiers.end(),
                [&](size_t at) { return i >= at && i < at + 4; });
            EXPECT_EQ(list.read(bytes(changed, list.bytes), list.at).has_value(), !identifier) << "byte " << i;
        }
    }
}

// One chunk to hand to the writer: kind picks the Add call, stream is the video stream number, and
// key marks a video key frame.
struct Appended {
    enum Kind { video, sound, text } kind;
    int stream;
    std::string data;
    bool key = false;
};

// Video data whose byte 103 says what the rebuild's key test should find;
// it starts like an H.264 slice in Annex B, so that ffprobe reads the file.
std::string picture(size_t size, bool key)
{
    // Five bytes (a start code and 0x65), then filler; the size must be at least 5, and byte 103
    // is set only when the picture is longer than 103.
    std::string data = std::string("\0\0\0\1\x65", 5) + std::string(size - 5, 'p');
    if (size > 103)
        data[103] = key ? '\x26' : '\x02';
    return data;
}

TEST(AviRebuildParts, WriterMakesTheCameraLayoutWithH264)
{
    const struct {
        const char* name;
        int videoStreams;
        bool text;
        std::vector<Appended> chunks;
        std::vector<std::string> ids; // as indexed, in order
    } cases[] = {
        { "one video stream, sound and text: the camera's offsets", 1, true,
            { { Appended::video, 0, picture(200, true), true }, { Appended::sound, 0, std::string(64, 's') },
                { Appended::text, 0, "odd" }, { Appended::video, 0, picture(150, false) } },
            { "00dc", "01wb", "02tx", "00dc" } },
        { "two video streams", 2, true,
            { { Appended::video, 0, picture(120, true), true }, { Appended::video, 1, picture(130, true), true },
                { Appended::sound, 0, "ss" }, { Appended::text, 0, "t" }, { Appended::video, 1, picture(110, false) } },
            { "00dc", "01dc", "02wb", "03tx", "01dc" } },
        { "no text stream", 1, false, { { Appended::video, 0, picture(120, true), true }, { Appended::sound, 0, "s" } },
            { "00dc", "01wb" } },
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "new.avi";
        fs::remove(file);
        AviRecordingWriter writer;
        ASSERT_EQ(writer.Create(wide(file), 640, 480, c.videoStreams, c.text), 0);
        // Video chunks per stream; sound and text chunks have stream 0 and add false, that is 0.
        uint32_t counts[2] = {};
        for (const Appended& chunk : c.chunks) {
            const int result = chunk.kind == Appended::video ? writer.AddVideoChunk(chunk.stream, chunk.data, chunk.key)
                : chunk.kind == Appended::sound                ? writer.AddAudioChunk(chunk.data)
                                                               : writer.AddTextChunk(chunk.data);
            ASSERT_EQ(result, 0);
            counts[chunk.stream] += chunk.kind == Appended::video;
        }
        // Refused: a stream the file does not have, text without its stream.
        EXPECT_EQ(writer.AddVideoChunk(c.videoStreams, "x", false), -1);
        EXPECT_EQ(writer.AddVideoChunk(-1, "x", false), -1);
        if (!c.text) {
            EXPECT_EQ(writer.AddTextChunk("x"), -1);
        }
        EXPECT_FALSE(fs::exists(file)); // not before Finish
        ASSERT_EQ(writer.Finish(), 0);
        const std::string bytes = read_file(file);

        // The index: ids by stream number, offsets from "movi", sizes.
        const size_t movi = c.videoStreams == 1 && c.text ? 406 : bytes.find("movi");
        EXPECT_EQ(bytes.substr(movi - 8, 4), "LIST");
        EXPECT_EQ(bytes.substr(movi, 4), "movi");
        // Chunks follow "movi" as an id, a 4-byte size and the data, and index offsets are counted
        // from "movi"; the first chunk, at movi + 4, gets offset 4.
        size_t at = movi + 4;
        std::string index;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const Appended& chunk = c.chunks[i];
            EXPECT_EQ(bytes.substr(at, 4), c.ids[i]);
            EXPECT_EQ(bytes.substr(at + 8, chunk.data.size()), chunk.data);
            // Sound and text chunks are always flagged 0x10; video chunks are flagged only when
            // they are key frames.
            const uint32_t flags = chunk.kind != Appended::video || chunk.key ? 0x10 : 0;
            index += c.ids[i] + le32(flags) + le32(uint32_t(at - movi)) + le32(uint32_t(chunk.data.size()));
            // No pad byte is expected, not even after the three-byte "odd" text; for example, a
            // 200-byte picture moves at by 208.
            at += 8 + chunk.data.size();
        }
        // The idx1 chunk must be exactly the rest of the file.
        EXPECT_EQ(bytes.substr(at), "idx1" + le32(uint32_t(index.size())) + index);
        // The RIFF size excludes its own 8-byte header, and the movi size counts from "movi"
        // through the last chunk.
        EXPECT_EQ(get32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(get32(bytes, movi - 4), at - movi);
        // 48 is the main header's total-frames field, which follows stream 0's count.
        EXPECT_EQ(get32(bytes, 48), counts[0]);
        // The video lists lie at 88 and 212; rate and length 44 and 52 bytes in.
        for (int k = 0; k < c.videoStreams; ++k)
            EXPECT_EQ(get32(bytes, 88 + 124 * size_t(k) + 52), counts[k]);
        // Only the first video list's rate is checked here.
        EXPECT_EQ(get32(bytes, 88 + 44), 30000u);

        // An independent reader sees the streams and their chunks (the text
        // stream as a subtitle of no codec it knows).
        std::string probed;
        // Prints one comma-separated line per stream with no section prefix; -count_packets fills
        // nb_read_packets with the packets it read.
        platform::run_program({ "ffprobe", "-v", "quiet", "-count_packets", "-show_entries",
                                  "stream=codec_name,codec_type,width,height,nb_read_packets", "-of", "csv=p=0",
                                  file.string() },
            &probed);
        std::string expected;
        for (int k = 0; k < c.videoStreams; ++k)
            expected += "h264,video,640,480," + std::to_string(counts[k]) + "\n";
        const auto chunksOf = [&](Appended::Kind kind) {
            return std::to_string(
                std::count_if(c.chunks.begin(), c.chunks.end(), [&](const Appended& a) { return a.kind == kind; }));
        };
        expected += "pcm_s16le,audio," + chunksOf(Appended::sound) + "\n";
        if (c.text)
            expected += "unknown,subtitle,N/A,N/A," + chunksOf(Appended::text) + "\n";
        EXPECT_EQ(probed, expected);

        // The rebuild refuses "h264"; with the handlers renamed it rebuilds
        // the writer's file byte for byte.
        EXPECT_EQ(RepairAviFile(wide(file), wide(dir / "rebuilt.avi")), kAviNotCameraLayout);
        // Only layouts with text are rebuilt; every "h264" in the bytes is renamed, and the
        // pictures are filler, so only the handler codes match.
        if (c.text) {
            std::string hev1 = bytes;
            for (size_t found; (found = hev1.find("h264")) != std::string::npos;)
                hev1.replace(found, 4, "hev1");
            write_file(dir / "hev1.avi", hev1);
            ASSERT_EQ(RepairAviFile(wide(dir / "hev1.avi"), wide(dir / "rebuilt.avi")), 0);
            EXPECT_EQ(read_file(dir / "rebuilt.avi"), hev1);
        }
    }
    // No temp file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);
}

TEST(AviRebuildParts, WriterRefusalsLeaveNothingReplaced)
{
    TempDir dir;
    const fs::path file = dir / "new.avi";
    const struct {
        int width, height, videoStreams;
    } refused[] = { { 0, 480, 1 }, { 640, 0, 1 }, { 65536, 480, 1 }, { 640, 480, 0 }, { 640, 480, 3 } };
    for (const auto& r : refused) {
        AviRecordingWriter writer;
        EXPECT_EQ(writer.Create(wide(file), r.width, r.height, r.videoStreams, true), -1);
        // After a refused Create, every later call fails as well.
        EXPECT_EQ(writer.AddAudioChunk("s"), -1);
        EXPECT_EQ(writer.Finish(), -1);
    }
    AviRecordingWriter noFolder;
    // The target's parent folder does not exist.
    EXPECT_EQ(noFolder.Create(wide(dir / "no folder" / "new.avi"), 640, 480, 1, true), -1);

    // A chunk that would push the file's offsets past 32 bits is refused and
    // the file can still be finished without it. Its bytes are an untouched
    // reservation: nothing is read.
    const size_t huge = size_t { 0xFFFFFFFF } - 500;
    // An anonymous read-only mapping with MAP_NORESERVE gives a view of nearly 4 GiB without
    // committing memory. After 406 header bytes and the 128-byte first chunk, another 4294966795
    // bytes would pass 0xFFFFFFFF.
    void* reserved = ::mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    {
        AviRecordingWriter writer;
        ASSERT_EQ(writer.Create(wide(file), 640, 480, 1, true), 0);
        ASSERT_EQ(writer.AddVideoChunk(0, picture(120, true), true), 0);
        EXPECT_EQ(writer.AddVideoChunk(0, std::string_view(static_cast<const char*>(reserved), huge), false), -1);
        EXPECT_EQ(writer.AddAudioChunk(std::string_view(static_cast<const char*>(reserved), huge)), -1);
        ASSERT_EQ(writer.Finish(), 0);
    }
    ::munmap(reserved, huge);
    // Only the first picture is counted in total frames.
    EXPECT_EQ(get32(read_file(file), 48), 1u);

    // The disk fills: every later call fails, the earlier file stays.
    write_file(file, "an earlier file");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the file-size limit fails with an error instead of ending
    // the process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    int created, added, finished;
    {
        struct rlimit small = saved;
        // The 2000-byte limit is set only after Create, which therefore succeeds; the 4000-byte
        // picture then cannot fit.
        small.rlim_cur = 2000;
        AviRecordingWriter writer;
        created = writer.Create(wide(file), 640, 480, 1, true);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        added = writer.AddVideoChunk(0, picture(4000, true), true);
        finished = writer.Finish();
        // Results are stored and checked only once the limit and the signal handler are restored.
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(added, -1);
    EXPECT_EQ(finished, -1);
    EXPECT_EQ(read_file(file), "an earlier file");
    // Only new.avi is left, so no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

// Only the 02tx and 03tx chunks count as text, so "not" from 04tx is never extracted, and the
// result is the number of text chunks taken.
TEST(AviRebuildParts, TextExtractor)
{
    const std::string v(120, 'v'), s(8, 's');
    const std::vector<std::pair<const char*, std::string>> chunks
        = { { "00dc", v }, { "02tx", "abc" }, { "01wb", s }, { "03tx", "de" }, { "04tx", "not" }, { "02tx", "fgh" } };
    const std::string intact = camera_file(chunks);
    // The movi list's size field lies just before "movi" at 406.
    const size_t moviSizeAt = 406 - 4;
    const struct {
        const char* name;
        std::function<std::string()> source; // null: no source file
        int result;
        std::string text;
    } cases[] = {
        { "02tx and 03tx, in order", [&] { return intact; }, 3, "abcdefgh" },
        { "with its own index", [&] { return camera_file(chunks, true); }, 3, "abcdefgh" },
        { "the last chunk cut: left out", [&] { return intact.substr(0, intact.size() - 1); }, 2, "abcde" },
        { "a list never closed runs to the end",
            [&] {
                std::string bytes = intact;
                // A size of 0 is read as a list that runs to the end of the file.
                bytes.replace(moviSizeAt, 4, le32(0));
                return bytes;
            },
            3, "abcdefgh" },
        { "a size past the end stops the walk",
            [&] {
                std::string bytes = intact;
                // The first chunk is video, 8 + 120 bytes, so the second starts at 538 and its
                // size field at 542; because the walk stops before any text, the result is 0.
                const size_t second = 406 + 4 + 8 + v.size();
                bytes.replace(second + 4, 4, le32(0xFFFFFFFF));
                return bytes;
            },
            0, "" },
        { "no movi list", [&] { return intact.substr(0, 406 - 8); }, -1, "" },
        { "not an AVI", [] { return std::string("RIFF\4\0\0\0WAVEfmt ", 16); }, -1, "" },
        { "an empty file", [] { return std::string(); }, -1, "" },
        { "no file", nullptr, -1, "" },
    };
    TempDir dir;
    const fs::path cwd = fs::current_path();
    // The extractor's default names are relative to the current folder, so the test moves into the
    // temp folder and moves back afterwards.
    fs::current_path(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("normal.avi");
        // Reset for each case: a failure (-1) must leave "earlier" untouched, while any result of
        // 0 or more rewrites the file, even with empty text.
        write_file(dir / "subtitle.dat", "earlier");
        if (c.source)
            write_file(dir / "normal.avi", c.source());
        // The default names, in the current folder.
        EXPECT_EQ(ExtractAviText(), c.result);
        EXPECT_EQ(read_file(dir / "subtitle.dat"), c.result < 0 ? "earlier" : c.text);
    }
    fs::current_path(cwd);
    write_file(dir / "normal.avi", intact);
    // Fails when the output's folder does not exist.
    EXPECT_EQ(ExtractAviText(wide(dir / "normal.avi"), wide(dir / "no folder" / "text.dat")), -1);
    EXPECT_EQ(ExtractAviText(wide(dir / "normal.avi"), wide(dir / "text.dat")), 3);
    EXPECT_EQ(read_file(dir / "text.dat"), "abcdefgh");
    // subtitle.dat, normal.avi and text.dat.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);
}

} // namespace
