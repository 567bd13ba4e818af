/*
 * Checks the date and time helpers that store a moment as a day count in a double. The tests cover
 * conversion to and from a day number and milliseconds, encoding and decoding of fields with their
 * range checks, text formatting, a replaceable clock and the short date format read from a locale.
 * Several tests change shared state (the global format settings, the clock and LC_ALL) and restore
 * it before they end, so later tests see the defaults again.
 */
#include "DateTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

using namespace platform;

TEST(DateTime, TimeStampRoundTripsAndRoundsToTheMillisecond) {
  struct Case {
    TDateTime value;
    int32_t date;
    int32_t time;
  } cases[] = {
      {0.0, DateDelta, 0},
      {1.5, DateDelta + 1, MSecsPerDay / 2},
      {0.0004 / 86400.0, DateDelta, 0},            // 0.4 ms rounds down
      {0.0006 / 86400.0, DateDelta, 1},            // 0.6 ms rounds up
      {1.0 - 0.0004 / 86400.0, DateDelta + 1, 0},  // carries into the next day
      {-1.25, DateDelta - 1, 21600000},            // 1899-12-29 06:00
  };
  // Each value splits into a day number offset by DateDelta and milliseconds since midnight. For
  // -1.25 this gives day DateDelta - 1 and 0.25 × 86400000 = 21600000 ms, so the fraction counts
  // forward from the start of that day.
  for (const Case& c : cases) {
    const TTimeStamp s = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(s.Date, c.date) << c.value;
    EXPECT_EQ(s.Time, c.time) << c.value;
  }
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({21600000, DateDelta - 1}), -1.25);
  EXPECT_THROW(DateTimeToTimeStamp(std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

TEST(DateTime, EncodeDecodeAndInvalidFields) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1990, 1, 1), 32874.0);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 2, 29), 36585.0);
  int y, m, d, h, n, s, ms;
  // 23:59:59.999 is the last millisecond of the day; decoding must not round it up into the next
  // day.
  DecodeDate(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999), y, m, d);
  DecodeTime(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999), h, n, s, ms);
  EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{2024, 12, 31, 23, 59, 59, 999}));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2023, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, DateTimeToStrFollowsTheOriginalRules) {
  // Resets the process-wide settings so that formats loaded from a locale by another test cannot
  // change the text expected here.
  FormatSettings() = TFormatSettings{};
  const TDateTime day = EncodeDate(2026, 3, 7);
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(8, 5, 3, 0)), "07/03/2026 08:05:03");
  EXPECT_EQ(DateTimeToStr(day), "07/03/2026");                           // midnight: date alone
  EXPECT_EQ(DateTimeToStr(EncodeTime(14, 0, 1, 0)), "14:00:01");         // day 0: time alone
  EXPECT_EQ(FormatDate(day + EncodeTime(1, 2, 3, 4), "yyyy-mm-dd hh:nn:ss.zzz"), "2026-03-07 01:02:03.004");
  EXPECT_EQ(FormatDate(day, "d/m/yy"), "7/3/26");
}

TEST(DateTime, ClockCanBeSetForTests) {
  SetClockForTesting([] { return 12345.5; });
  EXPECT_EQ(Now(), 12345.5);
  // Passing nullptr goes back to the real clock, which is only checked as later than 2020.
  SetClockForTesting(nullptr);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

TEST(DateTime, ShortDateFormatFollowsTheLocaleOrderWithAFourDigitYear) {
  struct Case {
    const char* locale;
    const char* format;  // "" keeps the default
  } cases[] = {
      {"C", ""}, {"C.UTF-8", ""}, {"C.utf8", ""}, {"POSIX", ""}, {"", ""}, {"xx_YY.UTF-8", ""},
      {"de_DE.UTF-8", "dd.mm.yyyy"},
  };
  for (const Case& c : cases) {
    if (std::string(c.locale) == "de_DE.UTF-8") {
      // newlocale checks whether the German locale is installed; if it is not, the case is skipped
      // rather than failed.
      const locale_t installed = newlocale(LC_TIME_MASK, c.locale, static_cast<locale_t>(nullptr));
      if (!installed) continue;  // not installed here
      freelocale(installed);
    }
    EXPECT_EQ(ShortDateFormatOfLocale(c.locale), c.format) << c.locale;
  }
  // Under the C locale the program and the tools keep the default, year whole.
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  // LoadFormatSettingsFromLocale reads the environment, so LC_ALL is forced to a C locale for the
  // check and restored afterwards together with the default settings.
  setenv("LC_ALL", "C.UTF-8", 1);
  FormatSettings() = TFormatSettings{};
  LoadFormatSettingsFromLocale();
  EXPECT_EQ(DateToStr(EncodeDate(2026, 12, 17)), "17/12/2026");
  if (saved) setenv("LC_ALL", keep.c_str(), 1); else unsetenv("LC_ALL");
  FormatSettings() = TFormatSettings{};
}
