/*
 * Writes, checks and reads AVI files of one fixed header layout, with a 32-bit little-endian value
 * at every size and offset. The three stream-list readers confirm a list's identifiers and turn
 * its file offset into the file offsets of its rate and length fields. AviRecordingWriter must be
 * called in order: Create writes the header template into a temp file, the Add calls append chunks
 * and collect 16-byte index entries in memory, and Finish hands them to WriteAviEnd and renames
 * the file into place. Any failed write sets a flag that makes every later call return -1.
 * ExtractAviText walks the top-level chunks to "movi" and copies the text chunks' data out.
 */
#include "tools/AviRebuildParts.h"

#include "recordings/FourCC.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every size and offset the header and index hold is 32-bit.
constexpr uint64_t kMax32 = 0xFFFFFFFF;
// Index flag for a key chunk: audio and text chunks always carry it, video chunks only when the
// caller marks them key.
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
// A chunk head is the four-byte id followed by the 32-bit data size.
constexpr size_t kChunkHeadBytes = 8;
// An idx1 entry is four 32-bit words: id, flags, offset from the "movi" type word, and data size.
constexpr size_t kIndexEntryBytes = 16;
// The extractor's copy buffer: text chunks are small, a few hundred bytes.
constexpr size_t kCopyBytes = 64 * 1024;

using platform::put16le;
using platform::put32le;

// The common start of a stream list: "LIST" and its size, "strl", "strh" and the 56-byte header's size.
bool StreamListHead(std::span<const uint8_t> list, size_t bytes)
{
    // The length check comes before any fixed offset is read. The stream type sits at 20, the
    // handler at 24, and "strf" at 76, right after strh's 56 data bytes that begin at 20.
    const uint8_t* at = list.data();
    return list.size() >= bytes && IsFourCC(at, "LIST") && IsFourCC(at + 8, "strl") && IsFourCC(at + 12, "strh")
        && IsFourCC(at + 76, "strf");
}

AviStreamFields FieldsOfListAt(uint64_t at)
{
    // Example: a list at file offset 88 has its rate at 132 and its length at 140.
    return { at + kAviRateInList, at + kAviLengthInList };
}

// One stream header ("strh", 56 bytes of data) of the writer's template.
struct StreamHeader {
    const char* type;
    uint32_t handler; // as stored: a code's four bytes read little-endian
    // In write order. StreamList writes every strh field not held here as 0.
    uint32_t scale, rate, length, bufferSize, quality, sampleSize;
    uint16_t width, height;
};

// The size field counts "strl", strh's 8-byte head, its 56 bytes, strf's head and the format. A
// 40-byte bitmap gives 116, so the whole list is 124 bytes; the 18-byte wave gives 102 and the
// empty text format gives 84.
std::string StreamList(const StreamHeader& h, const std::string& format)
{
    std::string out = "LIST";
    put32le(out, uint32_t(4 + 8 + 56 + 8 + format.size()));
    out += "strlstrh";
    put32le(out, 56);
    // Appends the type up to its terminator; every caller passes four letters, which keeps strh at
    // 56 bytes.
    out += h.type;
    put32le(out, h.handler);
    put32le(out, 0); // flags
    put32le(out, 0); // priority and language
    put32le(out, 0); // initial frames
    put32le(out, h.scale);
    put32le(out, h.rate);
    put32le(out, 0); // start
    put32le(out, h.length);
    put32le(out, h.bufferSize);
    put32le(out, h.quality);
    put32le(out, h.sampleSize);
    // The frame rectangle: left and top are 0, and right and bottom hold the width and height.
    put16le(out, 0);
    put16le(out, 0);
    put16le(out, h.width);
    put16le(out, h.height);
    out += "strf";
    put32le(out, uint32_t(format.size()));
    return out + format;
}

// pwrite patches an absolute offset without moving the file position, so patches can follow
// sequential writes.
bool WriteAt(int fd, uint64_t at, uint32_t value)
{
    uint8_t bytes[4];
    platform::store32le(bytes, value);
    return ::pwrite(fd, bytes, 4, off_t(at)) == 4;
}

} // namespace

