/*
 * Carries an archive's bytes to and from one file or a segmented set: spanned volumes go to
 * removable disks through a callback, split volumes to named files. Writes collect in a buffer,
 * and Flush and WriteToFile empty it. Segmented writes check the room left in the current volume
 * and move on with NextVolume; FinishSegmentedWrite then renames or closes the last volume and
 * reopens it. Reads and seeks move forward through ChangeVolume. Binary splits cache each volume's
 * length to map one global offset to a volume and a position. Reset must run before each Open, and
 * m_uCurrentVolume 0xFFFF means that no volume is known to be open.
 */
#include "zip/ZipStorage.h"

#include "zip/ZipBinSplitNamesHandler.h"
#include "zip/ZipException.h"
#include "zip/ZipFileException.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipRegularSplitNamesHandler.h"
#include "zip/ZipTrace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

CZipStorage::CZipStorage() = default;

CZipStorage::~CZipStorage() = default;

// Keeps the archive name, the buffer sizes and the caller's span and split callbacks. It closes no
// file, so every failure path closes m_internalFile itself.
void CZipStorage::Reset()
{
    // A caller's file outlives the archive: its lock must not.
    if (m_lockedFile && !m_lockedFile->IsClosed())
        m_lockedFile->Unlock();
    m_lockedFile = nullptr;
    m_pWriteBuffer.Release();
    m_uBytesInWriteBuffer = 0;
    m_uCurrentVolume = 0xFFFF;
    m_state = 0;
    m_pFile = nullptr;
    m_uBytesBeforeZip = -1;
    m_pSplitNamesHandler.reset();
    m_cachedSizes.clear();
    m_pChangeVolumeFunc = nullptr;
    m_uSplitData = 0;
    m_uBytesWritten = 0;
    m_uCurrentVolSize = 0;
}

namespace {
// Starts the first volume of every segmented set, so a reader knows it.
constexpr uint8_t kSegmentedSignature[4] = {0x50, 0x4B, 0x07, 0x08};
// NextVolume checks these limits against the number the next volume would get.
constexpr uint16_t kMaxSpannedVolumes = 999;
constexpr uint16_t kMaxSplitVolumes = 65535;
// Free space is a 32-bit volume size like every other size here.
uint64_t FreeSpaceOf(const CZipString& path)
{
    // An empty path gives no room. More than 0xFFFFFFFF free bytes is clamped to that value.
    return path.empty() ? 0 : std::min<uint64_t>(ZipPlatform::GetDriveFreeBytes(path), 0xFFFFFFFF);
}
} // namespace

void CZipStorage::SetBufferSizes(int writeBufferSize, int searchBufferSize)
{
    // Requests below 1024 bytes, negative ones included, become 1024.
    m_iWriteBufferSize = std::max(writeBufferSize, 1024);
    m_iLocateBufferSize = std::max(searchBufferSize, 1024);
}

