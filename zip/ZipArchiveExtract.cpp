// Reading entries: opening one, inflating it, checking it at its end, and
// extracting it to a file or a stream under a safe path.
#include "zip/ZipArchive.h"

#include "zip/ZipException.h"
#include "zip/ZipFile.h"
#include "zip/ZipMemFile.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipTrace.h"

#include <algorithm>

namespace {
// Deflate cannot expand data more than this (1032:1), so a larger claim is
// a forged header, refused before its size is trusted anywhere.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Bytes inflated or read per step straight into a memory file (no copy).
constexpr uint32_t kDirectChunk = 256u << 10;
} // namespace

void CZipArchive::CheckEntryBounds(const CZipFileHeader& header)
{
    uint64_t stored = header.m_uComprSize;
    uint32_t encryptionHeader = header.GetEncryptedInfoSizeBeforeData();
    // Rejects an entry whose sizes cannot hold before any of them is used for reading. An
    // encrypted entry must be at least as long as its encryption header, a stored entry must keep
    // exactly its uncompressed size, and a deflated one may not claim more than 1032 times its
    // data. For example, 1000 bytes of deflate data claiming 1,032,001 bytes is refused.
    if (header.IsEncrypted() && stored < encryptionHeader)
        ThrowError(CZipException::badZipFile);
    // The check above runs first so that, for an encrypted entry, this subtraction cannot wrap
    // below zero.
    uint64_t data = stored - encryptionHeader;
    if (header.m_uMethod == CZipCompressor::methodStore && data != header.m_uUncomprSize)
        ThrowError(CZipException::badZipFile);
    if (header.m_uMethod == CZipCompressor::methodDeflate && header.m_uUncomprSize > kMaxDeflateRatio * data)
        ThrowError(CZipException::badZipFile);
    if (!m_storage.IsSegmented()) {
        // A negative count of bytes before the archive counts as zero. The data starts after the
        // entry's local header, so an entry at offset 100 with a 46-byte header and 500 stored
        // bytes needs a file at least 646 bytes long.
        uint64_t start = static_cast<uint64_t>(std::max<int64_t>(m_storage.m_uBytesBeforeZip, 0)) + header.m_uOffset +
                         header.GetLocalHeaderSize();
        if (start + stored > m_storage.GetFile()->GetLength())
            ThrowError(CZipException::badZipFile);
    }
}

// Returns false for plain refusals (closed archive, bad index, an archive still being written in
// segments, an entry already open, an unsupported method). It throws for a damaged entry or a
// wrong password.
bool CZipArchive::OpenFile(uint16_t index)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    if (!m_centralDir.IsIndexValid(index))
        return false;
    if (m_storage.IsNewSegmented()) {
        ZIP_TRACE("Zip library cannot extract from a segmented archive in creation.");
        return false;
    }
    if (m_iFileOpened != stateNone) {
        ZIP_TRACE("A file already opened.");
        return false;
    }
    m_centralDir.OpenFile(index);
    CZipFileHeader* header = m_centralDir.GetOpenedFile();
    if (!CZipCompressor::IsCompressionSupported(header->m_uMethod)) {
        m_centralDir.CloseFile(true);
        ZIP_TRACE("The compression method is not supported.");
        return false;
    }
    // On any exception the entry is closed and the cryptograph released before rethrowing, so the
    // archive stays in stateNone and a later OpenFile can start again.
    try {
        CheckEntryBounds(*header);
        if (header->IsEncrypted()) {
            if (m_pszPassword.GetSize() == 0) {
                ZIP_TRACE("Password not set for the encrypted file.");
                ThrowError(CZipException::badPassword);
            }
            CreateCryptograph(header->GetEncryptionMethod());
            // With the decryption-verifier check turned off, InitDecode is told to accept the
            // password without checking it.
            bool ignoreCheck = !m_centralDir.IsConsistencyCheckOn(CZipCentralDir::checkDecryptionVerifier);
            if (!m_pCryptograph || !m_pCryptograph->InitDecode(m_pszPassword, *header, m_storage, ignoreCheck))
                ThrowError(CZipException::badPassword);
        } else {
            // A plain entry must not keep a cryptograph left from an earlier entry, because the
            // compressor below is handed whatever m_pCryptograph holds.
            ReleaseCryptograph();
            if (m_pszPassword.GetSize() != 0)
                ZIP_TRACE("Password set for a not encrypted file. Ignoring password.");
        }
        CreateCompressor(header->m_uMethod);
        m_pCompressor->InitDecompression(header, m_pCryptograph.get());
    } catch (...) {
        m_centralDir.CloseFile(true);
        ReleaseCryptograph();
        throw;
    }
    m_iFileOpened = stateReading;
    return true;
}

