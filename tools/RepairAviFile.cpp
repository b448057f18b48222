#include "tools/RepairAviFile.h"

#include "tools/AviRebuildParts.h"

#include "recordings/FourCC.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <span>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The chunk walk's one buffer: large enough that a 100 MB rebuild costs about
// a hundred reads and writes, small enough to stay in cache.
constexpr size_t kBufferBytes = size_t { 1 } << 20;
// Every size and offset the header and index hold is 32-bit.
constexpr uint64_t kMax32 = 0xFFFFFFFF;
// The key test looks at byte 103 of a video chunk: where the camera puts the
// first byte of the IDR slice's NAL header (type 19).
constexpr size_t kKeyByteAt = 103;
constexpr uint8_t kIdrNalFirstByte = 0x26;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
// The header's working state has room for seven streams.
constexpr uint32_t kMaxStreams = 7;

// "LIST", its size and "movi".
constexpr size_t kMoviHeadBytes = 12;
constexpr size_t kChunkHeadBytes = 8;

// Chunk kinds: 0-3 video stream k, then these.
constexpr int kAudio = 5;
constexpr int kText = 6;

// The kind of a chunk id, or -1 when the walk does not know it.
int KindOf(const uint8_t* id)
{
    if (id[0] != '0' || id[1] < '0' || id[1] > '9')
        return -1;
    int number = id[1] - '0';
    if (id[2] == 'd' && id[3] == 'c' && number <= 3)
        return number;
    if (id[2] == 'w' && id[3] == 'b' && number >= 1 && number <= 4)
        return kAudio;
    if (id[2] == 't' && id[3] == 'x' && number >= 2 && number <= 5)
        return kText;
    return -1;
}

// Sound and text are indexed under the number the stream count implies,
// whatever number the chunk carried.
void IndexIdOf(int kind, uint32_t streams, uint8_t* id)
{
    int number = kind;
    const char* tail = "dc";
    if (kind == kAudio) {
        number = streams >= 4 && streams <= 7 ? int(streams) - 2 : 1;
        tail = "wb";
    } else if (kind == kText) {
        number = streams >= 4 && streams <= 7 ? int(streams) - 1 : 2;
        tail = "tx";
    }
    id[0] = uint8_t('0' + number / 10);
    id[1] = uint8_t('0' + number % 10);
    id[2] = uint8_t(tail[0]);
    id[3] = uint8_t(tail[1]);
}

// A forward-only window on the source through one buffer. Bytes the walk has
// accepted are written to the target when the window moves on, so the target
// receives the source's prefix in large writes and never a byte that was not read.
class Copier {
public:
    Copier(int source, int target)
        : m_source(source)
        , m_target(target)
        , m_buffer(new uint8_t[kBufferBytes])
    {
    }

    // Makes `count` bytes (at most a header's worth) readable at at(); false at end of file.
    bool need(size_t count)
    {
        if (m_end - m_at >= count)
            return true;
        if (!flush())
            return false;
        std::memmove(m_buffer.get(), m_buffer.get() + m_at, m_end - m_at);
        m_base += m_at;
        m_end -= m_at;
        m_at = 0;
        m_flushed = 0;
        while (m_end < count) {
            ssize_t got = ::read(m_source, m_buffer.get() + m_end, kBufferBytes - m_end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_readFailed = got < 0;
                return false;
            }
            m_end += size_t(got);
        }
        return true;
    }
    const uint8_t* at() const { return m_buffer.get() + m_at; }
    // Accepts `count` bytes for the target; false when the source ended first.
    bool take(uint64_t count)
    {
        while (count > 0) {
            if (m_at == m_end && !need(1))
                return false;
            size_t step = size_t(std::min<uint64_t>(count, m_end - m_at));
            m_at += step;
            count -= step;
        }
        return true;
    }
    // Source offset of the next byte the walk reads; the target has the same offset.
    uint64_t position() const { return m_base + m_at; }
    // Writes every accepted byte; false on a write error.
    bool flush()
    {
        if (m_writeFailed)
            return false;
        if (m_at > m_flushed) {
            if (!platform::write_all(m_target, { reinterpret_cast<const char*>(m_buffer.get() + m_flushed), m_at - m_flushed })) {
                m_writeFailed = true;
                m_writeError = errno;
                return false;
            }
            m_flushed = m_at;
        }
        return true;
    }
    bool writeFailed() const { return m_writeFailed; }
    // The errno of the failed write.
    int writeError() const { return m_writeError; }
    bool readFailed() const { return m_readFailed; }

private:
    int m_source;
    int m_target;
    std::unique_ptr<uint8_t[]> m_buffer; // kBufferBytes
    uint64_t m_base = 0; // source offset of m_buffer[0]
    size_t m_at = 0;
    size_t m_end = 0;
    size_t m_flushed = 0;
    bool m_writeFailed = false;
    int m_writeError = 0;
    bool m_readFailed = false;
};

