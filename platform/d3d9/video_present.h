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
// clipped to it. False for a stale window or one without a back buffer.
bool present_window_pixels(HWND hwnd, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride);

struct PresentStats {
    std::uint64_t presents = 0;
    std::uint64_t last_present_ms = 0; // platform clock
    int width = 0;                     // size of the last picture
    int height = 0;
};

// What has been presented into a window so far (zeros for none).
PresentStats present_stats(HWND hwnd);

// Called on the presenting thread with each picture before it is copied;
// an empty function removes it. Tests and benchmarks only.
using PresentHook = std::function<void(HWND hwnd, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride)>;
void set_present_hook(PresentHook hook);

} // namespace platform
