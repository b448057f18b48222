// .bmp files: uncompressed 24- and 32-bit bitmaps, bottom-up or top-down,
// read into 32-bit pixels and written as bottom-up BI_RGB files. Palette
// (1-, 4-, 8-bit), 16-bit and compressed files are refused with an error:
// skins and screenshots of this program never use them.
#pragma once

#include "platform/gdi/bitmap.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class BmpFile {
public:
    // Null with `error` set for a damaged, truncated or unsupported file.
    static std::unique_ptr<Bitmap> decode(const void* data, std::size_t size, std::string* error = nullptr);
    static std::unique_ptr<Bitmap> load(const std::filesystem::path& path, std::string* error = nullptr);
    // `bits` 24 or 32.
    static std::vector<std::uint8_t> encode(const Bitmap& bitmap, int bits = 24);
    static bool save(const std::filesystem::path& path, const Bitmap& bitmap, int bits = 24, std::string* error = nullptr);

    // The same for handles: a new bitmap handle, or null.
    static HBITMAP load_handle(const std::filesystem::path& path, std::string* error = nullptr);
    static HBITMAP decode_handle(const void* data, std::size_t size, std::string* error = nullptr);
    static bool save_handle(const std::filesystem::path& path, HBITMAP bitmap, int bits = 24, std::string* error = nullptr);
};

} // namespace platform