void CZipStorage::Open(const CZipString& path, int mode, uint64_t volumeSize)
{
    Reset();
    m_szArchiveName = path;
    if (mode & zipCreate) {
        if (mode & zipModeSegmented) {
            // Refused before anything is opened or named.
            if ((mode & zipModeSpan) && !m_pSpanChangeVolumeFunc)
                CZipException::Throw(CZipException::noCallback, path);
            if ((mode & zipModeSpan) && !ZipPlatform::IsOnRemovableDrive(path))
                CZipException::Throw(CZipException::nonRemovable, path);
            if (!(mode & zipModeSpan) && volumeSize == 0)
                CZipException::Throw(CZipException::noVolumeSize, path);
            // A new set starts at volume 0 with no bytes before the archive.
            m_state = stateOpened | stateAutoClose;
            m_uCurrentVolume = 0;
            m_uBytesBeforeZip = 0;
            m_pFile = &m_internalFile;
            if (mode & zipModeSpan) {
                m_state |= stateSpan;
                m_pChangeVolumeFunc = m_pSpanChangeVolumeFunc;
            } else {
                // While writing a split set, m_uSplitData is the volume size. For a finished or
                // existing set it is the index of the last volume.
                m_uSplitData = volumeSize;
                if (mode & zipModeBinSplit) {
                    m_state |= stateBinarySplit;
                    m_pSplitNamesHandler = std::make_unique<CZipBinSplitNamesHandler>();
                } else {
                    m_state |= stateSplit;
                    m_pSplitNamesHandler = std::make_unique<CZipRegularSplitNamesHandler>();
                }
                m_pSplitNamesHandler->Initialize(path);
                m_pChangeVolumeFunc = m_pSplitChangeVolumeFunc;
            }
            try {
                // NextVolume opens the first volume; its number stays 0 because nothing has been
                // written yet. The signature is written at once, so it never straddles two
                // volumes.
                NextVolume(sizeof kSegmentedSignature);
                Write(kSegmentedSignature, sizeof kSegmentedSignature, true);
            } catch (...) {
                if (!m_internalFile.IsClosed())
                    m_internalFile.Close();
                Reset();
                throw;
            }
            return;
        }
        // Emptied only once the lock is held: another program may be changing it.
        m_internalFile.Open(path, CZipFile::modeCreate | CZipFile::modeNoTruncate | CZipFile::modeReadWrite |
                                      CZipFile::shareDenyWrite, true);
        LockForChange(m_internalFile, path);
        // The append check compares the whole zipCreateAppend mask, not any single bit of it.
        if ((mode & zipCreateAppend) != zipCreateAppend) {
            try {
                m_internalFile.SetLength(0);
            } catch (...) {
                // Reset runs first so the lock is released before the file is closed.
                Reset();
                try {
                    m_internalFile.Close();
                } catch (const CZipBaseException&) {
                }
                throw;
            }
        }
        m_pFile = &m_internalFile;
        m_state = stateOpened | stateAutoClose;
        m_uCurrentVolume = 0;
        m_uBytesBeforeZip = 0;
        // Appending keeps what the file holds in front of the archive; the
        // offsets then count from the file's start, as self-extractors have them.
        m_pFile->SeekToEnd();
        return;
    }
    int state = stateOpened | stateAutoClose | stateExisting;
    if ((mode & 3) == zipOpenReadOnly)
        state |= stateReadOnly;
    uint32_t flags = CZipFile::modeNoTruncate | CZipFile::shareDenyWrite |
                     ((state & stateReadOnly) ? CZipFile::modeRead : CZipFile::modeReadWrite);
    m_internalFile.Open(path, flags, true);
    // Only a plain archive opened for changes is locked. Segmented sets and read-only opens are
    // not.
    if (!(state & stateReadOnly) && !(mode & zipModeSegmented))
        LockForChange(m_internalFile, path);
    m_pFile = &m_internalFile;
    m_state = state;
    if (mode & zipModeSpan) {
        m_state |= stateSpan;
    } else if (mode & zipModeBinSplit) {
        m_state |= stateBinarySplit;
        m_pSplitNamesHandler = std::make_unique<CZipBinSplitNamesHandler>();
        m_pSplitNamesHandler->Initialize(path);
        // The volume number comes from the opened file's name and is 1-based. 0 means the name is
        // not a volume name at all.
        uint16_t number = m_pSplitNamesHandler->GetVolumeNumber(path);
        if (number == 0)
            ThrowError(CZipException::badZipFile);
        m_uCurrentVolume = static_cast<uint16_t>(number - 1);
        // Opening a later volume makes it the last one (m_uSplitData) and reads every volume's
        // length into the cache. Volume 1 alone is a plain file, so the binary-split state is
        // dropped.
        if (m_uCurrentVolume != 0) {
            m_uSplitData = m_uCurrentVolume;
            FillSizeCache();
        } else {
            m_pSplitNamesHandler.reset();
            m_state &= ~stateBinarySplit;
            m_state |= stateOpened | stateAutoClose | stateExisting | (state & stateReadOnly);
        }
    } else if (mode & zipModeSplit) {
        m_state |= stateSplit;
    }
}

void CZipStorage::Open(CZipAbstractFile& file, int mode, bool autoClose)
{
    Reset();
    m_szArchiveName.clear();
    // Only a CZipFile on disk can actually be locked. The path is used only for the error message.
    if ((mode & 3) != zipOpenReadOnly)
        LockForChange(file, file.HasFilePath() ? file.GetFilePath() : CZipString());
    if (mode & zipCreate) {
        m_pFile = &file;
        m_state = stateOpened | (autoClose ? stateAutoClose : 0);
        m_uCurrentVolume = 0;
        m_uBytesBeforeZip = 0;
        if ((mode & zipCreateAppend) == zipCreateAppend)
            m_pFile->SeekToEnd();
        else
            m_pFile->SetLength(0);
        return;
    }
    m_pFile = &file;
    m_state = stateOpened | stateExisting | (autoClose ? stateAutoClose : 0);
    if ((mode & 3) == zipOpenReadOnly)
        m_state |= stateReadOnly;
    // An existing archive is always read from its start; a new one is emptied or, when appending,
    // positioned at its end.
    m_pFile->SeekToBegin();
}

