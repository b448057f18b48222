// Copying entries from another archive as they are stored: the compressed
// (and, when it is, encrypted) bytes go over unchanged; a plain entry is
// encrypted on the way when this archive has a password.
#include "zip/ZipArchive.h"

#include "zip/ZipTrace.h"

namespace {
// Upper bound that the total size check below must not exceed.
constexpr uint64_t kMaxOffset = 0xFFFFFFFF;
// Bytes counted in the size check for a data descriptor that carries its signature.
constexpr uint32_t kDescriptorWithSignature = 16;
} // namespace

bool CZipArchive::CopyEntryFromArchive(CZipArchive& source, uint16_t index, const wchar_t* newName,
                                       uint16_t replaceIndex, bool adoptSystem, CZipActionCallback* callback)
{
    return Guarded([&] { return CopyEntryUnguarded(source, index, newName, replaceIndex, adoptSystem, callback); });
}

bool CZipArchive::CopyEntryUnguarded(CZipArchive& source, uint16_t index, const wchar_t* newName,
                                     uint16_t replaceIndex, bool adoptSystem, CZipActionCallback* callback)
{
    if (&source == this) {
        ZIP_TRACE("Zip library cannot get files from the same archive.");
        return false;
    }
    if (IsClosed() || source.IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    // Neither archive may have an entry open, because the copy reads the source storage and writes
    // this archive's storage.
    if (m_iFileOpened != stateNone || source.m_iFileOpened != stateNone) {
        ZIP_TRACE("Zip library cannot get files from another archive if there is a file opened.");
        return false;
    }
    // Adding to an existing segmented archive is refused. A new segmented one is accepted, and the
    // segmented flag below changes how an abort is handled.
    if (m_storage.IsExistingSegmented()) {
        ZIP_TRACE("Zip library cannot add files to an existing segmented archive.");
        return false;
    }
    if (!CheckModifiable(true, true))
        return false;
    const bool segmented = m_storage.IsSegmented();
    if (!source.m_centralDir.IsIndexValid(index))
        return false;
    source.LoadLocalHeader(index);
    CZipFileHeader copy;
    if (!source.GetFileInfo(copy, index))
        return false;
    // A detached copy: changing it (name, system, attributes) is no change
    // of the source archive.
    copy.m_pCentralDir = nullptr;
    // With a data descriptor, local sizes of zero are filled from the central sizes, so the local
    // header written for the copy carries real sizes.
    if (copy.IsDataDescriptor()) {
        if (copy.m_uLocalComprSize == 0)
            copy.m_uLocalComprSize = copy.m_uComprSize;
        if (copy.m_uLocalUncomprSize == 0)
            copy.m_uLocalUncomprSize = copy.m_uUncomprSize;
    }
    // The encryption header before the data is taken off the local compressed size when it fits.
    // For example, a 20-byte header on a local size of 120 leaves 100.
    const uint32_t sourceHeader = copy.GetEncryptedInfoSizeBeforeData();
    if (sourceHeader != 0 && sourceHeader <= copy.m_uLocalComprSize)
        copy.m_uLocalComprSize -= sourceHeader;
    if (newName) {
        // The new name is normalised as every given name is.
        if (!copy.SetFileName(newName, false))
            return false;
    }
    // Taken after any renaming, so the callback and ResizeReplacedEntry see the new name.
    const CZipString name = copy.GetFileName(false);
    if (adoptSystem)
        copy.SetMadeBySystem(m_iArchiveSystCompatib, true);
    // An invalid replace index is refused before anything is written.
    if (!CheckReplaceIndex(replaceIndex))
        return false;
    // The callback's type is saved here and set back with SetReactType before Begin.
    const int kind = callback ? callback->m_iType : 0;
    // An entry with neither a descriptor nor encryption keeps having no descriptor; bit 3 of the
    // flag is cleared on the added header below.
    const bool keepNoDescriptor = !copy.IsDataDescriptor() && copy.GetEncryptionMethod() == 0;
    const bool willEncrypt = m_pszPassword.GetSize() != 0 && m_iEncryptionMethod != CZipCryptograph::encNone;
    // Only a plain entry is encrypted on the way, and only when a password and an encryption
    // method are both set. An encrypted entry is copied as it is, and any cryptograph is released.
    if (!copy.IsEncrypted() && willEncrypt) {
        copy.m_uEncryptionMethod = static_cast<uint8_t>(m_iEncryptionMethod);
        CreateCryptograph(m_iEncryptionMethod);
    } else {
        ReleaseCryptograph();
    }
    // n is the central compressed size and the number of bytes read from the source and written
    // here.
    const uint32_t n = copy.m_uComprSize;
    // Refused before anything changes when the copy would pass 32-bit offsets.
    if (EndOfEntryData() + copy.GetLocalHeaderSizeToWrite() + n + 12 + kDescriptorWithSignature +
            m_centralDir.GetDirectorySize(true) + copy.GetCentralHeaderSize() + 36 >
        kMaxOffset)
        ThrowError(CZipException::tooBigSize);
    // Even the last entry is replaced in its place: until the copy's room
    // is made, a failure puts the old entry back whole.
    if (replaceIndex != ZIP_FILE_INDEX_NOT_FOUND)
        m_pReplacedHeader = std::make_unique<CZipFileHeader>(*m_centralDir[replaceIndex]);
    // From here the added header is tracked as unfinished, so a failure can take it out again.
    CZipFileHeader* added = m_centralDir.AddEntryHeader(copy, replaceIndex, copy.GetLevelHint(), true);
    m_pUnfinishedEntry = added;
    if (keepNoDescriptor)
        added->m_uFlag &= ~0x8;
    added->EncodeName();
    const bool replacing = replaceIndex != ZIP_FILE_INDEX_NOT_FOUND;
    // A new entry starts at the current storage position. A replacing one takes the replaced
    // entry's place. ResizeReplacedEntry makes room there for the local header, the data (plus the
    // encryption header when encrypting) and the descriptor.
    if (!replacing) {
        added->m_uOffset = static_cast<uint32_t>(m_storage.GetPosition());
        added->m_uVolumeStart = m_storage.GetCurrentVolume();
    }
    if (replacing)
        ResizeReplacedEntry(replaceIndex,
                            added->GetLocalHeaderSizeToWrite() +
                                (m_pCryptograph ? n + added->GetEncryptedInfoSizeBeforeData() : n) +
                                added->GetDataDescriptorSize(added->NeedsSignatureInDescriptor(segmented)),
                            name);
    CZipCallbackFinisher finisher {callback};
    const CZipString sourcePath = source.GetArchivePath();
    // The callback gets the copy's name, the source archive's path and n as its total bytes.
    if (callback) {
        callback->SetReactType(kind);
        callback->Begin(name.c_str(), sourcePath.c_str());
        callback->SetTotalBytes(n);
    }
    added->WriteLocalHeader(m_storage);
    // InitEncode is called only after the local header is written.
    if (m_pCryptograph)
        m_pCryptograph->InitEncode(m_pszPassword, *added, m_storage);
    AllocateGeneralBuffer();
    uint32_t left = n;
    int code = 0;
    // Closes encryption and writes the descriptor. It is called only when no bytes are left.
    const auto finish = [&] {
        if (m_pCryptograph)
            m_pCryptograph->FinishEncode(*added, m_storage);
        added->WriteDescriptor(m_storage);
    };
    // A read of 0 ends the loop with bytes left, which leads to badZipFile below.
    while (left > 0) {
        uint32_t read = source.m_storage.Read(m_pBuffer.GetBuffer(), std::min(left, m_pBuffer.GetSize()), false);
        if (read == 0)
            break;
        if (m_pCryptograph)
            m_pCryptograph->Encode(m_pBuffer.GetBuffer(), read);
        m_storage.Write(m_pBuffer.GetBuffer(), read, false);
        left -= read;
        // When progress is refused with bytes left, a plain append drops the new entry and aborts
        // safely, while a segmented or replacing copy aborts the action. With no bytes left, the
        // copy is finished, kept and aborted safely.
        if (callback && !callback->ReportProgress(read)) {
            if (left > 0 && !segmented && !replacing) {
                m_centralDir.RemoveLastEntry(added, ZIP_FILE_INDEX_NOT_FOUND);
                m_pUnfinishedEntry = nullptr;
                code = CZipException::abortedSafely;
            } else if (left > 0) {
                code = CZipException::abortedAction;
            } else {
                finish();
                code = CZipException::abortedSafely;
            }
            break;
        }
    }
    // A refused final report is handled the same way, except that any bytes left abort the action.
    if (callback && code == 0 && !callback->ReportFinalProgress(0)) {
        if (left > 0) {
            code = CZipException::abortedAction;
        } else {
            finish();
            code = CZipException::abortedSafely;
        }
    }
    if (code != 0) {
        // A finished copy stays; an unfinished one goes with the restoration.
        if (left == 0)
            m_pUnfinishedEntry = nullptr;
        // For a complete replacing copy, the journal step is ended, the saved header is dropped
        // and the gap is closed, just as on success.
        m_centralDir.ForgetCurrentEntry();
        ReleaseCryptograph();
        if (replacing)
            m_storage.Flush();
        if (replacing && left == 0) {
            EndJournalStep();
            m_pReplacedHeader.reset();
            CloseReplacementGap();
        }
        CZipException::Throw(code);
    }
    m_centralDir.ForgetCurrentEntry();
    if (left == 0)
        finish();
    m_storage.Flush();
    if (replacing && left == 0) {
        EndJournalStep();
        m_pReplacedHeader.reset();
        CloseReplacementGap();
    }
    // A replacing copy wrote inside the archive, so the storage is moved back to the end for later
    // writes.
    if (replacing)
        m_storage.SeekToEndForWriting();
    // A short read throws badZipFile while m_pUnfinishedEntry is still set.
    if (left > 0)
        ThrowError(CZipException::badZipFile);
    m_pUnfinishedEntry = nullptr;
    ReleaseCryptograph();
    return true;
}

bool CZipArchive::CopyEntryFromArchive(CZipArchive& source, CZipIndexesArray& indexes, bool adoptSystem)
{
    // The indexes are sorted first. One buffer serves the whole batch and is released on every way
    // out. Each entry is appended with the cbGet callback, and Finalize runs only after all copies
    // succeed.
    indexes.Sort(true);
    AllocateGeneralBuffer();
    try {
        for (uint16_t index : indexes)
            if (!CopyEntryFromArchive(source, index, nullptr, ZIP_FILE_INDEX_NOT_FOUND, adoptSystem,
                                      FindCallback(CZipActionCallback::cbGet))) {
                ReleaseGeneralBuffer();
                return false;
            }
    } catch (...) {
        ReleaseGeneralBuffer();
        throw;
    }
    ReleaseGeneralBuffer();
    Finalize(true);
    return true;
}
