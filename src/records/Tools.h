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
// True when the whole second of `value` (milliseconds dropped) is one that a file's uint32
// second count holds: 1990-01-01 00:00:00 .. 2126-02-07 06:28:15 (LastFileSecond()).
// DateTimeToSeconds wraps any other.
bool HoldsFileSeconds(platform::TDateTime value);
// 2126-02-07 06:28:15: 1990-01-01 00:00:00 + 4,294,967,295 s, the last second those files hold.
platform::TDateTime LastFileSecond();
// ddmm.mmmm (packed degrees and minutes) -> degrees, in float; the sign is kept.
float NmeaToDegrees(float value);

