// Taking entries out of an archive and keeping the file compact: the
// removal scan, the block mover every data-moving operation shares, and
// dropping the stored directory.
#include "zip/ZipArchive.h"

#include "zip/ZipTrace.h"

#include <algorithm>

namespace {

// One entry seen by the removal scan, from the first removed one on.
struct CZipDeleteInfo {
    CZipFileHeader* m_pHeader;
    bool m_bDelete;
};

} // namespace

void CZipArchive::AllocateGeneralBuffer()
{
    if (m_pBuffer.GetSize() != m_iBufferSize || !m_pBuffer.IsAllocated())
        m_pBuffer.Allocate(m_iBufferSize);
}

bool CZipArchive::MoveRange(uint32_t& start, uint32_t& end, uint32_t distance, bool forward,
                            CZipActionCallback* callback)
{
    CZipAbstractFile* file = m_storage.GetFile();
    const uint64_t before = BytesBeforeArchive();
    uint32_t block = std::min<uint32_t>(m_pBuffer.GetSize(), end - start);
    char* buffer = m_pBuffer.GetBuffer();
    bool last = false;
    while (!last) {
        if (end - start <= block) {
            block = end - start;
            last = true;
        }
        if (block == 0)
            break;
        uint64_t source = forward ? end - block : start;
        file->Seek(static_cast<int64_t>(before + source), CZipAbstractFile::begin);
        uint32_t read = file->Read(buffer, block);
        if (read == 0)
            break;
        uint64_t target = forward ? source + distance : source - distance;
        m_journal.NoteBlock(before + source, buffer, read);
        try {
            file->Seek(static_cast<int64_t>(before + target), CZipAbstractFile::begin);
            file->Write(buffer, read);
        } catch (...) {
            // A block cut short may have overwritten its own source: it goes
            // back from the buffer, so the range is whole where it was.
            try {
                file->Seek(static_cast<int64_t>(before + source), CZipAbstractFile::begin);
                file->Write(buffer, read);
            } catch (...) {
            }
            throw;
        }
        if (forward)
            end -= read;
        else
            start += read;
        if (callback && !callback->ReportProgress(read))
            return false;
    }
    return true;
}

void CZipArchive::UndoMove(uint32_t from, uint32_t to, uint32_t start, uint32_t end, uint32_t distance,
                           bool forward) noexcept
{
    // What was moved goes back the way it came, block by block: the copies
    // at the target are exact, so the range is whole at its place again. The
    // way back is a step of its own, whose journal takes the place of the way
    // there's once sealed: a kill before then finishes the way there.
    try {
        const uint32_t a = forward ? end + distance : from - distance;
        const uint32_t b = forward ? to + distance : start - distance;
        if (a == b) {
            m_journal.Discard();
            return;
        }
        m_storage.Flush();
        m_journal.BeginInstead(*m_storage.GetFile());
        m_journal.Move(BytesBeforeArchive() + a, BytesBeforeArchive() + b, distance, !forward, m_pBuffer.GetSize());
        m_journal.Seal();
        uint32_t first = a, last = b;
        MoveRange(first, last, distance, !forward, nullptr);
        m_journal.End();
    } catch (...) {
        m_journal.Leave();
        m_bDirectoryUnreliable = true;
        ZIP_TRACE("Data moved before the failure could not be moved back.");
    }
}

void CZipArchive::MoveData(uint32_t start, uint32_t end, uint32_t distance, CZipActionCallback* callback,
                           bool forward, bool lastCall)
{
    MoveDataThen(start, end, distance, callback, forward, lastCall, {});
}

