// Adding entries: opening a new entry, writing its data, finishing it, and
// AddEntry from a disk path or a stream, with the names new entries get.
#include "zip/ZipArchive.h"

#include "zip/ZipCompatibility.h"
#include "zip/ZipException.h"
#include "zip/ZipFile.h"
#include "zip/ZipMemFile.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipTrace.h"

#include <zlib.h>

#include <cwchar>
#include <vector>

namespace {
// The largest value a 32-bit size or offset field can hold; every bound check below compares a
// projected end of the archive against it and throws tooBigSize when it is passed.
constexpr uint64_t kMaxOffset = 0xFFFFFFFF;
// A stream of this length or more has no 32-bit size.
constexpr uint64_t kNoSize = 0x100000000ull;
// Room for a data descriptor written with its signature; the 12 used for the unsigned descriptor
// when sizing a replacement is the same record without the signature.
constexpr uint32_t kDescriptorWithSignature = 16;
// Extra bytes reserved for the extended-time record of the central header. They are added both to
// the extra-field limit check and to GetMaximumStoredSize, so a header that gains times later
// still fits.
constexpr uint32_t kTimesRecordSize = 36;

// The most deflate (or storing) can make of `size` bytes.
uint64_t StoredBound(uint64_t size, bool compressing)
{
    // Deflate's worst case uses the same growth terms as zlib's compressBound: for 1,000,000 bytes
    // it gives 1,000,000 + 244 + 61 + 0 + 13 = 1,000,318. A stored entry never grows beyond its
    // own size.
    return compressing ? size + (size >> 12) + (size >> 14) + (size >> 25) + 13 : size;
}
} // namespace

// Takes the password out of the archive for one add and puts it back, byte
// for byte (no round trip through text and a code page).
class CZipPasswordPause {
public:
    // Writes the bytes back only when Suspend actually took them, so an object that never
    // suspended leaves the archive's password as it is.
    ~CZipPasswordPause()
    {
        if (m_pArchive)
            m_pArchive->m_pszPassword = m_saved;
    }
    void Suspend(CZipArchive& archive)
    {
        // A second Suspend, or an archive with no password, does nothing; m_pArchive then stays
        // null and the destructor restores nothing.
        if (m_pArchive || archive.m_pszPassword.GetSize() == 0)
            return;
        m_pArchive = &archive;
        // The bytes are copied out before Release empties the archive's buffer, so the destructor
        // has the exact key material to put back.
        m_saved = archive.m_pszPassword;
        archive.m_pszPassword.Release();
    }

private:
    // Set only by a Suspend that took effect; it is the sign that a restore is owed.
    CZipArchive* m_pArchive = nullptr;
    CZipAutoBuffer m_saved;
};

// Removes a leading drive letter, splits on any separator, drops empty and "." parts, lets ".."
// remove the part before it, and joins what is left with backslashes. For example
// "C:/a/./b/../c//d" becomes "a\c\d". A name made only of dots or separators comes back empty, and
// callers treat that as a refusal.
CZipString CZipArchive::NormalizeNameInArchive(const CZipString& name)
{
    CZipString text = name;
    // Only a letter followed by a colon at the very start counts as a drive; a colon anywhere else
    // stays part of the name.
    if (text.size() >= 2 && text[1] == L':' && std::iswalpha(static_cast<wint_t>(text[0])))
        text.erase(0, 2);
    std::vector<CZipString> parts;
    size_t start = 0;
    // The "<=" lets the text after the last separator (or the whole text when there is none) be
    // taken as a part. start then jumps past the end, and the loop stops.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !CZipPathComponent::IsSeparator(text[end]))
            ++end;
        CZipString part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == L".")
            continue;
        // A ".." at the top has nothing to pop and is just dropped, so no name can climb above the
        // archive root: "../../x" becomes "x".
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    // Parts are joined without a leading or trailing separator; a folder's trailing backslash is
    // added by the callers.
    CZipString result;
    for (const auto& part : parts) {
        if (!result.empty())
            result += L'\\';
        result += part;
    }
    return result;
}

// kind 0 forces a folder name and 1 forces a file name; any other value decides by whether the
// path ends in a separator, so "dir/" with kind 2 becomes "dir\".
CZipString CZipArchive::MakeNameInArchive(const CZipString& path, bool fullPath, int kind) const
{
    if (path.empty())
        return CZipString();
    // The folder decision is made before trimming, because trimming removes the trailing separator
    // that the decision looks at.
    bool folder = kind == 0 || (kind != 1 && CZipPathComponent::IsSeparator(path.back()));
    CZipString trimmed = path;
    CZipPathComponent::TrimTrailingSeparators(trimmed);
    // A path made only of separators has no name left.
    if (trimmed.empty())
        return CZipString();
    CZipString name;
    // With fullPath the whole path is kept, without its drive when m_bRemoveDriveLetter is set;
    // otherwise CutRootPath shortens it before normalising.
    if (fullPath)
        name = m_bRemoveDriveLetter ? CZipPathComponent(trimmed).GetPathWithoutDrive() : trimmed;
    else
        name = CutRootPath(trimmed);
    name = NormalizeNameInArchive(name);
    // The folder suffix is added only when a name survives, so a folder that normalises to nothing
    // still returns empty.
    if (folder && !name.empty())
        name += L'\\';
    return name;
}

// Gives where new entry data may end. While the central directory is in the archive, that is the
// directory's offset. Otherwise it is the file length plus the bytes still buffered, minus any
// prefix: length 1000, 24 buffered and a 100-byte prefix give 924.
uint64_t CZipArchive::EndOfEntryData() const
{
    const auto& info = m_centralDir.GetInfo();
    if (info.m_bInArchive)
        return info.m_uOffset;
    // A prefix count of zero or less is treated as no prefix; the result below is clamped at 0
    // rather than wrapping around.
    uint64_t before = m_storage.m_uBytesBeforeZip > 0 ? static_cast<uint64_t>(m_storage.m_uBytesBeforeZip) : 0;
    uint64_t length = m_storage.GetFile()->GetLength() + m_storage.GetBufferedBytes();
    return length > before ? length - before : 0;
}

