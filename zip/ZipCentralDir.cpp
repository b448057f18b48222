/*
 * Finds, reads and checks an archive's central directory and keeps a sorted name index over its
 * entries. Read finds the end record by searching backward from the end of the file, refuses Zip64
 * archives, derives how many bytes come before the archive, and then has ReadHeaders load the
 * whole directory at once and parse it. Headers are then kept in volume and offset order, so an
 * entry's index follows its place in the file. The directory, its info and the index live in one
 * shared object that Init with a source shares between instances. OpenFile and CloseFile track the
 * entry whose data is being read.
 */
#include "zip/ZipCentralDir.h"

#include "zip/ZipArchive.h"
#include "zip/ZipCodePages.h"
#include "zip/ZipCompatibility.h"
#include "zip/ZipException.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipRecordReader.h"
#include "zip/ZipStorage.h"
#include "zip/ZipTrace.h"

#include <algorithm>
#include <cstring>

namespace {
const uint8_t kEndSignature[4] = {'P', 'K', 5, 6};
const uint8_t kCentralSignature[4] = {'P', 'K', 1, 2};
const uint8_t kZip64LocatorSignature[4] = {'P', 'K', 6, 7};
const uint8_t kZip64EndSignature[4] = {'P', 'K', 6, 6};
// The largest comment plus the end record.
constexpr uint64_t kEndRecordSearchDepth = 65535 + 22;
// The end record's bytes after its 4-byte signature: four 2-byte counts, a 4-byte size, a 4-byte
// offset and a 2-byte comment length make 18.
constexpr uint32_t kEndRecordSize = 18;
// The directory is read in slices of this size, so a forged size costs no
// more memory than the bytes really present.
constexpr uint32_t kDirectoryReadSlice = 1u << 20;

// Orders by key, then by entry index, so lower_bound lands on the lowest index among equal names.
bool KeyLess(const CZipCentralDir::CZipFindFast& a, const CZipCentralDir::CZipFindFast& b)
{
    int c = a.m_key.compare(b.m_key);
    return c != 0 ? c < 0 : a.m_uIndex < b.m_uIndex;
}
} // namespace

CZipCentralDir::CZipCentralDir() { Init(); }

CZipCentralDir::~CZipCentralDir() = default;

// Must run before Read, which does nothing while no storage is set.
void CZipCentralDir::InitOnCreate(CZipArchive* archive, CZipStorage* storage)
{
    m_pArchive = archive;
    m_pStorage = storage;
}

// With a source, this instance shares the source's directory and index instead of copying them,
// and its storage takes over the source's last volume and leading byte count; without one, it
// starts empty with the platform's case sensitivity.
void CZipCentralDir::Init(const CZipCentralDir* source)
{
    m_pOpenedFile = nullptr;
    m_iIgnoredChecks = kDefaultIgnoredChecks;
    if (source) {
        m_pInfo = source->m_pInfo;
        m_pStorage->ApplyLastVolume(m_pInfo->info.m_uLastVolume);
        m_pStorage->m_uBytesBeforeZip = source->m_pStorage->m_uBytesBeforeZip;
        return;
    }
    m_pInfo = std::make_shared<Shared>();
    m_pInfo->info.m_bCaseSensitive = ZipPlatform::PlatformCaseSensitive();
    m_pInfo->info.m_pCompare = ChooseStringCompare(m_pInfo->info.m_bCaseSensitive);
}

// Only this instance's reference to the shared directory is dropped; instances sharing it keep the
// old one.
void CZipCentralDir::Close()
{
    m_pOpenedFile = nullptr;
    m_pInfo = std::make_shared<Shared>();
    m_specialFlags = 0;
}

void CZipCentralDir::ThrowError(int code) const { m_pStorage->ThrowError(code); }

// Searches backward from the end over at most 65,557 bytes; a negative result means no end
// signature was found.
int64_t CZipCentralDir::Locate()
{
    m_pStorage->GetFile()->SeekToEnd();
    return m_pStorage->SearchSignatureBackward(kEndSignature, kEndRecordSearchDepth);
}

