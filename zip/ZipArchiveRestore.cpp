// What keeps an archive readable when a change fails or the process dies:
// after a failed write the archive is put back (its directory written again,
// or the last stored one put back), and an archive whose directory a crash
// cut off gets it rebuilt from its local headers when it is opened for writing.
#include "zip/ZipArchive.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/trace.h"
#include "zip/ZipTrace.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kEndRecordSize = 22;
// A directory larger than this is not kept in memory (it has no copy to fall
// back on): 64 MiB hold the headers of far more than the 65,535 entries an
// archive may have with names of ordinary length.
constexpr uint64_t kMaxKeptDirectory = 64u << 20;
constexpr uint32_t kBlock = 65536;

// One entry found by the recovery scan: its local header's fields, its name
// and where its stretch of the file ends.
struct FoundEntry {
    uint32_t offset;
    uint16_t versionNeeded, flags, method, time, date;
    uint32_t crc, compressedSize, uncompressedSize;
    std::string name;
    uint64_t end;
};

// The file the recovery scans, and how many more bytes it may read: a
// hostile file full of signatures cannot make the scan quadratic, it ends
// with what it found when the budget is spent.
struct Scan {
    CZipAbstractFile& file;
    uint64_t length;
    uint64_t budget;
};

// Reads exactly count bytes at position; false at the end of the file.
bool ReadAt(CZipAbstractFile& file, uint64_t position, void* out, uint32_t count)
{
    file.Seek(static_cast<int64_t>(position), CZipAbstractFile::begin);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = file.Read(static_cast<char*>(out) + done, count - done);
        if (n == 0)
            return false;
        done += n;
    }
    return true;
}

bool ReadAt(Scan& scan, uint64_t position, void* out, uint32_t count)
{
    if (scan.budget < count) {
        scan.budget = 0;
        return false;
    }
    scan.budget -= count;
    return ReadAt(scan.file, position, out, count);
}

// The next position at or after `from` where the 4-byte signature starts,
// or the file's length.
uint64_t FindSignature(Scan& scan, uint64_t from, uint32_t signature)
{
    const uint64_t length = scan.length;
    std::vector<uint8_t> block(kBlock + 3);
    // Small blocks first: the signature is most often close.
    uint32_t step = 4096;
    for (uint64_t at = from; at + 4 <= length; at += step, step = std::min(2 * step, kBlock)) {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(step + 3, length - at));
        if (!ReadAt(scan, at, block.data(), count))
            return length;
        for (uint32_t i = 0; i + 4 <= count; ++i)
            if (platform::load32le(block.data() + i) == signature)
                return at + i;
    }
    return length;
}

// Whether the stored or deflated data at [start, start + size) gives the
// CRC and size its header names.
bool DataChecksOut(Scan& scan, uint64_t start, const FoundEntry& entry)
{
    if (entry.method != 0 && entry.method != 8)
        return false;
    if (entry.method == 0 && entry.compressedSize != entry.uncompressedSize)
        return false;
    z_stream stream {};
    if (entry.method == 8 && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    std::vector<uint8_t> in(kBlock), out(kBlock);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t produced = 0;
    uint64_t left = entry.compressedSize;
    uint64_t at = start;
    bool ended = entry.method == 0;
    bool ok = true;
    while (ok && left > 0) {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(in.size(), left));
        if (!ReadAt(scan, at, in.data(), count)) {
            ok = false;
            break;
        }
        at += count;
        left -= count;
        if (entry.method == 0) {
            crc = crc32(crc, in.data(), count);
            produced += count;
            continue;
        }
        stream.next_in = in.data();
        stream.avail_in = count;
        while (ok && stream.avail_in > 0 && !ended) {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            const size_t made = out.size() - stream.avail_out;
            crc = crc32(crc, out.data(), static_cast<uInt>(made));
            produced += made;
            if (result == Z_STREAM_END)
                ended = true;
            else if (result != Z_OK)
                ok = false;
        }
        // The stream must end exactly with the entry's last byte.
        if (ended && (stream.avail_in > 0 || left > 0))
            ok = false;
    }
    if (entry.method == 8)
        inflateEnd(&stream);
    return ok && ended && crc == entry.crc && produced == entry.uncompressedSize;
}

