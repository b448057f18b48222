#include "zip/ZipJournal.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "zip/ZipAbstractFile.h"
#include "zip/ZipFile.h"
#include "zip/ZipFileException.h"
#include "zip/ZipTrace.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMagic[8] = {'R', 'o', 'v', 'Z', 'J', 'n', 'l', '1'};
constexpr uint32_t kKindOverwrite = 1;
constexpr uint32_t kKindMove = 2;
// magic, kind, records, length, start, end, distance, forward, block, body length, CRC, padding.
constexpr uint32_t kHeaderSize = 72;
constexpr uint32_t kCrcAt = 64;
// A record: its file offset and byte count, then the bytes.
constexpr uint32_t kRecordHeaderSize = 12;
// A slot: sequence, source offset, byte count, CRC of these 20 bytes; then the block.
constexpr uint32_t kSlotHeaderSize = 24;
// Kept bytes are copied in pieces of this size, one record each.
constexpr uint32_t kPiece = 1u << 20;
// The largest block a journal may name: far above the general buffer's usual 64 KiB.
constexpr uint32_t kMaxBlock = 64u << 20;
// Offsets and distances of a 32-bit archive behind bytes in front of it.
constexpr uint64_t kMaxFileOffset = 1ull << 40;

uint64_t Load64(const uint8_t* at)
{
    return platform::load32le(at) | static_cast<uint64_t>(platform::load32le(at + 4)) << 32;
}

void Put64(std::string& out, uint64_t value)
{
    platform::put32le(out, static_cast<uint32_t>(value));
    platform::put32le(out, static_cast<uint32_t>(value >> 32));
}

[[noreturn]] void Fail(const CZipString& path, const char* operation)
{
    CZipFileException::Throw(errno, path, operation);
}

void WriteAt(int fd, const CZipString& path, uint64_t offset, const void* bytes, uint64_t count)
{
    const char* data = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, data, std::min<uint64_t>(count, kPiece), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            Fail(path, "write");
        }
        data += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<uint64_t>(n);
    }
}

// Reads exactly count bytes; false at the end of the file.
bool ReadAt(int fd, const CZipString& path, uint64_t offset, void* bytes, uint64_t count)
{
    char* data = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pread(fd, data, std::min<uint64_t>(count, kPiece), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(path, "read");
        if (n == 0)
            return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

void ArchiveWrite(CZipAbstractFile& archive, uint64_t offset, const void* bytes, uint32_t count)
{
    archive.Seek(static_cast<int64_t>(offset), CZipAbstractFile::begin);
    archive.Write(bytes, count);
}

uint32_t ArchiveRead(CZipAbstractFile& archive, uint64_t offset, void* bytes, uint32_t count)
{
    archive.Seek(static_cast<int64_t>(offset), CZipAbstractFile::begin);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = archive.Read(static_cast<char*>(bytes) + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// The folder's entry for a new or removed journal reaches the disk.
void SyncFolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

uint64_t SlotSize(uint32_t block) { return kSlotHeaderSize + static_cast<uint64_t>(block); }

// The step a sealed journal describes.
struct Step {
    uint32_t kind = 0, records = 0, forward = 0, block = 0;
    uint64_t length = 0, start = 0, end = 0, distance = 0, bodyLength = 0;
};

// The header when it is whole and its CRC covers it and the records.
bool ReadSealedStep(int fd, const CZipString& path, uint64_t fileLength, Step& step)
{
    uint8_t header[kHeaderSize];
    if (fileLength < kHeaderSize || !ReadAt(fd, path, 0, header, kHeaderSize) ||
        !std::equal(kMagic, kMagic + 8, header))
        return false;
    step.kind = platform::load32le(header + 8);
    step.records = platform::load32le(header + 12);
    step.length = Load64(header + 16);
    step.start = Load64(header + 24);
    step.end = Load64(header + 32);
    step.distance = Load64(header + 40);
    step.forward = platform::load32le(header + 48);
    step.block = platform::load32le(header + 52);
    step.bodyLength = Load64(header + 56);
    if (step.bodyLength > fileLength - kHeaderSize)
        return false;
    uLong crc = crc32(0, header, kCrcAt);
    std::vector<uint8_t> piece(kPiece);
    for (uint64_t at = 0; at < step.bodyLength;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, step.bodyLength - at));
        if (!ReadAt(fd, path, kHeaderSize + at, piece.data(), n))
            return false;
        crc = crc32(crc, piece.data(), n);
        at += n;
    }
    if (crc != platform::load32le(header + kCrcAt))
        return false;
    if (step.kind == kKindOverwrite)
        return step.length <= kMaxFileOffset;
    return step.kind == kKindMove && step.forward <= 1 && step.block > 0 && step.block <= kMaxBlock &&
           step.start <= step.end && step.end <= kMaxFileOffset && step.distance <= kMaxFileOffset &&
           (step.forward || step.distance <= step.start);
}

// Calls `apply` (offset, bytes, count) for each record, in pieces; false
// when a record does not fit the body or passes `limit`.
template <typename Apply>
bool ForEachRecord(int fd, const CZipString& path, const Step& step, uint64_t limit, Apply&& apply)
{
    std::vector<char> piece(kPiece);
    uint64_t at = kHeaderSize;
    const uint64_t bodyEnd = kHeaderSize + step.bodyLength;
    for (uint32_t r = 0; r < step.records; ++r) {
        uint8_t head[kRecordHeaderSize];
        if (bodyEnd - at < kRecordHeaderSize || !ReadAt(fd, path, at, head, kRecordHeaderSize))
            return false;
        at += kRecordHeaderSize;
        const uint64_t offset = Load64(head);
        const uint32_t count = platform::load32le(head + 8);
        if (count > kPiece || count > bodyEnd - at || offset > limit || count > limit - offset)
            return false;
        if (!ReadAt(fd, path, at, piece.data(), count))
            return false;
        apply(offset, piece.data(), count);
        at += count;
    }
    return true;
}

} // namespace

CZipJournal::~CZipJournal() { Leave(); }

CZipString CZipJournal::PathFor(const CZipString& archivePath) { return archivePath + L"-journal"; }

bool CZipJournal::ExistsFor(const CZipString& archivePath)
{
    struct stat st {};
    return !archivePath.empty() && ::lstat(platform::to_utf8(PathFor(archivePath)).c_str(), &st) == 0;
}

void CZipJournal::ResetStep(CZipAbstractFile& archive)
{
    m_inStep = true;
    m_archive = &archive;
    m_header.clear();
    m_bodyLength = 0;
    m_records = 0;
    m_crc = 0;
    m_block = 0;
    m_slotsAt = 0;
    m_sequence = 0;
}

void CZipJournal::Begin(CZipAbstractFile& archive)
{
    if (m_inStep)
        Discard();
    ResetStep(archive);
    if (!archive.HasFilePath() || !dynamic_cast<CZipFile*>(&archive))
        return;
    m_path = PathFor(archive.GetFilePath());
    const std::string name = platform::to_utf8(m_path);
    do
        m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_inStep = false;
        Fail(m_path, "create");
    }
}

