// One monitor as a display back end reports it.
#pragma once

#include "platform/base/types.h"

namespace platform {

struct MonitorDescription {
    RECT area;      // screen coordinates
    RECT work_area; // the area without task bars
    int bits_per_pixel = 32;
    bool primary = false;
};

} // namespace platform
