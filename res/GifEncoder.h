// An animated GIF89a writer: a global palette of up to 256 colours, every frame
// full size, LZW-compressed with the standard variable-width codes.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace res {

struct GifAnimation {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> palette;                 // 2..256 colours
    std::vector<std::vector<std::uint8_t>> frames; // palette indexes, width * height each
    int delay_centiseconds = 0;                    // between frames
};

std::string encode_gif(const GifAnimation& animation);

// The LZW data of one image (without the minimum code size byte or sub-blocks).
std::vector<std::uint8_t> lzw_encode(const std::vector<std::uint8_t>& indexes, int min_code_size);

} // namespace res
