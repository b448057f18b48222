// The window layer's use of region objects. Until the drawing objects exist,
// a window region cannot be made, so a window never has one.
#include "platform/window_system.h"

namespace platform {

bool region_hit(HRGN, int, int)
{
    return true;
}

void delete_region(HRGN) { }

} // namespace platform