// The entry whose local header is at offset, when its data checks out.
bool ReadFoundEntry(Scan& scan, uint64_t offset, FoundEntry& entry)
{
    const uint64_t length = scan.length;
    uint8_t fixed[kLocalHeaderSize];
    if (offset > 0xFFFFFFFFu || !ReadAt(scan, offset, fixed, sizeof fixed) ||
        platform::load32le(fixed) != kLocalSignature)
        return false;
    entry.offset = static_cast<uint32_t>(offset);
    entry.versionNeeded = platform::load16le(fixed + 4);
    entry.flags = platform::load16le(fixed + 6);
    entry.method = platform::load16le(fixed + 8);
    entry.time = platform::load16le(fixed + 10);
    entry.date = platform::load16le(fixed + 12);
    entry.crc = platform::load32le(fixed + 14);
    entry.compressedSize = platform::load32le(fixed + 18);
    entry.uncompressedSize = platform::load32le(fixed + 22);
    const uint16_t nameLength = platform::load16le(fixed + 26);
    const uint16_t extraLength = platform::load16le(fixed + 28);
    const uint64_t dataStart = offset + kLocalHeaderSize + nameLength + extraLength;
    if (nameLength == 0 || dataStart > length)
        return false;
    entry.name.resize(nameLength);
    if (!ReadAt(scan, offset + kLocalHeaderSize, entry.name.data(), nameLength))
        return false;
    if (entry.flags & 0x8) {
        // The sizes follow the data: the descriptor whose size field says
        // how far it is from the data's start.
        for (uint64_t at = dataStart;;) {
            at = FindSignature(scan, at, kDescriptorSignature);
            if (at + 16 > length)
                return false;
            uint8_t descriptor[16];
            if (!ReadAt(scan, at, descriptor, sizeof descriptor))
                return false;
            if (platform::load32le(descriptor + 8) == at - dataStart) {
                entry.crc = platform::load32le(descriptor + 4);
                entry.compressedSize = platform::load32le(descriptor + 8);
                entry.uncompressedSize = platform::load32le(descriptor + 12);
                entry.end = at + 16;
                break;
            }
            ++at;
        }
    } else {
        entry.end = dataStart + entry.compressedSize;
        if (entry.end > length)
            return false;
    }
    if (entry.flags & 0x1) {
        // Encrypted data cannot be checked without the password: it is taken
        // when its descriptor gave its size by the distance it lies at, or
        // when the next thing in the file is another record or the end (an
        // encryption cut short leaves room in front of the next entry's header).
        if (entry.end == length || (entry.flags & 0x8))
            return true;
        uint8_t next[4];
        if (!ReadAt(scan, entry.end, next, sizeof next))
            return false;
        const uint32_t signature = platform::load32le(next);
        return signature == kLocalSignature || signature == kCentralSignature || signature == kEndSignature;
    }
    return DataChecksOut(scan, dataStart, entry);
}

} // namespace

void CZipArchive::ProveRoom(uint64_t archiveLength)
{
    CZipAbstractFile* file = m_storage.GetFile();
    const uint64_t length = file->GetLength();
    const uint64_t wanted = archiveLength + BytesBeforeArchive();
    if (wanted <= length)
        return;
    file->SetLength(wanted);
    file->SetLength(length);
}

