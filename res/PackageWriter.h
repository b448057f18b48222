// Packs the resource package with the zip library: the entries in the
// caller's order, each with the options' fixed time, '/' names, deflated at
// level 6 or stored, so the same entries always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace res {

struct ZipEntry {
    std::string name; // "cfg/cfg.xml"
    std::string data;
    bool deflate = true;
};

struct ZipOptions {
    // MS-DOS time and date of every entry: 2020-01-01 00:00:00.
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = ((2020 - 1980) << 9) | (1 << 5) | 1;
};

// The archive's bytes; throws what the zip library throws (std::exception).
std::string pack_package(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

} // namespace res