// The idx1 tail is built in memory and written at dataEnd. Example: moviAt 406, dataEnd 1000 and
// one entry give a 24-byte tail, a file end of 1024, a RIFF size of 1016 and a "movi" size of 594.
uint64_t WriteAviEnd(int fd, uint64_t moviAt, uint64_t dataEnd, std::span<const uint8_t> index,
    std::span<const uint32_t> videoCounts)
{
    std::string tail = "idx1";
    put32le(tail, uint32_t(index.size()));
    tail.append(index.begin(), index.end());
    const uint64_t fileEnd = dataEnd + tail.size();
    // Offset 48 is the main header's total-frame field, the fifth word of avih's data, which
    // begins at 32. The && chain stops at the first failed step, and patches already made stay.
    // With no video counts nothing is written.
    bool ok = !videoCounts.empty() && ::lseek(fd, off_t(dataEnd), SEEK_SET) == off_t(dataEnd)
        && platform::write_all(fd, tail) && WriteAt(fd, 4, uint32_t(fileEnd - 8))
        && WriteAt(fd, moviAt - 4, uint32_t(dataEnd - moviAt)) && WriteAt(fd, 48, videoCounts[0]);
    // Each video stream's strh length gets its own chunk count; AviVideoLengthAt(1) is 264.
    for (size_t k = 0; ok && k < videoCounts.size(); ++k)
        ok = WriteAt(fd, AviVideoLengthAt(int(k)), videoCounts[k]);
    // A nonzero result can never be confused with failure, because the tail alone is at least 8
    // bytes.
    return ok ? fileEnd : 0;
}

std::optional<AviStreamFields> ReadVideoStreamList(std::span<const uint8_t> list, uint64_t at)
{
    // Offset 100 is the bitmap's compression field: strf data starts at 84, and compression is its
    // fifth word.
    if (!StreamListHead(list, kAviVideoListBytes) || !IsFourCC(list.data() + 20, "vids")
        || !IsFourCC(list.data() + 24, "hev1") || !IsFourCC(list.data() + 100, "hev1"))
        return std::nullopt;
    return FieldsOfListAt(at);
}

std::optional<AviStreamFields> ReadAudioStreamList(std::span<const uint8_t> list, uint64_t at)
{
    // Only the type is checked for sound, so any handler passes.
    if (!StreamListHead(list, kAviAudioListBytes) || !IsFourCC(list.data() + 20, "auds"))
        return std::nullopt;
    return FieldsOfListAt(at);
}

std::optional<AviStreamFields> ReadTextStreamList(std::span<const uint8_t> list, uint64_t at)
{
    // The text list must carry "txts" as its type and "XBLB" as its handler.
    if (!StreamListHead(list, kAviTextListBytes) || !IsFourCC(list.data() + 20, "txts")
        || !IsFourCC(list.data() + 24, "XBLB"))
        return std::nullopt;
    return FieldsOfListAt(at);
}

AviRecordingWriter::~AviRecordingWriter()
{
    // m_tempPath is cleared only by a successful Finish, so any unfinished or failed writer
    // removes its temp file here.
    if (!m_tempPath.empty())
        ::unlink(platform::native_path(m_tempPath).c_str());
}

int AviRecordingWriter::Fail()
{
    // The flag is sticky: Append and Finish check it, so a half-written file is never finished.
    m_failed = true;
    return -1;
}

