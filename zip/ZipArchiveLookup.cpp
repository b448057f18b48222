// Looking entries up by what a new entry would be called or by a pattern,
// and a copy of the directory's end record for the caller.
#include "zip/ZipArchive.h"

#include "zip/Wildcard.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipTrace.h"

// Finds entries by the name a path would be stored under, or by a wildcard pattern, and copies the
// directory's end record for the caller. On a closed archive nothing is copied and info keeps what
// it held. For a new segmented archive that is not a binary split, the last volume is reported as
// the current volume.
void CZipArchive::GetCentralDirInfo(CZipCentralDir::CentralDirInfo& info) const
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive should be opened first.");
        return;
    }
    info = m_centralDir.GetInfo();
    if (m_storage.IsNewSegmented() && !m_storage.IsBinarySplit())
        info.m_uLastVolume = m_storage.GetCurrentVolume();
}

uint16_t CZipArchive::FindNameClash(const CZipString& path, bool fullPath, bool fileNameOnly, int kind)
{
    // With fileNameOnly the folder part of path is dropped before the stored name is made, and
    // FindFile compares file names only.
    const CZipString name = fileNameOnly ? MakeNameInArchive(CZipPathComponent(path).GetFileName(), false, kind)
                                         : MakeNameInArchive(path, fullPath, kind);
    return FindFile(name, ffDefault, fileNameOnly);
}

void CZipArchive::FindMatchingEntries(const CZipString& pattern, CZipIndexesArray& indexes, bool fullPath)
{
    if (IsClosed()) {
        ZIP_TRACE("Zip archive is closed.");
        return;
    }
    const ZipArchiveLib::CWildcard wildcard(pattern, m_bCaseSensitive);
    for (uint16_t i = 0; i < m_centralDir.GetCount(); ++i) {
        CZipString name = m_centralDir[i]->GetFileName(false);
        // Without fullPath only the last component is matched: trailing separators go first, so a
        // folder entry such as a/b/ is matched as b.
        if (!fullPath) {
            CZipPathComponent::TrimTrailingSeparators(name);
            name = CZipPathComponent(name).GetFileName();
        }
        if (wildcard.IsMatch(name))
            indexes.push_back(i);
    }
}