void CZipArchive::KeepStoredDirectory()
{
    m_storedDirectory.clear();
    m_bDataMoved = false;
    if (IsClosed() || m_storage.IsReadOnly() || m_storage.IsSegmented() || !m_centralDir.GetInfo().m_bInArchive)
        return;
    m_storage.Flush();
    CZipAbstractFile* file = m_storage.GetFile();
    const uint64_t start = m_centralDir.GetInfo().m_uOffset + BytesBeforeArchive();
    const uint64_t length = file->GetLength();
    if (length < start || length - start > kMaxKeptDirectory)
        return;
    const uint64_t position = file->GetPosition();
    std::string bytes(static_cast<size_t>(length - start), '\0');
    const bool read = ReadAt(*file, start, bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Seek(static_cast<int64_t>(position), CZipAbstractFile::begin);
    if (!read)
        return;
    m_storedDirectory = std::move(bytes);
    m_uStoredDirectoryStart = m_centralDir.GetInfo().m_uOffset;
}

bool CZipArchive::PutBackStoredDirectory()
{
    if (m_storedDirectory.empty() || m_bDataMoved || m_storage.IsSegmented())
        return false;
    m_storage.TruncateAt(m_uStoredDirectoryStart);
    m_storage.Write(m_storedDirectory.data(), static_cast<uint32_t>(m_storedDirectory.size()), true);
    m_storage.FlushToDisk();
    // The directory in memory becomes what the file says again.
    m_centralDir.Init();
    m_centralDir.Read();
    m_bDirectoryUnreliable = false;
    return true;
}

void CZipArchive::DropUnfinishedEntry()
{
    CZipFileHeader* header = m_pUnfinishedEntry;
    m_pUnfinishedEntry = nullptr;
    const uint16_t index = m_centralDir.IndexOf(header);
    if (index == ZIP_FILE_INDEX_NOT_FOUND) {
        m_pReplacedHeader.reset();
        return;
    }
    // The entry it replaces is whole again once the step writing over it is
    // taken back (its journal keeps the bytes; before its room was made there is none).
    if (m_pReplacedHeader && TakeBackStep()) {
        m_centralDir.PutBackHeader(index, std::move(m_pReplacedHeader));
        return;
    }
    const bool replacing = m_pReplacedHeader != nullptr;
    m_pReplacedHeader.reset();
    // Its journal kept for the next open, which puts the old entry back:
    // the file is not cut below what the journal knows.
    if (replacing && m_bDirectoryUnreliable)
        return;
    const bool last = index + 1 == m_centralDir.GetCount();
    // Only the volume being written is cut: earlier ones are finished.
    const bool onThisVolume = !m_storage.IsSegmented() ||
                              (header->m_uVolumeStart == m_storage.GetCurrentVolume() &&
                               header->m_uOffset <= m_storage.GetPosition());
    if (last && onThisVolume)
        m_centralDir.RemoveLastEntry(header, index);
    else
        m_centralDir.RemoveEntry(header, index, true);
}

void CZipArchive::RestoreAfterFailure() noexcept
{
    if (IsClosed() || m_storage.IsReadOnly() || m_storage.IsExistingSegmented())
        return;
    try {
        if (m_iFileOpened == stateWriting) {
            m_iFileOpened = stateNone;
            m_centralDir.ForgetCurrentEntry();
            if (m_pCompressor)
                m_pCompressor->FinishCompression(true);
        }
    } catch (...) {
    }
    ReleaseCryptograph();
    m_bReplacingEntry = false;
    m_bReplacementGap = false;
    try {
        if (m_pUnfinishedEntry)
            DropUnfinishedEntry();
    } catch (...) {
    }
    m_pReplacedHeader.reset();
    m_pUnfinishedEntry = nullptr;
    // Mended here: the step the journal holds must not be replayed over
    // what the file says from now on. Unmended, it is left for the next open.
    if (m_centralDir.GetInfo().m_bInArchive) {
        m_journal.Discard();
        return;
    }
    // Renames not yet in their local headers would make the directory
    // disagree with them: only the stored directory fits the file then.
    if (!m_bDirectoryUnreliable && !m_centralDir.HasModifiedEntries()) {
        try {
            m_centralDir.WriteDirectory();
            m_storage.FlushToDisk();
            if (m_storage.IsNewSegmented())
                m_storage.FinishSegmentedWrite();
            else
                KeepStoredDirectory();
            m_journal.Discard();
            ZIP_TRACE("After the failure the archive holds every entry finished before it, and its directory is written.");
            return;
        } catch (...) {
        }
    }
    try {
        if (PutBackStoredDirectory()) {
            m_journal.Discard();
            ZIP_TRACE("After the failure the archive is put back as it was last stored.");
            return;
        }
    } catch (...) {
    }
    // What the next open for writing would do, done now: the step the
    // failure cut short is finished or taken back, and the directory rebuilt
    // from the local headers.
    m_journal.Leave();
    try {
        if (!m_storage.IsSegmented()) {
            m_storage.Flush();
            CZipJournal::Replay(*m_storage.GetFile(), m_storage.GetFilePath());
            if (RecoverDirectory()) {
                m_centralDir.Init();
                m_centralDir.Read();
                KeepStoredDirectory();
                m_bDirectoryUnreliable = false;
                ZIP_TRACE("After the failure the directory was rebuilt from the local headers.");
                return;
            }
        }
    } catch (...) {
    }
    ZIP_TRACE("The archive could not be put back after the failure: opening it for writing repairs it.");
}

bool CZipArchive::RecoverDirectory()
{
    CZipAbstractFile& file = *m_storage.GetFile();
    const uint64_t length = file.GetLength();
    // Reading every byte a few times over is the most a whole file needs.
    Scan scan {file, length, 8 * length + (1u << 20)};
    std::vector<FoundEntry> entries;
    uint64_t at = FindSignature(scan, 0, kLocalSignature);
    uint64_t end = 0;
    while (at < length) {
        FoundEntry entry;
        if (!ReadFoundEntry(scan, at, entry)) {
            // Damaged or half moved: whatever follows may still be whole.
            at = FindSignature(scan, at + 1, kLocalSignature);
            continue;
        }
        // A move that a crash cut short can leave an entry at its old and
        // its new place: it is listed once.
        const bool again = std::any_of(entries.begin(), entries.end(), [&](const FoundEntry& e) {
            return e.name == entry.name && e.crc == entry.crc && e.compressedSize == entry.compressedSize &&
                   e.uncompressedSize == entry.uncompressedSize;
        });
        if (!again)
            entries.push_back(entry);
        end = entry.end;
        at = entry.end;
        if (entries.size() == ZIP_FILE_INDEX_NOT_FOUND)
            break;
    }
    if (entries.empty())
        return false;
    std::string directory;
    for (const FoundEntry& e : entries) {
        const bool folder = e.name.back() == '/' || e.name.back() == '\\';
        platform::put32le(directory, kCentralSignature);
        platform::put16le(directory, 20);
        platform::put16le(directory, e.versionNeeded);
        platform::put16le(directory, e.flags);
        platform::put16le(directory, e.method);
        platform::put16le(directory, e.time);
        platform::put16le(directory, e.date);
        platform::put32le(directory, e.crc);
        platform::put32le(directory, e.compressedSize);
        platform::put32le(directory, e.uncompressedSize);
        platform::put16le(directory, static_cast<uint16_t>(e.name.size()));
        platform::put16le(directory, 0);
        platform::put16le(directory, 0);
        platform::put16le(directory, 0);
        platform::put16le(directory, 0);
        // The attributes lived in the lost directory only: a plain file or folder.
        platform::put32le(directory, folder ? 0x41ED0010u : 0x81A40020u);
        platform::put32le(directory, e.offset);
        directory += e.name;
    }
    const auto directorySize = static_cast<uint32_t>(directory.size());
    // What follows the last entry that checks out stays: a half-written
    // entry or bytes a better reader may still make sense of. The directory
    // goes after them.
    if (length + directory.size() + kEndRecordSize > 0xFFFFFFFFu)
        return false;
    platform::put32le(directory, kEndSignature);
    platform::put16le(directory, 0);
    platform::put16le(directory, 0);
    platform::put16le(directory, static_cast<uint16_t>(entries.size()));
    platform::put16le(directory, static_cast<uint16_t>(entries.size()));
    platform::put32le(directory, directorySize);
    platform::put32le(directory, static_cast<uint32_t>(length));
    platform::put16le(directory, 0);
    file.Seek(static_cast<int64_t>(length), CZipAbstractFile::begin);
    file.Write(directory.data(), static_cast<uint32_t>(directory.size()));
    m_storage.FlushToDisk();
    platform::tracef("%s(%i) : The archive had no directory: it was rebuilt from %zu local headers, and the %llu bytes "
                     "after them were kept in front of it.",
                     __FILE__, __LINE__, entries.size(), static_cast<unsigned long long>(length - end));
    return true;
}
