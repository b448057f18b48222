// PNG output of bitmaps through libpng, for screenshots and test dumps.
#pragma once

#include "platform/gdi/bitmap.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

class PngWriter {
public:
    // 8-bit RGB, no alpha. Empty on failure.
    static std::vector<std::uint8_t> encode(const Bitmap& bitmap, std::string* error = nullptr);
    static bool save(const std::filesystem::path& path, const Bitmap& bitmap, std::string* error = nullptr);
    static bool save_handle(const std::filesystem::path& path, HBITMAP bitmap, std::string* error = nullptr);
};

} // namespace platform
