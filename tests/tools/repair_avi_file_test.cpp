/*
 * Writes camera-layout AVI recordings with AviWriter, optionally damages them, and runs
 * RepairAviFile from one path to another. Each result is compared byte for byte with a model, or
 * its error code is checked. cameraFile records where each chunk id sits after the "movi" word.
 * expectedRebuild uses those offsets and a Case row to cut the source after the last kept chunk,
 * patch sizes and counts, and append an idx1 index. Other tests flip every header byte, cut the
 * file at every length inside its last chunk, push an offset past 32 bits, and make reads and
 * writes fail. A rejected or failed run must leave the output's earlier content in place.
 */
#include "tools/RepairAviFile.h"

#include "recordings/writers/AviWriter.h"
#include "tests/support/fixtures.h"

#include "platform/base/text.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>

namespace {

using recordings::AviWriter;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

// Little-endian, so le32(634) gives bytes 7A 02 00 00.
std::string le32(uint32_t v) { return { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; }

// Overwrites four bytes in place, so the string keeps its size.
void patch32(std::string& bytes, size_t at, uint32_t value) { bytes.replace(at, 4, le32(value)); }

std::wstring wide(const std::filesystem::path& path) { return platform::from_utf8(path.string()); }

// The header of one video stream's list is 124 bytes, the sound's 102, the text's 84.
constexpr size_t kVideoList = 124;
// The offset of the length word inside a video stream's list. Stream k's sits at 88 + k * 124 +
// 52, which is 140 for stream 0 and 264 for stream 1.
constexpr size_t kLengthInList = 52;

// A chunk to write: its id, its payload size, and whether its payload is a key picture.
struct Chunk {
    const char* id;
    uint32_t size;
    bool key = false; // byte 103 holds an IDR NAL header
};

// Payloads are all 'x' except byte 103. A non-key chunk of 103 bytes or fewer has no byte 103 and
// stays all 'x', so it can never read as key.
std::string dataOf(const Chunk& chunk)
{
    std::string data(chunk.size, 'x');
    if (chunk.key)
        data[103] = '\x26';
    else if (chunk.size > 103)
        data[103] = '\x02'; // a non-IDR slice
    return data;
}

// The built file plus the two positions a model needs to cut it and compute index offsets.
struct Source {
    std::string bytes;
    std::vector<size_t> chunkAt; // file offsets of the chunk ids
    size_t moviAt = 0;           // the "movi" type word
};

// Chunk offsets assume the chunks lie back to back from moviAt + 4, each an 8-byte header plus its
// payload with no pad byte. With the one-stream layout's movi word at 406, a 200-byte chunk at 410
// puts the next one at 618. listsAfter goes to the writer but adds nothing to chunkAt.
Source cameraFile(int videoStreams, const std::vector<Chunk>& chunks, bool writerIndex, int listsAfter = 0)
{
    AviWriter writer;
    writer.setCameraLayout(videoStreams);
    for (const Chunk& chunk : chunks)
        writer.addChunk(chunk.id, dataOf(chunk));
    writer.writeIndex = writerIndex;
    writer.listsBeforeIndex = listsAfter;
    Source source;
    source.bytes = writer.bytes();
    source.moviAt = writer.moviTypeOffset();
    size_t at = source.moviAt + 4;
    for (const Chunk& chunk : chunks) {
        source.chunkAt.push_back(at);
        at += 8 + chunk.size;
    }
    return source;
}

struct Entry {
    const char* id;
    uint32_t flags;
};

// kept counts chunks from the start of movi, and entries describe the first entries.size() of
// them. A result of 0 means success. damage runs on the built Source before it is written.
struct Case {
    const char* name;
    int videoStreams;
    std::vector<Chunk> chunks;
    // Chunks copied into the rebuilt file, and its index entries in their order.
    size_t kept;
    std::vector<Entry> entries;
    // Expected length of each video stream (stream 0's is also the total frames).
    std::vector<uint32_t> lengths;
    bool writerIndex = false;
    int listsAfter = 0;
    std::function<void(Source&)> damage = nullptr;
    int result = 0;
};

// What the rebuilt file must hold: the source up to the last kept chunk with
// its sizes and counts patched, then a fresh index.
std::string expectedRebuild(const Source& source, const Case& row)
{
    size_t end = source.moviAt + 4;
    if (row.kept > 0)
        end = source.chunkAt[row.kept - 1] + 8 + row.chunks[row.kept - 1].size;
    std::string out = source.bytes.substr(0, end);
    std::string index;
    for (size_t i = 0; i < row.entries.size(); ++i)
        index += std::string(row.entries[i].id, 4) + le32(row.entries[i].flags)
            + le32(uint32_t(source.chunkAt[i] - source.moviAt)) + le32(row.chunks[i].size);
    patch32(out, 4, uint32_t(end + 8 + index.size() - 8));
    // The total frame count at byte 48 equals stream 0's length.
    patch32(out, 48, row.lengths[0]);
    for (size_t k = 0; k < row.lengths.size(); ++k)
        patch32(out, 88 + k * kVideoList + kLengthInList, row.lengths[k]);
    patch32(out, source.moviAt - 4, uint32_t(end - source.moviAt));
    return out + "idx1" + le32(uint32_t(index.size())) + index;
}

// Key video, sound and text entries carry flag 0x10, and other video entries carry 0. A trailing
// text chunk is kept but not indexed, while a trailing sound chunk is indexed. Sound and text are
// indexed with numbers following the video streams, whatever number the source used. 04dc ends the
// walk even with five video streams, as do an unknown id and a nested list. A stream count of 0
// reads as 3.
TEST(RepairAviFile, RebuildsTheCameraLayoutByteForByte)
{
    const Chunk key { "00dc", 200, true }, frame { "00dc", 150 }, sound { "01wb", 64 }, text { "02tx", 432 };
    const std::vector<Case> cases = {
        { "text last: kept, not indexed", 1, { key, sound, text, frame, text }, 5,
            { { "00dc", 0x10 }, { "01wb", 0x10 }, { "02tx", 0x10 }, { "00dc", 0 } }, { 2 } },
        { "sound last: every chunk indexed", 1, { key, sound, text, frame, sound }, 5,
            { { "00dc", 0x10 }, { "01wb", 0x10 }, { "02tx", 0x10 }, { "00dc", 0 }, { "01wb", 0x10 } }, { 2 } },
        { "key byte is byte 103; shorter video is never key", 1, { { "00dc", 104, true }, { "00dc", 103 }, sound }, 3,
            { { "00dc", 0x10 }, { "00dc", 0 }, { "01wb", 0x10 } }, { 2 } },
        { "an intact file's own index is replaced", 1, { key, sound, frame }, 3,
            { { "00dc", 0x10 }, { "01wb", 0x10 }, { "00dc", 0 } }, { 2 }, true },
        { "two video streams: sound and text numbered by the stream count", 2,
            { key, { "01dc", 120, true }, sound, text, frame }, 5,
            { { "00dc", 0x10 }, { "01dc", 0x10 }, { "02wb", 0x10 }, { "03tx", 0x10 }, { "00dc", 0 } }, { 2, 1 } },
        { "four video streams", 4, { key, { "03dc", 110 }, { "04wb", 9 }, { "05tx", 7 }, sound }, 5,
            { { "00dc", 0x10 }, { "03dc", 0 }, { "04wb", 0x10 }, { "05tx", 0x10 }, { "04wb", 0x10 } }, { 1, 0, 0, 1 } },
        { "five video streams: no 04dc in the walk", 5, { key, { "04dc", 120 }, sound }, 1, { { "00dc", 0x10 } },
            { 1, 0, 0, 0, 0 } },
        { "another sound number is indexed as the stream count says", 1, { key, { "03wb", 10 }, { "05tx", 10 }, frame },
            4, { { "00dc", 0x10 }, { "01wb", 0x10 }, { "02tx", 0x10 }, { "00dc", 0 } }, { 2 } },
        { "odd sizes: no pad byte", 1, { { "00dc", 151, true }, { "01wb", 3 }, frame }, 3,
            { { "00dc", 0x10 }, { "01wb", 0x10 }, { "00dc", 0 } }, { 2 } },
        { "empty chunks", 1, { { "00dc", 0 }, { "01wb", 0 }, frame }, 3,
            { { "00dc", 0 }, { "01wb", 0x10 }, { "00dc", 0 } }, { 2 } },
        { "an unknown id ends the walk", 1, { key, { "JUNK", 16 }, frame }, 1, { { "00dc", 0x10 } }, { 1 }, true },
        { "a nested list ends the walk", 1, { key, sound }, 2, { { "00dc", 0x10 }, { "01wb", 0x10 } }, { 1 }, false, 1 },
        { "no chunk recognised", 1, { { "JUNK", 16 }, key }, 0, {}, { 0 }, false, 0, nullptr, kAviNoFrame },
        { "no chunk at all", 1, {}, 0, {}, { 0 }, false, 0, nullptr, kAviNoFrame },
        { "no picture, only sound and text", 1, { sound, text }, 0, {}, { 0 }, false, 0, nullptr, kAviNoFrame },
        { "a chunk cut by the end is dropped", 1, { key, sound, frame }, 2, { { "00dc", 0x10 }, { "01wb", 0x10 } },
            { 1 }, false, 0, [](Source& s) { s.bytes.pop_back(); } },
        { "a size of 0xFFFFFFFF is past the end", 1, { key, sound, frame }, 2, { { "00dc", 0x10 }, { "01wb", 0x10 } },
            { 1 }, false, 0, [](Source& s) { patch32(s.bytes, s.chunkAt[2] + 4, 0xFFFFFFFF); } },
        { "a stream count of 0 reads as 3", 1, { key, sound, text, frame }, 4,
            { { "00dc", 0x10 }, { "01wb", 0x10 }, { "02tx", 0x10 }, { "00dc", 0 } }, { 2 }, false, 0,
            [](Source& s) { patch32(s.bytes, 56, 0); } },
        // Rejects: the target keeps what it held.
        { "video handler h264", 1, { key }, 0, {}, { 0 }, false, 0, [](Source& s) { s.bytes.replace(88 + 24, 4, "h264"); },
            kAviNotCameraLayout },
        { "video compression h264", 1, { key }, 0, {}, { 0 }, false, 0,
            [](Source& s) { s.bytes.replace(88 + 100, 4, "h264"); }, kAviNotCameraLayout },
        { "JUNK inside hdrl", 1, { key }, 0, {}, { 0 }, false, 0,
            [](Source& s) { s.bytes.insert(88, "JUNK" + le32(4) + "abcd"); }, kAviNotCameraLayout },
        { "a text format with a payload", 1, { key }, 0, {}, { 0 }, false, 0,
            [](Source& s) {
                // Gives the text stream a 4-byte format payload by setting the size at moviAt - 12
                // and inserting the bytes just before the movi LIST. This shifts the rest of the
                // header.
                patch32(s.bytes, s.moviAt - 12, 4);
                s.bytes.insert(s.moviAt - 8, "abcd");
            },
            kAviNotCameraLayout },
        { "eight streams", 1, { key }, 0, {}, { 0 }, false, 0, [](Source& s) { patch32(s.bytes, 56, 8); }, kAviNotCameraLayout },
        { "0xFFFFFFFF streams", 1, { key }, 0, {}, { 0 }, false, 0, [](Source& s) { patch32(s.bytes, 56, 0xFFFFFFFF); },
            kAviNotCameraLayout },
        { "an MJPEG file", 1, { key }, 0, {}, { 0 }, false, 0,
            [](Source& s) {
                // A file from a plain AviWriter with one frame, never set to the camera layout,
                // replaces the whole source.
                AviWriter mjpeg;
                mjpeg.addFrame();
                s.bytes = mjpeg.bytes();
            },
            kAviNotCameraLayout },
        { "a header cut short", 1, {}, 0, {}, { 0 }, false, 0, [](Source& s) { s.bytes.resize(s.moviAt); }, kAviNotCameraLayout },
        { "an empty file", 1, {}, 0, {}, { 0 }, false, 0, [](Source& s) { s.bytes.clear(); }, kAviNotCameraLayout },
    };
    TempDir dir;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Every row starts from a freshly built source, so one row's damage cannot reach another.
        Source source = cameraFile(row.videoStreams, row.chunks, row.writerIndex, row.listsAfter);
        if (row.damage)
            row.damage(source);
        write_file(dir / "in.avi", source.bytes);
        // Pre-filling the output shows that a rejected run leaves it as it was and a successful
        // run replaces all of it.
        write_file(dir / "out.avi", "an earlier copy");
        ASSERT_EQ(RepairAviFile(wide(dir / "in.avi"), wide(dir / "out.avi")), row.result);
        EXPECT_EQ(read_file(dir / "out.avi"), row.result == 0 ? expectedRebuild(source, row) : "an earlier copy");
        // The input is only read.
        EXPECT_EQ(read_file(dir / "in.avi"), source.bytes);
    }
    // No temp file is left by any case.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Flips bit 0x40 of each byte before the first chunk ('R', 0x52, becomes 0x12). It expects
// rejection exactly for the listed identifier words, and otherwise a rebuild that carries the
// changed byte through. A flip inside a patched size or count is overwritten in both the output
// and the model.
TEST(RepairAviFile, EachHeaderByteIsCheckedOrCopied)
{
    const std::vector<Chunk> chunks = { { "00dc", 120, true }, { "01wb", 8 } };
    const Case row { "", 1, chunks, 2, { { "00dc", 0x10 }, { "01wb", 0x10 } }, { 1 } };
    const Source intact = cameraFile(1, chunks, false);
    // The identifiers of the rigid layout, at their offsets for three streams.
    std::set<size_t> checked;
    // Each listed offset is a four-byte identifier of the video, sound and text stream lists,
    // ending with the "movi" word at 406.
    for (size_t field : { 0, 8, 12, 20, 24, 88, 96, 100, 108, 112, 164, 188, 212, 220, 224, 232, 288, 314, 322, 326, 334,
             338, 390, 398, 406 })
        for (size_t i = 0; i < 4; ++i)
            checked.insert(field + i);
    TempDir dir;
    for (size_t at = 0; at < intact.moviAt + 4; ++at) {
        if (at >= 56 && at < 60)
            continue; // the stream count: the table above
        SCOPED_TRACE(at);
        Source source = intact;
        source.bytes[at] = char(source.bytes[at] ^ 0x40);
        write_file(dir / "in.avi", source.bytes);
        std::filesystem::remove(dir / "out.avi"); // a new file: no sync to wait for
        int result = RepairAviFile(wide(dir / "in.avi"), wide(dir / "out.avi"));
        ASSERT_EQ(result, checked.count(at) ? kAviNotCameraLayout : kAviRepaired);
        if (result == 0) {
            EXPECT_EQ(read_file(dir / "out.avi"), expectedRebuild(source, row));
        }
    }
}

// Cuts 1 to 8 + 111 = 119 bytes off the end, all inside the last chunk. Each cut leaves the first
// two chunks whole and gives the same two-chunk rebuild. At 119 the last chunk is gone entirely.
TEST(RepairAviFile, KeepsEveryWholeChunkWhereverTheFileIsCut)
{
    const std::vector<Chunk> chunks = { { "00dc", 120, true }, { "01wb", 8 }, { "00dc", 111 } };
    const Source intact = cameraFile(1, chunks, false);
    const Case row { "", 1, chunks, 2, { { "00dc", 0x10 }, { "01wb", 0x10 } }, { 1 } };
    TempDir dir;
    for (size_t cut = 1; cut <= 8 + chunks.back().size; ++cut) {
        SCOPED_TRACE(cut);
        Source source = intact;
        source.bytes.resize(source.bytes.size() - cut);
        write_file(dir / "in.avi", source.bytes);
        std::filesystem::remove(dir / "out.avi");
        ASSERT_EQ(RepairAviFile(wide(dir / "in.avi"), wide(dir / "out.avi")), 0);
        EXPECT_EQ(read_file(dir / "out.avi"), expectedRebuild(source, row));
    }
}

TEST(RepairAviFile, AChunkThatWouldOverflowAnOffsetEndsTheWalk)
{
    // The second chunk is whole (the file is sparse beyond it) but would push
    // the RIFF size past 32 bits.
    const std::vector<Chunk> chunks = { { "00dc", 120, true }, { "01wb", 8 } };
    Source source = cameraFile(1, chunks, false);
    // Puts the second chunk's end, chunkAt[1] + 8 + huge, at 0xFFFFFFFF. With chunkAt[1] = 410 +
    // 128 = 538, huge is 4294966749. An index after it would push the RIFF size past 32 bits, so
    // only the key chunk is kept.
    const uint32_t huge = 0xFFFFFFFF - uint32_t(source.chunkAt[1]) - 8;
    patch32(source.bytes, source.chunkAt[1] + 4, huge);
    TempDir dir;
    write_file(dir / "in.avi", source.bytes);
    // Growing the file to that end makes the chunk look whole, and the added bytes read as zeros.
    std::filesystem::resize_file(dir / "in.avi", source.chunkAt[1] + 8 + uint64_t(huge));
    ASSERT_EQ(RepairAviFile(wide(dir / "in.avi"), wide(dir / "out.avi")), 0);
    const Case row { "", 1, chunks, 1, { { "00dc", 0x10 } }, { 1 } };
    EXPECT_EQ(read_file(dir / "out.avi"), expectedRebuild(source, row));
}

TEST(RepairAviFile, FailsWithoutReplacingAnything)
{
    // The 4000-byte chunk makes the rebuild larger than the 2000-byte file limit used below.
    const Source source = cameraFile(1, { { "00dc", 4000, true }, { "01wb", 8 } }, false);
    TempDir dir;
    write_file(dir / "in.avi", source.bytes);
    // Rebuilding a file onto itself reads it whole before replacing it.
    write_file(dir / "same.avi", source.bytes);
    // With the same path in and out, the first chunk's 8 + 4000 = 4008 bytes after moviAt + 4 must
    // come through intact.
    ASSERT_EQ(RepairAviFile(wide(dir / "same.avi"), wide(dir / "same.avi")), 0);
    EXPECT_EQ(read_file(dir / "same.avi").substr(source.moviAt + 4, 4008), source.bytes.substr(source.moviAt + 4, 4008));

    // A missing input gives kAviNotRead. An output in a missing folder gives kAviNotWritten and
    // creates no out.avi.
    EXPECT_EQ(RepairAviFile(wide(dir / "missing.avi"), wide(dir / "out.avi")), kAviNotRead);
    EXPECT_EQ(RepairAviFile(wide(dir / "in.avi"), wide(dir / "no folder" / "out.avi")), kAviNotWritten);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.avi"));

    // The disk fills while the copy is written.
    write_file(dir / "out.avi", "an earlier copy");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead and the repair can report it.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 2000;
    // Only the soft limit drops, and both the limit and the signal are put back before any
    // assertion on the result.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = RepairAviFile(wide(dir / "in.avi"), wide(dir / "out.avi"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, kAviNotWritten);
    EXPECT_EQ(read_file(dir / "out.avi"), "an earlier copy");
    // Only in.avi, same.avi and out.avi remain, so no temp file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

} // namespace
