// The writing half of the central directory: new entries' headers, the
// directory and end record at the end of the file, and cutting the file back.
#include "zip/ZipCentralDir.h"

#include "platform/base/byte_writer.h"
#include "zip/ZipArchive.h"
#include "zip/ZipCodePages.h"
#include "zip/ZipException.h"
#include "zip/ZipStorage.h"

#include <algorithm>

namespace {
// The end record's fixed part: a 4-byte signature and fields up to the 2-byte comment length
// stored at offset 20, so 22 bytes before the comment.
constexpr uint32_t kEndRecordWithSignature = 22;
// The largest value the end record's 32-bit offset and size fields can hold.
constexpr uint64_t kMaxOffset = 0xFFFFFFFF;
} // namespace

// The result is 22 plus the encoded comment length, plus the sum of the central header sizes when
// whole. For example, a 10-byte comment and headers of 60 and 70 bytes give 32, or 162 when whole.
// The sum is cached in the shared state and rebuilt here whenever an edit has marked it unknown.
uint64_t CZipCentralDir::GetDirectorySize(bool whole) const
{
    uint64_t size = kEndRecordWithSignature + m_pInfo->info.m_comment.size();
    if (!whole)
        return size;
    if (!m_pInfo->headersSizeKnown) {
        m_pInfo->headersSize = 0;
        for (const auto& header : m_pInfo->headers)
            m_pInfo->headersSize += header->GetCentralHeaderSize();
        m_pInfo->headersSizeKnown = true;
    }
    return size + m_pInfo->headersSize;
}

// A stored directory is cut off at its offset, so the file ends with the last entry's bytes again.
// Clearing the flag makes the next WriteDirectory write it anew.
void CZipCentralDir::DropStoredDirectory()
{
    CentralDirInfo& info = m_pInfo->info;
    // Whoever moves or measures the file next sees every byte written.
    if (!info.m_bInArchive) {
        m_pStorage->Flush();
        return;
    }
    m_pStorage->TruncateAt(info.m_uOffset);
    info.m_bInArchive = false;
}

// The end record carries the comment, so the directory already in the file no longer matches and
// is dropped.
void CZipCentralDir::SetComment(const CZipString& comment, int codePage)
{
    m_pInfo->info.m_comment = ZipCodePages::Encode(comment, codePage);
    DropStoredDirectory();
}

// Headers are dropped before any seek, so the storage's end is where new data may go. The sizes
// are copied after ResetForWriting, so the template's values are the ones kept.
CZipFileHeader* CZipCentralDir::AddEntryHeader(const CZipFileHeader& source, uint16_t replaceIndex, int level,
                                               bool copySizes)
{
    auto header = std::make_unique<CZipFileHeader>(source);
    header->m_aCentralExtraField.DropLibraryRecords();
    header->m_state = 0;
    header->m_uVolumeStart = 0;
    header->m_uOffset = 0;
    DropStoredDirectory();
    header->ResetForWriting(level, m_pStorage->IsSegmented());
    if (copySizes) {
        header->m_uCrc32 = source.m_uCrc32;
        header->m_uComprSize = source.m_uComprSize;
        header->m_uUncomprSize = source.m_uUncomprSize;
    }
    header->m_pCentralDir = this;
    auto& headers = m_pInfo->headers;
    if (replaceIndex != ZIP_FILE_INDEX_NOT_FOUND) {
        // FitsLengthLimits is checked for both of its variants before the slot is touched, so a
        // refusal leaves the old entry in place.
        if (!header->FitsLengthLimits(true) || !header->FitsLengthLimits(false))
            ThrowError(CZipException::tooLongData);
        CZipFileHeader* old = headers.at(replaceIndex).get();
        // The offset is read before the assignment below, because that assignment destroys the old
        // header.
        const uint32_t offset = old->m_uOffset;
        if (m_pInfo->info.m_bFindFastEnabled)
            RemoveFromIndex(old, false);
        headers[replaceIndex] = std::move(header);
        CZipFileHeader* added = headers[replaceIndex].get();
        m_pInfo->headersSizeKnown = false;
        // The new local header overwrites the replaced entry's bytes, starting at the old offset.
        m_pStorage->Seek(offset);
        if (m_pInfo->info.m_bFindFastEnabled)
            InsertIntoIndex(added, replaceIndex);
        m_pInfo->info.m_iLastIndexAdded = replaceIndex;
        m_pOpenedFile = added;
        return added;
    }
    // The new entry's index is the count before the push. For example, with 4 headers it is 4.
    auto index = static_cast<uint16_t>(headers.size());
    headers.push_back(std::move(header));
    CZipFileHeader* added = headers.back().get();
    try {
        m_pStorage->SeekToEndForWriting();
        if (m_pInfo->info.m_bFindFastEnabled)
            InsertIntoIndex(added, index);
    } catch (...) {
        // If the seek or the index insert throws, the pushed header is popped, so the directory is
        // as it was.
        headers.pop_back();
        throw;
    }
    // An unknown sum is left for GetDirectorySize to rebuild; a known one is kept current by
    // adding this header's size.
    if (m_pInfo->headersSizeKnown)
        m_pInfo->headersSize += added->GetCentralHeaderSize();
    m_pInfo->info.m_iLastIndexAdded = index;
    m_pOpenedFile = added;
    return added;
}