// Memory files and closed files are left unlocked. If another program holds the lock, an internal
// file is closed so no handle remains, and EAGAIN is thrown. A caller's file stays open, since the
// caller owns it.
void CZipStorage::LockForChange(CZipAbstractFile& file, const CZipString& path)
{
    auto* disk = dynamic_cast<CZipFile*>(&file);
    if (!disk || disk->IsClosed())
        return;
    switch (disk->LockForChange()) {
    case CZipFile::Lock::locked:
        m_lockedFile = disk;
        return;
    case CZipFile::Lock::unsupported:
        ZIP_TRACE("The archive's file system takes no locks: nothing keeps another program from changing it at the same time.");
        return;
    case CZipFile::Lock::heldByAnother:
        break;
    }
    if (disk == &m_internalFile)
        m_internalFile.Close();
    CZipFileException::Throw(EAGAIN, path, "open",
                             L"another program is changing it (it has it open for writing), so it was not opened "
                             L"for writing and nothing in it was changed; try again once that program has closed it");
}

bool CZipStorage::IsBeingChangedElsewhere() const
{
    const auto* disk = dynamic_cast<const CZipFile*>(m_pFile);
    // Memory files and other non-disk files always report false.
    return disk && disk->IsBeingChanged();
}

CZipString CZipStorage::Close(bool afterWriting, bool getLastVolumeName)
{
    // Finishing a new set (renaming its last volume) comes before the final flush. Every failure
    // path closes and resets before rethrowing, so the storage is never left half-open.
    if (afterWriting && IsNewSegmented() && !IsClosed(false)) {
        // A set that cannot be finished (its last volume not renamed) is
        // reported, and the storage is closed all the same.
        try {
            FinishSegmentedWrite();
        } catch (...) {
            if (!m_internalFile.IsClosed()) {
                try {
                    m_internalFile.Close();
                } catch (const CZipBaseException&) {
                }
            }
            Reset();
            throw;
        }
    }
    if (afterWriting && !IsClosed(false)) {
        // A failed write of the last bytes is reported, but the file is
        // closed and the storage reset all the same.
        try {
            Flush();
        } catch (...) {
            if (IsState(stateAutoClose)) {
                try {
                    m_pFile->Close();
                } catch (const CZipBaseException&) {
                }
            }
            Reset();
            throw;
        }
    }
    CZipString name;
    // The name is taken before Reset clears the handler and state. For an existing regular split,
    // the last volume is m_uSplitData + 1 (1-based) with its own extension, such as "x.zip".
    if (getLastVolumeName) {
        if (IsExisting() && IsSplit() && !IsBinarySplit() && m_pSplitNamesHandler)
            name = m_pSplitNamesHandler->GetVolumeName(m_szArchiveName, static_cast<uint32_t>(m_uSplitData + 1),
                                                       CZipSplitNamesHandler::flLast | CZipSplitNamesHandler::flExisting);
        else
            name = GetFilePath();
    }
    // Without stateAutoClose a caller's file is left open.
    if (m_pFile && IsState(stateAutoClose) && !m_pFile->IsClosed()) {
        try {
            m_pFile->Close();
        } catch (const CZipBaseException&) {
            // After reads a failing close loses nothing; after writing it may have.
            if (afterWriting) {
                Reset();
                throw;
            }
        }
    }
    Reset();
    return name;
}

bool CZipStorage::IsClosed(bool whole) const
{
    if (whole)
        return !IsState(stateOpened);
    // A memory file without bytes yet reports itself closed; while the
    // storage holds it, it is open (a new archive in memory starts empty).
    return !m_pFile || (m_pFile->IsClosed() && (m_pFile->HasFilePath() || !IsState(stateOpened)));
}

CZipString CZipStorage::GetFilePath() const
{
    // Between volumes the disk file is closed, and the archive name stands in. Files without a
    // path give an empty name.
    if (!m_pFile || !m_pFile->HasFilePath() || m_pFile->IsClosed())
        return m_pFile && m_pFile->HasFilePath() ? m_szArchiveName : CZipString();
    return m_pFile->GetFilePath();
}

void CZipStorage::FlushToDisk()
{
    if (!m_pFile || IsReadOnly())
        return;
    Flush();
    m_pFile->Flush();
    // fsync applies only to disk files with a descriptor; other files stop after their own Flush.
    if (auto* file = dynamic_cast<CZipFile*>(m_pFile); file && file->GetHandle() >= 0 && ::fsync(file->GetHandle()) != 0)
        ThrowError(CZipException::genericError);
}

void CZipStorage::Flush()
{
    if (m_uBytesInWriteBuffer == 0)
        return;
    uint32_t count = m_uBytesInWriteBuffer;
    // Cleared first: a failed write must not be repeated by a later flush.
    m_uBytesInWriteBuffer = 0;
    WriteToFile(m_pWriteBuffer.GetBuffer(), count);
}