// Checks that the archive can take the entry, copies the given header, and fills in its times,
// attributes, normalised name, encryption and method. It refuses sizes that cannot fit, then
// registers the header in the central directory and writes the local header. The header goes
// either at the end of the archive or into the room of a replaced entry. On success the archive is
// in stateWriting, and WriteEntryData and FinishNewEntry must follow.
bool CZipArchive::BeginNewEntry(const CZipFileHeader& source, int level, const CZipString* sourcePath,
                                uint16_t replaceIndex)
{
    if (!CheckModifiable(true, true))
        return false;
    // A count equal to the not-found marker means no further 16-bit index is left.
    if (m_centralDir.GetCount() == ZIP_FILE_INDEX_NOT_FOUND) {
        ZIP_TRACE("Maximum file count inside archive reached.");
        return false;
    }
    if (!CheckReplaceIndex(replaceIndex))
        return false;
    // Cleared here so that a gap left over from an earlier replacement is never closed after this
    // entry.
    m_bReplacementGap = false;
    CZipFileHeader header = source;
    // With a source path, attributes and times come from disk, and failing to read the attributes
    // throws a fileError.
    if (sourcePath) {
        DWORD attributes = 0;
        if (!ZipPlatform::ReadFileAttributes(*sourcePath, attributes))
            ThrowError(CZipException::fileError, sourcePath->c_str());
        time_t modification = 0, creation = 0, access = 0;
        if (m_bStoreFullFileTimes) {
            ZipPlatform::ReadFileTimes(*sourcePath, &modification, &creation, &access);
            header.SetTime(modification, true);
            header.m_tCreationTime = creation;
            header.m_tLastAccessTime = access;
        } else {
            ZipPlatform::ReadFileTimes(*sourcePath, &modification, nullptr, nullptr);
            header.SetTime(modification);
        }
        header.SetMadeBySystem(m_iArchiveSystCompatib, false);
        header.SetWindowsAttributes(attributes);
    } else {
        // Without a source, the current time is used only when the header carries no DOS date, no
        // DOS time and no positive modification time.
        header.SetMadeBySystem(m_iArchiveSystCompatib, true);
        if (header.m_uModDate == 0 && header.m_uModTime == 0 && header.GetModificationTime() <= 0) {
            time_t now = ::time(nullptr);
            header.SetTime(now, m_bStoreFullFileTimes);
            if (m_bStoreFullFileTimes)
                header.m_tCreationTime = header.m_tLastAccessTime = now;
        }
    }

    bool folder = header.IsDirectory();
    CZipString given = header.GetFileName(false);
    CZipString name = NormalizeNameInArchive(given);
    // A non-empty name that normalises away is refused for a file. An empty name instead gets
    // "file" plus the current entry count, for example "file3" when three entries exist.
    if (name.empty() && !given.empty() && !folder) {
        ZIP_TRACE("The name in the archive has no part left once normalised.");
        return false;
    }
    if (name.empty() && !folder)
        name = L"file" + std::to_wstring(m_centralDir.GetCount());
    if (folder && !name.empty())
        name += L'\\';
    // A folder needs a name, since its trailing backslash alone would be an empty entry name.
    if (folder && name.empty()) {
        ZIP_TRACE("The name in the archive has no part left once normalised.");
        return false;
    }
    header.SetFileName(name);

    // Encryption needs both a non-empty password and a method other than encNone; folders are
    // still encrypted when both are set, and only a trace warns about it.
    bool encrypted = m_pszPassword.GetSize() != 0 && m_iEncryptionMethod != CZipCryptograph::encNone;
    if (encrypted && folder)
        ZIP_TRACE("Encrypting a directory. You may want to consider clearing the password before adding a directory.");
    header.m_uEncryptionMethod = static_cast<uint8_t>(encrypted ? m_iEncryptionMethod : CZipCryptograph::encNone);

    // Levels outside -1..9 fall back to -1. With the store method any level becomes 0, level 0
    // turns any method into store, and a folder is always stored at level 0. For example, deflate
    // with level 0 becomes store.
    if (level < -1 || level > 9)
        level = -1;
    header.m_uMethod = m_uCompressionMethod;
    if (level != 0 && header.m_uMethod == CZipCompressor::methodStore)
        level = 0;
    if (level == 0 && header.m_uMethod != CZipCompressor::methodStore)
        header.m_uMethod = CZipCompressor::methodStore;
    if (folder && level != 0) {
        header.m_uMethod = CZipCompressor::methodStore;
        level = 0;
    }
    // A name or field too long is refused before anything is written.
    if (!header.FitsLengthLimits(true) || !header.FitsLengthLimits(false) ||
        header.GetCentralExtraField().GetByteSize() + kTimesRecordSize > 0xFFFF)
        ThrowError(CZipException::tooLongData);
    // So are the headers alone passing the 32-bit offsets.
    if (EndOfEntryData() + header.GetLocalHeaderSizeToWrite() + header.GetEncryptedInfoSizeBeforeData() +
            kDescriptorWithSignature + m_centralDir.GetDirectorySize(true) + header.GetCentralHeaderSize() >
        kMaxOffset)
        ThrowError(CZipException::tooBigSize);

    // The cryptograph is settled before the compressor, because InitCompression is handed its
    // pointer (or null).
    if (encrypted)
        CreateCryptograph(header.m_uEncryptionMethod);
    else
        ReleaseCryptograph();
    if (!CreateCompressor(header.m_uMethod))
        return false;
    // A copy of the old header is kept before AddEntryHeader puts the new one at that index, so
    // the old entry can be brought back after a failure.
    if (replaceIndex != ZIP_FILE_INDEX_NOT_FOUND)
        m_pReplacedHeader = std::make_unique<CZipFileHeader>(*m_centralDir[replaceIndex]);
    CZipFileHeader* added = m_centralDir.AddEntryHeader(header, replaceIndex, level, false);
    m_bReplacingEntry = replaceIndex != ZIP_FILE_INDEX_NOT_FOUND;
    if (m_bReplacingEntry) {
        // After a failure the old entry comes back until its room is made;
        // from then on the new one is dropped (RestoreAfterFailure).
        m_pUnfinishedEntry = added;
        // A replacement's size must be known before writing: local header + compressed size +
        // descriptor. For example 60 + 1000 + 16 = 1076 bytes. AddEntryUnguarded sends compressed
        // replacements through a temporary archive, so the size is known here.
        const uint32_t needed = added->GetLocalHeaderSizeToWrite() + added->m_uLocalComprSize +
                                (added->IsDataDescriptor() ? (added->NeedsSignatureInDescriptor(false) ? 16 : 12) : 0);
        ResizeReplacedEntry(replaceIndex, needed, added->GetFileName(false));
        // ResizeReplacedEntry leaves the storage positioned at the old entry's start, and that
        // position becomes the new entry's offset.
        added->m_uOffset = static_cast<uint32_t>(m_storage.GetPosition());
        added->WriteLocalHeader(m_storage);
        if (m_pCryptograph)
            m_pCryptograph->InitEncode(m_pszPassword, *added, m_storage);
        m_pCompressor->InitCompression(level, added, m_pCryptograph.get());
        m_iFileOpened = stateWriting;
        return true;
    }
    // Appending: the start position is kept so the catch block can hand the removal the entry's
    // beginning.
    uint64_t start = m_storage.GetPosition();
    try {
        added->m_uOffset = static_cast<uint32_t>(start);
        added->m_uVolumeStart = m_storage.GetCurrentVolume();
        m_pUnfinishedEntry = added;
        added->WriteLocalHeader(m_storage);
        if (m_pCryptograph)
            m_pCryptograph->InitEncode(m_pszPassword, *added, m_storage);
        m_pCompressor->InitCompression(level, added, m_pCryptograph.get());
    } catch (...) {
        // Nothing of the entry stays: neither its header nor its bytes.
        m_pUnfinishedEntry = nullptr;
        // The header handed to RemoveLastEntry carries the offset the entry started at.
        added->m_uOffset = static_cast<uint32_t>(start);
        try {
            // A failure of the removal is swallowed so that the original exception is the one
            // rethrown.
            m_centralDir.RemoveLastEntry(added, static_cast<uint16_t>(m_centralDir.GetCount() - 1));
        } catch (const CZipBaseException&) {
        }
        ReleaseCryptograph();
        throw;
    }
    m_iFileOpened = stateWriting;
    return true;
}

