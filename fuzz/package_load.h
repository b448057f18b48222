// Loads a resource package file as the main view does at start-up and asks
// the store what the windows ask. Shared by the two package targets.
#pragma once

#include <string>

namespace fuzz {

void load_package(const std::wstring& path);

} // namespace fuzz
