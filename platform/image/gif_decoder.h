// GIF decoding (87a and 89a): every image block becomes a frame with its
// place on the logical screen, its delay (hundredths of a second), disposal
// method and transparency. Damaged, truncated or lying files give an error,
// no allocation exceeds what the file's size can justify, and the frames of
// one file (with their composed canvases) share one fixed budget.
#pragma once

#include "platform/gdi/bitmap.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct GifFrame {
    LONG left = 0;
    LONG top = 0;
    LONG width = 0;
    LONG height = 0;
    unsigned delay = 0;    // hundredths of a second, from the graphic control extension
    unsigned disposal = 0; // 0 none, 1 keep, 2 restore background, 3 restore previous
    bool transparent = false;
    std::uint8_t transparent_index = 0;
    std::vector<std::uint32_t> pixels; // width x height, 0x00RRGGBB
    std::vector<std::uint8_t> opaque;  // 1 where the frame draws its pixel
};

struct GifImage {
    LONG width = 0; // logical screen
    LONG height = 0;
    std::uint32_t background = 0; // the global table's background colour, 0x00RRGGBB
    std::vector<GifFrame> frames;
};

class GifDecoder {
public:
    static bool is_gif(const void* data, std::size_t size);
    static std::optional<GifImage> decode(const void* data, std::size_t size, std::string* error = nullptr);
    // Draws a frame onto a canvas of the logical screen's size (opaque pixels only, clipped).
    static void draw_frame(const GifFrame& frame, Bitmap& canvas);
    // The canvas as each frame leaves it on screen, disposal methods applied
    // between frames; `background` fills the canvas first and restores method 2.
    // Empty with `error` set when the frames would take more memory than we allow.
    static std::vector<std::unique_ptr<Bitmap>> compose(const GifImage& image, std::uint32_t background,
        std::string* error = nullptr);
};

} // namespace platform
