/*
 * Names the numbered pieces of a binary-split archive and reads a piece's number back from its
 * extension.
 */
#include "zip/ZipBinSplitNamesHandler.h"

#include "zip/ZipPathComponent.h"

#include "platform/base/text.h"

CZipString CZipBinSplitNamesHandler::GetVolumeName(const CZipString& archivePath, uint32_t volume, int flags) const
{
    // Numbers up to 999 are padded to three digits, so 7 becomes 007 while 1234 stays as it is.
    CZipString number = platform::format(volume <= 999 ? L"%.3u" : L"%u", volume);
    // With flExisting the number replaces the path's extension; otherwise it is appended after a
    // dot, giving x.zip.003 for x.zip.
    if (flags & flExisting) {
        CZipPathComponent path(archivePath);
        path.SetExtension(number);
        return path.GetFullPath();
    }
    return archivePath + L"." + number;
}

uint16_t CZipBinSplitNamesHandler::GetVolumeNumber(const CZipString& volumePath) const
{
    CZipString extension = CZipPathComponent(volumePath).GetFileExt();
    // Three to ten characters, all decimal digits, are needed: 001 gives 1, while 12, 0000 or 01a
    // give 0.
    if (extension.size() <= 2 || extension.size() > 10)
        return 0;
    uint64_t value = 0;
    for (wchar_t c : extension) {
        if (c < L'0' || c > L'9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (value == 0 || value > 0xFFFFFFFFu)
        return 0;
    return static_cast<uint16_t>(value);
}
