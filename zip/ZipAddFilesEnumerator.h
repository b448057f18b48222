// The folder walk that adds every accepted file and folder to an archive.
#pragma once

#include "zip/DirEnumerator.h"
#include "zip/NewEntryInfo.h"

class CZipArchive;
class CZipActionCallback;

class CZipAddFilesEnumerator : public ZipArchiveLib::CDirEnumerator {
public:
    CZipAddFilesEnumerator(const CZipString& folder, bool recursive = true, int level = -1,
                           int smartLevel = SmartDefault, uint32_t bufferSize = 65536)
        : CDirEnumerator(folder, recursive), m_iComprLevel(level), m_iSmartLevel(smartLevel), m_nBufSize(bufferSize)
    {
    }

    virtual void SetArchive(CZipArchive* archive);
    int GetSmartLevel() const { return m_iSmartLevel; }

protected:
    // Changes one entry's description before it is added (nothing here).
    virtual void AdjustNewEntry(NewEntryInfo&) {}
    CZipArchive* GetArchive() const { return m_pArchive; }
    bool Process(const CZipString& path, const ZipArchiveLib::FoundFileInfo& info) override;

private:
    CZipArchive* m_pArchive = nullptr;
    CZipActionCallback* m_pMultiCallback = nullptr;
    int m_iComprLevel;
    int m_iSmartLevel;
    uint32_t m_nBufSize;
};

// The walk that replaces an entry of the name a file would get, instead of
// adding a second entry of that name.
class CZipReplacingAddFilesEnumerator : public CZipAddFilesEnumerator {
public:
    using CZipAddFilesEnumerator::CZipAddFilesEnumerator;

protected:
    void AdjustNewEntry(NewEntryInfo& info) override;
};
