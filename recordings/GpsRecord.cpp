/*
 * Fills a GpsRecord from the comma-separated fields of an NMEA sentence, reading only the first
 * nine. Field 1 decides whether it is a $GPRMC sentence, and fields 3 to 9 give status, latitude
 * and longitude with hemisphere signs, speed and course. Positions in degrees-and-minutes form
 * become signed decimal degrees. An empty field leaves the record's earlier value in place.
 */
#include "recordings/GpsRecord.h"

#include <charconv>
#include <cmath>

namespace {

// The value of the longest leading part of the field that reads as a plain
// decimal number ([+-]digits[.digits]); 0 when there is none. No exponent,
// hex, "inf" or "nan": those are not NMEA numbers.
double leadingNumber(std::string_view field)
{
    size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    size_t start = i;
    size_t digits = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9')
        ++i, ++digits;
    if (i < field.size() && field[i] == '.') {
        size_t dot = i++;
        size_t fraction = 0;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9')
            ++i, ++fraction;
        // A dot with no digits after it is not part of the number: "12." reads as 12.
        if (fraction == 0)
            i = dot;
        digits += fraction;
    }
    // A lone sign, a bare dot or an empty field reads as 0.
    if (digits == 0)
        return 0;
    double value = 0;
    // Parsed from after the sign, which is applied below, so a leading '+' works as well as '-'.
    auto result = std::from_chars(field.data() + start, field.data() + i, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return 0;
    return negative ? -value : value;
}

// Degrees and minutes "dddmm.mmmm": the degrees are the integer part of the
// value / 100, the minutes are read from the field's minuteStart-th character on.
double degreesMinutes(std::string_view field, size_t minuteStart)
{
    // "4807.038" gives 48 degrees and 7.038 minutes from index 2, about 48.1173; a longitude
    // "01131.000" with index 3 gives 11 + 31/60, about 11.5167.
    double degrees = std::trunc(leadingNumber(field) / 100.0);
    double minutes = field.size() > minuteStart ? leadingNumber(field.substr(minuteStart)) : 0.0;
    return degrees + minutes / 60.0;
}

} // namespace

void ParseGPRMC(GpsRecord& record, std::string_view text)
{
    // Text taken from a fixed buffer stops at its first NUL byte.
    if (size_t zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    int number = 0;
    size_t pos = 0;
    // The <= lets a field after a trailing comma be read as empty.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::string_view field = text.substr(pos, end - pos);
        ++number;
        switch (number) {
        case 1:
            record.sentence = field.substr(0, 6) == "$GPRMC" ? 1 : 0;
            break;
        case 3:
            if (!field.empty())
                record.status = field[0];
            break;
        case 4:
            if (!field.empty())
                record.latitude = degreesMinutes(field, 2);
            break;
        case 5:
            if (!field.empty()) {
                // The sign is applied after field 4 has set the magnitude, so the order of the
                // fields matters.
                record.latitudeHemisphere = field[0];
                if (field[0] == 'S')
                    record.latitude = -record.latitude;
            }
            break;
        case 6:
            if (!field.empty())
                record.longitude = degreesMinutes(field, 3);
            break;
        case 7:
            if (!field.empty()) {
                record.longitudeHemisphere = field[0];
                if (field[0] == 'W')
                    record.longitude = -record.longitude;
            }
            break;
        case 8:
            if (!field.empty())
                record.speed = leadingNumber(field);
            break;
        case 9:
            if (!field.empty())
                record.course = leadingNumber(field);
            break;
        default:
            break;
        }
        // Parsing stops after the course field; later fields such as the date are not read.
        if (comma == std::string_view::npos || number >= 9)
            break;
        pos = comma + 1;
    }
}