// Returns 0 when no entry is open for reading, the buffer is null or the count is zero.
// ExtractLoop takes a 0 as the end of the entry's data.
uint32_t CZipArchive::ReadFile(void* buffer, uint32_t count)
{
    if (m_iFileOpened != stateReading) {
        ZIP_TRACE("Current file must be opened.");
        return 0;
    }
    if (!buffer || count == 0)
        return 0;
    return m_pCompressor->Decompress(buffer, count);
}

// Returns 1 on success and -1 when uncompressed data was left unread. It returns -2 when the file
// times or attributes could not be applied to filePath. A CRC mismatch throws and leaves the entry
// open. With afterException set, every check is skipped and only the state is released.
int CZipArchive::CloseFile(const wchar_t* filePath, bool afterException)
{
    if (m_iFileOpened != stateReading) {
        ZIP_TRACE("There is no opened file.");
        return 0;
    }
    int result = 1;
    CZipFileHeader* header = m_centralDir.GetOpenedFile();
    if (afterException) {
        m_pCompressor->FinishDecompression(true);
    } else {
        if (m_pCompressor->GetUncompressedLeft() > 0) {
            result = -1;
        } else if (m_centralDir.IsConsistencyCheckOn(CZipCentralDir::checkCRC) && !header->m_bIgnoreCrc32 &&
                   m_pCompressor->GetCrc() != header->m_uCrc32) {
            // The entry stays open: the owner closes the archive after the exception.
            ThrowError(CZipException::badCrc);
        }
        m_pCompressor->FinishDecompression(false);
        if (filePath) {
            time_t modification = header->GetTime(), creation = header->GetCreationTime(),
                   access = header->GetLastAccessTime();
            if (!ZipPlatform::WriteFileTimes(filePath, &modification, &creation, &access) ||
                !ZipPlatform::WriteFileAttributes(filePath, header->GetWindowsAttributes()))
                result = -2;
        }
        // FinishDecode runs only on a normal close, after the data and its CRC were handled.
        if (m_pCryptograph)
            m_pCryptograph->FinishDecode(*header, m_storage);
    }
    // The state is reset before the directory closes the entry, so later calls see no opened file
    // even if that close throws.
    m_iFileOpened = stateNone;
    ReleaseCryptograph();
    m_centralDir.CloseFile(afterException);
    return result;
}

// Sets the times and attributes through the still-open handle, then closes the file and the entry.
// A failure from the entry wins over a failure from the times: times -2 with entry 1 gives -2,
// while entry -1 gives -1.
int CZipArchive::CloseFile(CZipFile& file)
{
    int result = 1;
    if (CZipFileHeader* header = m_centralDir.GetOpenedFile(); header && m_iFileOpened == stateReading) {
        time_t modification = header->GetTime(), creation = header->GetCreationTime(),
               access = header->GetLastAccessTime();
        if (!ZipPlatform::WriteFileTimes(file.GetHandle(), &modification, &creation, &access) ||
            !ZipPlatform::WriteFileAttributes(file.GetHandle(), header->GetWindowsAttributes()))
            result = -2;
    }
    file.Close();
    int closed = CloseFile(nullptr, false);
    return closed == 1 ? result : closed;
}

