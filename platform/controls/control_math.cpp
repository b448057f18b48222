#include "platform/controls/control_math.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace platform {

int scale_to_length(std::int64_t value, std::int64_t range_min, std::int64_t range_max, int length)
{
    if (range_max <= range_min || length <= 0)
        return 0;
    value = std::clamp(value, range_min, range_max);
    // (value - min) and the width are below 2^63 only if the range is sane;
    // long double keeps the product exact enough for any pixel length.
    long double fraction = static_cast<long double>(value - range_min) / static_cast<long double>(range_max - range_min);
    return static_cast<int>(fraction * length + 0.5L);
}

std::int64_t scale_from_length(int offset, int length, std::int64_t range_min, std::int64_t range_max)
{
    if (length <= 0 || range_max <= range_min)
        return range_min;
    offset = std::clamp(offset, 0, length);
    long double fraction = static_cast<long double>(offset) / length;
    return range_min + static_cast<std::int64_t>(fraction * static_cast<long double>(range_max - range_min) + 0.5L);
}

} // namespace platform