int AviRecordingWriter::Create(const std::wstring& target, int width, int height, int videoStreams, bool textStream)
{
    // A second Create, or any Create after a failure, is refused without setting the flag. Width
    // and height must fit the 16-bit rectangle fields of strh.
    if (m_fd || m_failed || videoStreams < 1 || videoStreams > 2 || width < 1 || width > 0xFFFF || height < 1
        || height > 0xFFFF)
        return -1;
    auto temp = platform::create_temp_beside(platform::native_path(target));
    if (!temp)
        return Fail();
    m_target = target;
    m_tempPath = temp->path;
    m_fd = std::move(temp->fd);
    m_videoStreams = videoStreams;
    m_textStream = textStream;
    // Video streams, then sound, then text when asked: for example, 2 video streams with text give
    // 4.
    const uint32_t streams = uint32_t(videoStreams + 1 + (textStream ? 1 : 0));

    std::string lists;
    for (int k = 0; k < videoStreams; ++k) {
        std::string bitmap;
        // A 40-byte bitmap header, so each video list comes to 124 bytes.
        put32le(bitmap, 40);
        put32le(bitmap, uint32_t(width));
        put32le(bitmap, uint32_t(height));
        put16le(bitmap, 1);  // planes
        put16le(bitmap, 24); // bits per pixel
        bitmap += "h264";
        bitmap.append(20, '\0'); // image size, resolutions, colours
        // A rate of 30000 over a scale of 1000 gives 30 frames a second. The length of 285 is a
        // placeholder that Finish overwrites with the chunk count.
        lists += StreamList({ "vids", platform::load32le("h264"), 1000, 30000, 285, 0x100000, 0xFFFFFFFF, 921600,
                                uint16_t(width), uint16_t(height) },
            bitmap);
    }
    std::string wave;
    // PCM, mono, 11025 samples a second at 16 bits: 2 bytes a block and 22050 bytes a second.
    put16le(wave, 1); // PCM
    put16le(wave, 1); // channels
    put32le(wave, 11025);
    put32le(wave, 22050);
    put16le(wave, 2);  // block align
    put16le(wave, 16); // bits per sample
    put16le(wave, 0);  // extra size
    // The sound stream's length stays 0; Finish patches only the video lengths.
    lists += StreamList({ "auds", 1, 1, 22050, 0, 2205, 0, 1, 0, 0 }, wave);
    if (textStream) {
        // The empty format makes this the 84-byte text list. Its length of 255 is never patched.
        lists += StreamList({ "txts", platform::load32le("XBLB"), 1000, 10000, 255, 1024, 0, 0, 0, 0 }, "");
    }

    std::string head = "RIFF";
    put32le(head, 0); // patched at Finish
    head += "AVI LIST";
    // Counts "hdrl", avih's 8-byte head and 56 data bytes, and every stream list.
    put32le(head, uint32_t(4 + 8 + 56 + lists.size()));
    head += "hdrlavih";
    put32le(head, 56);
    put32le(head, 33333);      // microseconds per frame
    put32le(head, 0xFFFFFFFF); // maximum bytes per second
    put32le(head, 0);          // padding granularity
    put32le(head, 0x910);      // flags
    // A placeholder; WriteAviEnd writes stream 0's chunk count here.
    put32le(head, 5400);       // total frames, patched at Finish
    put32le(head, 0);          // initial frames
    put32le(head, streams);
    put32le(head, 1000000); // suggested buffer size
    put32le(head, uint32_t(width));
    put32le(head, uint32_t(height));
    // The last 16 bytes of avih's 56 are written as zeros.
    head.append(16, '\0');
    head += lists;
    head += "LIST";
    put32le(head, 0); // patched at Finish
    head += "movi";
    // Example: one video stream with text puts "movi" at 406 and the first chunk at 410.
    m_moviAt = head.size() - 4;
    m_end = head.size();
    return platform::write_all(m_fd.get(), head) ? 0 : Fail();
}

int AviRecordingWriter::Append(int streamNumber, const char* type, std::string_view data, uint32_t flags)
{
    if (!m_fd || m_failed)
        return -1;
    // The chunk, the index behind it with this entry, and every offset must
    // still fit their 32-bit fields.
    const uint64_t end = m_end + kChunkHeadBytes + data.size();
    // The new chunk, the idx1 head, the current index and one more entry must all stay within 32
    // bits. A refusal writes nothing and leaves the writer usable, so it does not call Fail.
    if (data.size() > kMax32 || end + kChunkHeadBytes + m_index.size() + kIndexEntryBytes > kMax32)
        return -1;
    char id[8];
    // Two digits and the first two letters of the type: stream 1 with "wb" gives "01wb". The
    // 8-byte buffer holds the terminator, and only the first four bytes are used.
    std::snprintf(id, sizeof id, "%02d%2.2s", streamNumber, type);
    std::string head(id, 4);
    put32le(head, uint32_t(data.size()));
    // A write cut short leaves the file inconsistent, so it is a sticky failure.
    if (!platform::write_all(m_fd.get(), head) || !platform::write_all(m_fd.get(), data))
        return Fail();
    std::string entry(id, 4);
    put32le(entry, flags);
    // The offset is counted from the "movi" type word, so the first chunk at 410 with "movi" at
    // 406 is recorded as 4.
    put32le(entry, uint32_t(m_end - m_moviAt));
    put32le(entry, uint32_t(data.size()));
    m_index.insert(m_index.end(), entry.begin(), entry.end());
    // No pad byte follows an odd-sized chunk, so the next chunk begins right at end.
    m_end = end;
    return 0;
}

int AviRecordingWriter::AddVideoChunk(int stream, std::string_view data, bool key)
{
    // The count grows only when Append succeeds. It becomes the stream's length at Finish, and
    // stream 0's count also becomes the total frame count.
    if (stream < 0 || stream >= m_videoStreams || Append(stream, "dc", data, key ? AVIIF_KEYFRAME : 0) != 0)
        return -1;
    ++m_videoCounts[stream];
    return 0;
}

int AviRecordingWriter::AddAudioChunk(std::string_view data)
{
    // Sound takes the stream number after the video streams, so one video stream gives "01wb".
    return m_fd ? Append(m_videoStreams, "wb", data, AVIIF_KEYFRAME) : -1;
}