// Copies the opened entry into target until ReadFile returns 0. It returns false only after a
// callback refused, leaving the reason in cancelCode.
bool CZipArchive::ExtractLoop(CZipAbstractFile& target, uint32_t bufferSize, CZipActionCallback* callback,
                              int& cancelCode)
{
    auto* memory = dynamic_cast<CZipMemFile*>(&target);
    CZipAutoBuffer buffer;
    for (;;) {
        // A memory file sized in advance is filled in place: no copy, no growth.
        uint32_t room = 0;
        char* direct = memory ? memory->GetWritableSpace(room) : nullptr;
        char* destination = direct;
        uint32_t chunk = bufferSize;
        if (direct) {
            // Without a callback to pace, larger steps into the caller's
            // buffer cost fewer system calls.
            chunk = std::min(room, callback ? bufferSize : std::max(bufferSize, kDirectChunk));
        } else {
            // The staging buffer is allocated once, and only if some step cannot write straight
            // into a memory file.
            if (!buffer.IsAllocated())
                buffer.Allocate(bufferSize);
            destination = buffer.GetBuffer();
        }
        uint32_t n = ReadFile(destination, chunk);
        if (n == 0) {
            if (callback && !callback->ReportFinalProgress(0))
                cancelCode = CZipException::abortedSafely;
            return cancelCode == 0;
        }
        if (direct)
            memory->Commit(n);
        else
            target.Write(destination, n);
        if (callback && !callback->ReportProgress(n)) {
            char probe;
            // A one-byte probe tells a cut-short entry from a finished one. A full chunk followed
            // by more data means the entry is incomplete (abortedAction). Otherwise all data was
            // read, and a normal close with its CRC check can follow (abortedSafely).
            cancelCode = (n == chunk && ReadFile(&probe, 1) > 0) ? CZipException::abortedAction
                                                                  : CZipException::abortedSafely;
            return false;
        }
    }
}

bool CZipArchive::ExtractFileToStream(uint16_t index, CZipAbstractFile& stream, bool seekBack, uint32_t bufferSize)
{
    if (bufferSize == 0)
        return false;
    CZipFileHeader* header = GetFileInfo(index);
    if (!header || header->IsDirectory())
        return false;
    CZipActionCallback* callback = FindCallback(CZipActionCallback::cbExtract);
    if (callback)
        callback->Begin(header->GetFileName(false).c_str(), nullptr);
    if (!OpenFile(index))
        return false;
    if (callback)
        callback->SetTotalBytes(header->m_uUncomprSize);
    uint64_t origin = seekBack ? stream.GetPosition() : 0;
    int cancelCode = 0;
    // ExtractLoop fails only after a callback refused, so callback is never null inside this
    // branch.
    if (!ExtractLoop(stream, bufferSize, callback, cancelCode)) {
        // An incomplete entry is closed as after an exception. A finished one still gets a normal
        // close, and if that fails or throws the cancel is reported as abortedAction.
        if (cancelCode == CZipException::abortedAction) {
            CloseFile(nullptr, true);
        } else {
            try {
                if (CloseFile(nullptr, false) != 1) {
                    CloseFile(nullptr, true);
                    cancelCode = CZipException::abortedAction;
                }
            } catch (const CZipBaseException&) {
                CloseFile(nullptr, true);
                cancelCode = CZipException::abortedAction;
            }
        }
        callback->Finish();
        if (seekBack)
            stream.SeekUnsigned(origin);
        CZipException::Throw(cancelCode);
    }
    int result = CloseFile(nullptr, false);
    if (callback)
        callback->Finish();
    // A -1 means data was left unread although the loop ended, so the entry is damaged.
    if (result == -1)
        ThrowError(CZipException::badZipFile);
    if (seekBack)
        stream.SeekUnsigned(origin);
    return result == 1;
}