void CZipJournal::BeginInstead(CZipAbstractFile& archive)
{
    if (!m_inStep || m_fd < 0) {
        Begin(archive);
        return;
    }
    // Written beside under a temporary name, it replaces the open step's
    // journal when sealed; a kill before leaves that one to be replayed.
    const CZipString replaces = m_path;
    Leave();
    auto temp = platform::create_temp_beside(platform::native_path(replaces));
    if (!temp)
        Fail(replaces, "create");
    ResetStep(archive);
    m_path = temp->path;
    m_fd = temp->fd.release();
    m_replaces = replaces;
}

void CZipJournal::TakeThePlace()
{
    if (m_replaces.empty())
        return;
    if (::rename(platform::to_utf8(m_path).c_str(), platform::to_utf8(m_replaces).c_str()) != 0)
        Fail(m_replaces, "write");
    m_path = m_replaces;
    m_replaces.clear();
}

uint64_t CZipJournal::OverwriteSize(uint64_t kept)
{
    // The header, then the kept bytes in records of at most a piece each.
    return kHeaderSize + kept + (kept / kPiece + 1) * kRecordHeaderSize;
}

uint64_t CZipJournal::MoveSize(uint64_t length, uint32_t block, uint64_t after)
{
    // The header and the bytes to write after, then the slots: a move of one
    // block fills the first, a longer one reaches into the second.
    const uint64_t slotsAt = (kHeaderSize + after + kRecordHeaderSize + 7) & ~uint64_t(7);
    if (length == 0)
        return slotsAt;
    return slotsAt + (length <= block ? kSlotHeaderSize + length : SlotSize(block) + SlotSize(block));
}

void CZipJournal::ProveRoom(CZipAbstractFile& archive, uint64_t bytes)
{
    Begin(archive);
    if (m_fd < 0) {
        m_inStep = false;
        return;
    }
    const int result = ::posix_fallocate(m_fd, 0, static_cast<off_t>(bytes));
    // Gone at once: it never held a step.
    ::close(m_fd);
    m_fd = -1;
    m_inStep = false;
    ::unlink(platform::to_utf8(m_path).c_str());
    if (result != 0) {
        errno = result;
        Fail(m_path, "write");
    }
}

