// Whole-file helpers shared by the image readers and writers: read a file
// into memory, and write bytes to a temporary file renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Reads a file of at most `max_bytes`; false with `error` set otherwise.
bool read_whole_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::string* error,
    std::uintmax_t max_bytes = std::uintmax_t { 1 } << 30);
// Writes `data` to `path` through a temporary file in the same folder.
bool write_whole_file(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error);

} // namespace platform
