/*
 * Checks the log helpers: LogTimeText and LogLine format one entry, DailyLogFileName names a day's
 * file, TMemoryLog keeps a bounded tail of lines, and CleanLogFolder removes the oldest dated log
 * once a folder holds more than ten files. Each folder case builds a fresh temporary folder with
 * the same ten February 2024 logs.
 */
#include "LogFileCore.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Logger stamp (100 ns since 1970 UTC) of a UTC date and time.
int64_t Stamp(int year, unsigned month, unsigned day, int hour, int minute, int second, int ms) {
  using namespace std::chrono;
  // Adds the time parts to the calendar day, then divides nanoseconds by 100 to get the stamp.
  const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  const auto t = date + hours(hour) + minutes(minute) + seconds(second) + milliseconds(ms);
  return duration_cast<nanoseconds>(t.time_since_epoch()).count() / 100;
}

struct UtcZone {
  UtcZone() {
    // Sets the process zone to UTC and reloads it, so local-time conversions agree with the UTC
    // stamps that Stamp builds.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

}  // namespace

TEST(LogLines, StampedEntriesAndBareLineBreaks) {
  UtcZone utc;
  EXPECT_EQ(LogTimeText(Stamp(2024, 3, 5, 14, 7, 9, 120)), "2024-03-05 14:07:09.120");
  EXPECT_EQ(LogTimeText(Stamp(2024, 3, 5, 14, 7, 9, 7)), "2024-03-05 14:07:09.007");
  // Parts below a millisecond are cut, not rounded.
  EXPECT_EQ(LogTimeText(Stamp(2024, 3, 5, 14, 7, 9, 7) + 9999), "2024-03-05 14:07:09.007");  // 0.9999 ms

  // Severity 5 gives "event", 1 "info", 2 "warning" and any other value an empty label; an empty
  // text or a bare line break gives only "\n", and a text without a line break gets none added.
  struct Case {
    std::string text;
    int severity;
    std::string line;
  } cases[] = {
      {"Update option\n", 5, "[T] event : Update option\n"},
      {"Open Ravelin\n", 5, "[T] event : Open Ravelin\n"},
      {"Version : 1.0.0.0\n", 1, "[T] info : Version : 1.0.0.0\n"},
      {"Config : \nType of process\n", 1, "[T] info : Config : \nType of process\n"},
      {"\n", 1, "\n"},
      {"", 4, "\n"},
      {"no end of line", 2, "[T] warning : no end of line"},
      {"odd severity\n", 42, "[T]  : odd severity\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogLine("T", c.text, c.severity), c.line);
}

TEST(LogLines, TheDailyFileIsNamedByTheDayOfWriting) {
  // A fraction of 0.99 is late on the same day, so the name still uses 5 March.
  EXPECT_EQ(DailyLogFileName(platform::EncodeDate(2024, 3, 5) + 0.99), "05_03_2024.log");
  EXPECT_EQ(DailyLogFileName(platform::EncodeDate(1999, 12, 31)), "31_12_1999.log");
}

TEST(LogFile, TheMemoryLogKeepsTheLatestLines) {
  // A capacity of 2 drops the oldest line when a third arrives.
  TMemoryLog memory(2);
  for (const char* line : {"1", "2", "3"}) memory.Add(line);
  EXPECT_EQ(memory.Lines(), (std::deque<std::string>{"2", "3"}));
}

TEST(LogFolder, TheOldestDayGoesOnceTenFilesAreExceeded) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* deleted;  // nullptr: nothing
  } cases[] = {
      {"ten files", {}, nullptr},
      {"eleven files", {"11_02_2024.log"}, "01_02_2024.log"},
      {"twelve with a note", {"11_02_2024.log", "notes.txt"}, "01_02_2024.log"},
      {"an older year", {"31_12_2023.log"}, "31_12_2023.log"},
      {"names that give no date", {"45_13_2024.log", "x.log"}, "01_02_2024.log"},
  };
  // Days are compared as dates, not names: 31_12_2023 goes before 01_02_2024, and names that give
  // no date, such as 45_13_2024, do not change which file goes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (int day = 1; day <= 10; ++day) {
      char name[32];
      std::snprintf(name, sizeof name, "%02d_02_2024.log", day);
      Touch(dir / name);
    }
    fs::create_directory(dir / "old");  // folders are not files
    for (const std::string& file : c.files) Touch(dir / file);
    const auto deleted = CleanLogFolder(dir.path());
    if (!c.deleted) {
      EXPECT_FALSE(deleted.has_value());
      continue;
    }
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->filename(), c.deleted);
    EXPECT_FALSE(fs::exists(dir / c.deleted));
    EXPECT_TRUE(fs::exists(dir / "02_02_2024.log"));  // one file per start
  }
  // A folder that does not exist gives nothing, without throwing.
  EXPECT_FALSE(CleanLogFolder("/nonexistent/ravelin/Logs").has_value());

  // Only undated names: counted, never deleted.
  TempDir notes;
  for (int i = 0; i < 12; ++i) Touch(notes / ("note" + std::to_string(i) + ".txt"));
  EXPECT_FALSE(CleanLogFolder(notes.path()).has_value());
}
