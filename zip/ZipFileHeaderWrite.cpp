// Writing an entry's headers: the local header in front of its data, the
// data descriptor behind it, the central header in the directory, and the
// fields a new entry starts with.
#include "zip/ZipFileHeader.h"

#include "platform/base/byte_writer.h"
#include "zip/ZipArchive.h"
#include "zip/ZipCentralDir.h"
#include "zip/ZipCodePages.h"
#include "zip/ZipCompatibility.h"
#include "zip/ZipCryptograph.h"
#include "zip/ZipException.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipStorage.h"
#include "zip/ZipStringCompare.h"
#include "zip/ZipTrace.h"

#include <algorithm>
#include <vector>

namespace {
constexpr uint16_t kNtfsTimesId = 0x000A;
constexpr uint32_t kMaxFieldLength = 0xFFFF;

// Appends the string's bytes as they are, so raw name and comment bytes reach a record unchanged.
void AppendBytes(std::vector<uint8_t>& out, const std::string& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
} // namespace

void CZipFileHeader::EncodeName()
{
    // Raw bytes already held are kept, so a name read from an archive and not renamed is written
    // back exactly; only text set since (raw cleared) is encoded again.
    if (!m_rawFileName.empty() || !m_fileName)
        return;
    CZipString name = *m_fileName;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    m_rawFileName = ZipCodePages::Encode(name, NameCodePage());
}

uint32_t CZipFileHeader::GetEncodedNameSize()
{
    EncodeName();
    return static_cast<uint32_t>(m_rawFileName.size());
}

bool CZipFileHeader::FitsLengthLimits(bool local)
{
    // Measures the encoded bytes, not the text, because each length goes into a 16-bit header
    // field; a 70000-byte name fails even if the text looks shorter.
    EncodeName();
    const CZipExtraField& extra = local ? m_aLocalExtraField : m_aCentralExtraField;
    return m_rawFileName.size() <= kMaxFieldLength && m_rawComment.size() <= kMaxFieldLength &&
           extra.GetByteSize() <= kMaxFieldLength;
}

void CZipFileHeader::SetFileName(const CZipString& name)
{
    m_fileName = name;
    // Clearing the raw bytes makes the next EncodeName encode this text.
    m_rawFileName.clear();
}

bool CZipFileHeader::SetFileName(const CZipString& name, bool centralOnly)
{
    // Read before the name changes; a folder gets its trailing '\\' back after normalisation
    // strips it.
    const bool folder = IsDirectory();
    CZipString text = CZipArchive::NormalizeNameInArchive(name);
    if (text.empty()) {
        ZIP_TRACE("The name in the archive has no part left once normalised.");
        return false;
    }
    if (folder)
        text += L'\\';
    if (!m_pCentralDir) {
        SetFileName(text);
        return true;
    }
    // Passing false keeps the raw bytes, so a name compared equal is left byte for byte; the
    // case-sensitive compare lets a change of case alone go through.
    CZipString old = GetFileName(false);
    if (ZipStringCompare::CompareSensitive(old, text) == 0)
        return true;
    // Both forms are saved so that a refusal by the directory restores the header exactly as it
    // was.
    std::string oldRaw = m_rawFileName;
    std::optional<CZipString> oldText = m_fileName;
    m_fileName = text;
    m_rawFileName.clear();
    if (!m_pCentralDir->NotifyNameChanged(this, centralOnly)) {
        m_fileName = oldText;
        m_rawFileName = oldRaw;
        return false;
    }
    // A central-only rename leaves the local header as written, so nothing waits for it.
    if (!centralOnly)
        m_state |= kStateModified;
    return true;
}

bool CZipFileHeader::SetComment(const CZipString& comment)
{
    // Encoded first so equality is judged on the stored bytes; an attached header with an equal
    // comment is not reported, while a detached header always takes the new bytes.
    std::string raw = ZipCodePages::Encode(comment, CommentCodePage());
    if (m_pCentralDir && raw == m_rawComment)
        return true;
    std::string old = std::move(m_rawComment);
    m_rawComment = std::move(raw);
    // Only the central header holds the comment: the directory is written
    // again at the next finalize or close.
    if (m_pCentralDir && !m_pCentralDir->NotifyCentralChanged()) {
        m_rawComment = std::move(old);
        return false;
    }
    return true;
}

bool CZipFileHeader::SetWindowsAttributes(DWORD attributes)
{
    // Under Unix compatibility the converted mode goes in the high 16 bits and the low part keeps
    // only the folder bit 0x10; otherwise the low 16 bits hold the converted attributes and a Unix
    // mode is added above them.
    DWORD system = ZipCompatibility::ConvertAttributes(attributes, ZipPlatform::PlatformSystemCode(), m_iSystemCompatibility);
    bool folder = (attributes & 0x10) != 0;
    uint32_t value;
    if (m_iSystemCompatibility == ZipCompatibility::zcUnix) {
        value = (system << 16) | (folder ? 0x10u : 0u);
    } else {
        DWORD mode = ZipCompatibility::ConvertAttributes(attributes, ZipPlatform::PlatformSystemCode(), ZipCompatibility::zcUnix);
        value = (system & 0xFFFF) | (mode << 16);
    }
    // An unchanged value is not reported to the directory, so it never refuses a no-op.
    if (value == m_uExternalAttr)
        return true;
    if (m_pCentralDir && !m_pCentralDir->NotifyCentralChanged())
        return false;
    m_uExternalAttr = value;
    return true;
}

void CZipFileHeader::SetMadeBySystem(int code, bool convertAttributes)
{
    if (!convertAttributes || code == m_iSystemCompatibility) {
        m_iSystemCompatibility = code;
        return;
    }
    // Read through the old system code before it changes, then converted again under the new one.
    DWORD attributes = GetWindowsAttributes();
    m_iSystemCompatibility = code;
    SetWindowsAttributes(attributes);
}

void CZipFileHeader::ResetForWriting(int level, bool segmented)
{
    m_uInternalAttr = 0;
    m_uVersionMadeBy = 20;
    m_uCrc32 = 0;
    m_uComprSize = 0;
    m_uUncomprSize = 0;
    m_uFlag = 0;
    // Deflate level hints in flag bits 1 and 2: level 1 gives 0x6, level 2 gives 0x4, levels 8 and
    // 9 give 0x2, every other level leaves 0.
    if (m_uMethod == 8) {
        if (level == 1)
            m_uFlag |= 0x6;
        else if (level == 2)
            m_uFlag |= 0x4;
        else if (level == 8 || level == 9)
            m_uFlag |= 0x2;
    }
    // The cipher's check byte then comes from the time, known before the data.
    if (segmented || NeedsDataDescriptor())
        m_uFlag |= 0x8;
    // Bit 0 marks encryption, and the local compressed size grows by the encryption header written
    // in front of the data.
    if (IsEncrypted()) {
        m_uFlag |= 0x1;
        m_uLocalComprSize += GetEncryptedInfoSizeBeforeData();
    }
    m_uVersionNeeded = IsDirectory() ? 10 : 20;
}

bool CZipFileHeader::IsCompressionEfficient() const
{
    // The encryption header is subtracted, floored at zero: 112 stored bytes with a 12-byte header
    // count as 100, which is efficient for 100 or more uncompressed bytes.
    uint64_t stored = m_uComprSize;
    uint32_t header = GetEncryptedInfoSizeBeforeData();
    return m_uUncomprSize >= (stored > header ? stored - header : 0);
}

void CZipFileHeader::WriteLocalHeader(CZipStorage& storage)
{
    const std::vector<uint8_t> record = MakeLocalHeader(storage.GetArchiveName());
    storage.Write(record.data(), m_uLocalHeaderSize, true);
    m_uVolumeStart = storage.IsBinarySplit() ? 0 : storage.GetCurrentVolume();
    // The offset is taken after the write as position minus header size, so it points at the
    // header's first byte; a binary split always records volume 0.
    m_uOffset = static_cast<uint32_t>(storage.GetPosition() - m_uLocalHeaderSize);
}

std::vector<uint8_t> CZipFileHeader::MakeLocalHeader(const CZipString& archiveName)
{
    // Library records are dropped so that a header written again does not carry them twice.
    m_aLocalExtraField.DropLibraryLocalRecords();
    // With a descriptor the CRC and sizes follow the data, so the local header carries zeros for
    // them.
    if (IsDataDescriptor()) {
        m_uLocalComprSize = 0;
        m_uLocalUncomprSize = 0;
    }
    // Checked before anything is built, so a throw leaves no partial record.
    if (!FitsLengthLimits(true))
        CZipException::Throw(CZipException::tooLongData, archiveName);
    m_uLocalFileNameSize = static_cast<uint16_t>(m_rawFileName.size());
    std::vector<uint8_t> record;
    record.reserve(kLocalHeaderSize + m_rawFileName.size() + m_aLocalExtraField.GetByteSize());
    AppendBytes(record, std::string("PK\x03\x04", 4));
    platform::put16le(record, m_uVersionNeeded);
    platform::put16le(record, m_uFlag);
    platform::put16le(record, m_uMethod);
    platform::put16le(record, m_uModTime);
    platform::put16le(record, m_uModDate);
    platform::put32le(record, IsDataDescriptor() ? 0 : m_uCrc32);
    platform::put32le(record, m_uLocalComprSize);
    platform::put32le(record, m_uLocalUncomprSize);
    platform::put16le(record, m_uLocalFileNameSize);
    platform::put16le(record, static_cast<uint16_t>(m_aLocalExtraField.GetByteSize()));
    AppendBytes(record, m_rawFileName);
    m_aLocalExtraField.Write(record);
    // Kept for WriteLocalHeader's write and offset and for GetLocalHeaderSize.
    m_uLocalHeaderSize = static_cast<uint32_t>(record.size());
    return record;
}

void CZipFileHeader::WriteDescriptor(CZipStorage& storage)
{
    if (!IsDataDescriptor())
        return;
    std::vector<uint8_t> record;
    // The signature is optional: 16 bytes with it, 12 without.
    if (NeedsSignatureInDescriptor(storage.IsSegmented()))
        AppendBytes(record, std::string("PK\x07\x08", 4));
    platform::put32le(record, m_uCrc32);
    platform::put32le(record, m_uComprSize);
    platform::put32le(record, m_uUncomprSize);
    storage.Write(record.data(), static_cast<uint32_t>(record.size()), true);
}

void CZipFileHeader::PatchLocalHeader(CZipStorage& storage)
{
    // With a descriptor the values already follow the data; segmented storage is never patched
    // here.
    if (storage.IsSegmented() || IsDataDescriptor())
        return;
    m_uLocalComprSize = m_uComprSize;
    m_uLocalUncomprSize = m_uUncomprSize;
    uint8_t fields[12];
    platform::store32le(fields, m_uCrc32);
    platform::store32le(fields + 4, m_uLocalComprSize);
    platform::store32le(fields + 8, m_uLocalUncomprSize);
    // Byte 14 of the local header is its CRC field (4 signature, then five 2-byte fields),
    // followed by the two 4-byte sizes.
    storage.PatchAt(static_cast<uint64_t>(m_uOffset) + 14, fields, sizeof fields);
}

uint32_t CZipFileHeader::WriteCentralHeader(CZipStorage& storage)
{
    // The times record exists only for this write: it is added here and dropped again after the
    // record is written or before the throw.
    m_aCentralExtraField.DropLibraryRecords();
    if (HasExtendedTimes()) {
        CZipExtraData* times = m_aCentralExtraField.AddRecord(kNtfsTimesId);
        std::vector<uint8_t>& data = times->m_data;
        // Four reserved zero bytes, then tag 1 with size 24 holding three 64-bit times, low half
        // first; an unset time is written as 0.
        platform::put32le(data, 0);
        platform::put16le(data, 1);
        platform::put16le(data, 24);
        for (time_t t : {m_tModificationTime, m_tLastAccessTime, m_tCreationTime}) {
            uint64_t fileTime = t > 0 ? ZipPlatform::SecondsToFileTime(t) : 0;
            platform::put32le(data, static_cast<uint32_t>(fileTime));
            platform::put32le(data, static_cast<uint32_t>(fileTime >> 32));
        }
    }
    if (!FitsLengthLimits(false)) {
        m_aCentralExtraField.DropLibraryRecords();
        CZipException::Throw(CZipException::tooLongData, storage.GetArchiveName());
    }
    std::vector<uint8_t> record;
    record.reserve(kCentralHeaderSize + m_rawFileName.size() + m_rawComment.size() + m_aCentralExtraField.GetByteSize());
    AppendBytes(record, std::string("PK\x01\x02", 4));
    // The system code in the high byte and the version in the low one: code 3 with version 20
    // gives 0x0314.
    platform::put16le(record, static_cast<uint16_t>((m_iSystemCompatibility << 8) | m_uVersionMadeBy));
    platform::put16le(record, m_uVersionNeeded);
    platform::put16le(record, m_uFlag);
    platform::put16le(record, m_uMethod);
    platform::put16le(record, m_uModTime);
    platform::put16le(record, m_uModDate);
    // A header marked to ignore its CRC stores zero there.
    platform::put32le(record, m_bIgnoreCrc32 ? 0 : m_uCrc32);
    platform::put32le(record, m_uComprSize);
    platform::put32le(record, m_uUncomprSize);
    platform::put16le(record, static_cast<uint16_t>(m_rawFileName.size()));
    platform::put16le(record, static_cast<uint16_t>(m_aCentralExtraField.GetByteSize()));
    platform::put16le(record, static_cast<uint16_t>(m_rawComment.size()));
    platform::put16le(record, m_uVolumeStart);
    platform::put16le(record, m_uInternalAttr);
    platform::put32le(record, m_uExternalAttr);
    platform::put32le(record, m_uOffset);
    AppendBytes(record, m_rawFileName);
    m_aCentralExtraField.Write(record);
    AppendBytes(record, m_rawComment);
    storage.Write(record.data(), static_cast<uint32_t>(record.size()), true);
    m_aCentralExtraField.DropLibraryRecords();
    // The whole record, including name, extra field and comment, for the caller's directory size.
    return static_cast<uint32_t>(record.size());
}
