// Room in front of an archive: moving the whole archive towards the end of
// its file, and filling that room with another file's bytes (a stub).
#include "zip/ZipArchive.h"

#include "zip/ZipFile.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipTrace.h"

namespace {
constexpr uint64_t kMaxOffset = 0xFFFFFFFF;
} // namespace

bool CZipArchive::ShiftArchiveData(uint32_t count)
{
    return Guarded([&]() -> bool {
        if (!CheckModifiable(false, true))
            return false;
        if (BytesBeforeArchive() != 0) {
            ZIP_TRACE("Bytes before zip file must not be present.");
            return false;
        }
        if (count == 0)
            return true;
        // Every offset grows by count: refused before anything moves when the
        // data and the directory would no longer fit 32-bit offsets.
        if (EndOfEntryData() + count + m_centralDir.GetDirectorySize(true) > kMaxOffset)
            ThrowError(CZipException::tooBigSize);
        ProveRoom(EndOfEntryData() + count + m_centralDir.GetDirectorySize(true));
        m_centralDir.DropStoredDirectory();
        AllocateGeneralBuffer();
        CZipAbstractFile* file = m_storage.GetFile();
        const uint64_t length = file->GetLength();
        CZipActionCallback* callback = FindCallback(CZipActionCallback::cbMoveData);
        CZipCallbackFinisher finisher {callback};
        const CZipString path = m_storage.GetFilePath();
        if (callback) {
            callback->Begin(nullptr, path.c_str());
            callback->SetTotalBytes(length);
        }
        // The room is taken first: a full disk refuses it before anything moves.
        file->SetLength(length + count);
        try {
            MoveData(0, static_cast<uint32_t>(length), count, callback, true, true);
        } catch (...) {
            // Moved back, the room goes; else the moved bytes past `length`
            // are what the kept journal finishes the move from.
            if (!m_bDirectoryUnreliable)
                file->SetLength(length);
            throw;
        }
        for (uint16_t i = 0; i < m_centralDir.GetCount(); ++i)
            m_centralDir[i]->m_uOffset += count;
        m_storage.SeekToEndForWriting();
        return true;
    });
}

bool CZipArchive::InsertLeadingData(CZipAbstractFile& source, const wchar_t* newExtension)
{
    return Guarded([&]() -> bool {
        if (source.IsClosed()) {
            ZIP_TRACE("File to prepend should be opened.");
            return false;
        }
        const uint64_t length = source.GetLength();
        if (length == 0)
            return true;
        // A length the 32-bit offsets cannot take is refused before anything changes.
        if (length > kMaxOffset)
            ThrowError(CZipException::tooBigSize);
        if (!ShiftArchiveData(static_cast<uint32_t>(length)))
            return false;
        source.SeekToBegin();
        CZipAbstractFile* file = m_storage.GetFile();
        file->Seek(static_cast<int64_t>(BytesBeforeArchive()), CZipAbstractFile::begin);
        for (uint64_t copied = 0; copied < length;) {
            uint32_t n = source.Read(m_pBuffer.GetBuffer(),
                                     static_cast<uint32_t>(std::min<uint64_t>(m_pBuffer.GetSize(), length - copied)));
            if (n == 0)
                break;
            file->Write(m_pBuffer.GetBuffer(), n);
            copied += n;
        }
        m_storage.SeekToEndForWriting();
        if (!newExtension)
            return true;
        const CZipString path = m_storage.GetFilePath();
        if (path.empty())
            return true;
        Close(afNoException, false);
        CZipPathComponent component(path);
        component.SetExtension(newExtension);
        CZipString target = component.GetFullPath();
        if (component.GetFolderPath().empty())
            target = L"./" + component.GetFileName();
        return ZipPlatform::MovePath(path, target, false);
    });
}

bool CZipArchive::InsertLeadingData(const CZipString& path, const wchar_t* newExtension)
{
    CZipFile file(path, CZipFile::modeRead | CZipFile::shareDenyNone | CZipFile::modeRegularOnly);
    return InsertLeadingData(file, newExtension);
}
