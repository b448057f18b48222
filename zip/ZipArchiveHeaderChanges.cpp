// Renames reach the file here: each renamed entry's local header is written
// again at its new size, and the data between them moves once, growing
// stretches from the end backwards and shrinking ones from the front.
#include "zip/ZipArchive.h"

#include "zip/ZipTrace.h"

namespace {

constexpr uint64_t kMaxOffset = 0xFFFFFFFF;

// One renamed entry whose local header changes size.
struct CZipChangeInfo {
    uint16_t m_uIndex;
    uint32_t m_uOffset;    // its local header, where it begins now
    uint32_t m_uDataStart; // its data, where it begins now
    uint32_t m_uDataEnd;   // the next renamed entry's local header, or the end of the data
    int64_t m_iOffsetChange; // sum of the size changes up to and including this one
    std::string m_oldHeader; // the local header as stored
    std::string m_newHeader; // as it will be written
};

} // namespace

void CZipArchive::LoadLocalHeader(uint16_t index)
{
    if (!m_centralDir[index]->ReadLocal(m_storage, m_centralDir.m_iIgnoredChecks))
        ThrowError(CZipException::badZipFile);
}

bool CZipArchive::RefreshLocalHeader(uint16_t index)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    if (m_iFileOpened != stateNone) {
        ZIP_TRACE("A file is already opened.");
        return false;
    }
    if (!m_centralDir.IsIndexValid(index))
        return false;
    LoadLocalHeader(index);
    return true;
}

bool CZipArchive::RewriteLocalHeader(uint16_t index)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    if (m_storage.IsSegmented()) {
        ZIP_TRACE("Zip library cannot overwrite local header in a segmented archive.");
        return false;
    }
    if (!m_centralDir.IsIndexValid(index))
        return false;
    CZipFileHeader* header = m_centralDir[index];
    m_bDataMoved = true;
    m_storage.Seek(header->m_uOffset);
    if (!header->IsDataDescriptor()) {
        header->m_uLocalComprSize = header->m_uComprSize;
        header->m_uLocalUncomprSize = header->m_uUncomprSize;
    }
    header->WriteLocalHeader(m_storage);
    // Written now: the write buffer only ever holds bytes for the file's end.
    m_storage.Flush();
    m_storage.SeekToEndForWriting();
    return true;
}