void CZipCentralDir::Read()
{
    if (!m_pStorage)
        return;
    int64_t found = Locate();
    // A signature without the 22 bytes of a record after it is no end record.
    if (found < 0 || (!m_pStorage->IsBinarySplit() &&
                      static_cast<uint64_t>(found) + 4 + kEndRecordSize > m_pStorage->GetFile()->GetLength()))
        ThrowError(CZipException::cdirNotFound);
    CentralDirInfo& info = m_pInfo->info;
    m_pStorage->GetFile()->Seek(found + 4, CZipAbstractFile::begin);
    // In a binary split the offset is taken from the storage's position, not from the offset found
    // in the current piece's file.
    if (m_pStorage->IsBinarySplit())
        info.m_uEndOffset = m_pStorage->GetPosition() - 4;
    else
        info.m_uEndOffset = static_cast<uint64_t>(found);

    uint8_t record[kEndRecordSize];
    m_pStorage->Read(record, kEndRecordSize, true);
    CZipRecordReader reader(record, sizeof record);
    info.m_uLastVolume = reader.Get16();
    info.m_uVolumeWithCD = reader.Get16();
    info.m_uVolumeEntriesNo = reader.Get16();
    info.m_uEntriesNumber = reader.Get16();
    info.m_uSize = reader.Get32();
    info.m_uOffset = reader.Get32();
    uint16_t commentSize = reader.Get16();
    if (commentSize) {
        // A comment running past the end of the file is a short read: 201.
        info.m_comment.resize(commentSize);
        m_pStorage->Read(info.m_comment.data(), commentSize, true);
    }

    // A field at its all-ones value may stand for a value kept in a Zip64 record, which this
    // reader refuses when a locator confirms it.
    bool atMaximum = info.m_uLastVolume == 0xFFFF || info.m_uVolumeWithCD == 0xFFFF ||
                     info.m_uVolumeEntriesNo == 0xFFFF || info.m_uEntriesNumber == 0xFFFF ||
                     info.m_uSize == 0xFFFFFFFF || info.m_uOffset == 0xFFFFFFFF;
    // Where the directory must end: the end record, or the Zip64 end record
    // that some writers (zip reading from a pipe) put in front of it even
    // when every classic field fits.
    uint64_t directoryAnchor = info.m_uEndOffset;
    // The Zip64 locator sits 20 bytes in front of the end record, and a Zip64 end record of 56
    // bytes in front of that; its size field, read as two 32-bit halves, must say 44, which is 56
    // minus the 12 bytes of signature and size.
    if (!m_pStorage->IsBinarySplit() && found >= 20) {
        uint8_t locator[4];
        m_pStorage->GetFile()->Seek(found - 20, CZipAbstractFile::begin);
        m_pStorage->Read(locator, 4, true);
        if (std::memcmp(locator, kZip64LocatorSignature, 4) == 0) {
            if (atMaximum)
                ThrowError(CZipException::noZip64);
            constexpr int64_t kZip64EndRecordSize = 56;
            if (found >= 20 + kZip64EndRecordSize) {
                uint8_t record[12];
                m_pStorage->GetFile()->Seek(found - 20 - kZip64EndRecordSize, CZipAbstractFile::begin);
                m_pStorage->Read(record, sizeof record, true);
                CZipRecordReader fields(record, sizeof record);
                const uint8_t* signature = fields.GetBytes(4);
                if (std::memcmp(signature, kZip64EndSignature, 4) == 0 && fields.Get32() == kZip64EndRecordSize - 12 &&
                    fields.Get32() == 0)
                    directoryAnchor = static_cast<uint64_t>(found - 20 - kZip64EndRecordSize);
            }
        }
    } else if (atMaximum && m_pStorage->IsBinarySplit()) {
        m_pStorage->SeekInBinary(static_cast<int64_t>(info.m_uEndOffset) - 20, true);
        uint8_t locator[4];
        m_pStorage->Read(locator, 4, true);
        if (std::memcmp(locator, kZip64LocatorSignature, 4) == 0)
            ThrowError(CZipException::noZip64);
    }

    // A single-volume archive must count the same entries on its volume as in total and keep its
    // directory on volume 0.
    if (IsConsistencyCheckOn(checkVolumeEntries) && info.m_uLastVolume == 0 &&
        (info.m_uVolumeEntriesNo != info.m_uEntriesNumber || info.m_uVolumeWithCD != 0))
        ThrowError(CZipException::badZipFile);

    m_pStorage->ApplyLastVolume(info.m_uLastVolume);

    // For example, offset 1000 and size 200 put the directory's end at 1200; an anchor before that
    // means the directory would overlap the records after it.
    uint64_t directoryEnd = static_cast<uint64_t>(info.m_uOffset) + info.m_uSize;
    if (!m_pStorage->IsSegmented() && directoryAnchor < directoryEnd)
        ThrowError(CZipException::badZipFile);
    // A negative count means the leading bytes are not yet known: with the anchor at 1500 and the
    // directory ending at 1200, 300 bytes come before the archive.
    if (m_pStorage->m_uBytesBeforeZip < 0 && info.m_uLastVolume == 0) {
        if (directoryAnchor < directoryEnd)
            ThrowError(CZipException::badZipFile);
        m_pStorage->m_uBytesBeforeZip = static_cast<int64_t>(directoryAnchor - directoryEnd);
    }
    // A directory with bytes but no entries, or entries but no bytes, is refused; 3 entries, for
    // example, need at least 138 bytes.
    if ((info.m_uSize == 0) != (info.m_uEntriesNumber == 0))
        ThrowError(CZipException::badZipFile);
    // Every central header takes at least 46 bytes.
    if (static_cast<uint64_t>(info.m_uEntriesNumber) * CZipFileHeader::kCentralHeaderSize > info.m_uSize)
        ThrowError(CZipException::badZipFile);

    // Marked as read from the archive before the headers are parsed, and the storage is moved to
    // the volume holding the directory.
    info.m_bInArchive = true;
    m_pStorage->ChangeVolume(info.m_uVolumeWithCD);
    if (info.m_uSize != 0)
        ReadHeaders();
}