bool CZipArchive::WriteEntryData(const void* buffer, uint32_t count)
{
    return Guarded([&] { return WriteEntryDataUnguarded(buffer, count); });
}

// Fails with a trace unless BeginNewEntry left the archive writing.
bool CZipArchive::WriteEntryDataUnguarded(const void* buffer, uint32_t count)
{
    if (m_iFileOpened != stateWriting) {
        ZIP_TRACE("A new file must be opened.");
        return false;
    }
    CZipFileHeader* header = m_centralDir.GetOpenedFile();
    // Everything fed in so far plus this chunk must fit 32 bits. So must the entry's worst-case
    // end: offset + headers + StoredBound(all data) + descriptor + directory. At offset
    // 4,294,000,000, a 1,000,000-byte deflated total ends past 4,294,967,295, and the throw comes
    // before the chunk is compressed.
    uint64_t data = m_pCompressor->GetTotalIn() + count;
    bool compressing = header->m_uMethod != CZipCompressor::methodStore;
    if (data > kMaxOffset ||
        static_cast<uint64_t>(header->m_uOffset) + header->GetLocalHeaderSize() + header->GetEncryptedInfoSizeBeforeData() +
                StoredBound(data, compressing) + kDescriptorWithSignature + m_centralDir.GetDirectorySize(true) >
            kMaxOffset)
        ThrowError(CZipException::tooBigSize);
    m_pCompressor->Compress(buffer, count);
    return true;
}

// With afterException the compressor is finished in abort mode and the entry is forgotten without
// closing its directory record. m_pUnfinishedEntry then stays set for the restoration that
// follows. Otherwise the compressor is flushed, the cryptograph adds its closing bytes, and the
// entry is closed in the directory.
bool CZipArchive::FinishNewEntry(bool afterException)
{
    if (m_iFileOpened != stateWriting) {
        ZIP_TRACE("A new file must be opened.");
        return false;
    }
    if (afterException) {
        m_pCompressor->FinishCompression(true);
        m_centralDir.ForgetCurrentEntry();
    } else {
        Guarded([&] {
            m_pCompressor->FinishCompression(false);
            if (m_pCryptograph)
                m_pCryptograph->FinishEncode(*m_centralDir.GetOpenedFile(), m_storage);
            m_centralDir.CloseNewEntry();
        });
        m_pUnfinishedEntry = nullptr;
    }
    m_iFileOpened = stateNone;
    ReleaseCryptograph();
    // After a replacement, pending bytes are flushed into the old slot first. Then the journal
    // step ends, the saved old header is dropped and any gap is closed, and the storage returns to
    // the end so further writes append.
    if (m_bReplacingEntry) {
        // The write buffer only ever holds bytes for the file's end.
        m_bReplacingEntry = false;
        m_storage.Flush();
        if (!afterException)
            Guarded([&] {
                EndJournalStep();
                m_pReplacedHeader.reset();
                CloseReplacementGap();
            });
        m_bReplacementGap = false;
        m_storage.SeekToEndForWriting();
    }
    // Finalize runs only after a clean finish; the abort path leaves the archive to its
    // restoration.
    if (!afterException)
        Finalize(true);
    return true;
}

