/*
 * Implements the time-stamp conversions and the rules behind the small value types: Disposition's
 * range and families, TGeoType's range check, TFileVersion's compatibility order and the tolerance
 * equality.
 */
#include "LibraryTypes.h"

#include <cmath>

#include "DateTime.h"
#include "LibraryError.h"

namespace {
constexpr uint32_t kSecondsPerDay = 86400;
constexpr int32_t kDay1990 = 726468;  // day number of 1990-01-01, counting 0001-01-01 as day 1
}  // namespace

void unixToDate(uint32_t seconds, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                uint16_t& minute, uint16_t& second) {
  uint32_t y = 1990;
  uint32_t rest = seconds;
  // Whole years are subtracted from 1990 on: seconds = 31536000 (365 days) empties 1990 and gives
  // 1991-01-01 00:00:00.
  for (;;) {
    const uint32_t yearLength = (y % 4 == 0 ? 366u : 365u) * kSecondsPerDay;
    if (rest < yearLength) break;
    rest -= yearLength;
    ++y;
  }
  static constexpr uint32_t kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t d = rest / kSecondsPerDay + 1;
  uint32_t m = 1;
  // The loop stops at 12, so any days left fall in December.
  while (m < 12) {
    const uint32_t length = kMonthLength[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0);
    if (d <= length) break;
    d -= length;
    ++m;
  }
  const uint32_t ofDay = rest % kSecondsPerDay;
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
  hour = static_cast<uint16_t>(ofDay / 3600);
  minute = static_cast<uint16_t>(ofDay % 3600 / 60);
  second = static_cast<uint16_t>(ofDay % 60);
}

void unixToDateTime(int32_t seconds, double& dateTime) {
  // A negative value can only be a stamp past 2058 read as signed; its bits are the stamp.
  const uint32_t s = static_cast<uint32_t>(seconds);
  platform::TTimeStamp stamp;
  // Date counts days and Time milliseconds into the day: seconds = 90061 gives Date = 726469 and
  // Time = 3661000.
  stamp.Date = kDay1990 + static_cast<int32_t>(s / kSecondsPerDay);
  stamp.Time = static_cast<int32_t>(static_cast<double>(s % kSecondsPerDay) * 1000.0);
  dateTime = platform::TimeStampToDateTime(stamp);
}

void Disposition::set(int16_t code) {
  // The cast turns every negative code into 32768 or more, so one comparison covers both ranges:
  // -1 becomes 65535 and is stored as 10.
  m_code = static_cast<uint16_t>(code) < 24 ? code : int16_t{10};
}

bool Disposition::isAlike(int16_t other) const {
  const int16_t o = Disposition(other).get();
  const int16_t t = m_code;
  auto in = [](int16_t c, int16_t a, int16_t b, int16_t d) { return c == a || c == b || c == d; };
  // Codes 18-23 belong to no family; 16 and 17 go on to the family tests.
  if (t > 17) return t == o;
  if (in(t, 4, 5, 17)) return in(o, 4, 5, 17);
  if (in(t, 6, 7, 16)) return in(o, 6, 7, 16);
  return t == o;
}

void TGeoType::set(int16_t code) {
  if (code < 0 || code > 9) throw LibraryError("not valid TGeoType");
  m_code = code;
}

bool TFileVersion::isAtLeast(const TFileVersion& other) {
  if (m_word == other.m_word) return true;
  // The flag byte is cleared on the stored word itself: this = 3 with other = 6 gives false, this
  // = 6 with other = 3 gives true.
  m_word &= 0x00FFFFFFu;
  const uint32_t a = m_word;
  const uint32_t b = other.m_word & 0x00FFFFFFu;
  auto oldFamily = [](uint32_t v) { return v >= 2 && v <= 5; };
  if (oldFamily(a) == oldFamily(b)) return a >= b;
  return !oldFamily(a);
}

bool tolerantEqual(double a, double b) {
  // Infinities are tested first because their difference is infinite or NaN, which fails the
  // comparison below.
  if (std::isinf(a) && std::isinf(b)) return true;
  return std::fabs(a - b) < 2.220446049250313e-16;
}