void CZipStorage::WriteToFile(const void* buffer, uint32_t count)
{
    m_pFile->Write(buffer, count);
    // m_uBytesWritten counts bytes in the current volume only, and only for segmented sets.
    if (!IsSegmented())
        return;
    m_uBytesWritten += count;
    if (IsSpanned())
        m_uCurrentVolSize = FreeSpaceOf(GetFilePath());
}

void CZipStorage::Write(const void* buffer, uint32_t count, bool atOnce)
{
    if (count == 0)
        return;
    // Non-segmented and existing archives are written through the buffer with no volume checks.
    if (!IsNewSegmented()) {
        WriteBuffered(buffer, count);
        return;
    }
    const auto* in = static_cast<const char*>(buffer);
    // An atOnce block must fit in a single volume, so a new volume may be started first. Binary
    // splits ignore atOnce, since their volumes are plain cuts of one byte stream.
    if (atOnce && !IsBinarySplit()) {
        EnsureVolumeRoom(count);
        WriteBuffered(in, count);
        return;
    }
    // The block is split across volumes. Example: with 300 bytes of room and 1000 to write, 300 go
    // here and the rest to the following volumes.
    while (count > 0) {
        auto part = static_cast<uint32_t>(std::min<uint64_t>(EnsureVolumeRoom(1), count));
        WriteBuffered(in, part);
        in += part;
        count -= part;
    }
}

// Example: a split volume of 65536 bytes with 60000 written and 5000 buffered leaves 536. The
// result is 0, never negative, when more is used than the size.
uint64_t CZipStorage::VolumeRoom() const
{
    uint64_t used = m_uBytesInWriteBuffer + (IsSpanned() ? 0 : m_uBytesWritten);
    return m_uCurrentVolSize > used ? m_uCurrentVolSize - used : 0;
}

// Returns the room found, which is at least needed. Asking for 1 therefore returns all the room
// left.
uint64_t CZipStorage::EnsureVolumeRoom(uint64_t needed)
{
    uint64_t room = 0;
    while ((room = VolumeRoom()) < needed) {
        // A record larger than a whole volume goes into one larger volume.
        if (IsSplit() && m_uBytesWritten == 0 && m_uBytesInWriteBuffer == 0)
            m_uCurrentVolSize = needed;
        else
            NextVolume(needed);
    }
    return room;
}

void CZipStorage::NextVolume(uint64_t needed)
{
    Flush();
    // The number advances only if the current volume received bytes, so the first call from Open,
    // or a call on an empty volume, reopens the same number. The buffer is flushed first so its
    // bytes land in the volume being left.
    if (m_uBytesWritten > 0) {
        m_uBytesWritten = 0;
        if (m_uCurrentVolume + 1 >= (IsSpanned() ? kMaxSpannedVolumes : kMaxSplitVolumes))
            ThrowError(CZipException::tooManyVolumes);
        // The finished volume's length is cached so a binary set can later map global offsets.
        if (IsBinarySplit())
            m_cachedSizes.push_back(m_internalFile.GetLength());
        ++m_uCurrentVolume;
    }
    // A spanned set uses the archive's name on every disk. A split set names volume
    // m_uCurrentVolume + 1; for example, index 2 gives "x.z03" with the regular handler.
    const CZipString name = IsSpanned()
                                ? m_szArchiveName
                                : m_pSplitNamesHandler->GetVolumeName(m_szArchiveName, m_uCurrentVolume + 1u, 0);
    if (!m_internalFile.IsClosed()) {
        m_internalFile.Flush();
        m_internalFile.Close();
    }
    const uint32_t flags = CZipFile::modeCreate | CZipFile::modeReadWrite | CZipFile::shareDenyWrite;
    m_pFile = &m_internalFile;
    // Without a callback, a split volume opens directly and throws on failure. A spanned set
    // cannot go on without a callback.
    if (!m_pChangeVolumeFunc) {
        if (IsSpanned())
            ThrowError(CZipException::internalError);
        m_internalFile.Open(name, flags, true);
        m_uCurrentVolSize = m_uSplitData;
        return;
    }
    // Linux volumes get no label: nothing reads one back, and asking again
    // after a label that cannot be set would never end.
    int code = CZipVolumeCallback::scVolumeNeededForWrite;
    CZipString file = name;
    CZipString refused;
    // The callback may pick another file. An existing file is asked about once more with
    // scFileAlreadyExists, and the same answer to that code is accepted. A file that fails to open
    // leads to scFileCreationFailure.
    for (;;) {
        CallCallback(needed, code, file);
        file = m_pChangeVolumeFunc->m_szExternalFile;
        // Asked about an existing file, the same answer again means overwrite it.
        if (code != CZipVolumeCallback::scFileAlreadyExists && ZipPlatform::PathKind(file) != 0) {
            code = CZipVolumeCallback::scFileAlreadyExists;
            continue;
        }
        if (m_internalFile.Open(file, flags, false))
            break;
        // The same failing file twice is not asked about forever.
        if (file == refused)
            m_internalFile.Open(file, flags, true);
        refused = file;
        code = CZipVolumeCallback::scFileCreationFailure;
    }
    // A spanned volume's size is the free space on the chosen file's disk.
    m_uCurrentVolSize = IsSpanned() ? FreeSpaceOf(file) : m_uSplitData;
}

