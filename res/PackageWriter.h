// Packs the resource package with the zip library: the entries in the
// caller's order, each with the options' fixed time, '/' names, deflated at
// level 6 or stored, so the same entries always give the same bytes.
#pragma once

#include "res/SmallZipWriter.h"

#include <string>
#include <vector>

namespace res {

// The archive's bytes; throws what the zip library throws (std::exception).
// The test-only damages of ZipEntry are not applied here.
std::string pack_package(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

} // namespace res
