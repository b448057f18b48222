// Names of the volumes of a split archive. Volume numbers are 1-based.
#pragma once

#include "zip/ZipString.h"

#include <cstdint>

class CZipSplitNamesHandler {
public:
    enum Flags { flLast = 0x01, flExisting = 0x02 };

    virtual ~CZipSplitNamesHandler() = default;
    virtual void Initialize(const CZipString& archivePath);
    virtual CZipString GetVolumeName(const CZipString& archivePath, uint32_t volume, int flags) const = 0;
    virtual uint16_t GetVolumeNumber(const CZipString& volumePath) const;
};
