#pragma once
// Time stamps of the record files (whole seconds since 1990-01-01 00:00:00, uint32) to and from
// the calendar date-time, and NMEA angles to degrees.

#include <cstdint>
#include <filesystem>
#include <string>

#include "DateTime.h"

constexpr int32_t Day1990 = 726468;  // day number of 1990-01-01 in the time-stamp type

// seconds -> date-time of 1990-01-01 + seconds.
void SecondsToDateTime(uint32_t seconds, platform::TDateTime& out);
// date-time -> whole seconds since 1990 (milliseconds dropped, never rounded up). Dates before
// 1990 wrap around the unsigned range.
void DateTimeToSeconds(uint32_t& out, platform::TDateTime value);
// ddmm.mmmm (packed degrees and minutes) -> degrees, in float; the sign is kept.
float NmeaToDegrees(float value);

// Opens a file that the user named for reading without ever blocking: the open does not wait
// for a FIFO's writer, and anything but a regular file (a folder, a FIFO, a device such as
// /dev/zero) is refused. Returns the descriptor (close-on-exec, blocking reads again) or -1 with
// `reason` saying why: the system's error text, or what the path names instead of a file.
int OpenRegularFile(const std::filesystem::path& path, std::string& reason);
