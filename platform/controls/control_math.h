// Arithmetic of control geometry (scroll positions, slider thumbs, graph
// scales) with 64-bit intermediates and guarded ranges, so that a range of
// zero or products beyond 32 bits give a sane answer instead of a crash or a
// wrapped value.
#pragma once

#include "platform/base/mul_div.h"
#include "platform/base/types.h"

namespace platform {

// Maps `value` in [range_min, range_max] linearly onto [0, length]. A range
// of zero width maps everything to 0; values outside the range are clamped.
int scale_to_length(std::int64_t value, std::int64_t range_min, std::int64_t range_max, int length);
// The inverse: a pixel offset in [0, length] to a value in the range; a
// length of zero gives range_min.
std::int64_t scale_from_length(int offset, int length, std::int64_t range_min, std::int64_t range_max);

} // namespace platform