int AviRecordingWriter::AddTextChunk(std::string_view data)
{
    // Text needs textStream set at Create. It is numbered after sound: "02tx" with one video
    // stream, "03tx" with two, which are the ids ExtractAviText copies.
    return m_fd && m_textStream ? Append(m_videoStreams + 1, "tx", data, AVIIF_KEYFRAME) : -1;
}

int AviRecordingWriter::Finish()
{
    if (!m_fd || m_failed)
        return -1;
    // Then the file is closed and renamed, and each step runs only if the previous one succeeded.
    // errno from the failing step goes into the trace.
    bool ok = WriteAviEnd(m_fd.get(), m_moviAt, m_end, m_index, std::span(m_videoCounts, size_t(m_videoStreams))) != 0;
    ok = ok && m_fd.reset()
        && ::rename(platform::native_path(m_tempPath).c_str(), platform::native_path(m_target).c_str()) == 0;
    if (!ok) {
        platform::trace("avi writer: cannot write " + platform::to_utf8(m_target) + ": " + std::strerror(errno));
        return Fail();
    }
    // The temp name is cleared so the destructor does not unlink it.
    m_tempPath.clear();
    return 0;
}

int ExtractAviText(const std::wstring& source, const std::wstring& target)
{
    platform::UniqueFd in(::open(platform::native_path(source).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0) {
        platform::trace("text extract: cannot open " + platform::to_utf8(source) + ": " + std::strerror(errno));
        return -1;
    }
    const uint64_t fileSize = uint64_t(st.st_size);
    const auto readAt = [&](uint64_t at, void* out, size_t count) {
        // A read that would pass the file's size is refused outright instead of coming back short.
        return at + count <= fileSize && ::pread(in.get(), out, count, off_t(at)) == ssize_t(count);
    };
    uint8_t head[12];
    if (!readAt(0, head, 12) || !IsFourCC(head, "RIFF") || !IsFourCC(head + 8, "AVI "))
        return -1;

    // The "movi" list among the top-level chunks.
    uint64_t at = 12, moviEnd = 0;
    // Each step skips the 8-byte head and the size, with no pad. When the chunks run out before a
    // "movi" list, readAt fails and the result is -1.
    for (;;) {
        if (!readAt(at, head, 12))
            return -1;
        const uint64_t size = platform::load32le(head + 4);
        if (IsFourCC(head, "LIST") && IsFourCC(head + 8, "movi")) {
            // A list never closed (the camera lost power) runs to the end.
            moviEnd = size < 4 || at + 8 + size > fileSize ? fileSize : at + 8 + size;
            at += 12;
            break;
        }
        at += 8 + size;
    }

    const std::filesystem::path targetPath = platform::native_path(target);
    auto temp = platform::create_temp_beside(targetPath);
    // Nothing is written when no temp file can be made, so the target stays as it was.
    if (!temp)
        return -1;
    const std::string tempPath = platform::native_path(temp->path).string();
    std::vector<char> buffer(kCopyBytes);
    int copied = 0;
    bool ok = true;
    // Chunks follow each other without pad bytes; one cut by the end is left out.
    while (ok && readAt(at, head, kChunkHeadBytes) && at + kChunkHeadBytes <= moviEnd) {
        const uint64_t size = platform::load32le(head + 4);
        const uint64_t data = at + kChunkHeadBytes;
        // A chunk whose data is cut short ends the walk; the chunks before it are kept.
        if (data + size > moviEnd)
            break;
        if (IsFourCC(head, "02tx") || IsFourCC(head, "03tx")) {
            for (uint64_t done = 0; ok && done < size;) {
                // The copy goes in 64 KiB steps: a 100000-byte chunk is copied as 65536 and then
                // 34464 bytes.
                const size_t step = size_t(std::min<uint64_t>(size - done, buffer.size()));
                ok = readAt(data + done, buffer.data(), step)
                    && platform::write_all(temp->fd.get(), { buffer.data(), step });
                done += step;
            }
            // A text chunk of size 0 is still counted, though it adds nothing.
            ++copied;
        }
        at = data + size;
    }
    // The rename happens only after every write succeeded; otherwise the temp file is removed and
    // the target is left as it was.
    ok = ok && temp->fd.reset() && ::rename(tempPath.c_str(), targetPath.c_str()) == 0;
    if (!ok) {
        platform::trace("text extract: cannot write " + platform::to_utf8(target) + ": " + std::strerror(errno));
        ::unlink(tempPath.c_str());
        return -1;
    }
    // 0 means no text chunks were found; the target then exists and is empty.
    return copied;
}