bool CZipArchive::ExtractFile(uint16_t index, const CZipString& targetPath, bool, const wchar_t*, int overwriteMode,
                              uint32_t bufferSize)
{
    if (targetPath.empty() || bufferSize == 0)
        return false;
    CZipFileHeader* header = GetFileInfo(index);
    if (!header)
        return false;
    CZipActionCallback* callback = FindCallback(CZipActionCallback::cbExtract);
    if (callback)
        callback->Begin(header->GetFileName(false).c_str(), targetPath.c_str());
    // A directory entry only creates the folder chain and sets its attributes; nothing is opened
    // or read.
    if (header->IsDirectory()) {
        if (callback)
            callback->SetTotalBytes(0);
        ZipPlatform::CreateFolderChain(targetPath);
        ZipPlatform::WriteFileAttributes(targetPath, header->GetWindowsAttributes());
        if (callback)
            callback->Finish();
        return true;
    }
    // A non-zero kind means something already exists at targetPath, and -1 marks a folder.
    int kind = ZipPlatform::PathKind(targetPath);
    if (kind != 0) {
        time_t existing = 0;
        // The target is skipped when it is at least as new as the entry. The whole size is still
        // reported as progress, so the callback sees a finished entry.
        if ((overwriteMode & zipExtractOnlyNewer) && header->GetTime() > 0 &&
            ZipPlatform::ReadFileTimes(targetPath, &existing, nullptr, nullptr) && existing > 0 &&
            existing >= header->GetTime()) {
            if (callback) {
                callback->SetTotalBytes(header->m_uUncomprSize);
                bool goOn = callback->ReportProgress(header->m_uUncomprSize) && callback->ReportFinalProgress();
                callback->Finish();
                if (!goOn)
                    CZipException::Throw(CZipException::abortedSafely, targetPath);
            }
            return true;
        }
        if (kind == -1) {
            // A folder where the file should go: removing it (if empty) is all we may do.
            ZipPlatform::DeletePath(targetPath, true, overwriteMode);
            kind = 0;
        } else if (overwriteMode & zipClearReadOnly) {
            DWORD attributes = 0;
            // Bit 0x01 is the read-only attribute. Clearing it lets the existing file be opened
            // for writing.
            if (ZipPlatform::ReadFileAttributes(targetPath, attributes) && (attributes & 0x01))
                ZipPlatform::WriteFileAttributes(targetPath, attributes & ~0x01u);
        }
    }
    // The entry is opened before the target file is created, so a refused entry leaves no empty
    // file behind.
    if (!OpenFile(index))
        return false;
    CZipFile file;
    try {
        CZipPathComponent target(targetPath);
        CZipString folder = target.GetFolderPath();
        if (!folder.empty())
            ZipPlatform::CreateFolderChain(folder);
        if (callback)
            callback->SetTotalBytes(header->m_uUncomprSize);
        if (kind == 0) {
            // A name that reappeared meanwhile (even as a link) fails here.
            file.Open(targetPath, CZipFile::modeWrite | CZipFile::shareDenyWrite | CZipFile::modeCreateExclusive, true);
        } else {
            // Filled in place: same inode, the owner's mode kept (a 0600
            // temporary file stays 0600); a link or a non-file is refused.
            file.Open(targetPath, CZipFile::modeWrite | CZipFile::shareDenyWrite | CZipFile::modeNoFollow, true);
            file.SetLength(0);
        }
    } catch (...) {
        CloseFile(nullptr, true);
        throw;
    }
    int cancelCode = 0;
    // This mirrors the cancel handling in ExtractFileToStream. CloseFile(file) may already have
    // closed the entry, or may have thrown badCrc with the entry still open, so the state is
    // checked before closing it as after an exception.
    if (!ExtractLoop(file, bufferSize, callback, cancelCode)) {
        if (cancelCode == CZipException::abortedAction) {
            file.Close();
            CloseFile(nullptr, true);
        } else {
            try {
                if (CloseFile(file) != 1) {
                    if (m_iFileOpened == stateReading)
                        CloseFile(nullptr, true);
                    cancelCode = CZipException::abortedAction;
                }
            } catch (const CZipBaseException&) {
                if (m_iFileOpened == stateReading)
                    CloseFile(nullptr, true);
                cancelCode = CZipException::abortedAction;
            }
        }
        callback->Finish();
        CZipException::Throw(cancelCode, targetPath);
    }
    int result = CloseFile(file);
    if (callback)
        callback->Finish();
    if (result == -1)
        CZipException::Throw(CZipException::badZipFile, targetPath);
    return result == 1;
}

CZipCompressor* CZipArchive::CreateCompressor(uint16_t method)
{
    // An existing compressor is reused when it can handle the method. The options are applied
    // again on every call, so changes made since the last entry take effect.
    if (!m_pCompressor || !m_pCompressor->CanProcess(method))
        m_pCompressor.reset(CZipCompressor::NewForMethod(method, &m_storage));
    if (m_pCompressor)
        m_pCompressor->UpdateOptions(m_compressorsOptions);
    return m_pCompressor.get();
}

