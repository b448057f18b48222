// File names as wide text without loss. Valid UTF-8 becomes its characters;
// every byte of an invalid sequence becomes U+DC80-U+DCFF and turns back into
// the same byte, so a name read from a folder reopens whatever its bytes.
#pragma once

#include <string>
#include <string_view>

namespace recordings {

std::wstring WideFromPath(std::string_view path);
std::string PathFromWide(std::wstring_view path);

} // namespace recordings
