/*
 * Tests MulDiv's rounding, its 64-bit intermediate product and its -1 failure result, and the
 * helpers that map a value in a range onto a pixel length and back.
 */
#include "platform/controls/control_math.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ControlMath, MulDivUses64BitsAndGuardsZero)
{
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        { 10, 3, 4, 8 },          // 7.5 rounds up
        { -10, 3, 4, -8 },        // away from zero
        { 100000, 100000, 1000, 10000000 }, // product beyond 32 bits
        { 5, 7, 0, -1 },          // zero range
        { INT_MAX, 4, 1, -1 },    // does not fit
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected) << c.number << "*" << c.numerator << "/" << c.denominator;
}

TEST(ControlMath, ScalingGuardsEmptyRangesAndHugeValues)
{
    using platform::scale_from_length;
    using platform::scale_to_length;
    // An empty range (min equals max) gives 0 rather than dividing by zero, values below the range
    // clamp to 0, and ranges beyond 32 bits still scale (3e9 of 6e9 over 1920 is 960).
    EXPECT_EQ(scale_to_length(50, 0, 100, 200), 100);
    EXPECT_EQ(scale_to_length(5, 5, 5, 200), 0) << "a scroll bar that cannot scroll";
    EXPECT_EQ(scale_to_length(-10, 0, 100, 200), 0);
    EXPECT_EQ(scale_to_length(3'000'000'000LL, 0, 6'000'000'000LL, 1920), 960);
    EXPECT_EQ(scale_from_length(100, 200, 0, 100), 50);
    // A zero length yields the range's minimum, and a position past the length clamps to the
    // maximum.
    EXPECT_EQ(scale_from_length(100, 0, 7, 100), 7);
    EXPECT_EQ(scale_from_length(999, 200, 0, 100), 100);
}

} // namespace
