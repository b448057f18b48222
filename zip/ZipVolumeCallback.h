// The application's answer when a segmented archive needs another volume.
#pragma once

#include "zip/ZipString.h"

#include <cstdint>

class CZipVolumeCallback {
public:
    enum Codes {
        scVolumeNeededForRead = 0,
        scVolumeNeededForWrite = 1,
        scFileAlreadyExists = 2,
        scCannotSetVolLabel = 3,
        scFileCreationFailure = 4,
        scFileNotFound = 5,
    };

    virtual ~CZipVolumeCallback() = default;
    // Returns false to abort (error 205). May change m_szExternalFile to the
    // path of the volume m_uVolumeNeeded (1-based).
    virtual bool Callback(uint64_t progress) = 0;

    CZipString m_szExternalFile;
    uint16_t m_uVolumeNeeded = 0;
    int m_iCode = 0;
};
