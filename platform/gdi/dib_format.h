// Rows of device-independent bitmaps as files and GetDIBits/SetDIBits lay
// them out: 24-bit (B, G, R) or 32-bit (B, G, R, X) pixels, rows padded to
// 4 bytes, bottom-up for a positive height.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <optional>

namespace platform {

struct DibLayout {
    LONG width = 0;
    LONG height = 0; // always positive
    bool bottom_up = true;
    int bits = 0;
    std::uint64_t row_bytes = 0;
    std::uint64_t image_bytes = 0;
};

// The layout of an uncompressed 24- or 32-bit DIB; nothing for anything else
// (palettes, compression, zero or negative width, sizes beyond Bitmap::max_pixels).
std::optional<DibLayout> dib_layout(const BITMAPINFOHEADER& header);

void read_dib_row(const BYTE* source, int bits, std::uint32_t* dest, LONG count);
void write_dib_row(const std::uint32_t* source, int bits, BYTE* dest, LONG count);

} // namespace platform
