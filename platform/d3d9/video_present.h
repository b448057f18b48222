// Pictures shown into a window from any thread (the video device's present):
// the pixels go into the window's part of its top-level back buffer, so they
// appear in captures and reach the display at the next pump like painted
// pixels. Video windows are left to the device: GDI painting into the same
// area from the user-interface thread would race with a presenting thread.
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Any thread. Copies `width` x `height` pixels 0x??RRGGBB (the top byte is
// ignored; `stride` in pixels) to the client area of `hwnd`, top left,
// clipped to it. False for a stale window, a hidden one (or one inside a
// hidden window) or one without a back buffer.
bool present_window_pixels(HWND hwnd, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride);

// Any thread. When a picture of `width` x `height` fits whole in the client
// area of `hwnd` and in its top-level back buffer, `draw` writes it there in
// place, with the window layer locked: pixels 0x00RRGGBB from the client's
// top left, rows `stride` pixels apart. This saves a picture-sized copy at
// every present. False, with nothing drawn, for a picture that does not fit,
// a stale window, a hidden one or one without a back buffer: the caller then
// draws into memory of its own and hands it to present_window_pixels.
using PictureDraw = std::function<void(std::uint32_t* pixels, std::ptrdiff_t stride)>;
bool present_window_in_place(HWND hwnd, int width, int height, const PictureDraw& draw);

struct PresentStats {
    std::uint64_t presents = 0;
    std::uint64_t last_present_ms = 0; // platform clock
    int width = 0;                     // size of the last picture
    int height = 0;
};

// What has been presented into a window so far (zeros for none).
PresentStats present_stats(HWND hwnd);

} // namespace platform