void CZipArchive::MoveDataThen(uint32_t start, uint32_t end, uint32_t distance, CZipActionCallback* callback,
                               bool forward, bool lastCall, const std::vector<CZipWriteAfter>& after)
{
    // The mover works on the file itself: nothing may wait in the write buffer.
    m_storage.Flush();
    const uint32_t from = start, to = end;
    const uint64_t before = BytesBeforeArchive();
    const bool moving = distance != 0 && start != end;
    if (moving || !after.empty()) {
        JournalStep([&] {
            if (moving) {
                m_journal.Move(before + start, before + end, distance, forward, m_pBuffer.GetSize());
                for (const CZipWriteAfter& write : after)
                    m_journal.WriteAfterMove(before + write.offset, write.bytes);
            } else {
                // Nothing moves: the bytes written over are kept instead.
                for (const CZipWriteAfter& write : after)
                    m_journal.Keep(before + write.offset, write.bytes.size());
            }
        });
    }
    bool cancelled = false;
    if (distance != 0) {
        m_bDataMoved = true;
        try {
            cancelled = !MoveRange(start, end, distance, forward, callback);
        } catch (...) {
            UndoMove(from, to, start, end, distance, forward);
            throw;
        }
    }
    if (callback && !cancelled && lastCall && !callback->ReportFinalProgress(0))
        cancelled = true;
    // A cancelled move is taken back whole: the range is where it was.
    // The caller's CZipCallbackFinisher ends the callback on the way out.
    if (cancelled) {
        if (distance != 0)
            UndoMove(from, to, start, end, distance, forward);
        m_journal.Discard();
        ThrowError(CZipException::abortedAction);
    }
    if (distance != 0 && start != end) {
        // Half moved: only its journal can say where the data is.
        m_bDirectoryUnreliable = true;
        ThrowError(CZipException::internalError);
    }
    try {
        for (const CZipWriteAfter& write : after) {
            m_bDataMoved = true;
            m_storage.GetFile()->Seek(static_cast<int64_t>(before + write.offset), CZipAbstractFile::begin);
            m_storage.GetFile()->Write(write.bytes.data(), static_cast<uint32_t>(write.bytes.size()));
        }
    } catch (...) {
        // The step is half done and its caller does not say so: its journal
        // is left to finish it.
        m_bDirectoryUnreliable = true;
        throw;
    }
    if (m_journal.InStep())
        m_journal.End();
}

void CZipArchive::BeginOverwrite(uint64_t offset, uint64_t count)
{
    m_storage.Flush();
    JournalStep([&] { m_journal.Keep(BytesBeforeArchive() + offset, count); });
}

void CZipArchive::JournalStep(const std::function<void()>& record)
{
    try {
        m_journal.Begin(*m_storage.GetFile());
        record();
        m_journal.Seal();
    } catch (...) {
        m_journal.Discard();
        throw;
    }
}

bool CZipArchive::TakeBackStep() noexcept
{
    if (!m_journal.InStep())
        return true;
    // What waits in the write buffer belongs to the step: written first, so
    // that the replay's bytes come last.
    try {
        m_storage.Flush();
    } catch (...) {
    }
    try {
        return m_journal.ReplayNow();
    } catch (...) {
        m_bDirectoryUnreliable = true;
        ZIP_TRACE("The step a failure cut short could not be taken back: its journal is left for the next open.");
        return false;
    }
}

void CZipArchive::EndJournalStep()
{
    if (!m_journal.InStep())
        return;
    m_storage.Flush();
    m_journal.End();
}

bool CZipArchive::DeleteEntry(uint16_t index, bool removeData)
{
    if (removeData) {
        CZipIndexesArray indexes {index};
        return DeleteEntries(indexes);
    }
    if (!CheckModifiable(false, true))
        return false;
    if (m_centralDir.GetCount() == 0) {
        ZIP_TRACE("There is nothing to delete: the archive is empty.");
        return false;
    }
    // Checked before the stored directory goes: a refusal changes nothing.
    if (!m_centralDir.IsIndexValid(index))
        return false;
    m_centralDir.DropStoredDirectory();
    m_centralDir.RemoveEntry(nullptr, index, false);
    return true;
}

void CZipArchive::FindIndexes(const CZipStringArray& names, CZipIndexesArray& indexes)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return;
    }
    for (const CZipString& name : names)
        indexes.push_back(FindFile(name, ffDefault, false));
}

bool CZipArchive::DeleteEntries(const CZipStringArray& names)
{
    CZipIndexesArray indexes;
    FindIndexes(names, indexes);
    return DeleteEntries(indexes);
}

