// Text and small helpers shared by the zip library.
#pragma once

#include <cstdint>
#include <string>

// Entry names, comments and paths are wide text (UTF-32 on Linux).
using CZipString = std::wstring;

// Entry indices are 16-bit; this one means "no entry".
constexpr uint16_t ZIP_FILE_INDEX_NOT_FOUND = 0xFFFF;