// With no current entry this does nothing. Otherwise the local header is patched first, then the
// descriptor follows the data, and both are flushed before the entry stops being current.
void CZipCentralDir::CloseNewEntry()
{
    CZipFileHeader* header = m_pOpenedFile;
    if (!header)
        return;
    header->PatchLocalHeader(*m_pStorage);
    header->WriteDescriptor(*m_pStorage);
    // A finished entry is in the file when its add returns.
    m_pStorage->Flush();
    m_pOpenedFile = nullptr;
}

// An empty directory is left alone. A missing or out-of-range index means the last entry, and a
// null header means the one at that index.
void CZipCentralDir::RemoveLastEntry(CZipFileHeader* header, uint16_t index)
{
    auto& headers = m_pInfo->headers;
    if (headers.empty())
        return;
    if (index == ZIP_FILE_INDEX_NOT_FOUND || index >= headers.size())
        index = static_cast<uint16_t>(headers.size() - 1);
    if (!header)
        header = headers[index].get();
    if (m_pOpenedFile == header)
        m_pOpenedFile = nullptr;
    // The index is removed with shifting, so the index's entry numbers above the removed one move
    // down with the vector.
    if (m_pInfo->info.m_bFindFastEnabled)
        RemoveFromIndex(header, true);
    // The offset is read before the erase, since the erase destroys the header.
    uint32_t offset = header->m_uOffset;
    headers.erase(headers.begin() + index);
    m_pInfo->headersSizeKnown = false;
    CentralDirInfo& info = m_pInfo->info;
    // The last-added index follows the shift. It becomes none if that entry was removed; for
    // example, with last added 5 and entry 3 removed, it becomes 4.
    if (info.m_iLastIndexAdded == index)
        info.m_iLastIndexAdded = ZIP_FILE_INDEX_NOT_FOUND;
    else if (info.m_iLastIndexAdded != ZIP_FILE_INDEX_NOT_FOUND && info.m_iLastIndexAdded > index)
        --info.m_iLastIndexAdded;
    // The file is cut where the entry's local header began, so its data and any stored directory
    // go.
    m_pStorage->TruncateAt(offset);
    info.m_bInArchive = false;
}

// An index out of range throws from at(). The header the slot held is destroyed when the slot is
// assigned.
void CZipCentralDir::PutBackHeader(uint16_t index, std::unique_ptr<CZipFileHeader> header)
{
    auto& slot = m_pInfo->headers.at(index);
    if (m_pOpenedFile == slot.get())
        m_pOpenedFile = nullptr;
    // Removal from the index uses no shift, and the insert reuses the same index, since the entry
    // count does not change.
    if (m_pInfo->info.m_bFindFastEnabled)
        RemoveFromIndex(slot.get(), false);
    header->m_pCentralDir = this;
    slot = std::move(header);
    if (m_pInfo->info.m_bFindFastEnabled)
        InsertIntoIndex(slot.get(), index);
    m_pInfo->headersSizeKnown = false;
    // The directory is marked not stored without cutting the file, so the next WriteDirectory
    // writes it again.
    m_pInfo->info.m_bInArchive = false;
}

// The lookup is a linear scan by pointer, not by name.
uint16_t CZipCentralDir::IndexOf(const CZipFileHeader* header) const
{
    const auto& headers = m_pInfo->headers;
    for (size_t i = 0; i < headers.size(); ++i)
        if (headers[i].get() == header)
            return static_cast<uint16_t>(i);
    return ZIP_FILE_INDEX_NOT_FOUND;
}

