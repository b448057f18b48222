// The byte store under one archive: the archive file (or a caller's file),
// with positions that span the volumes of a segmented archive, the backward
// signature search, the write buffer of new data, and the volumes of a new
// split, binary split or spanned archive.
#pragma once

#include "zip/ZipAutoBuffer.h"
#include "zip/ZipFile.h"
#include "zip/ZipSplitNamesHandler.h"
#include "zip/ZipVolumeCallback.h"

#include <memory>
#include <vector>

class CZipStorage {
public:
    enum State {
        stateOpened = 0x01,
        stateReadOnly = 0x02,
        stateAutoClose = 0x04,
        stateExisting = 0x08,
        stateSegmented = 0x10,
        stateSplit = 0x30,
        stateBinarySplit = 0x70,
        stateSpan = 0x90,
    };
    enum OpenMode {
        zipOpen = 1,
        zipOpenReadOnly = 3,
        zipCreate = 4,
        zipCreateAppend = 12,
        zipModeSplit = 0x100,
        zipModeBinSplit = 0x200,
        zipModeSpan = 0x400,
        zipModeSegmented = 0x700,
    };
    enum SeekType { seekFromBeginning = 0, seekFromEnd = 1, seekCurrent = 2 };

    CZipStorage();
    virtual ~CZipStorage();
    CZipStorage(const CZipStorage&) = delete;
    CZipStorage& operator=(const CZipStorage&) = delete;

    // Throws the file exception when the path cannot be opened, 201 for an
    // unusable binary split number. Creating a segmented archive: 203 spanned
    // without a callback, 208 spanned on a fixed disk, 204 split without a
    // volume size.
    void Open(const CZipString& path, int mode, uint64_t volumeSize);
    void Open(CZipAbstractFile& file, int mode, bool autoClose);
    // Returns the archive's (last volume's) path when asked, else "".
    CZipString Close(bool afterWriting, bool getLastVolumeName);
    // Whether another program holds the archive's file open for writing now.
    bool IsBeingChangedElsewhere() const;

    // Reads count bytes, crossing volumes where the archive allows; a short
    // read is 201. atOnce: the bytes must come from one volume (except in
    // binary split archives).
    uint32_t Read(void* buffer, uint32_t count, bool atOnce);
    // Appends through the write buffer (flushed when full). In a new
    // segmented archive atOnce keeps the bytes in one volume (not binary split).
    void Write(const void* buffer, uint32_t count, bool atOnce);
    // New segmented archives: makes the current volume hold at least needed
    // more bytes (an empty split volume grows to take a larger record whole,
    // else the next volume starts); returns the room.
    uint64_t EnsureVolumeRoom(uint64_t needed);
    // Room left in the current volume of a new segmented archive.
    uint64_t VolumeRoom() const;
    // Bytes flushed to the current volume (new segmented archives).
    uint64_t BytesWrittenToVolume() const { return m_uBytesWritten; }
    // Ends a new segmented archive: the last split volume gets its final
    // name; a set that stayed on its first volume becomes a plain archive.
    void FinishSegmentedWrite();
    // The first volume after its descriptors were taken out: its new length.
    void CompactFirstVolume(uint64_t length);
    // Writes the buffered bytes to the file.
    void Flush();
    // Flush, then the file's data to the disk (fsync for a disk file).
    void FlushToDisk();
    // Overwrites bytes written earlier at an archive offset, in the write
    // buffer when they are still there, else in the file; the position for
    // the next Write stays where it was.
    void PatchAt(uint64_t offset, const void* bytes, uint32_t count);
    // Flushes and moves to the end of the file (where new entries go).
    void SeekToEndForWriting();
    // Cuts the file at an archive offset (bytes before the archive kept).
    void TruncateAt(uint64_t offset);
    uint32_t GetBufferedBytes() const { return m_uBytesInWriteBuffer; }

    uint64_t Seek(uint64_t offset, SeekType type = seekFromBeginning);
    // Binary split archives: offset across the whole set of pieces.
    void SeekInBinary(int64_t offset, bool seekToBegin = false);
    // Position relative to the archive (bytes before it excluded).
    uint64_t GetPosition() const;
    // File position of the last signature within maxDepth of the end, or -1.
    int64_t SearchSignatureBackward(const uint8_t signature[4], uint64_t maxDepth);

