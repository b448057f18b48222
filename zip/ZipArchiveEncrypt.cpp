// Encrypting entries already in the archive, in place: one backward pass
// opens the room every chosen entry needs (its encryption header and data
// descriptor), moving each stretch of data once, then each entry's data is
// encoded where it lies, block by block.
#include "zip/ZipArchive.h"

#include "zip/ZipTrace.h"

#include <algorithm>

namespace {

constexpr uint64_t kMaxOffset = 0xFFFFFFFF;
// An encrypted entry always ends with a signed descriptor: 4 + CRC + two sizes.
constexpr uint32_t kDescriptorWithSignature = 16;

// One entry to encrypt, planned before anything in the file or in memory
// changes (a cancelled or refused plan leaves the archive as it was).
struct CZipEncryptFileInfo {
    uint16_t m_uIndex;
    uint32_t m_uOldLocal;  // local header as stored
    uint32_t m_uNewLocal;  // local header as it will be written
    uint32_t m_uDataSize;  // stored bytes (no encryption header yet)
    uint64_t m_uGrowth;    // how much longer the entry's stretch of the file becomes
    // The local header as stored, put back in front of the data once the
    // data has moved, so that until the entry is encoded a crash leaves it
    // whole at its new place for the recovery on opening.
    std::string m_plainLocal;
};

// Ends a multi-action batch however the encryption ends.
struct CZipBatchEnder {
    CZipActionCallback* callback;
    ~CZipBatchEnder()
    {
        if (callback)
            callback->EndBatch();
    }
};

} // namespace