void CZipCentralDir::ReadHeaders()
{
    CentralDirInfo& info = m_pInfo->info;
    if (m_pStorage->IsBinarySplit())
        m_pStorage->SeekInBinary(info.m_uOffset, true);
    else
        m_pStorage->Seek(info.m_uOffset);
    auto& headers = m_pInfo->headers;
    headers.clear();
    m_pInfo->findArray.clear();

    // One read of the whole directory (in slices) instead of 2-4 per header.
    std::vector<uint8_t> directory;
    // Where a volume of a split or spanned set ends within the directory bytes
    // (a binary split is one archive cut anywhere).
    std::vector<size_t> volumeEnds;
    const bool volumesMatter = m_pStorage->IsSegmented() && !m_pStorage->IsBinarySplit();
    uint32_t left = info.m_uSize;
    while (left) {
        uint32_t slice = std::min(left, kDirectoryReadSlice);
        if (volumesMatter) {
            CZipAbstractFile* file = m_pStorage->GetFile();
            // What is left in the current volume; at its end the boundary is recorded and the next
            // volume opened, but never one past the last.
            uint64_t inVolume = file->GetLength() - std::min(file->GetLength(), file->GetPosition());
            if (inVolume == 0) {
                if (m_pStorage->GetCurrentVolume() >= m_pStorage->GetLastVolume())
                    ThrowError(CZipException::badZipFile);
                volumeEnds.push_back(directory.size());
                m_pStorage->ChangeVolume(static_cast<uint16_t>(m_pStorage->GetCurrentVolume() + 1));
                inVolume = m_pStorage->GetFile()->GetLength();
            }
            // A slice never crosses a volume's end and is never 0, so each pass takes bytes.
            slice = static_cast<uint32_t>(std::min<uint64_t>(slice, std::max<uint64_t>(inVolume, 1)));
        }
        size_t at = directory.size();
        directory.resize(at + slice);
        m_pStorage->Read(directory.data() + at, slice, false);
        left -= slice;
    }
    CZipRecordReader reader(directory.data(), directory.size());
    headers.reserve(info.m_uEntriesNumber);
    // Parses one header from the buffered bytes, refusing more than kMaxEntries headers and any
    // header that spans a recorded volume boundary.
    auto read_one = [&] {
        if (headers.size() >= kMaxEntries)
            RefuseTooManyEntries();
        auto header = std::make_unique<CZipFileHeader>();
        header->m_pCentralDir = this;
        const size_t start = reader.Offset();
        if (!header->Read(reader, true))
            ThrowError(CZipException::badZipFile);
        // A header begins and ends on one volume; one split across two is damage.
        for (size_t volumeEnd : volumeEnds)
            if (start < volumeEnd && volumeEnd < reader.Offset())
                ThrowError(CZipException::badZipFile);
        headers.push_back(std::move(header));
    };
    for (uint32_t i = 0; i < info.m_uEntriesNumber; ++i)
        read_one();
    // Headers the end record does not count (a count that wrapped at 65,536,
    // or a wrong one) while the directory holds them: read on, so the list
    // is the one other tools give, never a silent fraction of it.
    while (reader.Left() >= 4 && std::memcmp(directory.data() + reader.Offset(), kCentralSignature, 4) == 0)
        read_one();
    // Asked for: any that follow the directory in the file too.
    if ((m_specialFlags & 1) && reader.Left() == 0)
        ReadExhaustively();

    // Sorting by volume and offset makes an entry's index its place in the file; the sort is
    // stable, and two headers with the same volume and offset are then refused as damage.
    std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) {
        if (a->m_uVolumeStart != b->m_uVolumeStart)
            return a->m_uVolumeStart < b->m_uVolumeStart;
        return a->m_uOffset < b->m_uOffset;
    });
    for (size_t i = 1; i < headers.size(); ++i)
        if (headers[i]->m_uVolumeStart == headers[i - 1]->m_uVolumeStart &&
            headers[i]->m_uOffset == headers[i - 1]->m_uOffset)
            CZipException::Throw(CZipException::badZipFile);
    // The index is rebuilt after the sort because it stores the sorted positions.
    if (info.m_bFindFastEnabled)
        BuildNameIndex(info.m_bCaseSensitive);
}

