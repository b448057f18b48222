// The one object through which the program touches a zip archive: opening
// or creating, finding entries, reading one entry, extracting it to a file or
// a stream, adding entries, closing. Everything runs on the caller's thread.
// Refusals return a failure value and write a trace line; damaged data and
// system failures throw CZipException or CZipFileException (by value).
// Sizes and offsets are 32-bit (no Zip64): what would not fit is refused
// with 212 before it is written.
#pragma once

#include "zip/ZipActionCallback.h"
#include "zip/ZipAutoBuffer.h"
#include "zip/ZipCallbackProvider.h"
#include "zip/ZipCentralDir.h"
#include "zip/ZipCollections.h"
#include "zip/ZipCompressor.h"
#include "zip/ZipCryptograph.h"
#include "zip/ZipException.h"
#include "zip/ZipFileException.h"
#include "zip/ZipJournal.h"
#include "zip/ZipStorage.h"
#include "zip/ZipStringCompare.h"
#include "zip/NewEntryInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CZipFile;
class CZipAddFilesEnumerator;
namespace ZipArchiveLib {
class FileFilter;
}

class CZipArchive {
public:
    enum OpenMode {
        zipOpen = CZipStorage::zipOpen,
        zipOpenReadOnly = CZipStorage::zipOpenReadOnly,
        zipCreate = CZipStorage::zipCreate,
        zipCreateAppend = CZipStorage::zipCreateAppend,
        zipModeSplit = CZipStorage::zipModeSplit,
        zipModeBinSplit = CZipStorage::zipModeBinSplit,
        zipModeSpan = CZipStorage::zipModeSpan,
    };
    enum CloseAfterException { afNoException = 0, afAfterException = 1, afWriteDir = 2 };
    enum FindFileCase { ffDefault = 0, ffCaseSens = 1, ffNoCaseSens = 2 };
    enum OverwriteMode { zipOverwriteNone = 0, zipClearReadOnly = 1, zipExtractOnlyNewer = 2, zipRecycleBin = 4 };
    enum EntryState { stateNone = 0, stateReading = -1, stateWriting = 1 };
    enum VolumeCallbackMask { cbSpan = 1, cbSplit = 2 };

    CZipArchive();
    virtual ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // mode 1 or 3 (read-only), with the segmented bits; 4 creates (truncating),
    // 12 appends an archive to the file's data. 4 with a segmented bit starts
    // a split set (volumes of volumeSize bytes: x.z01... then x.zip), a binary
    // split (x.zip.001...) or a spanned set (a removable disk per volume,
    // through the volume callback). Throws CZipFileException when the file
    // cannot be opened, CZipException 221/222/201 for a bad archive and the
    // storage's codes for a segmented set that cannot start.
    bool Open(const CZipString& path, int mode = zipOpen, uint64_t volumeSize = 0);
    bool Open(CZipAbstractFile& file, int mode = zipOpen, bool autoClose = false);
    bool OpenShared(CZipArchive& other, CZipAbstractFile* file = nullptr, bool allowNonReadOnly = false);
    bool IsClosed(bool whole = true) const { return m_storage.IsClosed(whole); }
    // Closes an entry being read without checks, whatever the mode, so an
    // owner may call it from a destructor. Returns the archive's path.
    CZipString Close(int afterException = afNoException, bool updateTimeStamp = false);
    static bool HasZipSignature(const CZipString& path);
    static bool HasZipSignature(CZipAbstractFile& file, bool autoClose = false);

    // Names compare ignoring case and '/' against '\' (mode 0); 0xFFFF when missing.
    uint16_t FindFile(const CZipString& name, int caseMode = ffDefault, bool fileNameOnly = false);
    CZipFileHeader* GetFileInfo(uint16_t index);
    const CZipFileHeader* GetFileInfo(uint16_t index) const;
    bool GetFileInfo(CZipFileHeader& header, uint16_t index) const;
    CZipFileHeader* operator[](uint16_t index) { return GetFileInfo(index); }
    const CZipFileHeader* operator[](uint16_t index) const { return GetFileInfo(index); }
    uint16_t GetCount() const { return IsClosed() ? 0 : m_centralDir.GetCount(); }
    // "" with a trace when the archive's file is closed.
    CZipString GetArchivePath() const;
    CZipString GetGlobalComment() const;

    bool OpenFile(uint16_t index);
    uint32_t ReadFile(void* buffer, uint32_t count);
    // 1 done, -1 not read to its end, -2 times or attributes not set, 0 no entry open.
    int CloseFile(const wchar_t* filePath = nullptr, bool afterException = false);
    int CloseFile(CZipFile& file);

