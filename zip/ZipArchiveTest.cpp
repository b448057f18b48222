// Testing an entry: reading it to its end through the normal read path, so
// its CRC and sizes are checked without writing it anywhere.
#include "zip/ZipArchive.h"

#include "zip/ZipTrace.h"

// Returns true only after the whole entry was read and closing it passed its checks; failures
// found on closing, and every abort the callback asks for, are thrown rather than returned.
bool CZipArchive::TestEntry(uint16_t index, uint32_t bufferSize)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    if (m_storage.IsNewSegmented()) {
        ZIP_TRACE("Zip library cannot test a segmented archive in creation.");
        return false;
    }
    // An invalid index is refused rather than read past the directory.
    if (bufferSize == 0 || !m_centralDir.IsIndexValid(index))
        return false;
    CZipFileHeader* header = m_centralDir[index];
    CZipActionCallback* callback = FindCallback(CZipActionCallback::cbTest);
    CZipCallbackFinisher finisher {callback};
    const CZipString name = header->GetFileName(false);
    if (callback)
        callback->Begin(name.c_str(), nullptr);
    if (header->IsDirectory()) {
        if (callback)
            callback->SetTotalBytes(0);
        const bool sized = header->m_uComprSize != 0 || header->m_uUncomprSize != 0;
        // An encrypted directory entry may carry 12 compressed bytes and no data; any other size
        // on a directory is an error.
        const bool encryptedEmpty = header->IsEncrypted() && header->m_uComprSize == 12 && header->m_uUncomprSize == 0;
        if (sized && !encryptedEmpty)
            CZipException::Throw(CZipException::dirWithSize);
        return true;
    }
    if (callback)
        callback->SetTotalBytes(header->m_uUncomprSize);
    // Once the entry is open, every exit below either closes it normally or closes it after an
    // exception, so the archive is never left reading.
    if (!OpenFile(index))
        return false;
    try {
        CZipAutoBuffer buffer(bufferSize);
        int code = 0;
        for (;;) {
            uint32_t read = ReadFile(buffer.GetBuffer(), bufferSize);
            if (read == 0) {
                if (callback && !callback->ReportFinalProgress(0))
                    code = CZipException::abortedSafely;
                break;
            }
            // When the callback stops the test, one more byte is probed: a full buffer followed by
            // more data means the entry was not read to its end (abortedAction); otherwise
            // everything was read and the stop is safe.
            if (callback && !callback->ReportProgress(read)) {
                char probe;
                code = read == bufferSize && ReadFile(&probe, 1) > 0 ? CZipException::abortedAction
                                                                       : CZipException::abortedSafely;
                break;
            }
        }
        // A close result other than 1 means the data failed its check, so the test reports a bad
        // file.
        if (code == 0) {
            if (CloseFile(nullptr, false) != 1)
                CZipException::Throw(CZipException::badZipFile);
            return true;
        }
        if (code == CZipException::abortedAction) {
            CloseFile(nullptr, true);
        } else {
            // A safe abort still tries the normal close, so the data gets its checks; if that
            // close fails or throws, the entry is closed as after an exception and the abort
            // counts as unsafe.
            int closed = 0;
            try {
                closed = CloseFile(nullptr, false);
            } catch (const CZipBaseException&) {
            }
            if (closed != 1) {
                CloseFile(nullptr, true);
                code = CZipException::abortedAction;
            }
        }
        // Both kinds of abort reach the caller as an exception, even when the entry was read in
        // full.
        CZipException::Throw(code);
    } catch (...) {
        // Closes the entry only when it is still open for reading, then rethrows.
        if (m_iFileOpened == stateReading)
            CloseFile(nullptr, true);
        throw;
    }
}
