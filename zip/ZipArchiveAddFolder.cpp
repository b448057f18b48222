// Adding a folder tree: the walk that adds, the walk that counts first for a
// multi-add callback, and the root path set for the duration.
#include "zip/ZipAddFilesEnumerator.h"
#include "zip/ZipArchive.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipTrace.h"

namespace {

// Counts what a folder walk is about to add, for the multi-add callback.
class CCalculateAddFilesEnumerator : public ZipArchiveLib::CDirEnumerator {
public:
    // The counter walks the same folder with the same recursion setting as the adding walker. When
    // includeFolders is false, directories are passed over and only files are counted.
    CCalculateAddFilesEnumerator(const CZipString& folder, bool recursive, CZipActionCallback* callback,
                                 bool includeFolders)
        : CDirEnumerator(folder, recursive), m_pCallback(callback), m_bAddEmptyDirectories(includeFolders)
    {
    }
    // Sum of the sizes of the counted items. It is read after Start to give the batch its total
    // bytes.
    uint64_t m_uTotalBytes = 0;
    // Number of counted items. It is narrowed to 32 bits when the batch begins.
    uint64_t m_uTotalFiles = 0;

protected:
    void OnEnumerationBegin() override
    {
        if (m_pCallback)
            m_pCallback->Begin(nullptr, nullptr);
    }
    // Each counted item reports a progress of 1, so the calculate callback sees counts rather than
    // bytes. Returning false stops the walk, and that happens only when ReportProgress refuses.
    bool Process(const CZipString&, const ZipArchiveLib::FoundFileInfo& info) override
    {
        if (info.IsDirectory() && !m_bAddEmptyDirectories)
            return true;
        ++m_uTotalFiles;
        m_uTotalBytes += info.m_uFileSize;
        return !m_pCallback || m_pCallback->ReportProgress(1);
    }
    // A walk that succeeded still fails if ReportFinalProgress refuses. Finish is called in either
    // case before the safe-abort exception is thrown, so the callback is closed before the throw.
    void OnEnumerationEnd(bool result) override
    {
        if (!m_pCallback)
            return;
        if (result)
            result = m_pCallback->ReportFinalProgress(0);
        m_pCallback->Finish();
        if (!result)
            CZipException::Throw(CZipException::abortedSafely);
    }

private:
    CZipActionCallback* m_pCallback;
    bool m_bAddEmptyDirectories;
};

// The archive's root path for one bulk add, restored on every way out.
class CZipRootPathGuard {
public:
    // Does something only if Replace was called. A saved path that is empty is passed back as
    // null, not as a string.
    ~CZipRootPathGuard()
    {
        if (m_pArchive)
            m_pArchive->SetRootPath(m_saved.empty() ? nullptr : m_saved.c_str());
    }
    // Saves the current root path before setting the new one, so the destructor puts it back even
    // when the walk throws.
    void Replace(CZipArchive& archive, const wchar_t* path)
    {
        m_pArchive = &archive;
        m_saved = archive.GetRootPath();
        archive.SetRootPath(path);
    }

private:
    CZipArchive* m_pArchive = nullptr;
    CZipString m_saved;
};

} // namespace

void CZipAddFilesEnumerator::SetArchive(CZipArchive* archive)
{
    m_pArchive = archive;
    // The multi-add callback is fetched once here, and Process uses it to advance the batch after
    // each added entry. A null archive clears both pointers.
    m_pMultiCallback = archive ? archive->GetCallback(CZipActionCallback::cbMultiAdd) : nullptr;
}

void CZipReplacingAddFilesEnumerator::AdjustNewEntry(NewEntryInfo& info)
{
    // The kind passed to the clash lookup is 0 when PathKind returns -1, and 1 for any other
    // value.
    const int kind = ZipPlatform::PathKind(info.m_szFilePath) == -1 ? 0 : 1;
    // The clashing entry's index becomes the replace index, so AddEntry overwrites that entry
    // instead of adding a second one with the same name.
    info.m_uReplaceIndex = GetArchive()->FindNameClash(info.m_szFilePath, info.m_bFullPath, false, kind);
}

