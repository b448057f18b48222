// A small resource package made by the project's own builder: one component
// of each record type, pictures for the button only, and only the skin
// folder of the default language. A load of the full package takes
// milliseconds; this one a fraction of one, which keeps the package targets fast.
#pragma once

#include "res/PackageWriter.h"

#include <string>
#include <vector>

namespace fuzz {

// The skin folder the package keeps (language index 1, the default).
inline constexpr const char* kSmallPackageSkinFolder = "skin_en_us";

// The entries in the builder's order; `deflate` as the builder stores them, or stored.
std::vector<res::ZipEntry> small_package_entries(bool deflate);

} // namespace fuzz
