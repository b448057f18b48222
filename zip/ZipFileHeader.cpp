/*
 * Holds one archive entry's header. Read parses the central directory record; ReadLocal then seeks
 * to the entry's local header and checks it against those values; VerifyDescriptor checks the data
 * descriptor behind the data. Name and comment stay raw and are decoded on request, using UTF-8
 * when flagged and otherwise the writer system's code page; the decoded name is cached. Size
 * helpers compute what each header takes when written.
 */
#include "zip/ZipFileHeader.h"

#include "zip/ZipCodePages.h"
#include "zip/ZipCompatibility.h"
#include "zip/ZipConsistencyCheck.h"
#include "zip/ZipCryptograph.h"
#include "zip/ZipDosTime.h"
#include "zip/ZipException.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipRecordReader.h"
#include "zip/ZipStorage.h"

#include <algorithm>
#include <cstring>

namespace {
const uint8_t kCentralSignature[4] = {'P', 'K', 1, 2};
const uint8_t kLocalSignature[4] = {'P', 'K', 3, 4};
const uint8_t kDescriptorSignature[4] = {'P', 'K', 7, 8};
constexpr uint16_t kNtfsTimesId = 0x000A;
} // namespace

CZipFileHeader::CZipFileHeader() : m_iSystemCompatibility(ZipPlatform::PlatformSystemCode()) {}

bool CZipFileHeader::Read(CZipRecordReader& reader, bool withSignature)
{
    if (withSignature) {
        const uint8_t* signature = reader.GetBytes(4);
        if (!signature || std::memcmp(signature, kCentralSignature, 4) != 0)
            return false;
    }
    uint16_t madeBy = reader.Get16();
    m_uVersionMadeBy = static_cast<uint8_t>(madeBy & 0xFF);
    // The made-by word holds the version in its low byte and the writer's system code in its high
    // byte. For example, 0x031E gives version 30 and system 3.
    m_iSystemCompatibility = madeBy >> 8;
    m_uVersionNeeded = reader.Get16();
    m_uFlag = reader.Get16();
    m_uMethod = reader.Get16();
    m_uModTime = reader.Get16();
    m_uModDate = reader.Get16();
    m_uCrc32 = reader.Get32();
    m_uComprSize = reader.Get32();
    m_uUncomprSize = reader.Get32();
    uint16_t nameSize = reader.Get16();
    uint16_t extraSize = reader.Get16();
    uint16_t commentSize = reader.Get16();
    m_uVolumeStart = reader.Get16();
    m_uInternalAttr = reader.Get16();
    m_uExternalAttr = reader.Get32();
    m_uOffset = reader.Get32();
    // Flag bit 0 alone decides encryption here, and it is taken as standard encryption.
    m_uEncryptionMethod = (m_uFlag & 1) ? CZipCryptograph::encStandard : CZipCryptograph::encNone;
    const uint8_t* name = reader.GetBytes(nameSize);
    const uint8_t* extra = reader.GetBytes(extraSize);
    const uint8_t* comment = reader.GetBytes(commentSize);
    // One check here covers every Get and GetBytes above, so a record cut short anywhere is
    // rejected.
    if (!reader.Ok())
        return false;
    m_rawFileName.assign(reinterpret_cast<const char*>(name), nameSize);
    // Clearing the cache makes the next GetFileName decode the new raw name.
    m_fileName.reset();
    if (!m_aCentralExtraField.Read(extra, extraSize))
        return false;
    // This must come before DropLibraryRecords, which removes the 0x000A record the times are read
    // from.
    ReadNtfsTimes();
    m_rawComment.assign(reinterpret_cast<const char*>(comment), commentSize);
    m_aCentralExtraField.DropLibraryRecords();
    return true;
}