    void ChangeVolume(uint16_t number);
    // No volume is current any more: the next access opens the one it needs.
    void ForgetCurrentVolume() { m_uCurrentVolume = 0xFFFF; }
    void ApplyLastVolume(uint16_t lastDisk);
    [[noreturn]] void ThrowError(int code) const;

    bool IsState(int state) const { return (m_state & state) == state; }
    bool IsClosed(bool whole = true) const;
    bool IsReadOnly() const { return IsState(stateReadOnly) || IsExistingSegmented(); }
    bool IsExisting() const { return IsState(stateExisting); }
    bool IsSegmented() const { return IsState(stateSegmented); }
    bool IsSplit() const { return IsState(stateSplit); }
    bool IsBinarySplit() const { return IsState(stateBinarySplit); }
    bool IsSpanned() const { return IsState(stateSpan); }
    bool IsExistingSegmented() const { return IsExisting() && IsSegmented(); }
    bool IsNewSegmented() const { return IsSegmented() && !IsExisting(); }

    uint16_t GetCurrentVolume() const { return m_uCurrentVolume; }
    uint16_t GetLastVolume() const { return static_cast<uint16_t>(m_uSplitData); }
    CZipAbstractFile* GetFile() const { return m_pFile; }
    const CZipString& GetArchiveName() const { return m_szArchiveName; }
    // The current file's path ("" for a file without one).
    CZipString GetFilePath() const;
    void SetBufferSizes(int writeBufferSize, int searchBufferSize);
    void SetSpanCallback(CZipVolumeCallback* callback) { m_pSpanChangeVolumeFunc = callback; }
    void SetSplitCallback(CZipVolumeCallback* callback) { m_pSplitChangeVolumeFunc = callback; }
    int GetState() const { return m_state; }

    // Bytes in front of the archive on volume 0 (a self-extracting stub);
    // -1 until the central directory sets it.
    int64_t m_uBytesBeforeZip = -1;

private:
    uint64_t BytesBefore() const { return m_uBytesBeforeZip > 0 ? static_cast<uint64_t>(m_uBytesBeforeZip) : 0; }
    void OpenVolumeFile(const CZipString& name);
    void NextVolume(uint64_t needed);
    void WriteToFile(const void* buffer, uint32_t count);
    void WriteBuffered(const void* buffer, uint32_t count);
    void RenameLastVolume();
    bool CallCallback(uint64_t progress, int code, const CZipString& file);
    void FillSizeCache();
    uint64_t CachedSize(uint16_t volume) const;
    void ReadVolumeForward();
    int64_t SearchOneFile(const uint8_t signature[4], uint64_t limit, uint64_t& depth, int& expected);
    void Reset();
    // An archive on a disk opened for writing is this open's alone until it
    // is closed, replaying a journal included: a second writer would replay
    // the same journal, or move what the first is moving. Throws naming the
    // cause when another program has it open for writing.
    void LockForChange(CZipAbstractFile& file, const CZipString& path);

    CZipAbstractFile* m_pFile = nullptr;
    // The file whose change lock this open holds (released at Close).
    CZipFile* m_lockedFile = nullptr;
    uint64_t m_uSplitData = 0;
    CZipAutoBuffer m_pWriteBuffer;
    uint32_t m_uBytesInWriteBuffer = 0;
    uint16_t m_uCurrentVolume = 0xFFFF;
    int m_iWriteBufferSize = 65536;
    int m_iLocateBufferSize = 32768;
    CZipVolumeCallback* m_pSpanChangeVolumeFunc = nullptr;
    CZipVolumeCallback* m_pSplitChangeVolumeFunc = nullptr;
    int m_state = 0;
    CZipVolumeCallback* m_pChangeVolumeFunc = nullptr;
    CZipString m_szArchiveName;
    CZipFile m_internalFile;
    std::unique_ptr<CZipSplitNamesHandler> m_pSplitNamesHandler;
    std::vector<uint64_t> m_cachedSizes;
    uint64_t m_uBytesWritten = 0;     // flushed to the current volume
    uint64_t m_uCurrentVolSize = 0;   // write limit of the current volume
};