void CZipCentralDir::RemoveEntry(CZipFileHeader* header, uint16_t index, bool shift)
{
    auto& headers = m_pInfo->headers;
    // An unknown header gives 0xFFFF, which fails the bound check below, so nothing is removed.
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        index = IndexOf(header);
    if (index >= headers.size())
        return;
    // Once an index is known, the header is taken from its slot and the passed pointer is ignored.
    header = headers[index].get();
    if (m_pOpenedFile == header)
        m_pOpenedFile = nullptr;
    if (m_pInfo->info.m_bFindFastEnabled)
        RemoveFromIndex(header, shift);
    headers.erase(headers.begin() + index);
    m_pInfo->headersSizeKnown = false;
    CentralDirInfo& info = m_pInfo->info;
    if (info.m_iLastIndexAdded == index)
        info.m_iLastIndexAdded = ZIP_FILE_INDEX_NOT_FOUND;
    else if (info.m_iLastIndexAdded != ZIP_FILE_INDEX_NOT_FOUND && info.m_iLastIndexAdded > index)
        --info.m_iLastIndexAdded;
}

// The index, the headers and the current entry are forgotten. The file and the stored-directory
// flag are left as they are.
void CZipCentralDir::RemoveAllEntries()
{
    m_pOpenedFile = nullptr;
    m_pInfo->findArray.clear();
    m_pInfo->headers.clear();
    m_pInfo->headersSizeKnown = false;
    m_pInfo->info.m_iLastIndexAdded = ZIP_FILE_INDEX_NOT_FOUND;
}

bool CZipCentralDir::HasModifiedEntries() const
{
    for (const auto& header : m_pInfo->headers)
        if (header->IsModified())
            return true;
    return false;
}

// In commit mode 1 a local rename must be applied to the file first; every other case only asks
// whether the archive may change.
bool CZipCentralDir::NotifyNameChanged(CZipFileHeader* header, bool centralOnly)
{
    if (m_pArchive->GetCommitMode() == 1 && !centralOnly) {
        if (!m_pArchive->ApplyHeaderChanges())
            return false;
    } else if (!m_pArchive->CheckModifiable(false, false)) {
        return false;
    }
    if (centralOnly)
        DropStoredDirectory();
    // A new name changes the central header's length, so the cached sum is rebuilt later.
    m_pInfo->headersSizeKnown = false;
    if (m_pInfo->info.m_bFindFastEnabled) {
        // The header is taken out and reinserted at its own index, so its element sorts by the new
        // name.
        RemoveFromIndex(header, false);
        InsertIntoIndex(header, IndexOf(header));
    }
    return true;
}

bool CZipCentralDir::NotifyCentralChanged()
{
    // A directory with no archive refuses every change.
    if (!m_pArchive || !m_pArchive->CheckModifiable(true, false))
        return false;
    DropStoredDirectory();
    m_pInfo->headersSizeKnown = false;
    return true;
}

// Progress is counted in headers, one step each. The count of headers on the end record's volume
// restarts at 1 whenever a header's write moves to a new volume. For example, with 5 headers and a
// volume change during the third, it ends at 3.
void CZipCentralDir::WriteHeaders(uint64_t& directoryStart, bool truncateOnCancel)
{
    CZipActionCallback* callback = m_pArchive ? m_pArchive->GetCallback(CZipActionCallback::cbSave) : nullptr;
    auto& headers = m_pInfo->headers;
    CentralDirInfo& info = m_pInfo->info;
    const bool binary = m_pStorage->IsBinarySplit();
    if (callback) {
        callback->Begin(nullptr, nullptr);
        callback->SetTotalBytes(headers.size());
    }
    uint64_t size = 0;
    uint16_t onThisVolume = 0;
    bool first = true;
    for (auto& header : headers) {
        const uint16_t volume = m_pStorage->GetCurrentVolume();
        size += header->WriteCentralHeader(*m_pStorage);
        if (!binary && m_pStorage->GetCurrentVolume() != volume) {
            onThisVolume = 1;
            // The very first header went to a new volume: the directory starts there.
            if (first) {
                // This is the caller's variable, so WriteDirectory's cut-back position and the
                // stored offset become 0 on the new volume.
                directoryStart = 0;
                info.m_uVolumeWithCD = m_pStorage->GetCurrentVolume();
            }
        } else {
            ++onThisVolume;
        }
        first = false;
        if (callback && !callback->ReportProgress(1)) {
            callback->Finish();
            if (!truncateOnCancel)
                CZipException::Throw(CZipException::abortedAction);
            // Nothing of the directory stays: the file ends with the last entry again.
            m_pStorage->TruncateAt(directoryStart);
            CZipException::Throw(CZipException::abortedSafely);
        }
    }
    if (callback) {
        callback->ReportFinalProgress();
        callback->Finish();
    }
    // The cast is within range because WriteDirectory checked that the start plus the whole size
    // fits 0xFFFFFFFF.
    info.m_uOffset = static_cast<uint32_t>(directoryStart);
    info.m_uSize = static_cast<uint32_t>(size);
    // A binary split set is one archive cut in pieces: every header is on "disk 0".
    info.m_uVolumeEntriesNo = binary ? static_cast<uint16_t>(headers.size()) : onThisVolume;
}

