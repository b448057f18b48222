/*
 * Initialize remembers the archive's own extension, for the last volume. GetVolumeName replaces
 * the extension of each other volume with "z" and a number.
 */
#include "zip/ZipRegularSplitNamesHandler.h"

#include "zip/ZipPathComponent.h"

#include "platform/base/text.h"

void CZipRegularSplitNamesHandler::Initialize(const CZipString& archivePath)
{
    m_szExt = CZipPathComponent(archivePath).GetFileExt();
}

// The number has at least two digits below 100: volume 7 gives "z07", and volume 150 gives "z150".
CZipString CZipRegularSplitNamesHandler::GetVolumeName(const CZipString& archivePath, uint32_t volume, int flags) const
{
    CZipPathComponent path(archivePath);
    if (flags & flLast)
        path.SetExtension(m_szExt);
    else
        path.SetExtension(platform::format(volume < 100 ? L"z%.2u" : L"z%u", volume));
    return path.GetFullPath();
}
