// One archive entry: the fields of its central and local headers, its name
// and comment (raw bytes and decoded text), extra fields, times and attributes.
#pragma once

#include "platform/base/types.h"
#include "zip/ZipAutoBuffer.h"
#include "zip/ZipExtraField.h"
#include "zip/ZipString.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

class CZipCentralDir;
class CZipRecordReader;
class CZipStorage;

class CZipFileHeader {
public:
    static constexpr uint32_t kCentralHeaderSize = 46;
    static constexpr uint32_t kLocalHeaderSize = 30;

    CZipFileHeader();
    CZipFileHeader(const CZipFileHeader&) = default;
    CZipFileHeader& operator=(const CZipFileHeader&) = default;
    virtual ~CZipFileHeader() = default;

    // One central header from the in-memory directory; false when damaged.
    bool Read(CZipRecordReader& reader, bool withSignature);
    // Reads the local header from the storage and checks it against this one,
    // skipping the ZipConsistency checks set in ignoredChecks.
    bool ReadLocal(CZipStorage& storage, int ignoredChecks);
    // Reads the data descriptor at the storage's position (reading past the data).
    bool VerifyDescriptor(CZipStorage& storage);

    // Writing. Names are held as text ('\\' separators) and encoded just
    // before they are measured or written: '/' separators, the name code page
    // of the entry's system (CP437 under system 0, never the UTF-8 bit).
    void EncodeName();
    // False when the encoded name or comment passes 65535 bytes or the local
    // (or central) extra field reaches 65536.
    bool FitsLengthLimits(bool local);
    // Throws 211 when a field does not fit; returns the bytes written.
    uint32_t WriteCentralHeader(CZipStorage& storage);
    // Writes the local header at the storage's position and takes that
    // position as the entry's offset.
    void WriteLocalHeader(CZipStorage& storage);
    // The local header as WriteLocalHeader writes it (its sizes recorded
    // here too); throws 211 naming the archive when a field is too long.
    std::vector<uint8_t> MakeLocalHeader(const CZipString& archiveName);
    void WriteDescriptor(CZipStorage& storage);
    // Writes the CRC and sizes into the local header written earlier.
    void PatchLocalHeader(CZipStorage& storage);
    void ResetForWriting(int level, bool segmented);
    bool NeedsDataDescriptor() const { return m_uEncryptionMethod == 0; }
    bool NeedsSignatureInDescriptor(bool segmented) const { return segmented || IsEncrypted(); }
    // Compression paid off: the stored size, without the encryption header,
    // is not above the data's size.
    bool IsCompressionEfficient() const;
    // A new name (a template or a header of a new entry; no notification).
    void SetFileName(const CZipString& name);
    // Renames an entry of an archive: the name is normalised (no "..", "."
    // or leading separators; nothing left is refused), the directory is told
    // and, unless only the central header changes, the entry waits for its
    // local header to be rewritten (modified). A detached header only takes it.
    bool SetFileName(const CZipString& name, bool centralOnly);
    // The name changed but its local header in the file not yet.
    bool IsModified() const { return (m_state & kStateModified) != 0; }
    void ClearModified() { m_state &= ~kStateModified; }
    // Central-only fields: a header of an archive tells its directory, which
    // refuses (false, nothing changed) when the archive may not change.
    bool SetComment(const CZipString& comment);
    bool SetWindowsAttributes(DWORD attributes);
    void SetMadeBySystem(int code, bool convertAttributes);
    // Bytes the encoded name takes.
    uint32_t GetEncodedNameSize();

    // clearRaw releases the stored bytes; the name index keeps them, so an
    // unchanged name is written back byte for byte whatever its code page.
    CZipString& GetFileName(bool clearRaw = true);
    CZipString GetFileName(bool clearRaw = true) const;
    CZipString GetComment(bool clearRaw = false) const;
    // Raw name bytes as stored (empty after a rename or a clearing GetFileName).
    const std::string& GetRawFileName() const { return m_rawFileName; }