// Gives the replaced entry's slot exactly `needed` bytes or more, then leaves the storage at the
// slot's start with an overwrite begun. The room is the distance from the old start to the nearest
// later entry, or to the directory. An equal room is used as is; a larger one is recorded as a gap
// for CloseReplacementGap; a smaller one makes the later data move forward.
void CZipArchive::ResizeReplacedEntry(uint16_t index, uint32_t needed, const CZipString& name)
{
    m_storage.Flush();
    const uint64_t start = m_storage.GetPosition();
    // The nearest entry whose offset lies past the start bounds the room, whatever its index.
    uint64_t end = EndOfEntryData();
    for (uint16_t i = 0; i < m_centralDir.GetCount(); ++i)
        if (i != index && m_centralDir[i]->m_uOffset > start)
            end = std::min<uint64_t>(end, m_centralDir[i]->m_uOffset);
    const uint64_t room = end - start;
    CZipAbstractFile* file = m_storage.GetFile();
    const uint64_t length = file->GetLength();
    // The prefix before the archive is excluded, so dataEnd is measured in archive offsets like
    // the entry offsets.
    const uint64_t dataEnd = length - BytesBeforeArchive();
    // The journals of the steps below (the entries behind moving, the new
    // entry written over the old) fit beside the archive, or nothing changes.
    m_journal.ProveRoom(*file, std::max(CZipJournal::OverwriteSize(needed),
                                        CZipJournal::MoveSize(dataEnd - end, m_iBufferSize, 0)));
    // From here on the old entry's bytes are overwritten.
    m_bDataMoved = true;
    // Writing the new entry is one step of the journal, taken back by a kill:
    // the old entry stays whole until the new one is. So the entries behind
    // make room before it (they move and the old entry stays where it is),
    // and close a gap after it.
    const auto writeInPlace = [&] {
        BeginOverwrite(start, needed);
        m_storage.Seek(start);
    };
    // The room already matches, so the new entry overwrites the old one byte for byte.
    if (room == needed)
        return writeInPlace();
    if (needed < room) {
        m_bReplacementGap = true;
        m_uGapEnd = end;
        m_uGapIndex = index;
        return writeInPlace();
    }
    // For example, with the old entry at 1000, the next at 1500 and 700 bytes needed, the room is
    // 500 and the difference 200.
    const uint64_t difference = needed - room;
    // The grown archive, its data plus directory, must still fit 32-bit offsets.
    if (dataEnd + difference + m_centralDir.GetDirectorySize(true) > kMaxOffset)
        ThrowError(CZipException::tooBigSize);
    CZipActionCallback* callback = FindCallback(CZipActionCallback::cbMoveData);
    CZipCallbackFinisher finisher {callback};
    const CZipString path = m_storage.GetFilePath();
    if (callback) {
        callback->Begin(name.c_str(), path.c_str());
        callback->SetTotalBytes(dataEnd - end);
    }
    AllocateGeneralBuffer();
    // The room is taken before anything moves, so a full disk refuses the
    // replacement while the old entry is still whole.
    ProveRoom(dataEnd + difference + m_centralDir.GetDirectorySize(true));
    // The file is lengthened before the move so the shifted bytes have somewhere to go.
    file->SetLength(length + difference);
    try {
        MoveData(static_cast<uint32_t>(end), static_cast<uint32_t>(dataEnd), static_cast<uint32_t>(difference),
                 callback, true, true);
    } catch (...) {
        // Moved back, the room goes; else the moved bytes past `length` are
        // what the kept journal finishes the move from.
        if (!m_bDirectoryUnreliable)
            file->SetLength(length);
        throw;
    }
    // Entries indexed after the replaced one get their offsets raised by the difference; in the
    // example, 1500 becomes 1700.
    for (uint16_t i = static_cast<uint16_t>(index + 1); i < m_centralDir.GetCount(); ++i)
        m_centralDir[i]->m_uOffset = static_cast<uint32_t>(m_centralDir[i]->m_uOffset + difference);
    writeInPlace();
}

// Moves the data behind the gap back so it follows the newly written entry, lowers the later
// offsets and shortens the file. For example, an old slot ending at 1500 and a new entry ending at
// 1300 give a 200-byte shift and a file 200 bytes shorter.
void CZipArchive::CloseReplacementGap()
{
    if (!m_bReplacementGap)
        return;
    // The flag is cleared first, so a repeated call does nothing.
    m_bReplacementGap = false;
    m_storage.Flush();
    const uint64_t newEnd = m_storage.GetPosition();
    CZipAbstractFile* file = m_storage.GetFile();
    const uint64_t length = file->GetLength();
    const uint64_t dataEnd = length - BytesBeforeArchive();
    // No move is needed when the new entry reached or passed the old slot's end, or when the
    // recorded end lies beyond the data.
    if (newEnd >= m_uGapEnd || m_uGapEnd > dataEnd)
        return;
    const uint64_t difference = m_uGapEnd - newEnd;
    CZipActionCallback* callback = FindCallback(CZipActionCallback::cbMoveData);
    CZipCallbackFinisher finisher {callback};
    const CZipString path = m_storage.GetFilePath();
    if (callback) {
        callback->Begin(m_centralDir[m_uGapIndex]->GetFileName(false).c_str(), path.c_str());
        callback->SetTotalBytes(dataEnd - m_uGapEnd);
    }
    AllocateGeneralBuffer();
    MoveData(static_cast<uint32_t>(m_uGapEnd), static_cast<uint32_t>(dataEnd), static_cast<uint32_t>(difference),
             callback, false, true);
    for (uint16_t i = static_cast<uint16_t>(m_uGapIndex + 1); i < m_centralDir.GetCount(); ++i)
        m_centralDir[i]->m_uOffset = static_cast<uint32_t>(m_centralDir[i]->m_uOffset - difference);
    file->SetLength(length - difference);
}

