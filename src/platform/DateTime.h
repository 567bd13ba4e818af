#pragma once
// Calendar date-time of the record files and windows: days since 1899-12-30 00:00 as a double,
// the fraction being the time of day (negative values count the days backwards and keep the
// time of day as a positive fraction). The conversions follow the rounding rules of the
// original run-time library, so that times written by the program read back identically.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

using TDateTime = double;

// Day number (days since 0001-01-01 plus one) and milliseconds of the day.
struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight, 0 .. 86,399,999
  int32_t Date = 0;  // 693,594 is 1899-12-30
};

// Raised for invalid date or time fields and for texts that are not numbers.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int32_t DateDelta = 693594;        // days from 0001-01-01 to 1899-12-30, plus one
constexpr int32_t MSecsPerDay = 86400000;

// Rounds to the nearest millisecond (ties to even); a time that rounds up to midnight carries
// into the next day. Throws EConvertError for a value that is not finite or out of range.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// Throw EConvertError "Invalid argument to date encode" / "... time encode" for invalid fields.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Current local date-time. Tests may replace the clock; an empty function restores the system's.
TDateTime Now();
void SetClockForTesting(std::function<TDateTime()> clock);

// Formats of the date-time texts: tokens d, dd, m, mm, yy, yyyy for dates and h, hh, n, nn,
// s, ss, z, zzz for times; every other character is copied.
struct TFormatSettings {
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
};
TFormatSettings& FormatSettings();
// Takes the short date format from the user's locale (LC_ALL, LC_TIME or LANG, the first set)
// in that locale's order of day, month and year, the year always with four digits. The C and
// POSIX locales (C.UTF-8 included) choose no format: the default stays. The time stays 24-hour
// hh:nn:ss. The program and every tool that writes dates for a person call it at start.
void LoadFormatSettingsFromLocale();
// The short date format of locale `name` as LoadFormatSettingsFromLocale takes it; "" for the C
// and POSIX locales, a locale that is not installed, or a format it cannot follow.
std::string ShortDateFormatOfLocale(const std::string& name);

std::string FormatDate(TDateTime value, const std::string& format);
std::string DateToStr(TDateTime value);   // short date
std::string TimeToStr(TDateTime value);   // long time
// The one date-time text of start lists, command line and exports: the time alone when the
// value lies within day 0, the date alone at midnight exactly, else date, a space and time.
std::string DateTimeToStr(TDateTime value);

}  // namespace platform
