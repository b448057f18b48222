// Writing the central directory back and the archive-wide settings that
// change what is written: the comment, auto finalize, the system code and
// the compression method of new entries.
#include "zip/ZipArchive.h"

#include "zip/ZipCompatibility.h"
#include "zip/ZipTrace.h"

// With flush set, the storage is flushed after the directory is written.
void CZipArchive::WriteCentralDirectory(bool flush)
{
    m_centralDir.WriteDirectory();
    if (flush)
        m_storage.Flush();
}

// With onlyIfAuto set, nothing is written unless auto finalize is on. SetGlobalComment and the
// multi-entry copy call it this way.
bool CZipArchive::Finalize(bool onlyIfAuto)
{
    return Guarded([&]() -> bool {
        if (onlyIfAuto && !m_bAutoFinalize)
            return false;
        if (!CheckModifiable(true, false))
            return false;
        // Finalizing is refused while entries have uncommitted changes.
        if (m_centralDir.HasModifiedEntries()) {
            ZIP_TRACE("Cannot finalize when there are pending changes to commit.");
            return false;
        }
        // RestoreAfterFailure is tried first. If the directory is still marked unreliable
        // afterwards, nothing is written.
        if (m_bDirectoryUnreliable) {
            RestoreAfterFailure();
            if (m_bDirectoryUnreliable) {
                ZIP_TRACE("A failure left the archive for the next open for writing to repair.");
                return false;
            }
        }
        WriteCentralDirectory(true);
        m_storage.FlushToDisk();
        // A newly created segmented archive ends its segmented write here. Otherwise the directory
        // just written is kept as the stored one.
        if (m_storage.IsNewSegmented())
            m_storage.FinishSegmentedWrite();
        else
            KeepStoredDirectory();
        return true;
    });
}

bool CZipArchive::SetAutoFinalize(bool autoFinalize)
{
    if (!CheckModifiable(false, false))
        return false;
    // Setting the current value again succeeds without the pending-change check.
    if (autoFinalize == m_bAutoFinalize)
        return true;
    // Turning auto finalize on is refused while changes are pending; turning it off is not.
    if (autoFinalize && m_centralDir.HasModifiedEntries()) {
        ZIP_TRACE("Cannot enable auto finalize when there are pending changes to commit.");
        return false;
    }
    m_bAutoFinalize = autoFinalize;
    return true;
}

bool CZipArchive::SetGlobalComment(const CZipString& comment, int codePage)
{
    return Guarded([&]() -> bool {
        if (!CheckModifiable(true, true))
            return false;
        // A code page of -1 picks the default for the archive's system compatibility.
        if (codePage == -1)
            codePage = ZipCompatibility::GetDefaultCommentCodePage(m_iArchiveSystCompatib);
        m_centralDir.SetComment(comment, codePage);
        // The comment is written at once only when auto finalize is on. Otherwise it waits for an
        // explicit Finalize.
        Finalize(true);
        return true;
    });
}

bool CZipArchive::SetSystemCompatibility(int code)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    // Refused only while an entry is open for writing; an entry open for reading does not block
    // it.
    if (m_iFileOpened == stateWriting) {
        ZIP_TRACE("Zip library cannot change the system compatibility when there is a file opened for compression.");
        return false;
    }
    // Only codes that have a converter are accepted.
    if (!ZipCompatibility::HasConverter(code)) {
        ZIP_TRACE("The system compatibility is not supported.");
        return false;
    }
    m_iArchiveSystCompatib = code;
    return true;
}

bool CZipArchive::SetCompressionMethod(uint16_t method)
{
    if (m_iFileOpened == stateWriting) {
        ZIP_TRACE("Zip library cannot change the compression method when there is a file opened for compression.");
        return false;
    }
    if (!CZipCompressor::IsCompressionSupported(method)) {
        ZIP_TRACE("The compression method is not supported.");
        return false;
    }
    // Applies to entries added after this call.
    m_uCompressionMethod = method;
    return true;
}