    time_t GetTime() const;
    void SetTime(time_t value, bool fullResolution = false);
    time_t GetModificationTime() const { return m_tModificationTime; }
    time_t GetCreationTime() const { return m_tCreationTime; }
    time_t GetLastAccessTime() const { return m_tLastAccessTime; }

    DWORD GetSystemAttr() const;
    DWORD GetWindowsAttributes() const;
    bool IsDirectory() const;
    int GetSystemCompatibility() const { return m_iSystemCompatibility; }
    void SetSystemCompatibility(int code) { m_iSystemCompatibility = code; }

    bool IsEncrypted() const { return m_uEncryptionMethod != 255; }
    int GetEncryptionMethod() const { return m_uEncryptionMethod; }
    bool IsDataDescriptor() const { return (m_uFlag & 0x8) != 0; }
    bool IsUtf8Flagged() const { return (m_uFlag & 0x800) != 0; }
    uint32_t GetEncryptedInfoSizeBeforeData() const;
    // Stored bytes of data without the encryption header (64-bit: never wraps).
    uint64_t GetDataSize() const;
    uint32_t GetLocalHeaderSize() const { return m_uLocalHeaderSize; }
    // 46 + encoded name + extra field + comment (+ the 36-byte times record
    // WriteCentralHeader adds when an extended time is set).
    uint32_t GetCentralHeaderSize() const;
    uint32_t GetLocalHeaderSizeToWrite() const;
    uint32_t GetDataDescriptorSize(bool signature) const;
    int GetLevelHint() const;

    uint16_t GetVersionMadeBy() const { return m_uVersionMadeBy; }
    uint16_t GetVersionNeeded() const { return m_uVersionNeeded; }
    uint16_t GetFlags() const { return m_uFlag; }
    CZipExtraField& GetLocalExtraField() { return m_aLocalExtraField; }
    CZipExtraField& GetCentralExtraField() { return m_aCentralExtraField; }

    // Fields in header order; the names keep the on-disk meaning.
    uint8_t m_uVersionMadeBy = 20;
    uint16_t m_uVersionNeeded = 0;
    uint16_t m_uFlag = 0;
    uint16_t m_uMethod = 8;
    uint16_t m_uModTime = 0;
    uint16_t m_uModDate = 0;
    uint32_t m_uCrc32 = 0;
    uint32_t m_uComprSize = 0;
    uint32_t m_uUncomprSize = 0;
    uint16_t m_uVolumeStart = 0;
    uint16_t m_uInternalAttr = 0;
    uint32_t m_uLocalComprSize = 0;
    uint32_t m_uLocalUncomprSize = 0;
    uint32_t m_uOffset = 0;
    CZipExtraField m_aLocalExtraField;
    CZipExtraField m_aCentralExtraField;
    time_t m_tModificationTime = 0;
    time_t m_tLastAccessTime = 0;
    time_t m_tCreationTime = 0;
    uint32_t m_uExternalAttr = 0;
    uint16_t m_uLocalFileNameSize = 0;
    uint8_t m_uEncryptionMethod = 255;
    bool m_bIgnoreCrc32 = false;
    uint32_t m_uLocalHeaderSize = 0;
    int m_state = 0;
    static constexpr int kStateModified = 32;
    // The directory holding this header; null for a template or a detached copy.
    CZipCentralDir* m_pCentralDir = nullptr;

private:
    int NameCodePage() const;
    int CommentCodePage() const;
    void ReadNtfsTimes();
    bool HasExtendedTimes() const { return m_tModificationTime > 0 || m_tLastAccessTime > 0 || m_tCreationTime > 0; }
    uint32_t EncodedNameSize() const;

    std::string m_rawFileName;
    std::optional<CZipString> m_fileName;
    std::string m_rawComment;
    int m_iSystemCompatibility;
};