// The last split volume is written under a numbered name and moved to its last-volume name here.
// With a callback, a name that exists and differs from the current file is asked about again; the
// same answer twice is accepted. Without a callback, an existing file with that name is deleted
// first.
void CZipStorage::RenameLastVolume()
{
    const CZipString current = m_internalFile.GetFilePath();
    CZipString final = m_pSplitNamesHandler->GetVolumeName(m_szArchiveName, m_uCurrentVolume + 1u,
                                                           CZipSplitNamesHandler::flLast);
    if (m_pChangeVolumeFunc) {
        int code = CZipVolumeCallback::scVolumeNeededForWrite;
        for (;;) {
            CallCallback(static_cast<uint64_t>(-1), code, final);
            const CZipString chosen = m_pChangeVolumeFunc->m_szExternalFile;
            const bool again = code == CZipVolumeCallback::scFileAlreadyExists && chosen == final;
            final = chosen;
            if (again || final == current || ZipPlatform::PathKind(final) == 0)
                break;
            code = CZipVolumeCallback::scFileAlreadyExists;
        }
    }
    Flush();
    m_internalFile.Flush();
    // The volume is closed before it is moved.
    m_internalFile.Close();
    // Byte for byte: "x.ZIP" is another name than "x.zip" here.
    if (final != current) {
        if (!m_pChangeVolumeFunc && ZipPlatform::PathKind(final) != 0)
            ZipPlatform::DeletePath(final, true);
        ZipPlatform::MovePath(current, final, true);
    }
    m_szArchiveName = final;
}

// A regular split renames its last volume. Spanned and binary sets just close it, and a binary set
// caches the length of its last volume. The archive name becomes the last file's path.
void CZipStorage::FinishSegmentedWrite()
{
    Flush();
    if (IsSplit() && !IsBinarySplit()) {
        RenameLastVolume();
    } else {
        if (IsBinarySplit() && m_uCurrentVolume > 0)
            m_cachedSizes.push_back(m_internalFile.GetLength());
        m_szArchiveName = m_internalFile.GetFilePath();
        m_internalFile.Flush();
        m_internalFile.Close();
    }
    m_state |= stateExisting;
    // A set that never went past volume 0 becomes a plain archive. Otherwise m_uSplitData switches
    // from the volume size to the last volume's index.
    if (m_uCurrentVolume == 0) {
        m_pSplitNamesHandler.reset();
        m_cachedSizes.clear();
        m_state &= ~(stateSpan | stateBinarySplit);
        m_pChangeVolumeFunc = nullptr;
    } else {
        m_uSplitData = m_uCurrentVolume;
    }
    // A plain result stays writable like any archive opened for writing; a
    // finished set is read only, as every existing segmented archive is.
    m_internalFile.Open(m_szArchiveName,
                        CZipFile::modeNoTruncate | CZipFile::shareDenyWrite |
                            (IsSegmented() ? CZipFile::modeRead : CZipFile::modeReadWrite),
                        true);
    m_pFile = &m_internalFile;
    m_pFile->SeekToEnd();
}

// The file is cut to length, which becomes the byte count of the current volume, so VolumeRoom
// counts from there.
void CZipStorage::CompactFirstVolume(uint64_t length)
{
    Flush();
    m_pFile->SetLength(length);
    m_pFile->SeekToEnd();
    m_uBytesWritten = length;
}

void CZipStorage::WriteBuffered(const void* buffer, uint32_t count)
{
    // The buffer is allocated on first use, and again whenever SetBufferSizes has changed its
    // size.
    auto size = static_cast<uint32_t>(m_iWriteBufferSize);
    if (m_pWriteBuffer.GetSize() != size)
        m_pWriteBuffer.Allocate(size);
    const auto* in = static_cast<const char*>(buffer);
    if (count >= size) {
        // A block as large as the buffer goes to the file without a copy.
        Flush();
        WriteToFile(in, count);
        return;
    }
    uint32_t room = size - m_uBytesInWriteBuffer;
    // Example: buffer 1024 with 1000 bytes held and 100 to add: 24 fill it, a flush follows, and
    // 76 are kept. Since count is below the buffer size, the rest always fits.
    if (count > room) {
        std::memcpy(m_pWriteBuffer.GetBuffer() + m_uBytesInWriteBuffer, in, room);
        m_uBytesInWriteBuffer = size;
        Flush();
        in += room;
        count -= room;
    }
    std::memcpy(m_pWriteBuffer.GetBuffer() + m_uBytesInWriteBuffer, in, count);
    m_uBytesInWriteBuffer += count;
}

