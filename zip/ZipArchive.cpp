// Opening and closing an archive, finding its entries, and the settings that
// hold while it is open.
#include "zip/ZipArchive.h"

#include "platform/base/byte_writer.h"

#include "zip/ZipCompatibility.h"
#include "zip/ZipException.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipTrace.h"

#include <algorithm>

namespace {
// The kinds RegisterCallback tests against the mask. Any shared bit counts, so a mask of cbAdd
// (0x0001) also registers cbMultiAdd (0x1001), and cbEncrypt (0x8000) also registers
// cbMultiEncrypt (0x1C000).
const int kCallbackKinds[] = {
    CZipActionCallback::cbAdd, CZipActionCallback::cbAddTmp, CZipActionCallback::cbAddStore,
    CZipActionCallback::cbExtract, CZipActionCallback::cbDeleteCnt, CZipActionCallback::cbDelete,
    CZipActionCallback::cbTest, CZipActionCallback::cbSave, CZipActionCallback::cbGet,
    CZipActionCallback::cbModify, CZipActionCallback::cbMoveData, CZipActionCallback::cbCalculateForMulti,
    CZipActionCallback::cbMultiAdd, CZipActionCallback::cbEncryptPrepare, CZipActionCallback::cbEncryptMoveData,
    CZipActionCallback::cbEncrypt, CZipActionCallback::cbMultiEncrypt,
};
} // namespace

CZipArchive::CZipArchive()
{
    // The directory is bound to this archive and its storage once, before Initialize sets the
    // defaults.
    m_centralDir.InitOnCreate(this, &m_storage);
    Initialize();
}

CZipArchive::~CZipArchive() = default;

// Puts back the defaults: deflate, standard encryption, commit mode 1, a 64 KiB general buffer,
// the platform's case sensitivity, and no compressor or cryptograph.
void CZipArchive::Initialize()
{
    m_bRemoveDriveLetter = true;
    m_bAutoFinalize = false;
    m_iCommitMode = 1;
    m_iFileOpened = stateNone;
    SetCaseSensitivity(ZipPlatform::PlatformCaseSensitive());
    m_uCompressionMethod = CZipCompressor::methodDeflate;
    m_iEncryptionMethod = CZipCryptograph::encStandard;
    m_pCryptograph.reset();
    m_pCompressor.reset();
    m_iBufferSize = 65536;
    m_bStoreFullFileTimes = false;
}

void CZipArchive::SetCaseSensitivity(bool caseSensitive)
{
    m_bCaseSensitive = caseSensitive;
    m_pZipCompare = ChooseStringCompare(caseSensitive, true);
}

// Shared by OpenInternal (no shared directory) and OpenShared (the other archive's directory), so
// that the password, root path and open-entry state of a previous archive do not carry over.
void CZipArchive::ResetForOpen(int systemCompatibility, const CZipCentralDir* sharedDir)
{
    m_pszPassword.Release();
    m_iFileOpened = stateNone;
    m_szRootPath.clear();
    m_centralDir.Init(sharedDir);
    m_iArchiveSystCompatib = systemCompatibility;
    m_bStoreFullFileTimes = false;
}

// Wraps the reading part of each open; the directory and storage are closed and the same exception
// reaches the caller of Open.
void CZipArchive::ReadOrClose(const std::function<void()>& read)
{
    // A bad archive leaves this object closed, not half open.
    try {
        read();
    } catch (...) {
        m_centralDir.Close();
        m_storage.Close(false, false);
        throw;
    }
}