// Accepted only while the archive is open and no entry is open. Trailing separators are trimmed so
// that CutPathPrefix compares whole folder names.
void CZipArchive::SetRootPath(const wchar_t* path)
{
    if (IsClosed()) {
        ZIP_TRACE("Set it after opening the archive.");
        return;
    }
    if (m_iFileOpened != stateNone) {
        ZIP_TRACE("Set it before opening a file inside archive.");
        return;
    }
    if (path) {
        m_szRootPath = path;
        CZipPathComponent::TrimTrailingSeparators(m_szRootPath);
    } else {
        m_szRootPath.clear();
    }
}

// The prefix must match whole path components. With prefix "C:\data\" the path "C:\data\x\y"
// becomes "x\y", and "C:\data" becomes empty. "C:\database" fails because the character after the
// prefix is not a separator.
bool CZipArchive::CutPathPrefix(const CZipString& prefix, CZipString& path, ZipStringCompare::Function compare)
{
    CZipString trimmed = prefix;
    CZipPathComponent::TrimTrailingSeparators(trimmed);
    size_t n = trimmed.size();
    if (n == 0 || path.size() < n || compare(std::wstring_view(path).substr(0, n), trimmed) != 0)
        return false;
    if (path.size() == n) {
        path.clear();
        return true;
    }
    if (!CZipPathComponent::IsSeparator(path[n]))
        return false;
    path.erase(0, n);
    CZipPathComponent::TrimLeadingSeparators(path);
    return true;
}

// When no root path is set or it does not match, only the file name is kept.
CZipString CZipArchive::CutRootPath(const CZipString& path) const
{
    CZipPathComponent component(path);
    if (m_szRootPath.empty())
        return component.GetFileName();
    CZipString full = component.GetFullPath();
    if (CutPathPrefix(m_szRootPath, full, m_pZipCompare))
        return full;
    return component.GetFileName();
}

// Returns the folder joined with a cleaned relative name, or an empty string when the name could
// lead outside the folder.
CZipString CZipArchive::MakeExtractionPath(const CZipString& nameInArchive, const CZipString& folder, bool fullPath,
                                           const wchar_t* newName) const
{
    CZipString name = newName && *newName ? CZipString(newName) : nameInArchive;
    if (name.empty())
        return folder;
    CZipString result = folder;
    if (!result.empty() && !CZipPathComponent::IsSeparator(result.back()))
        result += CZipPathComponent::m_cSeparator;
    // The system would end the path at a NUL, so "..\0/x" would name the parent.
    if (name.find(L'\0') != CZipString::npos) {
        ZIP_TRACE("The extraction path holds a NUL character.");
        return CZipString();
    }
    CZipPathComponent::TrimTrailingSeparators(name);
    CZipString relative;
    if (fullPath) {
        // Two leading separators start a UNC or long-path name: never
        // relative. Without the full path only the file name is used.
        if (name.size() >= 2 && CZipPathComponent::IsSeparator(name[0]) && CZipPathComponent::IsSeparator(name[1])) {
            ZIP_TRACE("The extraction path leaves the target folder.");
            return CZipString();
        }
        // When the drive letter is kept, the "X:" check below refuses the name.
        bool hasDrive = name.size() >= 2 && name[1] == L':';
        relative = hasDrive && m_bRemoveDriveLetter ? name.substr(2) : name;
    } else {
        relative = CutRootPath(name);
    }
    // Both separators are unified, so the component scan and the checks below treat "..\" like
    // "../".
    std::replace(relative.begin(), relative.end(), L'\\', L'/');
    bool unsafe = relative.empty() || relative[0] == L'/' || (relative.size() >= 2 && relative[1] == L':');
    CZipString clean;
    size_t start = 0;
    // Empty and "." components are dropped and ".." refuses the whole name, so "a/./b//c" becomes
    // "a/b/c" and "a/../b" is rejected. The loop ends when start passes the size: for "a/b", the
    // parts "a" and "b" are taken, then start reaches 4.
    while (!unsafe && start <= relative.size()) {
        size_t end = relative.find(L'/', start);
        if (end == CZipString::npos)
            end = relative.size();
        CZipString part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            unsafe = true;
            break;
        }
        if (!clean.empty())
            clean += L'/';
        clean += part;
    }
    if (unsafe || clean.empty()) {
        ZIP_TRACE("The extraction path leaves the target folder.");
        return CZipString();
    }
    return result + clean;
}
