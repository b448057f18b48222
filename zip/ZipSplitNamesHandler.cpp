/*
 * Base defaults: Initialize keeps nothing, and GetVolumeNumber returns 0 for every path.
 */
#include "zip/ZipSplitNamesHandler.h"

void CZipSplitNamesHandler::Initialize(const CZipString&) {}

uint16_t CZipSplitNamesHandler::GetVolumeNumber(const CZipString&) const { return 0; }
