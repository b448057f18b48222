// The data the zip benchmarks compress and extract, made once and shared:
// binary.dat (shared libraries, deflate-6 near 37 %) and bitmaps.bmp
// (flat-colour 24-bit bitmaps with a little noise, near 2 %).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace bench {

// A whole file's bytes; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

// The fastest of `rounds` runs of `work`, in seconds.
double best_seconds(int rounds, const std::function<void()>& work);

// Writes both files of `size` bytes into `folder` unless they are there.
void write_zip_sources(const std::filesystem::path& folder, size_t size);

} // namespace bench