// Removes the archive's last entry. Without removeAnyway it is removed only when
// IsCompressionEfficient says compressing it did not pay. Returns whether anything was removed; an
// empty archive removes nothing.
bool CZipArchive::DropLastEntry(bool removeAnyway)
{
    uint16_t count = m_centralDir.GetCount();
    if (count == 0)
        return false;
    CZipFileHeader* last = m_centralDir[static_cast<uint16_t>(count - 1)];
    if (!removeAnyway && last->IsCompressionEfficient())
        return false;
    m_centralDir.RemoveLastEntry(last, static_cast<uint16_t>(count - 1));
    return true;
}

// The not-found marker means "no replacement" and passes. A segmented archive, or an index the
// directory does not hold, is refused with a trace.
bool CZipArchive::CheckReplaceIndex(uint16_t& index)
{
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        return true;
    if (m_storage.IsSegmented()) {
        ZIP_TRACE("Zip library cannot replace files in a segmented archive.");
        return false;
    }
    if (!m_centralDir.IsIndexValid(index)) {
        ZIP_TRACE("Not valid replace index.");
        return false;
    }
    // The last entry is dropped only once the new one is sure to go in
    // (BeginNewEntry): a source that turns out missing leaves it in place.
    return true;
}

// Each convenience overload only packs its arguments into a NewEntryInfo and hands it to the main
// AddEntry.
bool CZipArchive::AddEntry(const CZipString& path, int level, bool fullPath, int smartLevel, uint32_t bufferSize)
{
    NewEntryInfo info(path, fullPath);
    info.m_iComprLevel = level;
    info.m_iSmartLevel = smartLevel;
    info.m_nBufSize = bufferSize;
    return AddEntry(info);
}

bool CZipArchive::AddEntry(const CZipString& path, const CZipString& nameInArchive, int level, int smartLevel,
                           uint32_t bufferSize)
{
    NewEntryInfo info(path, nameInArchive);
    info.m_iComprLevel = level;
    info.m_iSmartLevel = smartLevel;
    info.m_nBufSize = bufferSize;
    return AddEntry(info);
}

bool CZipArchive::AddEntry(CZipAbstractFile& file, const CZipString& nameInArchive, int level, int smartLevel,
                           uint32_t bufferSize)
{
    NewEntryInfo info(file, nameInArchive);
    info.m_iComprLevel = level;
    info.m_iSmartLevel = smartLevel;
    info.m_nBufSize = bufferSize;
    return AddEntry(info);
}

bool CZipArchive::AddEntry(NewEntryInfo& info)
{
    return Guarded([&] { return AddEntryUnguarded(info); });
}