// Target offsets of the fields patched after the walk.
struct HeaderFields {
    uint32_t streams = 0;
    int videoStreams = 0;
    uint64_t moviAt = 0; // the "movi" type word
};

// Reads and accepts the header up to the "movi" type word; false when it is not the camera's.
bool ReadHeader(Copier& in, HeaderFields& fields)
{
    if (!in.need(kAviMainHeaderBytes))
        return false;
    const uint8_t* head = in.at();
    if (!IsFourCC(head, "RIFF") || !IsFourCC(head + 8, "AVI ") || !IsFourCC(head + 12, "LIST")
        || !IsFourCC(head + 20, "hdrl") || !IsFourCC(head + 24, "avih"))
        return false;
    fields.streams = platform::load32le(head + 56);
    if (fields.streams > kMaxStreams)
        return false;
    fields.videoStreams = fields.streams > 3 ? int(fields.streams) - 2 : 1;
    size_t bytes = kAviMainHeaderBytes + kAviVideoListBytes * size_t(fields.videoStreams) + kAviAudioListBytes
        + kAviTextListBytes + kMoviHeadBytes;
    if (!in.need(bytes))
        return false;
    head = in.at();
    const std::span<const uint8_t> header(head, bytes);
    size_t at = kAviMainHeaderBytes;
    for (int k = 0; k < fields.videoStreams; ++k, at += kAviVideoListBytes) {
        if (!ReadVideoStreamList(header.subspan(at), at))
            return false;
    }
    if (!ReadAudioStreamList(header.subspan(at), at))
        return false;
    at += kAviAudioListBytes;
    // The text format carries nothing: "LIST" of the data list follows at once.
    if (!ReadTextStreamList(header.subspan(at), at))
        return false;
    at += kAviTextListBytes;
    if (!IsFourCC(head + at, "LIST") || !IsFourCC(head + at + 8, "movi"))
        return false;
    fields.moviAt = at + 8;
    return in.take(bytes);
}

} // namespace

