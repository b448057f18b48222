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
    // The entry's header as a plain one that holds its sizes, without the
    // records this library drops: as long as the new header, so it always
    // fits in front of the moved data, where it keeps the entry whole (for
    // the directory, and for the recovery after a kill) until it is encoded.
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
                    CZipFileHeader plain = *m_centralDir[index];
                    plain.m_pCentralDir = nullptr;
                    // No descriptor follows the moved data: the sizes go in the header.
                    plain.m_uFlag &= static_cast<uint16_t>(~0x8);
                    plain.m_uLocalComprSize = plain.m_uComprSize;
                    plain.m_uLocalUncomprSize = plain.m_uUncomprSize;
                    const std::vector<uint8_t> made = plain.MakeLocalHeader(m_storage.GetArchiveName());
                    records.push_back({index, m_centralDir[index]->GetLocalHeaderSize(),
                                       static_cast<uint32_t>(made.size()), plain.m_uComprSize, 0,
                                       std::string(made.begin(), made.end())});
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

        // Where everything goes, from the offsets as they are before anything
        // moves. An entry's stretch runs from its local header to the next one
        // (or the end of the data); it grows by what its new form needs beyond
        // that, never shrinks, so every stretch moves towards the end (a
        // record's data only within its own) and a gap after an old entry
        // simply stays a gap.
        const uint64_t endOfData = EndOfEntryData();
        std::vector<uint64_t> offsets(count);
        for (uint16_t i = 0; i < count; ++i)
            offsets[i] = m_centralDir[i]->m_uOffset;
        auto stretch_end = [&](uint16_t i) -> uint64_t { return i + 1 < count ? offsets[i + 1] : endOfData; };
        for (uint16_t i = 0; i < count; ++i)
            if (offsets[i] > stretch_end(i))
                ThrowError(CZipException::badZipFile);
        uint64_t totalGrowth = 0;
        // The largest step of each kind: an encoding, a move (a record's data
        // with its plain header, or a run of plain entries behind one).
        uint64_t largestEncoding = 0, longestMove = 0, largestHeader = 0;
        for (size_t r = 0; r < records.size(); ++r) {
            CZipEncryptFileInfo& record = records[r];
            const uint64_t start = offsets[record.m_uIndex];
            const uint64_t oldStretch = stretch_end(record.m_uIndex) - start;
            // Entries that overlap their neighbours are not moved around blindly.
            if (static_cast<uint64_t>(record.m_uOldLocal) + record.m_uDataSize > oldStretch)
                ThrowError(CZipException::badZipFile);
            const uint64_t newStretch = static_cast<uint64_t>(record.m_uNewLocal) + encryptionHeader +
                                        record.m_uDataSize + kDescriptorWithSignature;
            record.m_uGrowth = newStretch > oldStretch ? newStretch - oldStretch : 0;
            totalGrowth += record.m_uGrowth;
            const uint64_t runEnd = r + 1 < records.size() ? offsets[records[r + 1].m_uIndex] : endOfData;
            largestEncoding = std::max(largestEncoding, newStretch);
            longestMove = std::max({longestMove, uint64_t {record.m_uDataSize}, runEnd - stretch_end(record.m_uIndex)});
            largestHeader = std::max<uint64_t>(largestHeader, record.m_plainLocal.size());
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

        // All the room is taken before anything moves, the journal's of the
        // largest step included: a full disk refuses the encryption while
        // every entry is still as it was.
        ProveRoom(endOfData + totalGrowth + m_centralDir.GetDirectorySize(true));
        m_journal.ProveRoom(*m_storage.GetFile(),
                            std::max(CZipJournal::OverwriteSize(largestEncoding),
                                     CZipJournal::MoveSize(longestMove, m_iBufferSize, largestHeader)));
        m_centralDir.DropStoredDirectory();
        m_storage.GetFile()->SetLength(BytesBeforeArchive() + endOfData + totalGrowth);
        CZipActionCallback* multi = FindCallback(CZipActionCallback::cbMultiEncrypt);
        CZipBatchEnder batchEnder {multi};
        if (multi) {
            uint64_t bytes = 0;
            for (uint16_t i = records.front().m_uIndex; i < count; ++i)
                bytes += stretch_end(i) - offsets[i];
            for (const CZipEncryptFileInfo& record : records)
                bytes += record.m_uDataSize;
            multi->SetBatchKind(CZipActionCallback::cbEncryptMoveData);
            multi->BeginBatch(static_cast<uint32_t>(records.size()), bytes, CZipActionCallback::cbEncryptMoveData);
        }

        // Moving, from the end backwards: runs of plain entries whole, a
        // record's data alone (its headers are written afresh). After each
        // step the directory in memory says where it put the entries.
        AllocateGeneralBuffer();
        CZipActionCallback* mover = FindCallback(CZipActionCallback::cbEncryptMoveData);
        // A record's data and its plain header put in front of it are one
        // step of the journal: a kill finishes both at the next open.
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
        uint16_t runEndIndex = count;
        for (size_t r = records.size(); r-- > 0;) {
            const CZipEncryptFileInfo& record = records[r];
            const uint16_t index = record.m_uIndex;
            const uint64_t afterRecord = stretch_end(index);
            if (afterRecord < runEnd && shift[index + 1] != 0) {
                move(afterRecord, runEnd, afterRecord + shift[index + 1], {});
                for (uint16_t i = static_cast<uint16_t>(index + 1); i < runEndIndex; ++i)
                    m_centralDir[i]->m_uOffset = static_cast<uint32_t>(offsets[i] + shift[i]);
            }
            const uint64_t start = offsets[index];
            const uint64_t dataStart = start + record.m_uOldLocal;
            const uint64_t newDataStart = start + shift[index] + record.m_uNewLocal + encryptionHeader;
            const uint64_t plainAt = newDataStart - record.m_plainLocal.size();
            move(dataStart, dataStart + record.m_uDataSize, newDataStart, {{plainAt, record.m_plainLocal}});
            CZipFileHeader* header = m_centralDir[index];
            header->m_uOffset = static_cast<uint32_t>(plainAt);
            header->m_uFlag &= static_cast<uint16_t>(~0x8);
            runEnd = start;
            runEndIndex = index;
        }

        // Encrypting each record where its data now lies.
        CreateCryptograph(m_iEncryptionMethod);
        if (multi)
            multi->SetBatchKind(CZipActionCallback::cbEncrypt);
        CZipActionCallback* encrypter = FindCallback(CZipActionCallback::cbEncrypt);
        CZipAbstractFile* file = m_storage.GetFile();
        for (const CZipEncryptFileInfo& record : records) {
            CZipFileHeader* header = m_centralDir[record.m_uIndex];
            const uint64_t newOffset = offsets[record.m_uIndex] + shift[record.m_uIndex];
            CZipCallbackFinisher finisher {encrypter};
            uint32_t left = record.m_uDataSize;
            if (encrypter) {
                encrypter->Begin(header->GetFileName(false).c_str(), nullptr);
                encrypter->SetTotalBytes(left);
            }
            // Encoded in place, as one step of the journal: a kill puts the
            // plain entry back at the next open, a failure or a cancel at
            // once. Only then does the directory call the entry encrypted.
            BeginOverwrite(newOffset, static_cast<uint64_t>(record.m_uNewLocal) + encryptionHeader +
                                          record.m_uDataSize + kDescriptorWithSignature);
            const CZipFileHeader plain = *header;
            const auto takeBack = [&] {
                *header = plain;
                if (!TakeBackStep())
                    m_bDirectoryUnreliable = true;
                ReleaseCryptograph();
            };
            bool cancelled = false;
            try {
                header->m_uEncryptionMethod = static_cast<uint8_t>(m_iEncryptionMethod);
                header->m_uFlag |= 0x9;
                header->m_uVersionNeeded = std::max<uint16_t>(header->m_uVersionNeeded, 20);
                m_storage.Seek(newOffset);
                header->WriteLocalHeader(m_storage);
                m_pCryptograph->InitEncode(m_pszPassword, *header, m_storage);
                m_storage.Flush();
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
            } catch (...) {
                if (m_journal.InStep())
                    takeBack();
                throw;
            }
            if (left > 0)
                takeBack();
            if (cancelled) {
                ReleaseCryptograph();
                CZipException::Throw(CZipException::abortedAction);
            }
            if (left > 0)
                ThrowError(CZipException::badZipFile);
        }
        m_storage.FlushToDisk();
        m_storage.SeekToEndForWriting();
        ReleaseCryptograph();
        return true;
    });
}