// The record and comment are built in memory and written in one call.
void CZipCentralDir::WriteEndRecord()
{
    CentralDirInfo& info = m_pInfo->info;
    std::vector<uint8_t> record(kEndRecordWithSignature);
    if (m_pStorage->IsNewSegmented()) {
        const uint16_t volume = m_pStorage->GetCurrentVolume();
        if (m_pStorage->IsBinarySplit()) {
            // A binary split set only needs one byte of room. Its end record claims the last
            // volume is 0.
            m_pStorage->EnsureVolumeRoom(1);
            info.m_uLastVolume = 0;
        } else {
            // Room is asked for the whole record with its comment. If that moved writing to a new
            // volume, no central header shares it, so the entries-on-this-volume count becomes 0.
            m_pStorage->EnsureVolumeRoom(record.size() + info.m_comment.size());
            info.m_uLastVolume = m_pStorage->GetCurrentVolume();
            if (m_pStorage->GetCurrentVolume() != volume)
                info.m_uVolumeEntriesNo = 0;
        }
    }
    uint8_t* at = record.data();
    // These are the end-record signature and the fields in the order that other zip readers
    // expect.
    platform::store32le(at, 0x06054B50);
    platform::store16le(at + 4, info.m_uLastVolume);
    platform::store16le(at + 6, info.m_uVolumeWithCD);
    platform::store16le(at + 8, info.m_uVolumeEntriesNo);
    platform::store16le(at + 10, info.m_uEntriesNumber);
    platform::store32le(at + 12, info.m_uSize);
    platform::store32le(at + 16, info.m_uOffset);
    platform::store16le(at + 20, static_cast<uint16_t>(info.m_comment.size()));
    record.insert(record.end(), info.m_comment.begin(), info.m_comment.end());
    m_pStorage->Write(record.data(), static_cast<uint32_t>(record.size()), true);
}

bool CZipCentralDir::RemoveDescriptorsForSingleVolume()
{
    m_pStorage->Flush();
    CZipAbstractFile* file = m_pStorage->GetFile();
    const uint64_t end = file->GetLength();
    auto& headers = m_pInfo->headers;
    // Our own entries, in the order written; anything else is left segmented.
    for (size_t i = 0; i < headers.size(); ++i) {
        const CZipFileHeader& h = *headers[i];
        const uint64_t next = i + 1 < headers.size() ? headers[i + 1]->m_uOffset : end;
        const uint64_t descriptor = h.IsDataDescriptor() ? 16 : 0;
        if (h.m_uVolumeStart != 0 || h.m_uOffset < 4 ||
            static_cast<uint64_t>(h.m_uOffset) + h.GetLocalHeaderSize() + h.m_uComprSize + descriptor > next)
            return false;
    }
    std::vector<char> buffer(65536);
    // Bytes [from, to) move down by distance; forwards, as the target lies lower.
    auto move_down = [&](uint64_t from, uint64_t to, uint64_t distance) {
        while (from < to) {
            const auto block = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), to - from));
            file->Seek(static_cast<int64_t>(from), CZipAbstractFile::begin);
            // A short read means the file is shorter than the headers claim.
            if (file->Read(buffer.data(), block) != block)
                ThrowError(CZipException::badZipFile);
            file->Seek(static_cast<int64_t>(from - distance), CZipAbstractFile::begin);
            file->Write(buffer.data(), block);
            from += block;
        }
    };
    // The shift grows by 16 for each descriptor removed. For example, an entry at 4 with a 50-byte
    // local header, 100 data bytes and a descriptor moves bytes 4 to 154 down to 0 to 150. The
    // bytes from 170 on then move down by 20.
    uint64_t removed = 4; // the set's leading signature
    for (size_t i = 0; i < headers.size(); ++i) {
        CZipFileHeader& h = *headers[i];
        const uint64_t offset = h.m_uOffset;
        const uint64_t next = i + 1 < headers.size() ? headers[i + 1]->m_uOffset : end;
        const uint64_t dataEnd = offset + h.GetLocalHeaderSize() + h.m_uComprSize;
        // The traditional cipher checked the time, known before the data: its
        // entries keep their descriptors.
        const uint64_t descriptor = h.IsDataDescriptor() && !h.IsEncrypted() ? 16 : 0;
        move_down(offset, dataEnd, removed);
        move_down(dataEnd + descriptor, next, removed + descriptor);
        // The new offset fits 32 bits, because it only shrinks.
        h.m_uOffset = static_cast<uint32_t>(offset - removed);
        if (descriptor) {
            // Both headers say the same: no descriptor, the sizes in front.
            h.m_uFlag &= ~0x8;
            h.m_uLocalComprSize = h.m_uComprSize;
            h.m_uLocalUncomprSize = h.m_uUncomprSize;
            uint8_t fields[20];
            platform::store16le(fields, h.m_uFlag);
            platform::store16le(fields + 2, h.m_uMethod);
            platform::store16le(fields + 4, h.m_uModTime);
            platform::store16le(fields + 6, h.m_uModDate);
            platform::store32le(fields + 8, h.m_uCrc32);
            platform::store32le(fields + 12, h.m_uComprSize);
            platform::store32le(fields + 16, h.m_uUncomprSize);
            // The 20 bytes land after the 4-byte signature and the 2-byte version field: flag,
            // method, time, date, CRC and both sizes.
            file->Seek(static_cast<int64_t>(h.m_uOffset) + 6, CZipAbstractFile::begin);
            file->Write(fields, sizeof fields);
        }
        removed += descriptor;
    }
    // The volume is cut and made plain at its new length, the old end minus every removed byte.
    m_pStorage->CompactFirstVolume(end - removed);
    return true;
}

