// The description of one entry to add: where its data comes from, its name,
// level, smart flags and the read buffer. CZipArchive::AddEntry reads it and
// writes back what it decided (the derived name, a level lowered to 0).
#pragma once

#include "zip/ZipString.h"

#include <cstdint>

class CZipAbstractFile;

enum ZipSmartFlags : int {
    SmartNoFolderPassword = 0x0001,
    SmartNoEmptyFilePassword = 0x0002,
    SmartStoreTinyFiles = 0x0004,
    SmartCheckEfficiency = 0x0008,
    SmartCheckInMemory = 0x0010,
    SmartSkipFolders = 0x0020,
    // Set by AddEntry itself on the stored re-add; callers never pass it.
    SmartInternalStored = 0xF000,
    SmartDefault = SmartNoFolderPassword | SmartNoEmptyFilePassword | SmartStoreTinyFiles,
};

struct NewEntryInfo {
    NewEntryInfo(const CZipString& sourcePath, bool fullPath) : m_szFilePath(sourcePath), m_bFullPath(fullPath) {}
    NewEntryInfo(const CZipString& sourcePath, const CZipString& nameInArchive)
        : m_szFilePath(sourcePath), m_szFileNameInZip(nameInArchive) {}
    NewEntryInfo(CZipAbstractFile& sourceFile, const CZipString& nameInArchive)
        : m_pFile(&sourceFile), m_szFileNameInZip(nameInArchive) {}

    // Not owned; when set the data comes from it (from its beginning).
    CZipAbstractFile* m_pFile = nullptr;
    CZipString m_szFilePath;
    // Empty: derived from the source path.
    CZipString m_szFileNameInZip;
    // A derived name keeps the path's folders (true) or is cut at the root path.
    bool m_bFullPath = true;
    // -1 default (6), 0 stored, 1-9.
    int m_iComprLevel = -1;
    int m_iSmartLevel = SmartDefault;
    uint16_t m_uReplaceIndex = ZIP_FILE_INDEX_NOT_FOUND;
    uint32_t m_nBufSize = 65536;
};