bool CZipArchive::DeleteEntries(CZipIndexesArray& indexes)
{
    return Guarded([&]() -> bool {
        if (!CheckModifiable(false, true))
            return false;
        const uint16_t count = m_centralDir.GetCount();
        if (count == 0) {
            ZIP_TRACE("There is nothing to delete: the archive is empty.");
            return false;
        }
        if (indexes.empty()) {
            ZIP_TRACE("The indexes array is empty.");
            return true;
        }
        indexes.Sort(true);
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (!m_centralDir.IsIndexValid(indexes[i]))
                return false;
            // An index given twice would remove another entry than meant.
            if (i > 0 && indexes[i] == indexes[i - 1])
                return false;
        }

        if (indexes.size() == count) {
            CZipActionCallback* callback = FindCallback(CZipActionCallback::cbDelete);
            CZipCallbackFinisher finisher {callback};
            if (callback) {
                callback->Begin(nullptr, nullptr);
                callback->SetTotalBytes(count);
            }
            m_centralDir.DropStoredDirectory();
            m_storage.TruncateAt(m_centralDir[0]->m_uOffset);
            m_centralDir.RemoveAllEntries();
            Finalize(true);
            return true;
        }

        std::vector<CZipDeleteInfo> records;
        {
            CZipActionCallback* callback = FindCallback(CZipActionCallback::cbDeleteCnt);
            CZipCallbackFinisher finisher {callback};
            if (callback) {
                callback->Begin(nullptr, nullptr);
                callback->SetTotalBytes(count);
            }
            size_t next = 0;
            for (uint16_t i = indexes[0]; i < count; ++i) {
                bool remove = next < indexes.size() && indexes[next] == i;
                if (remove)
                    ++next;
                records.push_back({m_centralDir[i], remove});
                bool going = !callback || (i == count - 1 ? callback->ReportFinalProgress(1) : callback->ReportProgress(1));
                if (!going)
                    ThrowError(CZipException::abortedSafely);
            }
        }

        // Each run of entries that stay behind a removed one moves down as a
        // step of the journal: a removal that cannot keep the longest run's
        // is refused while the archive is as it was.
        const uint64_t endOfData = EndOfEntryData();
        uint64_t longestRun = 0;
        for (size_t r = 0, first = 0; r < records.size(); ++r) {
            if (records[r].m_bDelete) {
                first = r + 1;
                continue;
            }
            const uint64_t runEnd = r + 1 < records.size() ? records[r + 1].m_pHeader->m_uOffset : endOfData;
            longestRun = std::max(longestRun, runEnd - records[first].m_pHeader->m_uOffset);
        }
        if (longestRun > 0)
            m_journal.ProveRoom(*m_storage.GetFile(), CZipJournal::MoveSize(longestRun, m_iBufferSize, 0));
        CZipActionCallback* callback = FindCallback(CZipActionCallback::cbDelete);
        CZipCallbackFinisher finisher {callback};
        if (callback)
            callback->Begin(nullptr, nullptr);
        m_centralDir.DropStoredDirectory();
        uint64_t toMove = 0;
        uint64_t nextStart = endOfData;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (!it->m_bDelete)
                toMove += nextStart - it->m_pHeader->m_uOffset;
            nextStart = it->m_pHeader->m_uOffset;
        }
        if (callback)
            callback->SetTotalBytes(toMove);

        AllocateGeneralBuffer();
        uint32_t shift = 0;
        bool moveStartSet = false;
        uint32_t moveStart = 0;
        // The kept entries of records [runFirst, r) move down by shift. A move
        // that fails is taken back whole (MoveData); their offsets go back too,
        // so the directory describes the file: the runs moved before stay moved,
        // what is behind stays where it was.
        size_t runFirst = 0;
        const auto moveRun = [&](uint32_t from, uint32_t to, bool lastCall, size_t r) {
            try {
                MoveData(from, to, shift, callback, false, lastCall);
            } catch (...) {
                for (size_t k = runFirst; k < r; ++k)
                    if (!records[k].m_bDelete)
                        records[k].m_pHeader->m_uOffset += shift;
                throw;
            }
        };
        for (size_t r = 0; r < records.size(); ++r) {
            CZipFileHeader* header = records[r].m_pHeader;
            if (!records[r].m_bDelete) {
                if (!moveStartSet) {
                    moveStart = header->m_uOffset;
                    moveStartSet = true;
                }
                header->m_uOffset -= shift;
                continue;
            }
            uint32_t offset = header->m_uOffset;
            uint32_t size = static_cast<uint32_t>(
                (r + 1 < records.size() ? records[r + 1].m_pHeader->m_uOffset : endOfData) - offset);
            m_centralDir.RemoveEntry(header, ZIP_FILE_INDEX_NOT_FOUND, true);
            if (moveStartSet) {
                moveRun(moveStart, offset, false, r);
                moveStartSet = false;
            }
            runFirst = r + 1;
            shift += size;
        }
        if (moveStartSet)
            moveRun(moveStart, static_cast<uint32_t>(endOfData), true, records.size());
        else if (callback && !callback->ReportFinalProgress(0))
            ThrowError(CZipException::abortedAction);
        ReleaseGeneralBuffer();
        if (shift != 0)
            m_storage.TruncateAt(endOfData - shift);
        Finalize(true);
        return true;
    });
}

bool CZipArchive::DropCentralDirectory()
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    if (m_storage.IsSegmented()) {
        ZIP_TRACE("Zip library cannot remove the central directory from a segmented archive.");
        return false;
    }
    m_centralDir.DropStoredDirectory();
    return true;
}