// Validates the source, derives attributes, times and the entry name, and then takes one of three
// ways: a folder record, a direct compress-and-write, or a trial through a temporary archive. When
// a direct add shows that compression did not pay, the entry is added again, stored.
bool CZipArchive::AddEntryUnguarded(NewEntryInfo& info)
{
    // A zero buffer size on either side is refused before anything is opened.
    if (m_iBufferSize == 0 || info.m_nBufSize == 0)
        return false;
    // A stream's own path stands in as the source path, while a disk path has its trailing
    // separators trimmed and must not be empty.
    if (info.m_pFile) {
        info.m_szFilePath = info.m_pFile->GetFilePath();
    } else {
        CZipPathComponent::TrimTrailingSeparators(info.m_szFilePath);
        if (info.m_szFilePath.empty())
            return false;
    }
    if (!CheckModifiable(true, true))
        return false;
    if (!CheckReplaceIndex(info.m_uReplaceIndex))
        return false;

    DWORD attributes = ZipPlatform::DefaultFileAttributes();
    time_t modification = 0, creation = 0, access = 0;
    if (info.m_pFile) {
        modification = creation = access = ::time(nullptr);
    } else {
        // A FIFO would block the open, a device never end: only files and
        // folders are added, and a refusal changes nothing.
        int kind = ZipPlatform::SourceKind(info.m_szFilePath);
        if (kind == 0 || !ZipPlatform::ReadFileAttributes(info.m_szFilePath, attributes))
            ThrowError(CZipException::fileError, info.m_szFilePath.c_str());
        if (kind == 2) {
            ZIP_TRACE("Only regular files and folders can be added.");
            return false;
        }
        // Only the lowest bit of the read attributes survives; the rest come from the platform
        // defaults for a file or a folder.
        attributes = (attributes & 0x01) | (kind == -1 ? ZipPlatform::DefaultFolderAttributes()
                                                        : ZipPlatform::DefaultFileAttributes());
        if (m_bStoreFullFileTimes)
            ZipPlatform::ReadFileTimes(info.m_szFilePath, &modification, &creation, &access);
        else
            ZipPlatform::ReadFileTimes(info.m_szFilePath, &modification, nullptr, nullptr);
    }
    bool folder = ZipPlatform::HasDirectoryBit(attributes);

    CZipFileHeader header;
    header.SetMadeBySystem(m_iArchiveSystCompatib, false);
    header.SetWindowsAttributes(attributes);
    // Without a given name, one is made from the path. A given name is normalised instead, refused
    // if nothing is left, and gets a backslash when the source is a folder.
    if (info.m_szFileNameInZip.empty()) {
        info.m_szFileNameInZip = MakeNameInArchive(info.m_szFilePath, info.m_bFullPath, folder ? 0 : 1);
    } else {
        CZipString given = info.m_szFileNameInZip;
        info.m_szFileNameInZip = NormalizeNameInArchive(given);
        if (info.m_szFileNameInZip.empty()) {
            ZIP_TRACE("The name in the archive has no part left once normalised.");
            return false;
        }
        if (folder)
            info.m_szFileNameInZip += L'\\';
    }
    // A stream may reach here with an empty name; BeginNewEntry then names it "file" plus the
    // entry count.
    if (info.m_szFileNameInZip.empty() && !info.m_pFile) {
        ZIP_TRACE("The name in the archive has no part left once normalised.");
        return false;
    }
    header.SetFileName(info.m_szFileNameInZip);
    header.SetTime(modification, m_bStoreFullFileTimes);
    if (m_bStoreFullFileTimes) {
        header.m_tCreationTime = creation;
        header.m_tLastAccessTime = access;
    }

    if (folder)
        return AddFolderEntry(info, header);

    // The store method makes every file level 0, so none of the compression-only checks below
    // apply.
    if (m_uCompressionMethod == CZipCompressor::methodStore)
        info.m_iComprLevel = 0;
    bool compressing = info.m_iComprLevel != 0;
    const bool replacing = info.m_uReplaceIndex != ZIP_FILE_INDEX_NOT_FOUND;
    bool willEncrypt = m_pszPassword.GetSize() != 0 && m_iEncryptionMethod != CZipCryptograph::encNone;
    // The empty-file password rule matters only when encryption would happen, and the tiny-file
    // rule only when compressing.
    bool checkEmpty = (info.m_iSmartLevel & SmartNoEmptyFilePassword) && willEncrypt;
    bool checkSmall = (info.m_iSmartLevel & SmartStoreTinyFiles) && compressing;

    // The direct way: the source is opened first, so its size is the one of
    // what will be read.
    CZipFile diskSource;
    CZipAbstractFile* source = info.m_pFile;
    if (source) {
        // A given stream is rewound, so its whole content is added whatever its position was.
        source->SeekToBegin();
    } else {
        diskSource.Open(info.m_szFilePath,
                        CZipFile::modeRead | CZipFile::shareDenyNone | CZipFile::modeRegularOnly, true);
        source = &diskSource;
    }
    uint64_t size = source->GetLength();
    // A source of 4 GiB or more has no 32-bit size and is refused.
    if (size >= kNoSize)
        return false;
    // The pause lives until this call returns, so a stored re-add at the end also runs without the
    // password; the password comes back afterwards.
    CZipPasswordPause pause;
    if (checkEmpty && size == 0)
        pause.Suspend(*this);
    // A tiny source is stored: nothing is compressed, so nothing is judged
    // afterwards either (judging would look at another entry than this one).
    if (checkSmall && size < 5) {
        info.m_iComprLevel = 0;
        compressing = false;
    }
    const bool checkEfficiency = (info.m_iSmartLevel & SmartCheckEfficiency) && compressing;
    // What went to earlier volumes cannot be taken back, and a replaced
    // entry's room is made before its data is written: both compress into a
    // second archive first, whose entry is then copied in.
    const bool needTemporary = (checkEfficiency && m_storage.IsSegmented()) || (replacing && compressing);
    if (needTemporary) {
        // The disk source is closed first, so the temporary add can open the file again.
        diskSource.Close();
        return AddThroughTemporary(info, size, checkEfficiency && (info.m_iSmartLevel & SmartCheckInMemory));
    }
    bool storeInstead = false;
    if (!AddDirect(info, header, *source, size, compressing, checkEfficiency, storeInstead))
        return false;
    if (!storeInstead)
        return true;
    // Compression did not pay: the entry was dropped and goes in stored.
    diskSource.Close();
    info.m_iComprLevel = 0;
    info.m_iSmartLevel = SmartInternalStored;
    return AddEntry(info);
}

// A folder is written as an empty entry at level 0, with its callback announcing zero bytes. With
// SmartNoFolderPassword it is written unencrypted. The result is whether BeginNewEntry accepted
// it.
bool CZipArchive::AddFolderEntry(NewEntryInfo& info, CZipFileHeader& header)
{
    CZipActionCallback* callback = FindCallback(CZipActionCallback::cbAdd);
    if (callback) {
        callback->Begin(info.m_szFileNameInZip.c_str(), info.m_szFilePath.c_str());
        callback->SetTotalBytes(0);
    }
    CZipPasswordPause pause;
    if (info.m_iSmartLevel & SmartNoFolderPassword)
        pause.Suspend(*this);
    bool begun = BeginNewEntry(header, 0, nullptr, info.m_uReplaceIndex);
    if (begun)
        FinishNewEntry(false);
    if (callback)
        callback->Finish();
    return begun;
}

