// One NMEA "$GPRMC" sentence, as both recording families hand it over.
#include "fuzz/fuzz_support.h"
#include "recordings/GpsRecord.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GpsRecord record {};
    ParseGPRMC(record, { reinterpret_cast<const char*>(data), size });
    // Numbers come from plain decimal fields only: never infinite or NaN.
    for (double value : { record.latitude, record.longitude, record.speed, record.course })
        if (!std::isfinite(value))
            fuzz::fail("a GPRMC field gave a value that is not finite");
    return 0;
}