void CZipFileHeader::ReadNtfsTimes()
{
    CZipExtraData* record = m_aCentralExtraField.FindRecord(kNtfsTimesId);
    // The record needs 32 bytes: 4 skipped, a tag that must be 1, a size that must be 24, then
    // three 8-byte times (4 + 2 + 2 + 24).
    if (!record || record->m_data.size() < 32)
        return;
    CZipRecordReader reader(record->m_data.data(), record->m_data.size());
    reader.Skip(4);
    if (reader.Get16() != 1 || reader.Get16() != 24)
        return;
    time_t* targets[3] = {&m_tModificationTime, &m_tLastAccessTime, &m_tCreationTime};
    for (time_t* target : targets) {
        uint64_t low = reader.Get32();
        // Each time comes as two 32-bit halves, low half first.
        uint64_t fileTime = low | (static_cast<uint64_t>(reader.Get32()) << 32);
        // A time that FileTimeToSeconds rejects is stored as 0, which GetTime treats as absent.
        time_t seconds = 0;
        *target = ZipPlatform::FileTimeToSeconds(fileTime, seconds) ? seconds : 0;
    }
}

bool CZipFileHeader::ReadLocal(CZipStorage& storage, int ignoredChecks)
{
    using namespace ZipConsistency;
    auto checked = [ignoredChecks](int check) { return IsCheckOn(ignoredChecks, check); };
    // The local header is found through the central record's start volume and offset, so Read must
    // have run first.
    storage.ChangeVolume(m_uVolumeStart);
    if (storage.IsBinarySplit())
        storage.SeekInBinary(m_uOffset, true);
    else
        storage.Seek(m_uOffset);
    uint8_t buffer[kLocalHeaderSize];
    storage.Read(buffer, kLocalHeaderSize, true);
    CZipRecordReader reader(buffer, sizeof buffer);
    if (std::memcmp(reader.GetBytes(4), kLocalSignature, 4) != 0)
        return false;
    reader.Get16(); // version needed: not checked
    uint16_t flags = reader.Get16();
    uint16_t method = reader.Get16();
    reader.Get16(); // time and date: not checked
    reader.Get16();
    uint32_t crc = reader.Get32();
    uint32_t comprSize = reader.Get32();
    uint32_t uncomprSize = reader.Get32();
    uint16_t nameSize = reader.Get16();
    uint16_t extraSize = reader.Get16();
    // Only the low four flag bits must agree between the two headers.
    if (checked(checkLocalFlag) && (flags & 0xF) != (m_uFlag & 0xF))
        return false;
    m_uLocalFileNameSize = nameSize;
    // The local copy of the name is skipped, because the central one is already held. Only its
    // length is kept.
    if (storage.IsBinarySplit())
        storage.SeekInBinary(nameSize);
    else
        storage.Seek(nameSize, CZipStorage::seekCurrent);
    // This is the local header's full length. For example, a 10-byte name and a 20-byte extra
    // field add 30 to the fixed size.
    m_uLocalHeaderSize = kLocalHeaderSize + nameSize + extraSize;
    if (extraSize) {
        std::vector<uint8_t> extra(extraSize);
        storage.Read(extra.data(), extraSize, true);
        if (!m_aLocalExtraField.Read(extra.data(), extraSize))
            return false;
    }
    // A streaming writer that did not know the sizes marks them 0xFFFFFFFF
    // and gives them in a Zip64 record; the central header has them plainly.
    uint64_t localCompr = comprSize, localUncompr = uncomprSize;
    if (comprSize == 0xFFFFFFFF || uncomprSize == 0xFFFFFFFF) {
        if (CZipExtraData* zip64 = m_aLocalExtraField.FindRecord(0x0001)) {
            CZipRecordReader values(zip64->m_data.data(), zip64->m_data.size());
            auto get64 = [&values] {
                uint64_t low = values.Get32();
                return low | (static_cast<uint64_t>(values.Get32()) << 32);
            };
            // The Zip64 record holds the uncompressed size before the compressed one, and only
            // fields marked 0xFFFFFFFF are present, so the order of these reads matters.
            if (uncomprSize == 0xFFFFFFFF)
                localUncompr = get64();
            if (comprSize == 0xFFFFFFFF)
                localCompr = get64();
            if (!values.Ok())
                return false;
        }
    }
    m_uLocalComprSize = comprSize;
    m_uLocalUncomprSize = uncomprSize;
    // Method 99 with the encryption flag throws noAES instead of failing a check.
    if (method == 99 && IsEncrypted())
        CZipException::Throw(CZipException::noAES);
    if (checked(checkLocalMethod) && method != m_uMethod)
        return false;
    // Flag bit 3 means the CRC and sizes follow the data, so the local values are not compared.
    // Both checks must be on for any comparison.
    if (!(flags & 0x8) && checked(checkLocalSizes) && checked(checkLocalCRC)) {
        if (crc != m_uCrc32)
            return false;
        // A local compressed size of 0 is let through.
        if ((localCompr != 0 && localCompr != m_uComprSize) || localUncompr != m_uUncomprSize)
            return false;
    }
    return true;
}