void CZipCentralDir::WriteDirectory()
{
    CentralDirInfo& info = m_pInfo->info;
    // A directory already stored is current, so nothing is written.
    if (info.m_bInArchive)
        return;
    auto count = static_cast<uint16_t>(m_pInfo->headers.size());
    info.m_uEntriesNumber = count;
    info.m_uVolumeEntriesNo = count;
    info.m_uLastVolume = 0;
    info.m_uVolumeWithCD = 0;
    const bool segmented = m_pStorage->IsNewSegmented();
    bool singleVolume = false;
    if (!segmented) {
        m_pStorage->SeekToEndForWriting();
    } else {
        if (m_pStorage->GetCurrentVolume() == 0) {
            // Without descriptors and the leading signature the whole set may
            // fit its first volume: then it is written as one plain archive.
            uint64_t freed = 4;
            for (const auto& header : m_pInfo->headers)
                if (header->IsDataDescriptor() && !header->IsEncrypted())
                    freed += 16;
            const uint64_t whole = GetDirectorySize(true);
            if (m_pStorage->VolumeRoom() >= (whole > freed ? whole - freed : 0))
                singleVolume = RemoveDescriptorsForSingleVolume();
        }
        if (!singleVolume && !m_pStorage->IsBinarySplit())
            m_pStorage->EnsureVolumeRoom(GetDirectorySize(true));
        if (m_pStorage->IsBinarySplit())
            m_pStorage->EnsureVolumeRoom(1);
        // Binary split sets record volume 0 here as well, matching the end record.
        info.m_uVolumeWithCD = m_pStorage->IsBinarySplit() ? 0 : m_pStorage->GetCurrentVolume();
    }
    uint64_t start = m_pStorage->GetPosition();
    // Other tools would read a wrapped offset as another place in the file.
    if (start + GetDirectorySize(true) > kMaxOffset)
        ThrowError(CZipException::tooBigSize);
    try {
        // The file can be cut back only when the directory sits in one file, so a cancel is then
        // reported as 207.
        WriteHeaders(start, !segmented || singleVolume);
        // The end offset is the position before the end record. Leading bytes before the archive
        // are added, and a negative count is taken as 0.
        info.m_uEndOffset =
            m_pStorage->GetPosition() + static_cast<uint64_t>(std::max<int64_t>(m_pStorage->m_uBytesBeforeZip, 0));
        WriteEndRecord();
        // A single-volume write that spilled onto a second volume is refused.
        if (singleVolume && m_pStorage->GetCurrentVolume() != 0)
            ThrowError(CZipException::badZipFile);
        // In the file before it counts as stored: a write that fails here
        // must not leave the directory taken for written.
        m_pStorage->Flush();
    } catch (...) {
        // The segmented write is finished with its own error swallowed, so the caller gets the
        // original exception.
        if (singleVolume) {
            try {
                m_pStorage->FinishSegmentedWrite();
            } catch (const CZipBaseException&) {
            }
            info.m_uLastVolume = 0;
        }
        throw;
    }
    // The directory counts as stored only after every write and the flush succeeded.
    info.m_bInArchive = true;
}
