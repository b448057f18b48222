/*
 * Converts packed DOS date and time words to time_t and back through std::tm in local time.
 */
#include "zip/ZipDosTime.h"

namespace ZipDosTime {

time_t ToTime(uint16_t date, uint16_t time)
{
    std::tm tm {};
    // The year field counts from 1980 while tm_year counts from 1900, hence the 80. The seconds
    // field holds half-seconds.
    tm.tm_year = ((date >> 9) & 0x7F) + 80;
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = (time >> 11) & 0x1F;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void FromTime(time_t value, uint16_t& date, uint16_t& time)
{
    std::tm tm {};
    if (!localtime_r(&value, &tm)) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    // Years are clamped to the field's 0-127 range, and halving the seconds drops an odd second.
    int year = tm.tm_year < 80 ? 0 : tm.tm_year - 80;
    if (year > 127)
        year = 127;
    date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

} // namespace ZipDosTime
