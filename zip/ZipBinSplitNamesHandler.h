// Raw pieces of one archive: x.zip.001, x.zip.002, ...
#pragma once

#include "zip/ZipSplitNamesHandler.h"

class CZipBinSplitNamesHandler : public CZipSplitNamesHandler {
public:
    CZipString GetVolumeName(const CZipString& archivePath, uint32_t volume, int flags) const override;
    // The extension read as a decimal number (more than two digits), else 0.
    uint16_t GetVolumeNumber(const CZipString& volumePath) const override;
};
