// A small zip writer for the resource package and for test archives: stored or
// deflated entries, a fixed time stamp and the caller's order, so the same
// entries always give the same bytes. The test-only damages are options here so
// that a broken archive is the good one broken in one named way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace res {

struct ZipEntry {
    std::string name; // stored as given ("cfg/cfg.xml"; tests may use "\" or mixed case)
    std::string data;
    bool deflate = true;
    // Damages, for tests.
    bool bad_crc = false;        // the CRC of both headers is off by one
    bool encrypted_flag = false; // general-purpose bit 0 set, data left plain
    std::int64_t forged_size = -1; // >= 0: the uncompressed size both headers claim
};

struct ZipOptions {
    // MS-DOS time and date of every entry: 2020-01-01 00:00:00.
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = ((2020 - 1980) << 9) | (1 << 5) | 1;
    bool end_record = true; // false: the end-of-central-directory record is left out
};

// The archive's bytes; throws std::runtime_error when zlib fails.
std::string write_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

} // namespace res