// The mode picks the path: exactly zipOpen repairs and recovers, any other mode whose low two bits
// are zipOpen or zipOpenReadOnly only reads, and the create modes (4 and 12, low bits 0) set up an
// empty stored directory.
void CZipArchive::OpenInternal(int mode)
{
    ResetForOpen(ZipPlatform::PlatformSystemCode(), nullptr);
    // A stored-directory copy from a previous archive must not be what RestoreAfterFailure puts
    // back into this one.
    m_storedDirectory.clear();
    m_bDataMoved = false;
    m_bDirectoryUnreliable = false;
    if (mode == zipOpen) {
        // Opening for writing finishes or takes back the step of a change a
        // kill interrupted, and rebuilds the directory a crash cut off; a
        // read-only open reports the archive as it is.
        if (!m_storage.IsSegmented() && CZipJournal::Replay(*m_storage.GetFile(), m_storage.GetFilePath()))
            ZIP_TRACE("The step of a change that was interrupted was finished or taken back from its journal.");
        // Recovery is tried only for a missing directory; for any other cause, or when
        // RecoverDirectory fails, the original exception propagates.
        try {
            m_centralDir.Read();
        } catch (const CZipException& e) {
            if (e.GetCause() != CZipException::cdirNotFound || !RecoverDirectory())
                throw;
            // Recovery wrote a new directory into the file, so the one in memory is reset and read
            // again from the file.
            m_centralDir.Init();
            m_centralDir.Read();
        }
        KeepStoredDirectory();
    } else if ((mode & 3) == zipOpen || (mode & 3) == zipOpenReadOnly) {
        try {
            m_centralDir.Read();
        } catch (const CZipException& e) {
            // A plain archive without a directory gets the explanatory ThrowNoDirectory error; for
            // a segmented set the original exception goes on.
            if (e.GetCause() == CZipException::cdirNotFound && !m_storage.IsSegmented())
                ThrowNoDirectory();
            throw;
        }
    } else if (!m_storage.IsSegmented()) {
        // A new archive falls back on being empty.
        m_uStoredDirectoryStart = EndOfEntryData();
        // The copy is a bare 22-byte end record: the signature at byte 0, zero counts, and at byte
        // 16 the directory offset, set to where entry data ends, so a failed first add has an
        // empty directory to put back.
        m_storedDirectory.assign(22, '\0');
        platform::store32le(m_storedDirectory.data(), 0x06054B50);
        platform::store32le(m_storedDirectory.data() + 16, static_cast<uint32_t>(m_uStoredDirectoryStart));
    }
    // The archive's system code comes from its first entry only when a converter exists for it;
    // otherwise the platform's code set by ResetForOpen stays.
    if (m_centralDir.GetCount() > 0) {
        int system = m_centralDir[0]->GetSystemCompatibility();
        if (ZipCompatibility::HasConverter(system))
            m_iArchiveSystCompatib = system;
    }
}

// Refused with false while open; the storage is opened first, and a failed read closes it again
// through ReadOrClose.
bool CZipArchive::Open(const CZipString& path, int mode, uint64_t volumeSize)
{
    if (!IsClosed()) {
        ZIP_TRACE("Zip archive already opened.");
        return false;
    }
    m_storage.Open(path, mode, volumeSize);
    ReadOrClose([this, mode] { OpenInternal(mode); });
    return true;
}

bool CZipArchive::Open(CZipAbstractFile& file, int mode, bool autoClose)
{
    if (!IsClosed()) {
        ZIP_TRACE("Zip archive is already opened.");
        return false;
    }
    if (mode != zipOpen && mode != zipOpenReadOnly && mode != zipCreate && mode != zipCreateAppend) {
        ZIP_TRACE("The open mode is not supported.");
        return false;
    }
    m_storage.Open(file, mode, autoClose);
    ReadOrClose([this, mode] { OpenInternal(mode); });
    return true;
}

bool CZipArchive::OpenShared(CZipArchive& other, CZipAbstractFile* file, bool allowNonReadOnly)
{
    if (!IsClosed()) {
        ZIP_TRACE("Zip archive is already opened.");
        return false;
    }
    if (other.IsClosed()) {
        ZIP_TRACE("The source archive must be opened.");
        return false;
    }
    // Unless allowNonReadOnly is set, the source must be read-only, because this object works from
    // its directory.
    if (!allowNonReadOnly && !other.m_storage.IsReadOnly()) {
        ZIP_TRACE("The source archive must be opened in the read-only mode.");
        return false;
    }
    // A supplied file is a single stream, and a segmented source spans several volumes, so this
    // pairing is refused.
    if (file && other.m_storage.IsSegmented()) {
        ZIP_TRACE("Zip archive cannot share a segmented archive using a file that is not on a disk.");
        return false;
    }
    // The source's split kind is carried into the mode so that reopening by path finds the same
    // set of volumes.
    int mode = zipOpenReadOnly;
    if (other.m_storage.IsBinarySplit())
        mode |= zipModeBinSplit;
    else if (other.m_storage.IsSplit())
        mode |= zipModeSplit;
    // The order of sources: the caller's file, then the source's path reopened, then, for a source
    // without a path, the very same file object without auto-close.
    if (file)
        m_storage.Open(*file, zipOpenReadOnly, false);
    else if (other.m_storage.GetFile()->HasFilePath())
        m_storage.Open(other.m_storage.GetArchiveName(), mode, 0);
    else
        m_storage.Open(*other.m_storage.GetFile(), zipOpenReadOnly, false);
    // No directory is read here: the new object starts from the source's directory and system
    // code.
    ReadOrClose([this, &other] { ResetForOpen(other.m_iArchiveSystCompatib, &other.m_centralDir); });
    return true;
}