// Pre-checks the worst case, begins the entry and streams the source through WriteEntryData in
// buffer-sized reads, reporting progress. It ends on an abort, on overrun or by finishing cleanly.
// storeInstead is set when the efficiency check dropped the new entry.
bool CZipArchive::AddDirect(NewEntryInfo& info, CZipFileHeader& header, CZipAbstractFile& input, uint64_t size,
                            bool compressing, bool checkEfficiency, bool& storeInstead)
{
    storeInstead = false;
    CZipAbstractFile* source = &input;
    // A stored entry's compressed size is its source size, which BeginNewEntry needs to size a
    // replacement slot.
    header.m_uLocalUncomprSize = static_cast<uint32_t>(size);
    if (!compressing || info.m_iComprLevel == 0)
        header.m_uLocalComprSize = static_cast<uint32_t>(size);
    // The worst case of this entry must leave every offset and the directory
    // within 32 bits; refused before anything is written.
    {
        // The check runs on a copy, so the system setting made for measuring does not touch the
        // caller's header.
        CZipFileHeader probe = header;
        probe.SetMadeBySystem(m_iArchiveSystCompatib, false);
        uint64_t worst = EndOfEntryData() + probe.GetLocalHeaderSizeToWrite() + 12 +
                         StoredBound(size, info.m_iComprLevel != 0) + kDescriptorWithSignature +
                         m_centralDir.GetDirectorySize(true) + probe.GetCentralHeaderSize() + kTimesRecordSize;
        if (worst > kMaxOffset)
            ThrowError(CZipException::tooBigSize);
    }
    if (!BeginNewEntry(header, info.m_iComprLevel, nullptr, info.m_uReplaceIndex))
        return false;
    // A replaced entry sits between others: a partial one cannot be cut off.
    const bool replacing = m_bReplacingEntry;

    CZipActionCallback* callback = FindCallback(
        (info.m_iSmartLevel & SmartInternalStored) == SmartInternalStored ? CZipActionCallback::cbAddStore
                                                                         : CZipActionCallback::cbAdd);
    if (callback) {
        callback->Begin(info.m_szFileNameInZip.c_str(), info.m_szFilePath.c_str());
        callback->SetTotalBytes(size);
    }
    CZipAutoBuffer buffer(info.m_nBufSize);
    uint64_t written = 0;
    int code = 0;
    bool leftOver = false;
    for (;;) {
        // Never more than announced: the sizes in the headers are that size.
        auto want = static_cast<uint32_t>(std::min<uint64_t>(buffer.GetSize(), size - written));
        // With nothing left to ask for, no read is made.
        uint32_t n = want ? source->Read(buffer.GetBuffer(), want) : 0;
        if (n > 0) {
            WriteEntryData(buffer.GetBuffer(), n);
            written += n;
        }
        // A short read ends the loop as well; what was written by then is what the entry holds.
        bool more = n == want && written < size;
        if (!more) {
            // Once the announced size is reached, a one-byte probe tells whether the source grew.
            char probe;
            leftOver = written == size && source->Read(&probe, 1) > 0;
        }
        // On a cancel with data left, a replaced or segmented entry is abandoned for restoration
        // (abortedAction), and an appended one is finished and dropped (abortedSafely). A cancel
        // with nothing left is handled below as a plain abort.
        if (callback && n > 0 && !callback->ReportProgress(n)) {
            char probe;
            bool dataLeft = written < size && source->Read(&probe, 1) > 0;
            if (dataLeft && (replacing || m_storage.IsSegmented())) {
                // Written bytes cannot be taken back here: the restoration
                // that follows the exception drops the unfinished entry.
                FinishNewEntry(true);
                code = CZipException::abortedAction;
            } else if (dataLeft) {
                // The entry is finished first, then dropped: the header is
                // gone only after nothing refers to it any more.
                FinishNewEntry(true);
                DropLastEntry(true);
                code = CZipException::abortedSafely;
            } else {
                code = CZipException::aborted;
            }
            break;
        }
        if (!more)
            break;
    }
    // Growth past the announced size leaves an entry whose headers no longer match its source, so
    // it is abandoned and the add throws abortedAction.
    if (leftOver && code == 0) {
        // The source grew past the size its headers announce.
        FinishNewEntry(true);
        if (!replacing && !m_storage.IsSegmented())
            DropLastEntry(true);
        if (callback)
            callback->Finish();
        ZIP_TRACE("The source holds more data than its size announced.");
        CZipException::Throw(CZipException::abortedAction, info.m_szFilePath);
    }
    if (callback) {
        // A cancel at the final report counts the same as a plain abort.
        if (code == 0 && !callback->ReportFinalProgress(0))
            code = CZipException::aborted;
        if (code == 0) {
            FinishNewEntry(false);
            callback->Finish();
        } else {
            // A plain abort first tries to finish the entry normally. If that works the archive
            // stays whole (abortedSafely); if not, the entry is abandoned and abortedAction is
            // thrown.
            if (code == CZipException::aborted) {
                bool finished = false;
                try {
                    finished = FinishNewEntry(false);
                } catch (const CZipBaseException&) {
                }
                if (finished) {
                    code = CZipException::abortedSafely;
                } else {
                    FinishNewEntry(true);
                    code = CZipException::abortedAction;
                }
            }
            callback->Finish();
            CZipException::Throw(code);
        }
    } else {
        FinishNewEntry(false);
    }
    // Only the entry just written is judged: a replacement is stored, and
    // the archive's last entry is another one then.
    if (checkEfficiency && !replacing && info.m_iComprLevel != 0)
        storeInstead = DropLastEntry(false);
    return true;
}

// Builds a header from the path's attributes, its file size and the name it would get, and
// measures it stored. A file whose size cannot be read gives 0.
uint32_t CZipArchive::GetMaximumStoredSize(const CZipString& path, bool fullPath)
{
    DWORD attributes = 0;
    if (!ZipPlatform::ReadFileAttributes(path, attributes))
        ThrowError(CZipException::fileError, path.c_str());
    CZipFileHeader header;
    header.SetMadeBySystem(m_iArchiveSystCompatib, false);
    header.SetWindowsAttributes(attributes);
    const bool folder = ZipPlatform::HasDirectoryBit(attributes);
    if (!folder) {
        uint32_t size = 0;
        if (!ZipPlatform::QueryFileSize(path, size))
            return 0;
        header.m_uComprSize = size;
    }
    header.SetFileName(MakeNameInArchive(path, fullPath, folder ? 0 : 1));
    return GetMaximumStoredSize(header);
}

