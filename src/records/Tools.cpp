#include "Tools.h"

#include <cmath>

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

float NmeaToDegrees(float value) {
  const float a = std::fabs(value);
  const float b = a / 100.0f;
  const float d = std::floor(b);
  const float f = b - d;
  const float result = f / 0.6f + d;
  return value < 0 ? -result : result;
}
