// The window layer's use of region objects: hit tests and ownership of
// window regions.
#include "platform/gdi/dc_surface.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window_system.h"

namespace platform {

bool region_hit(HRGN region, int x, int y)
{
    return PtInRegion(region, x, y) != FALSE;
}

void delete_region(HRGN region)
{
    DeleteObject(region);
}

} // namespace platform

int GetWindowRgn(HWND hwnd, HRGN region)
{
    HRGN own = platform::WindowSystem::instance().region(hwnd);
    if (!own || !region)
        return ERROR;
    return CombineRgn(region, own, nullptr, RGN_COPY);
}