// The order: an open entry is ended, the directory is written (pending local headers first), the
// journal is left, then the directory and storage are closed and the password is released.
CZipString CZipArchive::Close(int afterException, bool updateTimeStamp)
{
    // After an exception, Close still runs while the file itself is open (IsClosed(false) is
    // false), to shut what a failure left half closed.
    if (IsClosed() && (afterException == afNoException || IsClosed(false))) {
        ZIP_TRACE("Zip archive is already closed.");
        return CZipString();
    }
    // An entry being read is closed without its checks in every mode: its
    // CRC was either checked by the reader already or does not matter now,
    // and an owner's destructor must be able to call this.
    if (m_iFileOpened == stateReading)
        CloseFile(nullptr, true);
    else if (m_iFileOpened == stateWriting)
        FinishNewEntry(afterException != afNoException);
    // The newest entry time becomes the archive file's modification time; with no entries it stays
    // 0.
    time_t latest = 0;
    if (updateTimeStamp)
        for (uint16_t i = 0; i < m_centralDir.GetCount(); ++i)
            latest = std::max(latest, m_centralDir[i]->GetTime());
    // afNoException and afWriteDir both write the directory; afAfterException, a read-only archive
    // or a closed file never does.
    bool writeDirectory = afterException != afAfterException && !m_storage.IsReadOnly() && !m_storage.IsClosed(false);
    // A directory that does not describe the file is never written: the file
    // is mended first, as after a failure, or left to the next open.
    if (writeDirectory && m_bDirectoryUnreliable) {
        // If the restore cannot make the directory reliable, the close goes on without writing it.
        RestoreAfterFailure();
        writeDirectory = !m_bDirectoryUnreliable;
    }
    if (writeDirectory) {
        try {
            // Pending renames reach their local headers before the directory.
            if (m_iFileOpened == stateNone && m_centralDir.HasModifiedEntries())
                ApplyHeaderChanges();
            m_centralDir.WriteDirectory();
        } catch (...) {
            // The archive is closed even so, readable as it last was where
            // that can be done; the caller learns why.
            RestoreAfterFailure();
            m_journal.Leave();
            m_centralDir.Close();
            // A failure to close the storage is swallowed here, so the caller receives the
            // exception from writing the directory.
            try {
                m_storage.Close(false, false);
            } catch (const CZipBaseException&) {
            }
            m_pszPassword.Release();
            throw;
        }
    }
    // A step a failure left open keeps its journal for the next open.
    m_journal.Leave();
    m_centralDir.Close();
    // The returned path serves the time stamp update below and the caller.
    CZipString path = m_storage.Close(writeDirectory, afterException != afAfterException);
    m_pszPassword.Release();
    if (updateTimeStamp && !path.empty())
        ZipPlatform::WriteFileTimes(path, &latest, nullptr, nullptr);
    return path;
}

// A throwaway storage and directory search the file without building an archive object; a
// non-negative Locate result means a directory was found.
bool CZipArchive::HasZipSignature(const CZipString& path)
{
    CZipStorage storage;
    CZipCentralDir centralDir;
    centralDir.InitOnCreate(nullptr, &storage);
    storage.Open(path, zipOpenReadOnly, 0);
    bool found = centralDir.Locate() >= 0;
    storage.Close(false, false);
    return found;
}

bool CZipArchive::HasZipSignature(CZipAbstractFile& file, bool autoClose)
{
    CZipStorage storage;
    CZipCentralDir centralDir;
    centralDir.InitOnCreate(nullptr, &storage);
    storage.Open(file, zipOpenReadOnly, autoClose);
    bool found = centralDir.Locate() >= 0;
    storage.Close(false, false);
    return found;
}

CZipString CZipArchive::GetArchivePath() const
{
    if (m_storage.IsClosed(false)) {
        ZIP_TRACE("Zip archive file is closed.");
        return CZipString();
    }
    return m_storage.GetFilePath();
}

CZipString CZipArchive::GetGlobalComment() const
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return CZipString();
    }
    return m_centralDir.GetComment();
}

// Any caseMode other than 1 or 2 behaves as ffDefault and uses the sensitivity set by
// SetCaseSensitivity.
uint16_t CZipArchive::FindFile(const CZipString& name, int caseMode, bool fileNameOnly)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return ZIP_FILE_INDEX_NOT_FOUND;
    }
    switch (caseMode) {
    case ffCaseSens: return m_centralDir.FindFile(name, true, true, fileNameOnly);
    case ffNoCaseSens: return m_centralDir.FindFile(name, false, true, fileNameOnly);
    default: return m_centralDir.FindFile(name, m_bCaseSensitive, false, fileNameOnly);
    }
}

CZipFileHeader* CZipArchive::GetFileInfo(uint16_t index)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return nullptr;
    }
    return m_centralDir.IsIndexValid(index) ? m_centralDir[index] : nullptr;
}