    // Fills the file at targetPath: an existing regular file in place (same
    // inode, its mode kept), else a new one made exclusively. Never unlinks,
    // re-creates or follows a symbolic link at the target.
    bool ExtractFile(uint16_t index, const CZipString& targetPath, bool fullPath = true,
                     const wchar_t* newName = nullptr, int overwriteMode = zipOverwriteNone,
                     uint32_t bufferSize = 65536);
    bool ExtractFile(uint16_t index, CZipAbstractFile& stream, bool seekBack = true, uint32_t bufferSize = 65536)
    {
        return ExtractFileToStream(index, stream, seekBack, bufferSize);
    }
    bool ExtractFileToStream(uint16_t index, CZipAbstractFile& stream, bool seekBack = true,
                             uint32_t bufferSize = 65536);

    // codePage -1: the archive's default password code page.
    bool SetPassword(const wchar_t* password = nullptr, int codePage = -1);
    // The password decoded with the ANSI code page ("" when none is set).
    CZipString GetPassword() const;
    bool SetEncryptionMethod(int method);
    int GetEncryptionMethod() const { return m_iEncryptionMethod; }
    void SetBufferSizes(int writeBufferSize = 65536, int generalBufferSize = 65536, int searchBufferSize = 32768);
    void SetCaseSensitivity(bool caseSensitive);
    bool GetCaseSensitivity() const { return m_bCaseSensitive; }
    // 1: a rename commits what is pending first; 0: only ApplyHeaderChanges
    // or Close writes local headers.
    void SetCommitMode(int mode) { m_iCommitMode = mode; }
    int GetCommitMode() const { return m_iCommitMode; }
    int GetSystemCompatibility() const { return m_iArchiveSystCompatib; }
    [[noreturn]] void ThrowError(int code, const wchar_t* path = nullptr) const;
    bool CheckModifiable(bool allowNewSegmented, bool needsNoOpenEntry) const;
    void SetCompressionOptions(const CZipCompressor::COptions* options) { m_compressorsOptions.Set(options); }
    int GetEntryState() const { return m_iFileOpened; }
    CZipCentralDir& GetCentralDir() { return m_centralDir; }
    CZipStorage& GetStorage() { return m_storage; }

    void RegisterCallback(CZipActionCallback* callback, int mask = CZipActionCallback::cbExtract);
    void SetVolumeCallback(CZipVolumeCallback* callback, int mask = cbSpan | cbSplit);
    void SetRootPath(const wchar_t* path = nullptr);
    // Where the trial compression of an add keeps its temporary archive (the
    // system's temporary folder when empty); with create the folder and its
    // missing parents are made now. Open or closed alike.
    void SetTempPath(const wchar_t* path = nullptr, bool create = true);
    const CZipString& GetTempPath() const { return m_szTempPath; }
    // The name index: built now when enabled, forgotten when disabled.
    void SetIndexEnabled(bool enable);
    // The storage's current volume plus 1 (0: no volume, e.g. closed).
    uint16_t GetCurrentVolume() const { return static_cast<uint16_t>(m_storage.GetCurrentVolume() + 1); }
    // An existing segmented archive forgets which volume it has open (an
    // entry being read is closed); the next access opens the one it needs.
    bool ResetVolume();
    // A copy of the end record and the index settings; while a new segmented
    // set is written, its this-disk number is the current volume.
    void GetCentralDirInfo(CZipCentralDir::CentralDirInfo& info) const;
    // The entry that a new entry from this disk path would collide with, by
    // the name it would get (kind as in MakeNameInArchive), or 0xFFFF.
    uint16_t FindNameClash(const CZipString& path, bool fullPath = true, bool fileNameOnly = false, int kind = -1);
    // Appends the index of every entry whose name (only its file name
    // without fullPath) matches the wildcard pattern, in index order.
    void FindMatchingEntries(const CZipString& pattern, CZipIndexesArray& indexes, bool fullPath = true);
    const CZipString& GetRootPath() const { return m_szRootPath; }
    CZipString CutRootPath(const CZipString& path) const;
    static bool CutPathPrefix(const CZipString& prefix, CZipString& path, ZipStringCompare::Function compare);
    void SetRemoveDriveLetter(bool remove) { m_bRemoveDriveLetter = remove; }
    // The path an entry extracts to under folder: separators become '/', "."
    // components go; "" (with a trace) for a ".." component, a root, a drive,
    // a long-path prefix or a NUL, so nothing lands outside the folder.
    CZipString MakeExtractionPath(const CZipString& nameInArchive, const CZipString& folder, bool fullPath = true,
                                  const wchar_t* newName = nullptr) const;

