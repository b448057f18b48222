// MS-DOS date and time words, in local time (the zone of TZ).
#pragma once

#include <cstdint>
#include <ctime>

namespace ZipDosTime {

// Out-of-range fields (month 0, day 32, hour 31) are normalised by mktime,
// so every pair of words gives a defined time.
time_t ToTime(uint16_t date, uint16_t time);
// Years before 1980 are written as 1980; a time that cannot be converted
// becomes 1980-01-01 00:00:00.
void FromTime(time_t value, uint16_t& date, uint16_t& time);

} // namespace ZipDosTime
