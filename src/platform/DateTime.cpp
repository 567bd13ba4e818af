/*
 * Converts between TDateTime, a double of days with the time of day as fraction, and calendar
 * fields, and formats it as text. Encoding counts Gregorian days from year 1 and shifts them by
 * DateDelta. Decoding first rounds to a TTimeStamp of whole days and milliseconds, which
 * SplitDayNumber and DecodeTime take apart. Now returns a clock installed by SetClockForTesting or
 * else the system time. The text functions read the shared FormatSettings, whose short date format
 * LoadFormatSettingsFromLocale may replace.
 */
#include "DateTime.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <ctime>
#include <langinfo.h>
#include <mutex>
#include <sys/time.h>

namespace platform {

namespace {

// Days before each month, common year in row 0 and leap year in row 1; column 12 is the year
// length, so month m ends at column m.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

std::mutex g_clockMutex;
std::function<TDateTime()> g_clock;

TDateTime SystemNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                    static_cast<int>(tv.tv_usec / 1000));
}

// Days since 0001-01-01 (day 1 is 0001-01-01) of a valid date.
int32_t DayNumber(int year, int month, int day) {
  const int y = year - 1;
  // Example: 2000-03-01 gives 1999 * 365 + 499 - 19 + 4 = 730119, plus 60 from the leap row, plus
  // 1, so 730180.
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month - 1] + day;
}

void SplitDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber <= 0) throw EConvertError("Invalid date");
  int32_t t = dayNumber - 1;
  int y = 1;
  // A 400-year cycle has 146097 days, a century 36524, a 4-year cycle 1461. A quotient of 4 arises
  // only on the extra leap day closing a cycle, so it is held at 3 to keep that day in the last
  // period.
  y += (t / 146097) * 400; t %= 146097;
  int hundreds = t / 36524; if (hundreds == 4) hundreds = 3;
  y += hundreds * 100; t -= hundreds * 36524;
  y += (t / 1461) * 4; t %= 1461;
  int ones = t / 365; if (ones == 4) ones = 3;
  y += ones; t -= ones * 365;
  const bool leap = IsLeapYear(y);
  int m = 1;
  while (t >= kDaysBeforeMonth[leap][m]) ++m;
  year = y;
  month = m;
  day = t - kDaysBeforeMonth[leap][m - 1] + 1;
}

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const int leap = IsLeapYear(year);
  return kDaysBeforeMonth[leap][month] - kDaysBeforeMonth[leap][month - 1];
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  const double ms = value * MSecsPerDay;
  // Keeps the rounded millisecond count well inside the range of int64_t.
  if (!std::isfinite(ms) || std::fabs(ms) > 9.2e17) throw EConvertError("Invalid date-time value");
  const int64_t total = static_cast<int64_t>(std::nearbyint(ms));  // ties to even
  const int64_t days = total / MSecsPerDay;                        // toward zero, as the original
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(DateDelta + days);
  // Time is always the distance from the day boundary toward zero. Example: -1.25 gives Date
  // DateDelta - 1 and Time of 6 hours, and TimeStampToDateTime subtracts it back to -1.25.
  stamp.Time = static_cast<int32_t>((total < 0 ? -total : total) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date) - DateDelta;
  const double time = static_cast<double>(stamp.Time) / MSecsPerDay;
  return days < 0 ? days - time : days + time;
}

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DayNumber(year, month, day) - DateDelta);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 ||
      msec >= 1000)
    throw EConvertError("Invalid argument to time encode");
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  SplitDayNumber(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t t = DateTimeToTimeStamp(value).Time;
  hour = t / 3600000; t %= 3600000;
  minute = t / 60000; t %= 60000;
  second = t / 1000;
  msec = t % 1000;
}

TDateTime Now() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard lock(g_clockMutex);
    clock = g_clock;
  }
  // The clock is copied under the lock and called outside it, so a slow clock never holds the
  // mutex; an empty function means the system time.
  return clock ? clock() : SystemNow();
}

void SetClockForTesting(std::function<TDateTime()> clock) {
  std::lock_guard lock(g_clockMutex);
  g_clock = std::move(clock);
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

std::string ShortDateFormatOfLocale(const std::string& name) {
  // C and POSIX locales (prefix test with rfind at 0, such as C.UTF-8) yield empty, so the
  // existing format stays.
  if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return {};
  const locale_t locale = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (!locale) return {};
  // The text is copied into fmt before freelocale, since nl_langinfo_l returns memory of that
  // locale.
  const std::string fmt = nl_langinfo_l(D_FMT, locale);
  freelocale(locale);
  std::string out;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%' || i + 1 >= fmt.size()) { out += fmt[i]; continue; }
    // Example: %d.%m.%Y becomes dd.mm.yyyy and %m/%d/%y becomes mm/dd/yyyy; any other directive
    // gives up.
    switch (fmt[++i]) {
      case 'd': case 'e': out += "dd"; break;
      case 'm': out += "mm"; break;
      // Years are always written whole, whatever the locale abbreviates.
      case 'Y': case 'y': out += "yyyy"; break;
      case 'F': out += "yyyy-mm-dd"; break;
      case 'D': out += "mm/dd/yyyy"; break;
      default: return {};  // a format we cannot follow: keep the default
    }
  }
  return out;
}

void LoadFormatSettingsFromLocale() {
  // The user's choice as the C library reads it at start-up (LC_ALL, then LC_TIME, then LANG),
  // whether or not this process has called setlocale, so that the program and its tools agree.
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  const std::string format = ShortDateFormatOfLocale(name);
  // An empty result leaves ShortDateFormat as it was; this must run before DateToStr to take
  // effect.
  if (!format.empty()) FormatSettings().ShortDateFormat = format;
}

std::string FormatDate(TDateTime value, const std::string& format) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  std::string out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < format.size() && (format[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < format.size()) {
    const char c = static_cast<char>(format[i] | 0x20);
    size_t n = (c >= 'a' && c <= 'z') ? run(c) : 0;
    // Non-letters have n = 0 and copy one character; unknown letters are copied as a whole run.
    switch (n ? c : 0) {
      case 'd': out += n >= 2 ? TwoDigits(day) : std::to_string(day); break;
      case 'm': out += n >= 2 ? TwoDigits(month) : std::to_string(month); break;
      // One or two y give two digits (1987 as 87), three or more the full year.
      case 'y': out += n >= 3 ? std::to_string(year) : TwoDigits(year % 100); break;
      case 'h': out += n >= 2 ? TwoDigits(hour) : std::to_string(hour); break;
      case 'n': out += n >= 2 ? TwoDigits(minute) : std::to_string(minute); break;
      case 's': out += n >= 2 ? TwoDigits(second) : std::to_string(second); break;
      case 'z': {
        std::string z = std::to_string(msec);
        // A single z prints 7 ms as 7, zzz pads it to 007.
        if (n >= 3) z = std::string(3 - z.size(), '0') + z;
        out += z;
        break;
      }
      default:
        out += format.substr(i, n ? n : 1);
        break;
    }
    i += n ? n : 1;
  }
  return out;
}

std::string DateToStr(TDateTime value) { return FormatDate(value, FormatSettings().ShortDateFormat); }
std::string TimeToStr(TDateTime value) { return FormatDate(value, FormatSettings().LongTimeFormat); }

std::string DateTimeToStr(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Date equal to DateDelta means day zero, printed as time only; Time 0 means midnight, printed
  // as date only.
  if (stamp.Date == DateDelta) return TimeToStr(value);
  if (stamp.Time == 0) return DateToStr(value);
  return DateToStr(value) + " " + TimeToStr(value);
}

}  // namespace platform