    // Adding. AddEntry refuses (false, trace) what it cannot add without
    // changing anything: an empty path, a source that is neither a regular
    // file nor a folder (a link the caller names is followed), a name that
    // normalises to nothing. Replacing puts the entry at the index, stored.
    bool AddEntry(NewEntryInfo& info);
    bool AddEntry(const CZipString& path, int level = -1, bool fullPath = true, int smartLevel = SmartDefault,
                  uint32_t bufferSize = 65536);
    bool AddEntry(const CZipString& path, const CZipString& nameInArchive, int level = -1,
                  int smartLevel = SmartDefault, uint32_t bufferSize = 65536);
    bool AddEntry(CZipAbstractFile& file, const CZipString& nameInArchive, int level = -1,
                  int smartLevel = SmartDefault, uint32_t bufferSize = 65536);
    // Adds what a walk of the folder finds (regular files and folders only;
    // links and special files are skipped). With skipInitialPath the names
    // start below the folder. A null filter takes everything.
    bool AddEntriesFromFolder(const CZipString& folder, ZipArchiveLib::FileFilter* filter = nullptr,
                              bool recursive = true, int level = -1, bool skipInitialPath = true,
                              int smartLevel = SmartDefault, uint32_t bufferSize = 65536);
    bool AddEntriesFromFolder(CZipAddFilesEnumerator& walker, ZipArchiveLib::FileFilter* filter = nullptr,
                              bool skipInitialPath = true);
    // Opens a new entry from a template header (name, time, attributes).
    bool BeginNewEntry(const CZipFileHeader& header, int level = -1, const CZipString* sourcePath = nullptr,
                       uint16_t replaceIndex = ZIP_FILE_INDEX_NOT_FOUND);
    // Throws 212 before the data would make a 32-bit size or offset wrap.
    bool WriteEntryData(const void* buffer, uint32_t count);
    bool FinishNewEntry(bool afterException = false);
    // The name a new entry from this disk path gets: kind 0 folder, 1 file,
    // else by a trailing separator. '' separators; no "..", ".", empty
    // component or leading separator survives.
    CZipString MakeNameInArchive(const CZipString& path, bool fullPath, int kind = -1) const;
    // A stored name from any text: split at '/' and '', "." and empty parts
    // dropped, ".." resolved without climbing above the start, a drive dropped.
    static CZipString NormalizeNameInArchive(const CZipString& name);
    // The most an entry can take in the archive, stored, with every header
    // record an add may write.
    uint32_t GetMaximumStoredSize(const CZipString& path, bool fullPath = true);
    uint32_t GetMaximumStoredSize(const CZipFileHeader& header);
    bool DropLastEntry(bool removeAnyway);
    bool CheckReplaceIndex(uint16_t& index);
    bool Finalize(bool onlyIfAuto = false);
    bool SetAutoFinalize(bool autoFinalize = true);
    bool GetAutoFinalize() const { return m_bAutoFinalize; }
    bool SetGlobalComment(const CZipString& comment, int codePage = -1);
    void SetFullFileTimes(bool full = true) { m_bStoreFullFileTimes = full; }
    bool SetSystemCompatibility(int code);
    bool SetCompressionMethod(uint16_t method = CZipCompressor::methodDeflate);
    uint16_t GetCompressionMethod() const { return m_uCompressionMethod; }
    void WriteCentralDirectory(bool flush = true);

