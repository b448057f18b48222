// JPEG output of bitmaps through libjpeg, for the saved captures and printed pages.
#pragma once

#include "platform/gdi/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class JpegWriter {
public:
    // The top-left width x height pixels of `bitmap`, baseline, colour
    // subsampled 2x2; `quality` 1-100. Empty on failure, `error` saying why.
    static std::vector<std::uint8_t> encode(const Bitmap& bitmap, LONG width, LONG height, int quality,
        std::string* error = nullptr);
};

} // namespace platform