bool CZipFileHeader::VerifyDescriptor(CZipStorage& storage)
{
    if (!IsDataDescriptor())
        return true;
    uint8_t buffer[16];
    // The descriptor signature is optional. Twelve bytes are read; if they start with it, 4 more
    // are read and the values start at byte 4.
    storage.Read(buffer, 12, false);
    const uint8_t* values = buffer;
    if (std::memcmp(buffer, kDescriptorSignature, 4) == 0) {
        storage.Read(buffer + 12, 4, false);
        values = buffer + 4;
    }
    CZipRecordReader reader(values, 12);
    uint32_t crc = reader.Get32();
    uint32_t comprSize = reader.Get32();
    uint32_t uncomprSize = reader.Get32();
    return crc == m_uCrc32 && comprSize == m_uComprSize && uncomprSize == m_uUncomprSize;
}

int CZipFileHeader::NameCodePage() const
{
    // Bit 11: the writer declared UTF-8, whatever its system code.
    return IsUtf8Flagged() ? ZipCodePages::utf8 : ZipCompatibility::GetDefaultNameCodePage(m_iSystemCompatibility);
}

int CZipFileHeader::CommentCodePage() const
{
    return IsUtf8Flagged() ? ZipCodePages::utf8 : ZipCompatibility::GetDefaultCommentCodePage(m_iSystemCompatibility);
}

CZipString& CZipFileHeader::GetFileName(bool clearRaw)
{
    // The first call decodes and caches the name. clearRaw then frees the raw bytes, after which
    // EncodedNameSize encodes from this cache.
    if (!m_fileName) {
        CZipString name = ZipCodePages::Decode(m_rawFileName.data(), m_rawFileName.size(), NameCodePage());
        ZipCompatibility::NormalizeSeparators(name, ZipPlatform::PlatformSystemCode());
        m_fileName = std::move(name);
    }
    if (clearRaw) {
        m_rawFileName.clear();
        m_rawFileName.shrink_to_fit();
    }
    return *m_fileName;
}

CZipString CZipFileHeader::GetFileName(bool) const
{
    if (m_fileName)
        return *m_fileName;
    CZipString name = ZipCodePages::Decode(m_rawFileName.data(), m_rawFileName.size(), NameCodePage());
    ZipCompatibility::NormalizeSeparators(name, ZipPlatform::PlatformSystemCode());
    return name;
}

CZipString CZipFileHeader::GetComment(bool) const
{
    return ZipCodePages::Decode(m_rawComment.data(), m_rawComment.size(), CommentCodePage());
}

time_t CZipFileHeader::GetTime() const
{
    // A positive NTFS time wins. Otherwise the DOS date and time are used, at two-second
    // resolution.
    if (m_tModificationTime > 0)
        return m_tModificationTime;
    return ZipDosTime::ToTime(m_uModDate, m_uModTime);
}

void CZipFileHeader::SetTime(time_t value, bool fullResolution)
{
    // Without full resolution all three NTFS times are zeroed, so GetTime falls back to the DOS
    // fields, which are set in both cases.
    if (fullResolution)
        m_tModificationTime = value;
    else
        m_tModificationTime = m_tLastAccessTime = m_tCreationTime = 0;
    ZipDosTime::FromTime(value, m_uModDate, m_uModTime);
}

