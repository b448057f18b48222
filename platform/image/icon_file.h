// Icons (.ico, as the resource table holds icon 128): the largest image of
// the file as straight ARGB pixels, for a display that wants the program's
// icon as pixels (X11's _NET_WM_ICON). 24- and 32-bit images with their AND
// mask; anything else (palettes, PNG-compressed images) or a damaged file
// gives nullopt. Keeps no state; any thread.
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct IconPixels {
    int width = 0;
    int height = 0;
    // Rows top first; 0xAARRGGBB with straight (not premultiplied) alpha.
    std::vector<std::uint32_t> argb;
};

std::optional<IconPixels> decode_icon(const void* data, std::size_t size);

// The program's icon `id` from the compiled-in resource table (RT_GROUP_ICON),
// nullopt when the table has none or it does not decode.
std::optional<IconPixels> load_program_icon(UINT id);

} // namespace platform
