/*
 * Converts file second counts to and from date-times through the platform time stamp (day number
 * plus milliseconds of the day), checks which date-times a count can hold, and unpacks NMEA
 * angles.
 */
#include "Tools.h"

#include <cmath>
#include <cstdint>

void SecondsToDateTime(uint32_t seconds, platform::TDateTime& out) {
  platform::TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(seconds / 86400) + Day1990;
  stamp.Time = static_cast<int32_t>(seconds % 86400) * 1000;
  out = platform::TimeStampToDateTime(stamp);
}

void DateTimeToSeconds(uint32_t& out, platform::TDateTime value) {
  const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(value);
  out = static_cast<uint32_t>(stamp.Date - Day1990) * 86400u + static_cast<uint32_t>(stamp.Time) / 1000u;
}

bool HoldsFileSeconds(platform::TDateTime value) {
  // Far outside (or not a number): no time stamp is needed, nor could one be made for every value.
  if (!(value > 32000 && value < 83000)) return false;
  const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(value);
  // Computed in 64 bits, so a date before 1990 or past the last file second gives a value outside
  // the range checked next instead of wrapping.
  const int64_t seconds = (static_cast<int64_t>(stamp.Date) - Day1990) * 86400 + stamp.Time / 1000;
  return seconds >= 0 && seconds <= int64_t{UINT32_MAX};
}

platform::TDateTime LastFileSecond() {
  platform::TDateTime last = 0;
  SecondsToDateTime(UINT32_MAX, last);
  return last;
}

float NmeaToDegrees(float value) {
  const float a = std::fabs(value);
  const float b = a / 100.0f;
  const float d = std::floor(b);
  const float f = b - d;
  // The minutes, as a fraction of 60, are added to the whole degrees: 4530.0 gives 45 and 0.30, so
  // about 45.5.
  const float result = f / 0.6f + d;
  return value < 0 ? -result : result;
}
