/*
 * Tests ParseGPRMC, which fills a GpsRecord from one comma-separated sentence. It takes fields by
 * position whatever the sentence tag: field 3 gives the status, 4 and 6 latitude and longitude, 5
 * and 7 their hemispheres, and 8 and 9 speed and course. The GPGGA row shows this, yielding status
 * '4' and speed 8. Each table row runs as is and again under a decimal-comma C locale. A separate
 * test checks that parsing stops at a zero byte and at the end of the view.
 */
#include "recordings/GpsRecord.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

// One table row: the sentence and every GpsRecord field it must yield. Positions are signed
// decimal degrees, e.g. 3723.2475 N gives 37 + 23.2475/60 = 37.387458333, and 12158.3416 W gives
// -(121 + 58.3416/60).
struct Expected {
    const char* text;
    char status;
    int sentence;
    char latHemisphere;
    char lonHemisphere;
    double latitude;
    double longitude;
    double speed;
    double course;
};

const Expected kCases[] = {
    { "$GPRMC,123519,A,3723.2475,N,12158.3416,W,022.4,084.4,230394,003.1,W*6A", 'A', 1, 'N', 'W', 37.387458333,
        -121.972360, 22.4, 84.4 },
    { "$GPRMC,123519,A,4807.038,S,01131.000,E,,,230394,,,A*6A", 'A', 1, 'S', 'E', -48.1173, 11.516666667, 0, 0 },
    // No fix: empty fields keep their place, so the date is not a latitude.
    { "$GPRMC,123519,V,,,,,,,230394,,,N*53", 'V', 1, 0, 0, 0, 0, 0, 0 },
    // Empty time: the status is still field 3.
    { "$GPRMC,,A,3723.2475,N,12158.3416,W,1.5,2.5", 'A', 1, 'N', 'W', 37.387458333, -121.972360, 1.5, 2.5 },
    // Another sentence: flag 0, fields still taken by number.
    { "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M", '4', 0, '0', '1', 0, 0, 8, 0.9 },
    // Fields too short for minutes.
    { "$GPRMC,1,A,37,S,121,E,7", 'A', 1, 'S', 'E', -0.0, 1.0, 7, 0 },
    // Garbage numbers: no exponent, hex, inf or nan.
    { "$GPRMC,x,A,abc,N,1e5,W,inf,0x1F", 'A', 1, 'N', 'W', 0, -0.0, 0, 0 },
    { "$GPRMC,1,A,12.,N,,,+3.5,-.5", 'A', 1, 'N', 0, 0, 0, 3.5, -0.5 },
    { "no commas at all", 0, 0, 0, 0, 0, 0, 0, 0 },
    { "", 0, 0, 0, 0, 0, 0, 0, 0 },
    { "$GPRM", 0, 0, 0, 0, 0, 0, 0, 0 },
};

void expectRecord(const Expected& c, std::string_view text)
{
    GpsRecord r;
    ParseGPRMC(r, text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.sentence, c.sentence);
    EXPECT_EQ(r.latitudeHemisphere, c.latHemisphere);
    EXPECT_EQ(r.longitudeHemisphere, c.lonHemisphere);
    EXPECT_NEAR(r.latitude, c.latitude, 1e-6);
    EXPECT_NEAR(r.longitude, c.longitude, 1e-6);
    EXPECT_DOUBLE_EQ(r.speed, c.speed);
    EXPECT_DOUBLE_EQ(r.course, c.course);
}

TEST(ParseGPRMC, Table)
{
    for (const auto& c : kCases)
        expectRecord(c, c.text);
}

TEST(ParseGPRMC, EndsAtZeroByteAndNeverReadsPastTheView)
{
    // The explicit length 23 keeps the zero byte after "A", and the latitude after it, inside the
    // string. The parser must stop at the zero byte, so the latitude stays 0.
    std::string text("$GPRMC,1,A\0,3723.2475,N", 23);
    GpsRecord r;
    ParseGPRMC(r, text);
    EXPECT_EQ(r.status, 'A');
    EXPECT_EQ(r.latitude, 0);
    // A view that stops inside the latitude field.
    std::string full = "$GPRMC,1,A,3723.2475,N";
    GpsRecord cut;
    // Bytes 0 to 13 end after "372", so the latitude field seen is just those three digits and
    // gives 3 + 2/60, rather than reading on to the string's end.
    ParseGPRMC(cut, std::string_view(full).substr(0, 14));
    EXPECT_NEAR(cut.latitude, 3.0 + 2.0 / 60, 1e-9);
}

TEST(ParseGPRMC, SameUnderDecimalCommaLocale)
{
    // Plain and UTF-8 names are both tried because installed locale names differ between systems;
    // the first one setlocale accepts is used.
    const char* locales[] = { "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR" };
    const char* chosen = nullptr;
    for (const char* name : locales) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen)
        GTEST_SKIP() << "no decimal-comma locale installed";
    for (const auto& c : kCases)
        expectRecord(c, c.text);
    // Restores the C locale so later tests in the same process parse numbers as before.
    std::setlocale(LC_ALL, "C");
}

} // namespace
