#pragma once
// Time stamps of the record files (whole seconds since 1990-01-01 00:00:00, uint32) to and from
// the calendar date-time, and NMEA angles to degrees.

#include <cstdint>

#include "DateTime.h"

constexpr int32_t Day1990 = 726468;  // day number of 1990-01-01 in the time-stamp type

// seconds -> date-time of 1990-01-01 + seconds.
void SecondsToDateTime(uint32_t seconds, platform::TDateTime& out);
// date-time -> whole seconds since 1990 (milliseconds dropped, never rounded up). Dates before
// 1990 wrap around the unsigned range.
void DateTimeToSeconds(uint32_t& out, platform::TDateTime value);
// ddmm.mmmm (packed degrees and minutes) -> degrees, in float; the sign is kept.
float NmeaToDegrees(float value);