// Called once per item the walk finds; returning false stops the walk.
bool CZipAddFilesEnumerator::Process(const CZipString& path, const ZipArchiveLib::FoundFileInfo& info)
{
    // With SmartSkipFolders set, a directory is skipped but the walk goes on.
    if (info.IsDirectory() && (m_iSmartLevel & SmartSkipFolders))
        return true;
    // Full paths are kept only when the archive has no root path.
    NewEntryInfo entry(path, m_pArchive->GetRootPath().empty());
    entry.m_iComprLevel = m_iComprLevel;
    entry.m_iSmartLevel = m_iSmartLevel;
    entry.m_nBufSize = m_nBufSize;
    // Virtual hook: the replacing enumerator sets the replace index here, before AddEntry sees the
    // entry.
    AdjustNewEntry(entry);
    bool added = m_pArchive->AddEntry(entry);
    // A refused NextInBatch aborts the whole add by exception, and only after this entry has
    // already been added.
    if (added && m_pMultiCallback && !m_pMultiCallback->NextInBatch())
        CZipException::Throw(CZipException::abortedSafely);
    return added;
}

// Builds a walker from the arguments and hands it to the overload below.
bool CZipArchive::AddEntriesFromFolder(const CZipString& folder, ZipArchiveLib::FileFilter* filter, bool recursive,
                                       int level, bool skipInitialPath, int smartLevel, uint32_t bufferSize)
{
    CZipAddFilesEnumerator walker(folder, recursive, level, smartLevel, bufferSize);
    return AddEntriesFromFolder(walker, filter, skipInitialPath);
}

bool CZipArchive::AddEntriesFromFolder(CZipAddFilesEnumerator& walker, ZipArchiveLib::FileFilter* filter,
                                       bool skipInitialPath)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return false;
    }
    // With no filter given, a default-constructed FileFilter is used for both walks.
    ZipArchiveLib::FileFilter acceptAll;
    ZipArchiveLib::FileFilter& chosen = filter ? *filter : acceptAll;
    walker.SetArchive(this);
    CZipRootPathGuard guard;
    // With skipInitialPath, the walked folder becomes the root path for this add, so names are
    // stored relative to it. An empty folder or "." sets a null root path instead. The guard
    // restores the old path on return or throw.
    if (skipInitialPath) {
        const CZipString& start = walker.GetDirectory();
        guard.Replace(*this, start.empty() || start == L"." ? nullptr : start.c_str());
    }
    // Counting runs only when a multi-add callback is set. It walks the folder once with the same
    // filter so the batch knows its totals before anything is added.
    CZipActionCallback* multi = FindCallback(CZipActionCallback::cbMultiAdd);
    if (multi) {
        CCalculateAddFilesEnumerator counter(walker.GetDirectory(), walker.IsRecursive(),
                                             FindCallback(CZipActionCallback::cbCalculateForMulti),
                                             !(walker.GetSmartLevel() & SmartSkipFolders));
        // If the counting walk reports failure, nothing is added.
        if (!counter.Start(chosen))
            return false;
        if (multi->m_iType != CZipActionCallback::cbMultiAdd)
            multi->SetReactType(CZipActionCallback::cbMultiAdd);
        multi->SetBatchKind(CZipActionCallback::cbAdd);
        multi->BeginBatch(static_cast<uint32_t>(counter.m_uTotalFiles), counter.m_uTotalBytes, CZipActionCallback::cbAdd);
    }
    bool result;
    // EndBatch runs on both the normal path and the exception path, so the batch is closed however
    // the walk ends.
    try {
        result = walker.Start(chosen);
    } catch (...) {
        if (multi)
            multi->EndBatch();
        throw;
    }
    if (multi)
        multi->EndBatch();
    return result;
}