void CZipStorage::PatchAt(uint64_t offset, const void* bytes, uint32_t count)
{
    // Offsets count from the archive's start, so the bytes before it are added. The buffered bytes
    // begin at the file's current position.
    uint64_t at = offset + BytesBefore();
    uint64_t bufferStart = m_pFile->GetPosition();
    // Example: position 5000 with 200 bytes buffered, and a patch of 4 bytes at 5100, is made in
    // memory.
    if (at >= bufferStart && at + count <= bufferStart + m_uBytesInWriteBuffer) {
        std::memcpy(m_pWriteBuffer.GetBuffer() + (at - bufferStart), bytes, count);
        return;
    }
    // A patch that reaches into the buffer is preceded by a flush, so the file holds those bytes
    // before they are overwritten.
    if (at + count > bufferStart) {
        Flush();
        bufferStart = m_pFile->GetPosition();
    }
    m_pFile->Seek(static_cast<int64_t>(at), CZipAbstractFile::begin);
    m_pFile->Write(bytes, count);
    // The position is restored so later writes append where they did before.
    m_pFile->Seek(static_cast<int64_t>(bufferStart), CZipAbstractFile::begin);
}

void CZipStorage::SeekToEndForWriting()
{
    // Buffered bytes are always appended at the file's end: nothing to move.
    if (m_uBytesInWriteBuffer == 0)
        m_pFile->SeekToEnd();
}

void CZipStorage::TruncateAt(uint64_t offset)
{
    Flush();
    // The offset counts from the archive's start; bytes before the archive are kept.
    m_pFile->SetLength(offset + BytesBefore());
    m_pFile->SeekToEnd();
}

void CZipStorage::ThrowError(int code) const
{
    // The archive is named only for files with a path.
    CZipException::Throw(code, m_pFile && m_pFile->HasFilePath() ? m_szArchiveName : CZipString());
}

void CZipStorage::ReadVolumeForward()
{
    // Reading past the last volume would ask the user for disks that do not exist.
    if (m_uCurrentVolume >= m_uSplitData)
        ThrowError(CZipException::badZipFile);
    ChangeVolume(static_cast<uint16_t>(m_uCurrentVolume + 1));
}

uint32_t CZipStorage::Read(void* buffer, uint32_t count, bool atOnce)
{
    if (count == 0)
        return 0;
    // Buffered bytes are written first so the read sees them.
    Flush();
    auto* out = static_cast<char*>(buffer);
    uint32_t n = m_pFile->Read(out, count);
    // At the end of a volume, a segmented set reads on from the next one; anything else is a
    // broken archive.
    while (n == 0) {
        if (!IsSegmented())
            ThrowError(CZipException::badZipFile);
        ReadVolumeForward();
        n = m_pFile->Read(out, count);
    }
    if (n == count)
        return n;
    // An atOnce record must lie in one volume, except in binary splits. Example: for 100 bytes
    // with 30 left, 70 more are read from the next volume.
    if (!IsSegmented() || (atOnce && !IsBinarySplit()))
        ThrowError(CZipException::badZipFile);
    while (n < count) {
        ReadVolumeForward();
        uint32_t more = m_pFile->Read(out + n, count - n);
        if (more == 0)
            ThrowError(CZipException::badZipFile);
        n += more;
    }
    return n;
}

uint64_t CZipStorage::Seek(uint64_t offset, SeekType type)
{
    Flush();
    switch (type) {
    case seekFromBeginning:
        // Only the first volume (or none known) has bytes before the archive. Later volumes start
        // at 0.
        if (m_uCurrentVolume == 0 || m_uCurrentVolume == 0xFFFF)
            offset += BytesBefore();
        return m_pFile->Seek(static_cast<int64_t>(offset), CZipAbstractFile::begin);
    case seekFromEnd:
        return m_pFile->Seek(-static_cast<int64_t>(offset), CZipAbstractFile::end);
    case seekCurrent:
    default:
        if (!IsExistingSegmented())
            return m_pFile->Seek(static_cast<int64_t>(offset), CZipAbstractFile::current);
        {
            uint64_t position = m_pFile->GetPosition();
            uint64_t length = m_pFile->GetLength();
            // Moves forward across volumes. Example: position 900, length 1000, offset 250 lands
            // 150 bytes into the next volume. Landing exactly on a volume's end moves to the next
            // one's start.
            while (position + offset >= length) {
                offset -= length - position;
                ReadVolumeForward();
                position = 0;
                length = m_pFile->GetLength();
            }
            return m_pFile->Seek(static_cast<int64_t>(position + offset), CZipAbstractFile::begin);
        }
    }
}