void CZipJournal::Append(const void* bytes, uint64_t count)
{
    WriteAt(m_fd, m_path, kHeaderSize + m_bodyLength, bytes, count);
    m_crc = static_cast<uint32_t>(crc32(m_crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
    m_bodyLength += count;
}

void CZipJournal::Keep(uint64_t offset, uint64_t count)
{
    if (m_fd < 0)
        return;
    const uint64_t length = m_archive->GetLength();
    if (offset >= length)
        return;
    count = std::min(count, length - offset);
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(count, kPiece)));
    while (count > 0) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, kPiece));
        const uint32_t read = ArchiveRead(*m_archive, offset, piece.data(), n);
        if (read == 0)
            break;
        std::string head;
        Put64(head, offset);
        platform::put32le(head, read);
        Append(head.data(), head.size());
        Append(piece.data(), read);
        ++m_records;
        offset += read;
        count -= read;
    }
}

void CZipJournal::Move(uint64_t start, uint64_t end, uint64_t distance, bool forward, uint32_t block)
{
    if (m_fd < 0)
        return;
    Put64(m_header, start);
    Put64(m_header, end);
    Put64(m_header, distance);
    platform::put32le(m_header, forward ? 1 : 0);
    platform::put32le(m_header, block);
    m_block = block;
}

void CZipJournal::WriteAfterMove(uint64_t offset, const std::string& bytes)
{
    if (m_fd < 0 || bytes.empty())
        return;
    std::string head;
    Put64(head, offset);
    platform::put32le(head, static_cast<uint32_t>(bytes.size()));
    Append(head.data(), head.size());
    Append(bytes.data(), bytes.size());
    ++m_records;
}

void CZipJournal::Seal()
{
    if (m_fd < 0)
        return;
    std::string header(kMagic, sizeof kMagic);
    platform::put32le(header, m_block ? kKindMove : kKindOverwrite);
    platform::put32le(header, m_records);
    Put64(header, m_archive->GetLength());
    // An overwrite has no move: its fields stay 0.
    header += m_block ? m_header : std::string(32, '\0');
    Put64(header, m_bodyLength);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(header.data()), kCrcAt));
    crc = static_cast<uint32_t>(crc32_combine(crc, m_crc, static_cast<z_off_t>(m_bodyLength)));
    platform::put32le(header, crc);
    header.resize(kHeaderSize, '\0');
    WriteAt(m_fd, m_path, 0, header.data(), header.size());
    if (::fdatasync(m_fd) != 0)
        Fail(m_path, "sync");
    TakeThePlace();
    SyncFolderOf(platform::to_utf8(m_path));
    m_slotsAt = (kHeaderSize + m_bodyLength + 7) & ~uint64_t(7);
}

void CZipJournal::NoteBlock(uint64_t source, const void* bytes, uint32_t count)
{
    if (m_fd < 0 || m_block == 0 || count > m_block)
        return;
    // The slot not holding the last block: that one stays whole until this
    // block's header says its bytes are complete.
    const uint64_t slot = m_slotsAt + (m_sequence % 2) * SlotSize(m_block);
    WriteAt(m_fd, m_path, slot + kSlotHeaderSize, bytes, count);
    std::string head;
    Put64(head, ++m_sequence);
    Put64(head, source);
    platform::put32le(head, count);
    platform::put32le(head, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(head.data()), 20)));
    WriteAt(m_fd, m_path, slot, head.data(), head.size());
}

void CZipJournal::Remove()
{
    // BeginInstead's step before its seal: the journal it would replace goes too.
    if (!m_replaces.empty()) {
        ::unlink(platform::to_utf8(m_replaces).c_str());
        m_replaces.clear();
    }
    const int fd = m_fd;
    m_fd = -1;
    m_inStep = false;
    if (fd < 0)
        return;
    // Emptied first: a journal that outlives its step must never be replayed.
    const bool emptied = ::ftruncate(fd, 0) == 0;
    ::close(fd);
    const std::string name = platform::to_utf8(m_path);
    if (::unlink(name.c_str()) != 0 && !emptied)
        Fail(m_path, "remove");
}

void CZipJournal::End() { Remove(); }

void CZipJournal::Discard() noexcept
{
    try {
        Remove();
    } catch (...) {
        ZIP_TRACE("The journal of a change could not be removed.");
    }
}

void CZipJournal::Leave() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    // A journal not sealed in its place is none: the one it would replace stays.
    if (!m_replaces.empty()) {
        ::unlink(platform::to_utf8(m_path).c_str());
        m_path = m_replaces;
        m_replaces.clear();
    }
    m_fd = -1;
    m_inStep = false;
}

