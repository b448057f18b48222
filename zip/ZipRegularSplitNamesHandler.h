// x.z01, x.z02 ... x.z99, x.z100 ..., and the last volume x.zip.
#pragma once

#include "zip/ZipSplitNamesHandler.h"

class CZipRegularSplitNamesHandler : public CZipSplitNamesHandler {
public:
    void Initialize(const CZipString& archivePath) override;
    CZipString GetVolumeName(const CZipString& archivePath, uint32_t volume, int flags) const override;

private:
    CZipString m_szExt = L"zip";
};