    // Removing. A refusal (false, trace) checks everything before it drops
    // the stored directory or moves a byte. With removeData the entry's bytes
    // leave the file (the data behind it moves down); without, only the
    // directory forgets it. Indexes must be valid and given once.
    bool DeleteEntry(uint16_t index, bool removeData = true);
    bool DeleteEntries(CZipIndexesArray& indexes);
    bool DeleteEntries(const CZipStringArray& names);
    void FindIndexes(const CZipStringArray& names, CZipIndexesArray& indexes);
    // Moves the archive bytes [start, end) by distance through the general
    // buffer, straight in the file; throws 206 on a cancel, 215 when the
    // file ends early.
    void MoveData(uint32_t start, uint32_t end, uint32_t distance, CZipActionCallback* callback, bool forward,
                  bool lastCall);
    bool DropCentralDirectory();
    // Pending renames: local headers rewritten, the data between moved.
    bool RewriteLocalHeader(uint16_t index);
    bool RefreshLocalHeader(uint16_t index);
    bool ApplyHeaderChanges();
    bool HasPendingChanges() const { return !IsClosed() && m_centralDir.HasModifiedEntries(); }
    // Moves the whole archive n bytes towards the end of its file (212 when
    // it would pass 32-bit offsets; nothing changed then).
    bool ShiftArchiveData(uint32_t count);
    // Puts the file's bytes in front of the archive; with an extension the
    // archive is closed and renamed.
    bool InsertLeadingData(CZipAbstractFile& file, const wchar_t* newExtension = nullptr);
    bool InsertLeadingData(const CZipString& path, const wchar_t* newExtension = nullptr);
    // Copies an entry as it is stored (new name normalised; 0xFFFF appends).
    // The caller allocates the general buffer; the directory is not written.
    bool CopyEntryFromArchive(CZipArchive& source, uint16_t index, const wchar_t* newName = nullptr,
                              uint16_t replaceIndex = ZIP_FILE_INDEX_NOT_FOUND, bool adoptSystem = true,
                              CZipActionCallback* callback = nullptr);
    bool CopyEntryFromArchive(CZipArchive& source, CZipIndexesArray& indexes, bool adoptSystem = true);
    // Encrypts the plain entries of the list (null: all) in place with the
    // password set; invalid, repeated and already encrypted indexes are
    // skipped. A cancel while planning is 207 with nothing changed; later 206.
    bool EncryptEntries(CZipIndexesArray* indexes = nullptr);
    // Reads an entry to its end: 202 for a bad CRC (the entry closed), 214
    // for a folder with data, false for an invalid index.
    bool TestEntry(uint16_t index, uint32_t bufferSize = 65536);
    void AllocateGeneralBuffer();
    void ReleaseGeneralBuffer() { m_pBuffer.Release(); }
    CZipActionCallback* GetCallback(int kind) const { return m_callbacks.Get(kind); }

protected:
    virtual CZipCryptograph* CreateCryptograph(int method);
    virtual CZipCompressor* CreateCompressor(uint16_t method);

private:
    void Initialize();
    void ResetForOpen(int systemCompatibility, const CZipCentralDir* sharedDir);
    void OpenInternal(int mode);
    void ReadOrClose(const std::function<void()>& read);
    void ReleaseCryptograph();
    void LoadLocalHeader(uint16_t index);
    // Bytes in front of the archive in its file.
    uint64_t BytesBeforeArchive() const
    {
        return m_storage.m_uBytesBeforeZip > 0 ? static_cast<uint64_t>(m_storage.m_uBytesBeforeZip) : 0;
    }
    CZipActionCallback* FindCallback(int kind) const { return m_callbacks.Get(kind); }
    // Refuses what no entry of this archive can be read safely from (64-bit sums).
    void CheckEntryBounds(const CZipFileHeader& header);
    bool ExtractLoop(CZipAbstractFile& target, uint32_t bufferSize, CZipActionCallback* callback, int& cancelCode);
    bool AddEntryUnguarded(NewEntryInfo& info);
    bool CopyEntryUnguarded(CZipArchive& source, uint16_t index, const wchar_t* newName, uint16_t replaceIndex,
                            bool adoptSystem, CZipActionCallback* callback);
    bool WriteEntryDataUnguarded(const void* buffer, uint32_t count);
    bool AddFolderEntry(NewEntryInfo& info, CZipFileHeader& header);
    // Compresses into a second archive first, then copies the entry in.
    bool AddThroughTemporary(NewEntryInfo& info, uint64_t size, bool inMemory);
    bool AddDirect(NewEntryInfo& info, CZipFileHeader& header, CZipAbstractFile& source, uint64_t size,
                   bool compressing, bool checkEfficiency, bool& storeInstead);
    // Where the data of a new entry would start (the stored directory cut off).
    uint64_t EndOfEntryData() const;
    // Moves the entries behind a replaced one so that it has exactly the
    // room needed; the storage stands at its local header.
    void ResizeReplacedEntry(uint16_t index, uint32_t needed, const CZipString& name);
    // Moves [start, end) block by block (start or end follow what is done);
    // false when the callback cancelled.
    bool MoveRange(uint32_t& start, uint32_t& end, uint32_t distance, bool forward, CZipActionCallback* callback);
    // Takes back the part of a move of [from, to) that was done.
    void UndoMove(uint32_t from, uint32_t to, uint32_t start, uint32_t end, uint32_t distance, bool forward) noexcept;
    // Bytes written at an archive offset once a step's move is done.
    struct CZipWriteAfter {
        uint64_t offset;
        std::string bytes;
    };
    // MoveData as one step of the journal, followed by `after` (written
    // also when there is nothing to move): a kill anywhere in it is finished
    // at the next open.
    void MoveDataThen(uint32_t start, uint32_t end, uint32_t distance, CZipActionCallback* callback, bool forward,
                      bool lastCall, const std::vector<CZipWriteAfter>& after);
    // A step of the journal that overwrites [offset, offset + count) (archive
    // offsets): a kill before EndJournalStep takes it back at the next open.
    void BeginOverwrite(uint64_t offset, uint64_t count);
    void EndJournalStep();
    // Begins a step of the journal, records it and seals it; a journal that
    // cannot be written whole goes (its step has changed nothing yet).
    void JournalStep(const std::function<void()>& record);
    // Takes back the overwrite (or finishes the move) a failure cut short,
    // from its journal, as the next open would. False when it cannot: the
    // step has no journal (a memory file), or replaying failed (the journal
    // is left for the next open and the directory marked unreliable).
    bool TakeBackStep() noexcept;
    friend class CZipPasswordPause;

