// Attributes between the systems named by an entry's made-by code, and the
// code pages of names, comments and passwords.
#pragma once

#include "platform/base/types.h"
#include "zip/ZipAutoBuffer.h"
#include "zip/ZipString.h"

namespace ZipCompatibility {

enum ZipPlatforms {
    zcDosFat = 0, zcAmiga, zcVaxVms, zcUnix, zcVmCms, zcAtari, zcOs2Hpfs, zcMacintosh, zcZsystem, zcCpm,
    zcTops20, zcNtfs, zcQdos, zcAcorn, zcVfat, zcMvs, zcBeOs, zcTandem, zcOs400, zcOsX, zcLast = 20,
};

bool HasConverter(int system);
// Throws 220 when either side has no converter.
DWORD ConvertAttributes(DWORD attributes, int fromSystem, int toSystem);
DWORD ToInternalAttributes(DWORD attributes, int system);

int GetDefaultNameCodePage(int system);
int GetDefaultCommentCodePage(int system);
inline int GetDefaultPasswordCodePage(int system) { return GetDefaultCommentCodePage(system); }

// '/' becomes '\' for the platform codes 0 and 11, else '\' becomes '/'.
void NormalizeSeparators(CZipString& text, int platformSystem);

void TextToBytes(const CZipString& text, CZipAutoBuffer& bytes, int codePage);
int BytesToText(const CZipAutoBuffer& bytes, CZipString& text, int codePage);

} // namespace ZipCompatibility
