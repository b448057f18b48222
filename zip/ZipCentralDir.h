// The in-memory central directory of one open archive: the end record, every
// central header (indices follow the local-header offsets), the name index
// and the current entry.
#pragma once

#include "zip/ZipConsistencyCheck.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipStringCompare.h"

#include <memory>
#include <vector>

class CZipArchive;
class CZipStorage;

class CZipCentralDir {
public:
    using ConsistencyCheck = ZipConsistency::Check;
    using enum ZipConsistency::Check;
    static constexpr int kDefaultIgnoredChecks = ZipConsistency::kDefaultIgnoredChecks;

    // The end record and the name index's rule; shared by archives opened
    // on the same data.
    struct CentralDirInfo {
        uint64_t m_uEndOffset = 0;
        uint16_t m_uLastVolume = 0;
        uint16_t m_uVolumeWithCD = 0;
        uint16_t m_uVolumeEntriesNo = 0;
        uint16_t m_uEntriesNumber = 0;
        uint32_t m_uSize = 0;
        uint32_t m_uOffset = 0;
        bool m_bInArchive = false;
        std::string m_comment;
        bool m_bCaseSensitive = false;
        bool m_bFindFastEnabled = false;
        uint16_t m_iLastIndexAdded = ZIP_FILE_INDEX_NOT_FOUND;
        ZipStringCompare::Function m_pCompare = nullptr;
    };

    // One element of the name index: the header, its entry index and its
    // comparison key (the name folded by the index's rule).
    struct CZipFindFast {
        CZipFileHeader* m_pHeader;
        uint16_t m_uIndex;
        CZipString m_key;
    };

    CZipCentralDir();
    virtual ~CZipCentralDir();
    CZipCentralDir(const CZipCentralDir&) = delete;
    CZipCentralDir& operator=(const CZipCentralDir&) = delete;

    void InitOnCreate(CZipArchive* archive, CZipStorage* storage);
    // Forgets everything; with a source, shares its headers and index.
    void Init(const CZipCentralDir* source = nullptr);
    // Reads the end record and every central header (throws 221, 222, 201).
    void Read();
    // File position of the end record, or -1.
    int64_t Locate();
    void Close();

    uint16_t FindFile(const CZipString& name, bool caseSensitive, bool sporadically, bool fileNameOnly);
    // Position in the index of the first element equal to the name, or 0xFFFF.
    uint16_t SearchNameIndex(const CZipString& name) const;
    void BuildNameIndex(bool caseSensitive);
    void SetIndexEnabled(bool enable, bool caseSensitive);
    // Keeping the index in step with additions and renames (write side).
    void InsertIntoIndex(CZipFileHeader* header, uint16_t index);
    uint16_t RemoveFromIndex(const CZipFileHeader* header, bool shiftIndices);

    // Reads the entry's local header and makes it current (201 on mismatch).
    void OpenFile(uint16_t index);
    void CloseFile(bool afterException);
    bool IsIndexValid(uint16_t index) const { return index != ZIP_FILE_INDEX_NOT_FOUND && index < GetCount(); }
    uint16_t GetCount() const { return static_cast<uint16_t>(m_pInfo->headers.size()); }
    CZipFileHeader* operator[](uint16_t index) const { return m_pInfo->headers[index].get(); }
    CZipFileHeader* GetOpenedFile() const { return m_pOpenedFile; }
    CZipString GetComment() const;
    const CentralDirInfo& GetInfo() const { return m_pInfo->info; }
    CZipStorage* GetStorage() const { return m_pStorage; }
    CZipArchive* GetArchive() const { return m_pArchive; }
    // Renames not yet written to the local headers in the file.
    bool HasModifiedEntries() const;
    // A header of this directory was renamed (SetFileName): commits what is
    // pending (commit mode 1) or asks whether the archive may change, then
    // keeps the name index in order. False refuses the new name.
    bool NotifyNameChanged(CZipFileHeader* header, bool centralOnly);
    // A field only the central header holds changed (a comment, attributes):
    // false when the archive may not change; else the stored directory goes,
    // so that the next finalize or close writes the new one.
    bool NotifyCentralChanged();

    // Writing. A new header made from the template becomes current, at the
    // replace index or appended; the storage then stands where its local
    // header goes. Removes the stored directory from the file first.
    CZipFileHeader* AddEntryHeader(const CZipFileHeader& header, uint16_t replaceIndex, int level, bool copySizes);
    // Completes the current new entry's headers after its data.
    void CloseNewEntry();
    // The headers and the end record at the end of the file, unless the
    // directory in the file is current. Throws 212 when an offset would not
    // fit in 32 bits, 207 when a save callback cancels (the file cut back).
    void WriteDirectory();
    // Forgets the current entry without completing it (after an exception).
    void ForgetCurrentEntry() { m_pOpenedFile = nullptr; }
    void RemoveLastEntry(CZipFileHeader* header, uint16_t index);
    // Forgets an entry (looked up by header when the index is 0xFFFF); its
    // bytes stay in the file. With shift, higher indices move down.
    void RemoveEntry(CZipFileHeader* header, uint16_t index, bool shift = true);
    void RemoveAllEntries();
    // The header at index is replaced by the given one (a replaced entry
    // whose replacement failed before its room was made).
    void PutBackHeader(uint16_t index, std::unique_ptr<CZipFileHeader> header);
    // 0xFFFF when the header is not in this directory.
    uint16_t IndexOf(const CZipFileHeader* header) const;
    // Cuts the stored directory off the file, or flushes the storage when
    // there is none.
    void DropStoredDirectory();
    // End record and comment, plus every central header when whole.
    uint64_t GetDirectorySize(bool whole) const;
    void SetComment(const CZipString& comment, int codePage);
    bool IsFindFastEnabled() const { return m_pInfo->info.m_bFindFastEnabled; }

    bool IsConsistencyCheckOn(int check) const { return ZipConsistency::IsCheckOn(m_iIgnoredChecks, check); }
    int m_iIgnoredChecks = kDefaultIgnoredChecks;
    // Bit 1: after the declared headers, read on while central signatures follow.
    int m_specialFlags = 0;

    [[noreturn]] void ThrowError(int code) const;

private:
    struct Shared {
        CentralDirInfo info;
        std::vector<std::unique_ptr<CZipFileHeader>> headers;
        std::vector<CZipFindFast> findArray;
        // Sum of the central headers' sizes, kept while entries are added
        // (each add checks that the directory still fits 32-bit offsets).
        uint64_t headersSize = 0;
        bool headersSizeKnown = false;
    };

    void ReadHeaders();
    // A cancel is 207 with the directory cut off again when truncateOnCancel,
    // else 206 (headers already on other volumes stay).
    void WriteHeaders(uint64_t& directoryStart, bool truncateOnCancel);
    // A new segmented set that stayed on its first volume becomes one plain
    // archive: the leading signature and the descriptors of unencrypted
    // entries go, both headers of each entry then carry its sizes. False
    // (nothing changed) when the entries are not laid out as written.
    bool RemoveDescriptorsForSingleVolume();
    // Entry indexes are 16-bit with 0xFFFF meaning none.
    static constexpr size_t kMaxEntries = 0xFFFF;
    [[noreturn]] void RefuseTooManyEntries() const;
    void WriteEndRecord();
    void ReadExhaustively();

    CZipFileHeader* m_pOpenedFile = nullptr;
    CZipArchive* m_pArchive = nullptr;
    CZipStorage* m_pStorage = nullptr;
    std::shared_ptr<Shared> m_pInfo;
};