const CZipFileHeader* CZipArchive::GetFileInfo(uint16_t index) const
{
    return const_cast<CZipArchive*>(this)->GetFileInfo(index);
}

// Copies the header by value; on a closed archive or an invalid index it returns false and leaves
// the header as it was.
bool CZipArchive::GetFileInfo(CZipFileHeader& header, uint16_t index) const
{
    const CZipFileHeader* found = GetFileInfo(index);
    if (!found)
        return false;
    header = *found;
    return true;
}
// Only while closed. The general buffer never drops below 1024 bytes: 512 or a negative value both
// become 1024.
void CZipArchive::SetBufferSizes(int writeBufferSize, int generalBufferSize, int searchBufferSize)
{
    if (!IsClosed()) {
        ZIP_TRACE("Set these options before opening the archive.");
        return;
    }
    m_storage.SetBufferSizes(writeBufferSize, searchBufferSize);
    m_iBufferSize = static_cast<uint32_t>(std::max(generalBufferSize, 1024));
}

void CZipArchive::ThrowNoDirectory() const
{
    CZipException error(CZipException::cdirNotFound, m_storage.GetArchiveName());
    // Only the journal a change leaves beside the archive tells that one was
    // cut short: local headers with no directory after them look the same in
    // a copy or a download cut off, which opening for writing cannot mend.
    // A change at work in another program looks so too, until it closes.
    const CZipString path = m_storage.GetFilePath();
    // A change at work elsewhere is checked first; only otherwise does a leftover journal add its
    // path to the message, and with neither the error carries no detail.
    if (m_storage.IsBeingChangedElsewhere())
        error.SetDetail(CZipException::DescribeChangeAtWork());
    else if (CZipJournal::IsLeftBeside(*m_storage.GetFile(), path))
        error.SetDetail(CZipException::DescribeCutShortChange(CZipJournal::PathFor(path)));
    throw error;
}

void CZipArchive::ThrowError(int code, const wchar_t* path) const
{
    // The path reported is the one given, else the archive name while open, else empty.
    CZipException::Throw(code, path ? CZipString(path) : (IsClosed() ? CZipString() : m_storage.GetArchiveName()));
}

bool CZipArchive::CheckModifiable(bool allowNewSegmented, bool needsNoOpenEntry) const
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    // An existing segmented set is never modifiable, and a new one only with allowNewSegmented.
    // Only the closed and open-entry refusals write a trace.
    if (m_storage.IsReadOnly() || m_storage.IsExistingSegmented())
        return false;
    if (m_storage.IsNewSegmented() && !allowNewSegmented)
        return false;
    if (needsNoOpenEntry && m_iFileOpened != stateNone) {
        ZIP_TRACE("The file cannot be open during modifications.");
        return false;
    }
    return true;
}

void CZipArchive::RegisterCallback(CZipActionCallback* callback, int mask)
{
    for (int kind : kCallbackKinds)
        if (mask & kind)
            m_callbacks.RegisterKind(kind, callback);
}

// A null path becomes empty. Folders are created only for a non-empty path with create, before
// trailing separators are trimmed.
void CZipArchive::SetTempPath(const wchar_t* path, bool create)
{
    m_szTempPath = path ? path : L"";
    if (!m_szTempPath.empty() && create)
        ZipPlatform::CreateFolderChain(m_szTempPath);
    CZipPathComponent::TrimTrailingSeparators(m_szTempPath);
}

void CZipArchive::SetIndexEnabled(bool enable)
{
    if (IsClosed()) {
        ZIP_TRACE("Set it after opening the archive.");
        return;
    }
    // The index is built with the case sensitivity in force now.
    m_centralDir.SetIndexEnabled(enable, m_bCaseSensitive);
}

bool CZipArchive::ResetVolume()
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    // Refused while an entry is being written; an entry being read is closed first, since its
    // volume is about to be forgotten.
    if (!m_storage.IsExistingSegmented() || m_iFileOpened == stateWriting) {
        ZIP_TRACE("Zip archive is not an existing segmented archive.");
        return false;
    }
    if (m_iFileOpened == stateReading)
        CloseFile(nullptr, true);
    m_storage.ForgetCurrentVolume();
    return true;
}

void CZipArchive::SetVolumeCallback(CZipVolumeCallback* callback, int mask)
{
    // Each mask bit sets one storage callback, so one object can serve both spanning and
    // splitting; a mask of 0 changes nothing.
    if (mask & cbSpan)
        m_storage.SetSpanCallback(callback);
    if (mask & cbSplit)
        m_storage.SetSplitCallback(callback);
}
