// The writing half of the central directory: new entries' headers, the
// directory and end record at the end of the file, and cutting the file back.
#include "zip/ZipCentralDir.h"

#include "zip/ZipArchive.h"
#include "zip/ZipCodePages.h"
#include "zip/ZipException.h"
#include "zip/ZipRecordReader.h"
#include "zip/ZipStorage.h"

#include <algorithm>

namespace {
constexpr uint32_t kEndRecordWithSignature = 22;
constexpr uint64_t kMaxOffset = 0xFFFFFFFF;
} // namespace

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

void CZipCentralDir::DropStoredDirectory()
{
    CentralDirInfo& info = m_pInfo->info;
    if (!info.m_bInArchive)
        return;
    m_pStorage->TruncateAt(info.m_uOffset);
    info.m_bInArchive = false;
}

void CZipCentralDir::SetComment(const CZipString& comment, int codePage)
{
    m_pInfo->info.m_comment = ZipCodePages::Encode(comment, codePage);
    DropStoredDirectory();
}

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
        if (!header->FitsLengthLimits(true) || !header->FitsLengthLimits(false))
            ThrowError(CZipException::tooLongData);
        CZipFileHeader* old = headers.at(replaceIndex).get();
        const uint32_t offset = old->m_uOffset;
        if (m_pInfo->info.m_bFindFastEnabled)
            RemoveFromIndex(old, false);
        headers[replaceIndex] = std::move(header);
        CZipFileHeader* added = headers[replaceIndex].get();
        m_pInfo->headersSizeKnown = false;
        m_pStorage->Seek(offset);
        if (m_pInfo->info.m_bFindFastEnabled)
            InsertIntoIndex(added, replaceIndex);
        m_pInfo->info.m_iLastIndexAdded = replaceIndex;
        m_pOpenedFile = added;
        return added;
    }
    auto index = static_cast<uint16_t>(headers.size());
    headers.push_back(std::move(header));
    CZipFileHeader* added = headers.back().get();
    try {
        m_pStorage->SeekToEndForWriting();
        if (m_pInfo->info.m_bFindFastEnabled)
            InsertIntoIndex(added, index);
    } catch (...) {
        headers.pop_back();
        throw;
    }
    if (m_pInfo->headersSizeKnown)
        m_pInfo->headersSize += added->GetCentralHeaderSize();
    m_pInfo->info.m_iLastIndexAdded = index;
    m_pOpenedFile = added;
    return added;
}

void CZipCentralDir::CloseNewEntry()
{
    CZipFileHeader* header = m_pOpenedFile;
    if (!header)
        return;
    header->PatchLocalHeader(*m_pStorage);
    header->WriteDescriptor(*m_pStorage);
    m_pOpenedFile = nullptr;
}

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
    if (m_pInfo->info.m_bFindFastEnabled)
        RemoveFromIndex(header, true);
    uint32_t offset = header->m_uOffset;
    headers.erase(headers.begin() + index);
    m_pInfo->headersSizeKnown = false;
    CentralDirInfo& info = m_pInfo->info;
    if (info.m_iLastIndexAdded == index)
        info.m_iLastIndexAdded = ZIP_FILE_INDEX_NOT_FOUND;
    else if (info.m_iLastIndexAdded != ZIP_FILE_INDEX_NOT_FOUND && info.m_iLastIndexAdded > index)
        --info.m_iLastIndexAdded;
    m_pStorage->TruncateAt(offset);
    info.m_bInArchive = false;
}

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
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        index = IndexOf(header);
    if (index >= headers.size())
        return;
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
    m_pInfo->headersSizeKnown = false;
    if (m_pInfo->info.m_bFindFastEnabled) {
        RemoveFromIndex(header, false);
        InsertIntoIndex(header, IndexOf(header));
    }
    return true;
}

void CZipCentralDir::WriteHeaders(uint64_t& directoryStart)
{
    CZipActionCallback* callback = m_pArchive ? m_pArchive->GetCallback(CZipActionCallback::cbSave) : nullptr;
    auto& headers = m_pInfo->headers;
    if (callback) {
        callback->Begin(nullptr, nullptr);
        callback->SetTotalBytes(headers.size());
    }
    uint64_t size = 0;
    for (auto& header : headers) {
        size += header->WriteCentralHeader(*m_pStorage);
        if (callback && !callback->ReportProgress(1)) {
            // Nothing of the directory stays: the file ends with the last entry again.
            m_pStorage->TruncateAt(directoryStart);
            callback->Finish();
            CZipException::Throw(CZipException::abortedSafely);
        }
    }
    if (callback) {
        callback->ReportFinalProgress();
        callback->Finish();
    }
    CentralDirInfo& info = m_pInfo->info;
    info.m_uOffset = static_cast<uint32_t>(directoryStart);
    info.m_uSize = static_cast<uint32_t>(size);
}

void CZipCentralDir::WriteEndRecord()
{
    CentralDirInfo& info = m_pInfo->info;
    std::vector<uint8_t> record(kEndRecordWithSignature);
    uint8_t* at = record.data();
    ZipPut32(at, 0x06054B50);
    ZipPut16(at + 4, info.m_uLastVolume);
    ZipPut16(at + 6, info.m_uVolumeWithCD);
    ZipPut16(at + 8, info.m_uVolumeEntriesNo);
    ZipPut16(at + 10, info.m_uEntriesNumber);
    ZipPut32(at + 12, info.m_uSize);
    ZipPut32(at + 16, info.m_uOffset);
    ZipPut16(at + 20, static_cast<uint16_t>(info.m_comment.size()));
    record.insert(record.end(), info.m_comment.begin(), info.m_comment.end());
    m_pStorage->Write(record.data(), static_cast<uint32_t>(record.size()), true);
}

void CZipCentralDir::WriteDirectory()
{
    CentralDirInfo& info = m_pInfo->info;
    if (info.m_bInArchive)
        return;
    auto count = static_cast<uint16_t>(m_pInfo->headers.size());
    info.m_uEntriesNumber = count;
    info.m_uVolumeEntriesNo = count;
    info.m_uLastVolume = 0;
    info.m_uVolumeWithCD = 0;
    m_pStorage->SeekToEndForWriting();
    uint64_t start = m_pStorage->GetPosition();
    // Other tools would read a wrapped offset as another place in the file.
    if (start + GetDirectorySize(true) > kMaxOffset)
        ThrowError(CZipException::tooBigSize);
    WriteHeaders(start);
    info.m_uEndOffset = m_pStorage->GetPosition() + static_cast<uint64_t>(std::max<int64_t>(m_pStorage->m_uBytesBeforeZip, 0));
    WriteEndRecord();
    info.m_bInArchive = true;
}