void CZipCentralDir::RefuseTooManyEntries() const
{
    ZIP_TRACE("The archive holds more entries than the library can index (65,535).");
    ThrowError(CZipException::badZipFile);
}

// Reads central headers straight from the file after the declared directory until the next
// signature does not match; in a single file it also stops where a 46-byte header would no longer
// fit before the end record.
void CZipCentralDir::ReadExhaustively()
{
    CentralDirInfo& info = m_pInfo->info;
    auto& headers = m_pInfo->headers;
    for (;;) {
        uint64_t position = m_pStorage->GetFile()->GetPosition();
        if (!m_pStorage->IsSegmented() && position + CZipFileHeader::kCentralHeaderSize > info.m_uEndOffset)
            return;
        uint8_t fixed[CZipFileHeader::kCentralHeaderSize];
        m_pStorage->Read(fixed, 4, true);
        if (std::memcmp(fixed, kCentralSignature, 4) != 0)
            return;
        if (headers.size() >= kMaxEntries)
            RefuseTooManyEntries();
        m_pStorage->Read(fixed + 4, CZipFileHeader::kCentralHeaderSize - 4, true);
        // Offsets 28, 30 and 32 of a central header hold the name, extra field and comment
        // lengths, so the variable part is at most 3 times 65,535 bytes.
        CZipRecordReader sizes(fixed + 28, 6);
        uint32_t variable = static_cast<uint32_t>(sizes.Get16()) + sizes.Get16() + sizes.Get16();
        std::vector<uint8_t> whole(fixed, fixed + sizeof fixed);
        whole.resize(sizeof fixed + variable);
        m_pStorage->Read(whole.data() + sizeof fixed, variable, false);
        CZipRecordReader reader(whole.data(), whole.size());
        auto header = std::make_unique<CZipFileHeader>();
        header->m_pCentralDir = this;
        if (!header->Read(reader, true))
            ThrowError(CZipException::badZipFile);
        headers.push_back(std::move(header));
    }
}

// Keys are made for the chosen case sensitivity, and the compare function is switched to match.
void CZipCentralDir::BuildNameIndex(bool caseSensitive)
{
    CentralDirInfo& info = m_pInfo->info;
    info.m_bCaseSensitive = caseSensitive;
    info.m_pCompare = ChooseStringCompare(caseSensitive);
    auto& array = m_pInfo->findArray;
    array.clear();
    array.reserve(m_pInfo->headers.size());
    for (size_t i = 0; i < m_pInfo->headers.size(); ++i) {
        CZipFileHeader* header = m_pInfo->headers[i].get();
        array.push_back({header, static_cast<uint16_t>(i), ZipStringCompare::MakeKey(header->GetFileName(false), caseSensitive)});
    }
    // Ties go by entry index, so among equal names the lowest index is found.
    std::sort(array.begin(), array.end(), KeyLess);
    info.m_bFindFastEnabled = true;
}

// When the index is already enabled, a different caseSensitive is ignored; the index is not
// rebuilt.
void CZipCentralDir::SetIndexEnabled(bool enable, bool caseSensitive)
{
    if (m_pInfo->info.m_bFindFastEnabled == enable)
        return;
    if (enable) {
        BuildNameIndex(caseSensitive);
    } else {
        m_pInfo->findArray.clear();
        m_pInfo->info.m_bFindFastEnabled = false;
    }
}

// Returns a position in the sorted array, not an entry index; FindFile maps it through m_uIndex.
uint16_t CZipCentralDir::SearchNameIndex(const CZipString& name) const
{
    const auto& array = m_pInfo->findArray;
    CZipFindFast probe {nullptr, 0, ZipStringCompare::MakeKey(name, m_pInfo->info.m_bCaseSensitive)};
    auto it = std::lower_bound(array.begin(), array.end(), probe, KeyLess);
    if (it == array.end() || it->m_key != probe.m_key)
        return ZIP_FILE_INDEX_NOT_FOUND;
    return static_cast<uint16_t>(it - array.begin());
}

