/*
 * Win32-style MulDiv: a 64-bit product, then division rounded to the nearest value with halves
 * away from zero.
 */
#include "platform/base/mul_div.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t half = std::llabs(denominator) / 2;
    // Round half away from zero, as Windows does.
    bool negative = (product < 0) != (denominator < 0);
    // Rounds the magnitude, then restores the sign. For MulDiv(-3, 1, 2): product -3, half 1, (3 +
    // 1) / 2 = 2, result -2.
    std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    std::int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(result);
}