int RepairAviFile(const std::wstring& source, const std::wstring& target)
{
    platform::UniqueFd in(::open(platform::native_path(source).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (in && (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (!in || !S_ISREG(st.st_mode)) {
        const int error = errno;
        platform::trace("avi repair: cannot open " + platform::to_utf8(source) + ": " + std::strerror(error));
        errno = error;
        return kAviNotRead;
    }
    std::filesystem::path targetPath = platform::native_path(target);
    bool replacing = ::access(targetPath.c_str(), F_OK) == 0;
    auto temp = platform::create_temp_beside(targetPath);
    if (!temp)
        return kAviNotWritten;
    std::filesystem::path tempPath = platform::native_path(temp->path);
    int out = temp->fd.get();
    // Held while it is written: a later repair takes only an unheld temp for a killed one's leftover.
    ::flock(out, LOCK_EX);

    Copier copier(in.get(), out);
    HeaderFields fields;
    // A refusal is traced with its cause; the caller tells the user from the result.
    const auto refuse = [&](int result, const char* why) {
        const int error = errno;
        platform::trace("avi repair: " + platform::to_utf8(source) + ": " + (why ? why : std::strerror(error)));
        ::unlink(tempPath.c_str());
        errno = why ? 0 : error;
        return result;
    };
    if (!ReadHeader(copier, fields)) {
        return copier.readFailed() ? refuse(kAviNotRead, nullptr)
                                   : refuse(kAviNotCameraLayout, "its header is not laid out as the camera writes it");
    }

    // The index as it will be written, one 16-byte entry per chunk.
    std::vector<uint8_t> index;
    uint32_t counts[kMaxStreams] = {};
    int lastKind = -1;
    uint64_t chunkAt = copier.position();
    while (copier.need(kChunkHeadBytes)) {
        const uint8_t* head = copier.at();
        int kind = KindOf(head);
        if (kind < 0)
            break;
        uint32_t size = platform::load32le(head + 4);
        uint64_t end = chunkAt + kChunkHeadBytes + size;
        // Every offset and size of the rebuilt file must still fit its 32-bit field.
        if (end + kChunkHeadBytes + index.size() + 16 > kMax32)
            break;
        uint8_t entry[16];
        IndexIdOf(kind, fields.streams, entry);
        uint32_t flags = AVIIF_KEYFRAME;
        if (kind < kAudio) {
            // Where the key byte lies in the file (size under 104: never key).
            flags = 0;
            if (size > kKeyByteAt && copier.need(kChunkHeadBytes + kKeyByteAt + 1)
                && copier.at()[kChunkHeadBytes + kKeyByteAt] == kIdrNalFirstByte)
                flags = AVIIF_KEYFRAME;
        }
        platform::store32le(entry + 4, flags);
        platform::store32le(entry + 8, uint32_t(chunkAt - fields.moviAt));
        platform::store32le(entry + 12, size);
        if (!copier.take(kChunkHeadBytes + uint64_t(size)))
            break; // cut short by the end of the file: dropped below
        index.insert(index.end(), entry, entry + 16);
        if (kind < kAudio)
            ++counts[kind];
        lastKind = kind;
        chunkAt = end;
    }
    if (copier.readFailed())
        return refuse(kAviNotRead, nullptr);
    // A full disk during the walk is told as such, whatever it had copied.
    if (copier.writeFailed()) {
        errno = copier.writeError();
        return refuse(kAviNotWritten, nullptr);
    }
    // A rebuild without a picture would be offered for repair again and again.
    if (counts[0] == 0)
        return refuse(kAviNoFrame, "it holds no frame");
    bool ok = true;
    // Only bytes of whole chunks are kept: a chunk cut by the end of the file
    // was taken into the window, so the target is rewound to its start.
    ok = ok && copier.flush();
    // A text chunk at the very end stays in the data but gets no entry.
    if (lastKind == kText)
        index.resize(index.size() - 16);
    const uint64_t fileEnd
        = ok ? WriteAviEnd(out, fields.moviAt, chunkAt, index, std::span(counts, size_t(fields.videoStreams))) : 0;
    ok = fileEnd != 0;
    // Only the bytes of a cut chunk can lie beyond the index; the RIFF size
    // already leaves them out, so a failure here is traced, not fatal.
    if (ok && ::ftruncate(out, off_t(fileEnd)) != 0)
        platform::tracef("ftruncate(%llu) failed!", static_cast<unsigned long long>(fileEnd));
    // Replacing a file (above all the source itself) must not lose both
    // versions to a power cut; a new name loses nothing if it vanishes.
    ok = ok && (!replacing || ::fsync(out) == 0);
    ok = ok && temp->fd.reset();
    ok = ok && ::rename(tempPath.c_str(), targetPath.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        platform::trace("avi repair: cannot write " + platform::to_utf8(target) + ": " + std::strerror(error));
        ::unlink(tempPath.c_str());
        errno = error;
        return kAviNotWritten;
    }
    return kAviRepaired;
}