bool CZipJournal::ReplayNow()
{
    CZipAbstractFile* archive = m_archive;
    const bool journaled = m_inStep && m_fd >= 0 && archive;
    Leave();
    return journaled && Replay(*archive, archive->GetFilePath());
}

bool CZipJournal::Replay(CZipAbstractFile& archive, const CZipString& archivePath)
{
    if (archivePath.empty() || !archive.HasFilePath())
        return false;
    CZipJournal journal;
    journal.m_path = PathFor(archivePath);
    const std::string name = platform::to_utf8(journal.m_path);
    int fd = -1;
    do
        fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        Fail(journal.m_path, "open");
    }
    journal.m_fd = fd;
    journal.m_inStep = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        Fail(journal.m_path, "open");
    }
    Step step;
    if (!ReadSealedStep(fd, journal.m_path, static_cast<uint64_t>(st.st_size), step)) {
        // Cut before it was sealed: its step had not changed the archive.
        journal.End();
        SyncFolderOf(name);
        return true;
    }
    bool whole = true;
    if (step.kind == kKindOverwrite) {
        whole = ForEachRecord(fd, journal.m_path, step, step.length,
                              [&](uint64_t offset, const char* bytes, uint32_t count) {
                                  ArchiveWrite(archive, offset, bytes, count);
                              });
        if (whole)
            archive.SetLength(step.length);
    } else {
        journal.m_block = step.block;
        journal.m_slotsAt = (kHeaderSize + step.bodyLength + 7) & ~uint64_t(7);
        // The last block begun: the slot with the higher sequence whose header is whole.
        uint64_t start = step.start, end = step.end;
        uint64_t bestSequence = 0, bestSource = 0;
        uint32_t bestCount = 0;
        std::vector<char> block(step.block);
        for (int slot = 0; slot < 2; ++slot) {
            uint8_t head[kSlotHeaderSize];
            const uint64_t at = journal.m_slotsAt + static_cast<uint64_t>(slot) * SlotSize(step.block);
            if (!ReadAt(fd, journal.m_path, at, head, kSlotHeaderSize) ||
                crc32(0, head, 20) != platform::load32le(head + 20))
                continue;
            const uint64_t sequence = Load64(head);
            const uint64_t source = Load64(head + 8);
            const uint32_t count = platform::load32le(head + 16);
            if (sequence <= bestSequence || count == 0 || count > step.block || source < step.start ||
                source > step.end || count > step.end - source ||
                !ReadAt(fd, journal.m_path, at + kSlotHeaderSize, block.data(), count))
                continue;
            bestSequence = sequence;
            bestSource = source;
            bestCount = count;
        }
        if (bestSequence > 0) {
            // Read again: the other slot may have filled the buffer last.
            const uint64_t at = journal.m_slotsAt + ((bestSequence - 1) % 2) * SlotSize(step.block);
            if (ReadAt(fd, journal.m_path, at + kSlotHeaderSize, block.data(), bestCount)) {
                ArchiveWrite(archive, step.forward ? bestSource + step.distance : bestSource - step.distance,
                             block.data(), bestCount);
                if (step.forward)
                    end = bestSource;
                else
                    start = bestSource + bestCount;
            } else {
                whole = false;
                start = end;
            }
        }
        journal.m_sequence = bestSequence;
        // The rest moves as it would have, each block noted again: a kill
        // now is replayed from here the next time.
        while (start < end) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(step.block, end - start));
            const uint64_t source = step.forward ? end - n : start;
            const uint32_t read = ArchiveRead(archive, source, block.data(), n);
            if (read != n) {
                whole = false;
                break;
            }
            journal.NoteBlock(source, block.data(), n);
            ArchiveWrite(archive, step.forward ? source + step.distance : source - step.distance, block.data(), n);
            if (step.forward)
                end -= n;
            else
                start += n;
        }
        if (whole)
            whole = ForEachRecord(fd, journal.m_path, step, kMaxFileOffset,
                                  [&](uint64_t offset, const char* bytes, uint32_t count) {
                                      ArchiveWrite(archive, offset, bytes, count);
                                  });
    }
    if (!whole)
        ZIP_TRACE("The journal beside the archive did not hold its step whole: it was removed unused.");
    archive.Flush();
    if (auto* file = dynamic_cast<CZipFile*>(&archive); file && ::fsync(file->GetHandle()) != 0)
        Fail(archivePath, "sync");
    journal.End();
    SyncFolderOf(name);
    return true;
}