uint64_t CZipStorage::CachedSize(uint16_t volume) const
{
    // A volume without a cached size is an error rather than an out-of-range read.
    if (volume >= m_cachedSizes.size())
        ThrowError(CZipException::genericError);
    return m_cachedSizes[volume];
}

// Maps a global offset to a volume. Example: with sizes 100, 100 and 50, offset 230 is byte 30 of
// volume 2. The walk stops at the last volume, so offset 250 is the end of volume 2, and anything
// beyond that is refused.
void CZipStorage::SeekInBinary(int64_t offset, bool seekToBegin)
{
    int64_t target = seekToBegin ? offset : static_cast<int64_t>(GetPosition()) + offset;
    if (target < 0)
        ThrowError(CZipException::genericError);
    uint64_t remaining = static_cast<uint64_t>(target);
    uint16_t volume = 0;
    while (volume < m_cachedSizes.size() && remaining >= m_cachedSizes[volume] && volume < m_uSplitData)
        remaining -= m_cachedSizes[volume++];
    if (remaining > CachedSize(volume))
        ThrowError(CZipException::badZipFile);
    ChangeVolume(volume);
    m_pFile->Seek(static_cast<int64_t>(remaining), CZipAbstractFile::begin);
}

uint64_t CZipStorage::GetPosition() const
{
    // Includes buffered bytes. The first volume subtracts the bytes before the archive, never
    // going below 0. A binary split adds every earlier volume's length to give a global offset;
    // other sets give the position within the volume.
    uint64_t position = m_pFile->GetPosition() + m_uBytesInWriteBuffer;
    if (m_uCurrentVolume == 0 || m_uCurrentVolume == 0xFFFF)
        position -= std::min(position, BytesBefore());
    else if (IsBinarySplit())
        for (uint16_t v = 0; v < m_uCurrentVolume; ++v)
            position += CachedSize(v);
    return position;
}

void CZipStorage::FillSizeCache()
{
    // The set's last volume is the one open, so the first step reads its length without changing
    // volume. The last volume is reopened at the end.
    m_cachedSizes.assign(static_cast<size_t>(m_uCurrentVolume) + 1, 0);
    uint16_t last = m_uCurrentVolume;
    for (int v = last; v >= 0; --v) {
        ChangeVolume(static_cast<uint16_t>(v));
        m_cachedSizes[static_cast<size_t>(v)] = m_pFile->GetLength();
    }
    ChangeVolume(last);
}

// The needed volume is passed 1-based. A false return from the callback aborts with an exception,
// so the result is always true.
bool CZipStorage::CallCallback(uint64_t progress, int code, const CZipString& file)
{
    if (!m_pChangeVolumeFunc)
        ThrowError(CZipException::internalError);
    m_pChangeVolumeFunc->m_szExternalFile = file;
    m_pChangeVolumeFunc->m_uVolumeNeeded = static_cast<uint16_t>(m_uCurrentVolume + 1);
    m_pChangeVolumeFunc->m_iCode = code;
    if (!m_pChangeVolumeFunc->Callback(progress))
        CZipException::Throw(CZipException::aborted, file);
    return true;
}

void CZipStorage::OpenVolumeFile(const CZipString& name)
{
    if (!m_internalFile.IsClosed())
        m_internalFile.Close();
    // Volumes of an existing set are opened read only, and must exist.
    m_internalFile.Open(name, CZipFile::modeNoTruncate | CZipFile::shareDenyWrite | CZipFile::modeRead, true);
    m_pFile = &m_internalFile;
}

void CZipStorage::ChangeVolume(uint16_t number)
{
    // Nothing happens when the volume is already open or the archive is not segmented. Only the
    // internal file can change volumes.
    if (number == m_uCurrentVolume || !IsSegmented())
        return;
    if (m_pFile != &m_internalFile)
        ThrowError(CZipException::internalError);
    uint16_t previous = m_uCurrentVolume;
    m_uCurrentVolume = number;
    CZipString name;
    try {
        // A spanned set keeps one name: the current disk's file is closed and the callback asks
        // for the right disk.
        if (IsSpanned()) {
            name = GetFilePath();
            if (name.empty())
                name = m_szArchiveName;
            m_internalFile.Close();
            CallCallback(0, CZipVolumeCallback::scVolumeNeededForRead, name);
            name = m_pChangeVolumeFunc->m_szExternalFile;
        } else {
            if (!m_pSplitNamesHandler)
                ThrowError(CZipException::genericError);
            // Only the last volume is named with flLast, which gives the archive's own extension
            // in a regular split.
            bool last = number == m_uSplitData;
            int flags = CZipSplitNamesHandler::flExisting | (last ? CZipSplitNamesHandler::flLast : 0);
            name = m_pSplitNamesHandler->GetVolumeName(m_szArchiveName, number + 1u, flags);
            if (m_pChangeVolumeFunc) {
                int code = CZipVolumeCallback::scVolumeNeededForRead;
                // With a callback, the user is asked until a regular file exists under the name.
                // Without one, a missing volume throws notFound.
                while (ZipPlatform::PathKind(name) != 1) {
                    CallCallback(last ? static_cast<uint64_t>(-1) : 0, code, name);
                    name = m_pChangeVolumeFunc->m_szExternalFile;
                    code = CZipVolumeCallback::scFileNotFound;
                }
            } else if (ZipPlatform::PathKind(name) != 1) {
                CZipException::Throw(CZipException::notFound, name);
            }
        }
        OpenVolumeFile(name);
    } catch (...) {
        // The next access opens the volume it needs again.
        if (m_uCurrentVolume != previous)
            m_uCurrentVolume = 0xFFFF;
        throw;
    }
}

