// The window layer's use of region objects: hit tests and ownership of
// window regions.
#include "platform/gdi/dc_surface.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window_system.h"

#include <algorithm>

namespace platform {

bool region_hit(HRGN region, int x, int y)
{
    return PtInRegion(region, x, y) != FALSE;
}

std::vector<std::uint8_t> region_mask(HRGN region, int width, int height)
{
    // The mask is width times height bytes, row by row, with 1 inside the region. A negative
    // dimension counts as 0.
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(std::max(0, width)) * static_cast<std::size_t>(std::max(0, height)), 0);
    Region pixels;
    // An empty mask, or a failed GetRegionData, leaves the result all zero.
    if (mask.empty() || !GetRegionData(region, &pixels))
        return mask;
    for (const RECT& r : pixels.rects()) {
        // Each rectangle is clipped to the mask. With a width of 10, left -3 and right 4 fill
        // columns 0 to 3.
        const int left = std::clamp<int>(r.left, 0, width);
        const int right = std::clamp<int>(r.right, 0, width);
        if (left >= right)
            continue;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, height); ++y) {
            auto row = mask.begin() + static_cast<std::ptrdiff_t>(y) * width;
            std::fill(row + left, row + right, std::uint8_t(1));
        }
    }
    return mask;
}

void delete_region(HRGN region)
{
    DeleteObject(region);
}

} // namespace platform

int GetWindowRgn(HWND hwnd, HRGN region)
{
    // The window's own region is copied into the caller's region. The result is ERROR when either
    // region is missing.
    HRGN own = platform::WindowSystem::instance().region(hwnd);
    if (!own || !region)
        return ERROR;
    return CombineRgn(region, own, nullptr, RGN_COPY);
}