DWORD CZipFileHeader::GetSystemAttr() const
{
    // A Unix writer keeps its mode in the high 16 bits; other systems use the low 16.
    return m_iSystemCompatibility == ZipCompatibility::zcUnix ? (m_uExternalAttr >> 16) : (m_uExternalAttr & 0xFFFF);
}

DWORD CZipFileHeader::GetWindowsAttributes() const
{
    CZipString name = GetFileName(false);
    bool endsWithSeparator = !name.empty() && CZipPathComponent::IsSeparator(name.back());
    if (!ZipCompatibility::HasConverter(m_iSystemCompatibility))
        return endsWithSeparator ? 0x10 : 0x20;
    DWORD systemAttributes = GetSystemAttr();
    DWORD attributes = ZipCompatibility::ConvertAttributes(systemAttributes, m_iSystemCompatibility, 0);
    // A separator-ended name with no data or no attributes becomes a directory. The directory bit
    // is converted to the writer's system, added, and converted back.
    if ((m_uComprSize == 0 || m_uExternalAttr == 0) && !(attributes & 0x10) && endsWithSeparator) {
        systemAttributes |= ZipCompatibility::ConvertAttributes(0x10, 0, m_iSystemCompatibility);
        attributes = ZipCompatibility::ConvertAttributes(systemAttributes, m_iSystemCompatibility, 0);
    }
    return attributes;
}

bool CZipFileHeader::IsDirectory() const { return (GetWindowsAttributes() & 0x10) != 0; }

uint32_t CZipFileHeader::GetEncryptedInfoSizeBeforeData() const
{
    return IsEncrypted() ? CZipCryptograph::GetEncryptedInfoSizeBeforeData(m_uEncryptionMethod) : 0;
}

uint64_t CZipFileHeader::GetDataSize() const
{
    uint64_t header = GetEncryptedInfoSizeBeforeData();
    // The encryption header counts in the compressed size. A size smaller than it gives 0 instead
    // of wrapping.
    return m_uComprSize >= header ? m_uComprSize - header : 0;
}

uint32_t CZipFileHeader::EncodedNameSize() const
{
    // While the raw bytes are kept they are the exact encoding. After clearRaw, the cached name is
    // encoded with / separators instead.
    if (!m_rawFileName.empty() || !m_fileName)
        return static_cast<uint32_t>(m_rawFileName.size());
    CZipString name = *m_fileName;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    return static_cast<uint32_t>(ZipCodePages::Encode(name, NameCodePage()).size());
}

uint32_t CZipFileHeader::GetCentralHeaderSize() const
{
    // 36 is a 4-byte id and size head plus the 32 data bytes ReadNtfsTimes expects.
    constexpr uint32_t kTimesRecordSize = 36;
    return kCentralHeaderSize + EncodedNameSize() + static_cast<uint32_t>(m_rawComment.size()) +
           m_aCentralExtraField.GetByteSize() + (HasExtendedTimes() ? kTimesRecordSize : 0);
}

uint32_t CZipFileHeader::GetLocalHeaderSizeToWrite() const
{
    return kLocalHeaderSize + EncodedNameSize() + m_aLocalExtraField.GetByteSize();
}

uint32_t CZipFileHeader::GetDataDescriptorSize(bool signature) const
{
    // 16 bytes with the optional signature and 12 without, matching what VerifyDescriptor reads.
    return IsDataDescriptor() ? (signature ? 16 : 12) : 0;
}

int CZipFileHeader::GetLevelHint() const
{
    if (m_uMethod == 0)
        return 0;
    // For compressed entries, flag bits 1 and 2 select the hint: 0x6 gives 1, 0x4 gives 2, 0x2
    // gives 9, and neither gives -1.
    switch (m_uFlag & 0x6) {
    case 0x6: return 1;
    case 0x4: return 2;
    case 0x2: return 9;
    default: return -1;
    }
}