// NOT_FOUND stands for the next index, the array's size; the element goes to its sorted place, and
// the indices of the other elements are not changed here.
void CZipCentralDir::InsertIntoIndex(CZipFileHeader* header, uint16_t index)
{
    auto& array = m_pInfo->findArray;
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        index = static_cast<uint16_t>(array.size());
    CZipFindFast element {header, index, ZipStringCompare::MakeKey(header->GetFileName(false), m_pInfo->info.m_bCaseSensitive)};
    array.insert(std::lower_bound(array.begin(), array.end(), element, KeyLess), std::move(element));
}

// Found by pointer in a linear scan; with shiftIndices the higher indices close the gap, so after
// removing 3 the entry at 4 becomes 3.
uint16_t CZipCentralDir::RemoveFromIndex(const CZipFileHeader* header, bool shiftIndices)
{
    auto& array = m_pInfo->findArray;
    auto it = std::find_if(array.begin(), array.end(), [header](const CZipFindFast& e) { return e.m_pHeader == header; });
    if (it == array.end())
        return ZIP_FILE_INDEX_NOT_FOUND;
    uint16_t removed = it->m_uIndex;
    array.erase(it);
    if (shiftIndices)
        for (auto& element : array)
            if (element.m_uIndex > removed)
                --element.m_uIndex;
    return removed;
}

// A name-only search compares the last path component, with trailing separators trimmed, in a
// linear scan. A search whose case sensitivity differs from the index's either scans linearly
// (sporadically) or rebuilds the index; otherwise it binary searches. In every path, among equal
// names the lowest index wins.
uint16_t CZipCentralDir::FindFile(const CZipString& name, bool caseSensitive, bool sporadically, bool fileNameOnly)
{
    CentralDirInfo& info = m_pInfo->info;
    if (!info.m_bFindFastEnabled)
        BuildNameIndex(sporadically ? !caseSensitive : caseSensitive);
    const auto& array = m_pInfo->findArray;
    ZipStringCompare::Function compare = ChooseStringCompare(caseSensitive);
    if (fileNameOnly) {
        uint16_t best = ZIP_FILE_INDEX_NOT_FOUND;
        for (const auto& element : array) {
            CZipString entryName = element.m_pHeader->GetFileName(false);
            CZipPathComponent::TrimTrailingSeparators(entryName);
            if (compare(CZipPathComponent(entryName).GetFileName(), name) == 0 && element.m_uIndex < best)
                best = element.m_uIndex;
        }
        return best;
    }
    if (caseSensitive != info.m_bCaseSensitive) {
        if (sporadically) {
            uint16_t best = ZIP_FILE_INDEX_NOT_FOUND;
            for (const auto& element : array)
                if (element.m_uIndex < best && compare(element.m_pHeader->GetFileName(false), name) == 0)
                    best = element.m_uIndex;
            return best;
        }
        BuildNameIndex(caseSensitive);
    }
    uint16_t position = SearchNameIndex(name);
    return position == ZIP_FILE_INDEX_NOT_FOUND ? position : array[position].m_uIndex;
}

// The entry counts as opened only after its local header has been read and passed the checks that
// are not ignored.
void CZipCentralDir::OpenFile(uint16_t index)
{
    CZipFileHeader* header = (*this)[index];
    if (!header->ReadLocal(*m_pStorage, m_iIgnoredChecks))
        ThrowError(CZipException::badZipFile);
    m_pOpenedFile = header;
}

// The opened entry is cleared before verifying, so a failed descriptor check throws with nothing
// left open; after an exception the check is skipped.
void CZipCentralDir::CloseFile(bool afterException)
{
    if (!m_pOpenedFile)
        return;
    CZipFileHeader* header = m_pOpenedFile;
    m_pOpenedFile = nullptr;
    if (!afterException && IsConsistencyCheckOn(checkDataDescriptor) && !header->VerifyDescriptor(*m_pStorage))
        ThrowError(CZipException::badZipFile);
}

CZipString CZipCentralDir::GetComment() const
{
    const std::string& comment = m_pInfo->info.m_comment;
    // Decoded with the default comment code page for the archive's system compatibility, or for 0
    // when no archive is set.
    int codePage = ZipCompatibility::GetDefaultCommentCodePage(m_pArchive ? m_pArchive->GetSystemCompatibility() : 0);
    return ZipCodePages::Decode(comment.data(), comment.size(), codePage);
}