// lastDisk is the index of the set's last volume. Outside binary splits, the open file is taken to
// be that volume.
void CZipStorage::ApplyLastVolume(uint16_t lastDisk)
{
    if (!IsBinarySplit())
        m_uCurrentVolume = lastDisk;
    // 0 means a single file, so any segmented mode asked for is dropped.
    if (lastDisk == 0 && !IsBinarySplit()) {
        m_state &= ~(stateSpan | stateBinarySplit);
        return;
    }
    // With no mode given, a set on a removable drive is treated as spanned; any other is treated
    // as split.
    if (!IsSegmented())
        m_state |= ZipPlatform::IsOnRemovableDrive(m_szArchiveName) ? stateSpan : stateSplit;
    if (IsSpanned()) {
        if (!m_pSpanChangeVolumeFunc)
            ThrowError(CZipException::noCallback);
        m_pChangeVolumeFunc = m_pSpanChangeVolumeFunc;
        m_uSplitData = lastDisk;
    } else {
        if (!m_pSplitNamesHandler) {
            m_pSplitNamesHandler = std::make_unique<CZipRegularSplitNamesHandler>();
            m_pSplitNamesHandler->Initialize(m_szArchiveName);
        }
        // A binary split keeps the last index set by Open from the file names.
        if (!IsBinarySplit())
            m_uSplitData = lastDisk;
        m_pChangeVolumeFunc = m_pSplitChangeVolumeFunc;
    }
    // The write buffer's memory is released.
    m_pWriteBuffer.Release();
}

// Scans backward from limit, chunk by chunk, over at most depth bytes. It matches the signature
// from its last byte to its first, keeping the partial match in expected, so a signature that
// crosses a chunk or volume boundary is still found. It returns the signature's first byte offset.
// On a miss, depth is reduced by what was searched.
int64_t CZipStorage::SearchOneFile(const uint8_t signature[4], uint64_t limit, uint64_t& depth, int& expected)
{
    uint64_t searchDepth = std::min(depth, limit);
    std::vector<uint8_t> buffer(static_cast<size_t>(m_iLocateBufferSize));
    uint64_t searched = 0;
    while (searched < searchDepth) {
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), searchDepth - searched));
        uint64_t start = limit - searched - chunk;
        m_pFile->Seek(static_cast<int64_t>(start), CZipAbstractFile::begin);
        if (m_pFile->Read(buffer.data(), chunk) != chunk)
            ThrowError(CZipException::badZipFile);
        for (uint32_t i = chunk; i-- > 0;) {
            if (buffer[i] == signature[expected]) {
                if (expected == 0)
                    return static_cast<int64_t>(start + i);
                --expected;
            } else if (expected != 3) {
                expected = 3;
                if (buffer[i] == signature[3])
                    expected = 2;
            }
        }
        searched += chunk;
    }
    depth -= searchDepth;
    return -1;
}

// A single file is searched from its end. A binary set moves back through earlier volumes,
// carrying the partial match and the remaining depth, until a match is found, the depth is spent
// or volume 0 has been searched. The volume where the search stopped is left open.
int64_t CZipStorage::SearchSignatureBackward(const uint8_t signature[4], uint64_t maxDepth)
{
    int expected = 3;
    uint64_t depth = maxDepth;
    if (!IsBinarySplit())
        return SearchOneFile(signature, m_pFile->GetLength(), depth, expected);
    for (;;) {
        int64_t found = SearchOneFile(signature, CachedSize(m_uCurrentVolume), depth, expected);
        if (found >= 0 || depth == 0 || m_uCurrentVolume == 0)
            return found;
        ChangeVolume(static_cast<uint16_t>(m_uCurrentVolume - 1));
    }
}