    // Failure safety. Every operation that changes the file runs its body
    // through Guarded: when it throws (a full disk, an I/O error, a cancel),
    // RestoreAfterFailure first makes the file a readable archive again.
    template <typename F>
    auto Guarded(F&& body) -> decltype(body())
    {
        try {
            return body();
        } catch (...) {
            RestoreAfterFailure();
            throw;
        }
    }
    // The unfinished entry goes (the file cut at its start where it can be),
    // then the directory of what the file holds is written; when that cannot
    // be done, the directory as last stored is put back at its place, with
    // the data in front of it untouched since. Never throws; says what it did
    // on the trace.
    void RestoreAfterFailure() noexcept;
    void DropUnfinishedEntry();
    // A change that moves data first makes sure the file can grow to the
    // length it will end with, directory included (the disk takes it and the
    // file-size limit allows it), and is given back: a full disk then refuses
    // the change before anything in the file has changed.
    void ProveRoom(uint64_t archiveLength);
    // Keeps a copy of the directory as it now stands in the file (plain
    // archives open for writing), the last resort of RestoreAfterFailure.
    void KeepStoredDirectory();
    bool PutBackStoredDirectory();
    // Opening for writing an archive whose directory a crash cut off: the
    // directory is rebuilt from the local headers whose data checks out and
    // written at once after every byte of the file (none is cut off).
    bool RecoverDirectory();
    // A read-only open that found no directory: the text says what a kill
    // in a change leaves and that opening for writing repairs it.
    [[noreturn]] void ThrowNoDirectory() const;

    bool m_bRemoveDriveLetter = true;
    ZipArchiveLib::CZipCallbackProvider m_callbacks;
    bool m_bCaseSensitive = false;
    bool m_bStoreFullFileTimes = false;
    ZipStringCompare::Function m_pZipCompare = nullptr;
    CZipStorage m_storage;
    CZipCentralDir m_centralDir;
    int m_iFileOpened = stateNone;
    bool m_bAutoFinalize = false;
    int m_iCommitMode = 1;
    CZipString m_szRootPath;
    CZipString m_szTempPath;
    int m_iArchiveSystCompatib = 0;
    CZipAutoBuffer m_pszPassword;
    std::unique_ptr<CZipCryptograph> m_pCryptograph;
    std::unique_ptr<CZipCompressor> m_pCompressor;
    int m_iEncryptionMethod = CZipCryptograph::encStandard;
    uint16_t m_uCompressionMethod = CZipCompressor::methodDeflate;
    CZipAutoBuffer m_pBuffer;
    uint32_t m_iBufferSize = 65536;
    CZipCompressor::COptionsMap m_compressorsOptions;
    bool m_bReplacingEntry = false;
    // A new entry whose data is not complete yet (dropped after a failure).
    CZipFileHeader* m_pUnfinishedEntry = nullptr;
    // The entry a new one replaces, until the new one is whole: after a
    // failure it takes its place again (the step writing over it taken back).
    std::unique_ptr<CZipFileHeader> m_pReplacedHeader;
    // The directory and end record as last stored, and where they start
    // (archive offset); m_bDataMoved: bytes in front of them changed since.
    std::string m_storedDirectory;
    uint64_t m_uStoredDirectoryStart = 0;
    bool m_bDataMoved = false;
    // A failure left the file where the directory in memory does not
    // describe it (a step half done): it is never written then.
    bool m_bDirectoryUnreliable = false;
    CZipJournal m_journal;
    // A replaced entry that shrank: the entries behind it move down once the
    // new one is whole (they stay where they are until then).
    bool m_bReplacementGap = false;
    uint64_t m_uGapEnd = 0;
    uint16_t m_uGapIndex = 0;
    void CloseReplacementGap();
};
