// One parsed NMEA "$GPRMC" sentence.
#pragma once

#include <string_view>

struct GpsRecord {
    char status = 0;          // 'A' marks a valid fix
    unsigned char sentence = 0; // 1 when the first field begins with "$GPRMC"
    char latitudeHemisphere = 0;  // 'N' or 'S' as written
    char longitudeHemisphere = 0; // 'E' or 'W' as written
    double latitude = 0;      // signed decimal degrees, south negative
    double longitude = 0;     // signed decimal degrees, west negative
    double speed = 0;         // knots, as written
    double course = 0;        // degrees, as written
};

// Fills the record from a sentence, which ends at its first zero byte or at
// the end of the view. Fields are taken by position ("A,,,N" leaves the
// empty ones alone), so callers pass a value-initialised record; numbers are
// read in the C locale. The text is never written to.
void ParseGPRMC(GpsRecord& record, std::string_view text);