// Adds up the local and central headers, the stored data, any encryption header and the
// descriptor, for the header as the next add would write it. The total is clamped to the 32-bit
// maximum.
uint32_t CZipArchive::GetMaximumStoredSize(const CZipFileHeader& source)
{
    CZipFileHeader header = source;
    // The copy is detached from any central directory, so the size computations below cannot touch
    // the archive's own records.
    header.m_pCentralDir = nullptr;
    header.SetSystemCompatibility(m_iArchiveSystCompatib);
    const bool willEncrypt = m_pszPassword.GetSize() != 0 && m_iEncryptionMethod != CZipCryptograph::encNone;
    header.m_uEncryptionMethod = static_cast<uint8_t>(willEncrypt ? m_iEncryptionMethod : CZipCryptograph::encNone);
    header.m_uMethod = CZipCompressor::methodStore;
    const uint64_t data = header.m_uComprSize;
    header.ResetForWriting(0, m_storage.IsSegmented());
    // Every record an add can write is counted, the extended-time record of
    // the central header included whether or not this header has times yet.
    const bool timesCounted = header.GetModificationTime() > 0 || header.GetCreationTime() > 0 ||
                              header.GetLastAccessTime() > 0;
    const uint64_t total = header.GetLocalHeaderSizeToWrite() + header.GetCentralHeaderSize() +
                           (timesCounted ? 0 : kTimesRecordSize) + data + header.GetEncryptedInfoSizeBeforeData() +
                           header.GetDataDescriptorSize(header.NeedsSignatureInDescriptor(m_storage.IsSegmented()));
    return static_cast<uint32_t>(std::min<uint64_t>(total, kMaxOffset));
}

// Adds the entry into a second archive, either a temporary file or memory, with no smart flags and
// no replacement. That archive's single entry is judged for efficiency and then copied into this
// archive under the original replace index. When compression did not pay, it is added here again,
// stored.
bool CZipArchive::AddThroughTemporary(NewEntryInfo& info, uint64_t size, bool inMemory)
{
    CZipString temporary;
    if (!inMemory) {
        // The size is passed along when asking for a temporary name, and an empty result means no
        // temporary file could be made.
        temporary = ZipPlatform::MakeTempFileName(m_szTempPath.empty() ? nullptr : &m_szTempPath, size);
        if (temporary.empty()) {
            // No room for a temporary archive: no trial, and a replacement
            // goes in stored.
            ZIP_TRACE("No temporary archive could be made: the entry is added without a trial compression.");
            // Without a trial, a compressed replacement is impossible, so it falls back to level
            // 0; the efficiency flags are cleared so the re-add does not come back here.
            if (info.m_uReplaceIndex != ZIP_FILE_INDEX_NOT_FOUND)
                info.m_iComprLevel = 0;
            info.m_iSmartLevel &= ~(SmartCheckEfficiency | SmartCheckInMemory);
            return AddEntry(info);
        }
    }
    CZipMemFile memory(1024);
    CZipArchive second;
    const uint16_t replaceIndex = info.m_uReplaceIndex;
    const int smartLevel = info.m_iSmartLevel;
    // The temporary archive goes on every way out, an exception's included.
    const auto cleanUp = [&](int closeMode) {
        try {
            second.Close(closeMode, false);
        } catch (const CZipBaseException&) {
        }
        if (!temporary.empty())
            ZipPlatform::DeletePath(temporary, false);
        temporary.clear();
        ReleaseGeneralBuffer();
        info.m_uReplaceIndex = replaceIndex;
    };
    bool result = false;
    try {
        if (inMemory)
            second.Open(memory, zipCreate, false);
        else
            second.Open(temporary, zipCreate, 0);
        second.SetRootPath(m_szRootPath.empty() ? nullptr : m_szRootPath.c_str());
        // The password goes over as its bytes: decoding it as text and
        // encoding it again can change them (and so the key).
        second.m_pszPassword = m_pszPassword;
        second.SetEncryptionMethod(m_iEncryptionMethod);
        second.SetSystemCompatibility(m_iArchiveSystCompatib);
        // The second archive reports through this archive's cbAdd callback, so progress of the
        // trial add reaches the caller.
        second.RegisterCallback(FindCallback(CZipActionCallback::cbAdd), CZipActionCallback::cbAdd);
        // With no smart flags, the second archive runs no trial of its own and never recurses into
        // a temporary archive.
        info.m_iSmartLevel = 0;
        info.m_uReplaceIndex = ZIP_FILE_INDEX_NOT_FOUND;
        result = second.AddEntry(info);
        info.m_uReplaceIndex = replaceIndex;
        // An inefficient trial is thrown away and the entry goes in stored, so nothing is copied.
        if (result && (smartLevel & SmartCheckEfficiency) && !second[0]->IsCompressionEfficient()) {
            cleanUp(afAfterException);
            info.m_iComprLevel = 0;
            info.m_iSmartLevel = SmartInternalStored;
            return AddEntry(info);
        }
        if (result) {
            // Buffered bytes are flushed so the copy reads the complete entry.
            second.m_storage.Flush();
            AllocateGeneralBuffer();
            result = CopyEntryFromArchive(second, 0, nullptr, replaceIndex, true,
                                          FindCallback(CZipActionCallback::cbAddTmp));
        }
    } catch (...) {
        cleanUp(afAfterException);
        throw;
    }
    // The second archive closes normally only after a successful copy; otherwise it closes in
    // after-exception mode.
    cleanUp(result ? afNoException : afAfterException);
    if (result)
        Finalize(true);
    return result;
}
