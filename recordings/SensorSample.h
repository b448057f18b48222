// One G-sensor sample: x, y and z in g as little-endian IEEE floats, then 12
// bytes that nothing interprets. The same 24-byte layout as the "SENS" box.
#pragma once

#include <cstdint>

struct SensorSample {
    float x = 0;
    float y = 0;
    float z = 0;
    uint8_t reserved[12] = {};
};

static_assert(sizeof(SensorSample) == 24, "SensorSample mirrors the 24-byte record of the SENS box");
