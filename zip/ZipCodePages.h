// The code pages of entry names, comments and passwords, as other systems'
// archivers mean them: 0 (ANSI) is Windows-1252, 1 (OEM) is CP437, 65001 is
// UTF-8. Fixed tables, no locale: bytes with no character decode to U+FFFD
// (invalid UTF-8 keeps each byte as U+DC80-U+DCFF, as all file names do) and
// characters a code page lacks encode as '?', so a name never becomes empty.
#pragma once

#include "zip/ZipString.h"

#include <string>

namespace ZipCodePages {

constexpr int ansi = 0;
constexpr int oem = 1;
constexpr int utf8 = 65001;

CZipString Decode(const char* bytes, size_t count, int codePage);
std::string Encode(const CZipString& text, int codePage);

} // namespace ZipCodePages