bool CZipArchive::EncryptEntries(CZipIndexesArray* indexes)
{
    return Guarded([&]() -> bool {
        if (!CheckModifiable(false, true))
            return false;
        const uint16_t count = m_centralDir.GetCount();
        if (count == 0) {
            ZIP_TRACE("There is nothing to encrypt: the archive is empty.");
            return false;
        }
        if (m_pszPassword.GetSize() == 0 || m_iEncryptionMethod == CZipCryptograph::encNone) {
            ZIP_TRACE("An encryption method and a password must be set.");
            return false;
        }
        if (indexes)
            indexes->Sort(true);
        const size_t n = indexes ? indexes->size() : count;

        // Planning, from the highest index down. Headers are only read here: a
        // cancel must not leave a directory that calls plain data encrypted.
        std::vector<CZipEncryptFileInfo> records;
        {
            CZipActionCallback* prepare = FindCallback(CZipActionCallback::cbEncryptPrepare);
            CZipCallbackFinisher finisher {prepare};
            if (prepare) {
                prepare->Begin(nullptr, nullptr);
                prepare->SetTotalBytes(n);
            }
            for (size_t i = n; i-- > 0;) {
                const uint16_t index = indexes ? (*indexes)[i] : static_cast<uint16_t>(i);
                const bool repeated = indexes && i + 1 < n && (*indexes)[i + 1] == index;
                if (!repeated && m_centralDir.IsIndexValid(index) && !m_centralDir[index]->IsEncrypted()) {
                    LoadLocalHeader(index);
                    CZipFileHeader planned = *m_centralDir[index];
                    planned.m_pCentralDir = nullptr;
                    planned.m_aLocalExtraField.DropLibraryLocalRecords();
                    records.push_back({index, m_centralDir[index]->GetLocalHeaderSize(),
                                       planned.GetLocalHeaderSizeToWrite(), m_centralDir[index]->m_uComprSize, 0, {}});
                }
                if (prepare && !prepare->ReportProgress(1))
                    CZipException::Throw(CZipException::abortedSafely);
            }
            if (prepare && !prepare->ReportFinalProgress(0))
                CZipException::Throw(CZipException::abortedSafely);
        }
        if (records.empty()) {
            ZIP_TRACE("There are no files to encrypt.");
            return true;
        }
        std::reverse(records.begin(), records.end());
        const uint32_t encryptionHeader = CZipCryptograph::GetEncryptedInfoSizeBeforeData(m_iEncryptionMethod);
        for (CZipEncryptFileInfo& record : records) {
            // A header longer than the room before the new data (library
            // records dropped from a long one) stays unwritten: that entry
            // then depends on its encoding as before.
            if (record.m_uOldLocal > record.m_uNewLocal + encryptionHeader)
                continue;
            record.m_plainLocal.resize(record.m_uOldLocal);
            m_storage.Seek(m_centralDir[record.m_uIndex]->m_uOffset);
            if (m_storage.Read(record.m_plainLocal.data(), record.m_uOldLocal, true) != record.m_uOldLocal)
                record.m_plainLocal.clear();
        }

        // Where everything goes. An entry's stretch runs from its local header
        // to the next one (or the end of the data); it grows by what its new
        // form needs beyond that, never shrinks, so every move goes towards the
        // end and a gap after an old entry simply stays a gap.
        const uint64_t endOfData = EndOfEntryData();
        auto stretch_end = [&](uint16_t i) -> uint64_t {
            return i + 1 < count ? m_centralDir[static_cast<uint16_t>(i + 1)]->m_uOffset : endOfData;
        };
        for (uint16_t i = 0; i < count; ++i)
            if (m_centralDir[i]->m_uOffset > stretch_end(i))
                ThrowError(CZipException::badZipFile);
        uint64_t totalGrowth = 0;
        for (CZipEncryptFileInfo& record : records) {
            const uint64_t start = m_centralDir[record.m_uIndex]->m_uOffset;
            const uint64_t oldStretch = stretch_end(record.m_uIndex) - start;
            // Entries that overlap their neighbours are not moved around blindly.
            if (static_cast<uint64_t>(record.m_uOldLocal) + record.m_uDataSize > oldStretch)
                ThrowError(CZipException::badZipFile);
            const uint64_t newStretch = static_cast<uint64_t>(record.m_uNewLocal) +
                                        CZipCryptograph::GetEncryptedInfoSizeBeforeData(m_iEncryptionMethod) +
                                        record.m_uDataSize + kDescriptorWithSignature;
            record.m_uGrowth = newStretch > oldStretch ? newStretch - oldStretch : 0;
            totalGrowth += record.m_uGrowth;
        }
        if (endOfData + totalGrowth + m_centralDir.GetDirectorySize(true) > kMaxOffset)
            ThrowError(CZipException::tooBigSize);

        // Shift of each entry's stretch: the growth of every record before it.
        std::vector<uint64_t> shift(count, 0);
        {
            uint64_t sum = 0;
            size_t next = 0;
            for (uint16_t i = 0; i < count; ++i) {
                shift[i] = sum;
                if (next < records.size() && records[next].m_uIndex == i)
                    sum += records[next++].m_uGrowth;
            }
        }

        ProveRoom(endOfData + totalGrowth + m_centralDir.GetDirectorySize(true));
        m_centralDir.DropStoredDirectory();
        // All the room is taken before anything moves: a full disk refuses the
        // encryption while every entry is still as it was.
        m_storage.GetFile()->SetLength(BytesBeforeArchive() + endOfData + totalGrowth);
        // From the first move until the last entry is encoded the directory in
        // memory does not describe the file.
        m_bDirectoryUnreliable = true;
        CZipActionCallback* multi = FindCallback(CZipActionCallback::cbMultiEncrypt);
        CZipBatchEnder batchEnder {multi};
        if (multi) {
            uint64_t bytes = 0;
            for (uint16_t i = records.front().m_uIndex; i < count; ++i)
                bytes += stretch_end(i) - m_centralDir[i]->m_uOffset;
            for (const CZipEncryptFileInfo& record : records)
                bytes += record.m_uDataSize;
            multi->SetBatchKind(CZipActionCallback::cbEncryptMoveData);
            multi->BeginBatch(static_cast<uint32_t>(records.size()), bytes, CZipActionCallback::cbEncryptMoveData);
        }

        // Moving, from the end backwards: runs of plain entries whole, a
        // record's data alone (its headers are written afresh).
        AllocateGeneralBuffer();
        CZipActionCallback* mover = FindCallback(CZipActionCallback::cbEncryptMoveData);
        // A record's data and its old header put in front of it are one step
        // of the journal: a kill finishes both at the next open.
        auto move = [&](uint64_t from, uint64_t to, uint64_t newFrom, const std::vector<CZipWriteAfter>& after) {
            CZipCallbackFinisher finisher {mover};
            if (mover) {
                mover->Begin(nullptr, nullptr);
                mover->SetTotalBytes(to - from);
            }
            const bool forward = newFrom >= from;
            const uint64_t distance = forward ? newFrom - from : from - newFrom;
            MoveDataThen(static_cast<uint32_t>(from), static_cast<uint32_t>(to), static_cast<uint32_t>(distance), mover,
                         forward, true, after);
        };
        uint64_t runEnd = endOfData;
        for (size_t r = records.size(); r-- > 0;) {
            const CZipEncryptFileInfo& record = records[r];
            const uint16_t index = record.m_uIndex;
            const uint64_t afterRecord = stretch_end(index);
            if (afterRecord < runEnd && shift[index + 1] != 0)
                move(afterRecord, runEnd, afterRecord + shift[index + 1], {});
            const uint64_t start = m_centralDir[index]->m_uOffset;
            const uint64_t dataStart = start + record.m_uOldLocal;
            const uint64_t newDataStart = start + shift[index] + record.m_uNewLocal + encryptionHeader;
            std::vector<CZipWriteAfter> plainHeader;
            if (!record.m_plainLocal.empty())
                plainHeader.push_back({newDataStart - record.m_plainLocal.size(), record.m_plainLocal});
            move(dataStart, dataStart + record.m_uDataSize, newDataStart, plainHeader);
            runEnd = start;
        }
        for (uint16_t i = records.front().m_uIndex; i < count; ++i)
            m_centralDir[i]->m_uOffset = static_cast<uint32_t>(m_centralDir[i]->m_uOffset + shift[i]);

        // Encrypting each record where its data now lies.
        CreateCryptograph(m_iEncryptionMethod);
        if (multi)
            multi->SetBatchKind(CZipActionCallback::cbEncrypt);
        CZipActionCallback* encrypter = FindCallback(CZipActionCallback::cbEncrypt);
        CZipAbstractFile* file = m_storage.GetFile();
        for (const CZipEncryptFileInfo& record : records) {
            CZipFileHeader* header = m_centralDir[record.m_uIndex];
            CZipCallbackFinisher finisher {encrypter};
            uint32_t left = record.m_uDataSize;
            if (encrypter) {
                encrypter->Begin(header->GetFileName(false).c_str(), nullptr);
                encrypter->SetTotalBytes(left);
            }
            header->m_uEncryptionMethod = static_cast<uint8_t>(m_iEncryptionMethod);
            header->m_uFlag |= 0x9;
            header->m_uVersionNeeded = std::max<uint16_t>(header->m_uVersionNeeded, 20);
            // Encoded in place, as one step of the journal: a kill puts the
            // plain entry back at the next open.
            BeginOverwrite(header->m_uOffset, static_cast<uint64_t>(record.m_uNewLocal) + encryptionHeader +
                                                  record.m_uDataSize + kDescriptorWithSignature);
            m_storage.Seek(header->m_uOffset);
            header->WriteLocalHeader(m_storage);
            m_pCryptograph->InitEncode(m_pszPassword, *header, m_storage);
            m_storage.Flush();
            bool cancelled = false;
            while (left > 0) {
                const uint64_t position = file->GetPosition();
                const uint32_t read = file->Read(m_pBuffer.GetBuffer(), std::min(left, m_pBuffer.GetSize()));
                if (read == 0)
                    break;
                m_pCryptograph->Encode(m_pBuffer.GetBuffer(), read);
                file->Seek(static_cast<int64_t>(position), CZipAbstractFile::begin);
                file->Write(m_pBuffer.GetBuffer(), read);
                left -= read;
                if (encrypter && !encrypter->ReportProgress(read)) {
                    cancelled = true;
                    break;
                }
                if (multi)
                    multi->NextInBatch();
            }
            if (left == 0) {
                m_pCryptograph->FinishEncode(*header, m_storage);
                header->WriteDescriptor(m_storage);
                m_storage.Flush();
                EndJournalStep();
            }
            if (encrypter && !cancelled && !encrypter->ReportFinalProgress(0))
                cancelled = true;
            if (cancelled) {
                ReleaseCryptograph();
                CZipException::Throw(CZipException::abortedAction);
            }
            if (left > 0) {
                ReleaseCryptograph();
                ThrowError(CZipException::badZipFile);
            }
        }
        m_storage.FlushToDisk();
        m_storage.SeekToEndForWriting();
        m_bDirectoryUnreliable = false;
        ReleaseCryptograph();
        return true;
    });
}