bool CZipArchive::ApplyHeaderChanges()
{
    return Guarded([&]() -> bool {
        if (!CheckModifiable(false, true))
            return false;
        const uint16_t count = m_centralDir.GetCount();
        if (count == 0)
            return true;
        std::vector<CZipChangeInfo> records;
        int64_t change = 0;
        CZipAbstractFile* file = m_storage.GetFile();
        for (uint16_t i = 0; i < count; ++i) {
            CZipFileHeader* header = m_centralDir[i];
            if (!header->IsModified())
                continue;
            LoadLocalHeader(i);
            const uint32_t old = header->m_uLocalHeaderSize;
            std::string oldHeader(old, '\0');
            m_storage.Flush();
            file->Seek(static_cast<int64_t>(BytesBeforeArchive() + header->m_uOffset), CZipAbstractFile::begin);
            if (file->Read(oldHeader.data(), old) != old)
                ThrowError(CZipException::badZipFile);
            header->EncodeName();
            if (!header->IsDataDescriptor()) {
                header->m_uLocalComprSize = header->m_uComprSize;
                header->m_uLocalUncomprSize = header->m_uUncomprSize;
            }
            const std::vector<uint8_t> made = header->MakeLocalHeader(m_storage.GetArchiveName());
            change += static_cast<int64_t>(made.size()) - old;
            records.push_back({i, header->m_uOffset, header->m_uOffset + old, 0, change, std::move(oldHeader),
                               std::string(made.begin(), made.end())});
        }
        if (records.empty())
            return true;

        // Headers grown past 32-bit offsets are refused before anything moves.
        const uint64_t endOfData = EndOfEntryData();
        if (change > 0 &&
            endOfData + static_cast<uint64_t>(change) + m_centralDir.GetDirectorySize(true) > kMaxOffset)
            ThrowError(CZipException::tooBigSize);

        if (change > 0)
            ProveRoom(endOfData + static_cast<uint64_t>(change) + m_centralDir.GetDirectorySize(true));
        m_centralDir.DropStoredDirectory();
        const uint64_t length = file->GetLength();
        uint64_t toMove = 0;
        for (size_t j = 0; j < records.size(); ++j) {
            records[j].m_uDataEnd = j + 1 < records.size() ? records[j + 1].m_uOffset
                                                           : static_cast<uint32_t>(length - BytesBeforeArchive());
            toMove += records[j].m_uDataEnd - records[j].m_uDataStart;
        }
        const int64_t total = records.back().m_iOffsetChange;
        if (total > 0)
            file->SetLength(length + static_cast<uint64_t>(total));

        AllocateGeneralBuffer();
        CZipActionCallback* callback = FindCallback(CZipActionCallback::cbModify);
        CZipCallbackFinisher finisher {callback};
        const CZipString path = m_storage.GetFilePath();
        if (callback) {
            callback->Begin(nullptr, path.c_str());
            callback->SetTotalBytes(toMove);
        }
        // Each record is one step of the journal: its stretch moves and a
        // header goes in front of its data at once, so that between steps
        // every entry has one. Its new header goes where the stretch before
        // it will end; while that stretch still lies there (it moves down
        // later), the old header goes right in front of the moved data
        // instead, and the new one follows with the stretch before.
        std::vector<bool> moved(records.size(), false), written(records.size(), false);
        const auto previousChange = [&](size_t j) { return j == 0 ? 0 : records[j - 1].m_iOffsetChange; };
        const auto step = [&](size_t j, bool lastCall) {
            const CZipChangeInfo& record = records[j];
            std::vector<CZipWriteAfter> after;
            if (j == 0 || moved[j - 1] || records[j - 1].m_iOffsetChange >= 0) {
                after.push_back({static_cast<uint64_t>(record.m_uOffset + previousChange(j)), record.m_newHeader});
                written[j] = true;
            } else {
                after.push_back({static_cast<uint64_t>(record.m_uOffset + record.m_iOffsetChange), record.m_oldHeader});
            }
            if (j + 1 < records.size() && moved[j + 1] && !written[j + 1]) {
                after.push_back({static_cast<uint64_t>(records[j + 1].m_uOffset + record.m_iOffsetChange),
                                 records[j + 1].m_newHeader});
                written[j + 1] = true;
            }
            const int64_t shift = record.m_iOffsetChange;
            MoveDataThen(record.m_uDataStart, record.m_uDataEnd, static_cast<uint32_t>(shift < 0 ? -shift : shift),
                         callback, shift > 0, lastCall, after);
            moved[j] = true;
        };
        for (int k = static_cast<int>(records.size()) - 1; k >= 0;) {
            if (records[k].m_iOffsetChange > 0) {
                step(static_cast<size_t>(k), k == 0);
                --k;
                continue;
            }
            int low = k;
            while (low > 0 && records[low - 1].m_iOffsetChange <= 0)
                --low;
            for (int j = low; j <= k; ++j)
                step(static_cast<size_t>(j), low == 0 && j == k);
            k = low - 1;
        }
        ReleaseGeneralBuffer();
        if (total < 0)
            file->SetLength(length - static_cast<uint64_t>(-total));

        m_bDataMoved = true;
        for (size_t j = 0; j < records.size(); ++j) {
            const uint16_t first = records[j].m_uIndex;
            const uint16_t next = j + 1 < records.size() ? records[j + 1].m_uIndex : count;
            for (uint16_t i = first + 1; i < next; ++i)
                m_centralDir[i]->m_uOffset = static_cast<uint32_t>(m_centralDir[i]->m_uOffset + records[j].m_iOffsetChange);
            CZipFileHeader* header = m_centralDir[first];
            header->m_uOffset = static_cast<uint32_t>(records[j].m_uOffset + previousChange(j));
            header->ClearModified();
        }
        m_storage.SeekToEndForWriting();
        Finalize(true);
        return true;
    });
}
