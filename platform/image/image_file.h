// Whole-file helpers shared by the image readers and writers: read a file
// into memory, and replace a file with bytes in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Reads a file of at most `max_bytes`; false with `error` set otherwise.
bool read_whole_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::string* error,
    std::uintmax_t max_bytes = std::uintmax_t { 1 } << 30);
// Replaces `path` with `data` by write_file_atomically (mode 0644); false with
// `error` set, the old file untouched, on any failure.
bool write_whole_file(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error);

} // namespace platform
