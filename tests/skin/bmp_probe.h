// Reads back the 24-bit BMPs the builder writes, independently of the store's
// loader, so the tests check pictures against what a viewer would show.
#pragma once

#include "platform/base/types.h"

#include <optional>
#include <string>
#include <vector>

namespace rovana::test {

struct BmpPixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels; // top row first
    COLORREF at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// nullopt unless the bytes are a well-formed uncompressed 24-bit BMP.
std::optional<BmpPixels> read_bmp24(const std::string& bytes);

} // namespace rovana::test
