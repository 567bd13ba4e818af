/*
 * Turns logger entries into dated lines, names the file of each day and trims the log folder at
 * start-up. CleanLogFolder reads dates back from the day_month_year pattern that DailyLogFileName
 * writes, and it removes at most one file per call.
 */
#include "LogFileCore.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <system_error>
#include <vector>

#include "VelmoraLogger.h"

namespace fs = std::filesystem;

std::string LogTimeText(int64_t stamp) {
  constexpr int64_t kPerSecond = 10000000;
  int64_t seconds = stamp / kPerSecond;
  int64_t rest = stamp % kPerSecond;
  // Division truncates toward zero, so a negative stamp leaves a negative rest. Borrowing one
  // second keeps rest in 0..9,999,999: stamp -1 gives second -1 and 999 ms.
  if (rest < 0) {
    rest += kPerSecond;
    --seconds;
  }
  // Converts 100-ns ticks to milliseconds: a rest of 1,200,000 gives 120.
  const int milliseconds = static_cast<int>(rest / 10000) % 1000;
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[64] = "";
  if (localtime_r(&time, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %T", &local);
  char result[80];
  std::snprintf(result, sizeof result, "%s.%03d", text, milliseconds);
  return result;
}

std::string LogLine(const std::string& timeText, const std::string& text, int32_t severity) {
  if (text.empty() || text == "\n") return "\n";
  return "[" + timeText + "] " + VelmoraLogger::severityName(severity) + " : " + text;
}

std::string DailyLogFileName(platform::TDateTime now) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(now, year, month, day);
  char name[40];
  std::snprintf(name, sizeof name, "%02d_%02d_%04d.log", day, month, year);
  return name;
}


std::optional<fs::path> CleanLogFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  std::vector<fs::path> files;
  // A listing error ends the loop with the files read so far. An entry whose type cannot be read
  // counts as a file.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_directory(typeError)) files.push_back(it->path());
  }
  if (files.size() <= 10) return std::nullopt;
  // Listing order is the file system's; sorting makes "the later of two equal dates" stable.
  std::sort(files.begin(), files.end());

  std::map<int64_t, fs::path> byDate;
  for (const fs::path& file : files) {
    int day = 0, month = 0, year = 0;
    char sep1 = 0, sep2 = 0;
    const std::string name = file.filename().string();
    if (std::sscanf(name.c_str(), "%d%c%d%c%d", &day, &sep1, &month, &sep2, &year) != 5) continue;
    if (month < 1 || month > 12 || year < 1 || year > 9999 || day < 1 || day > platform::DaysInMonth(year, month))
      continue;
    // "05_03_2024.log" gives the key 20240305, so keys sort by date. A second name with the same
    // date, later in sorted order, replaces the first.
    byDate[static_cast<int64_t>(year) * 10000 + month * 100 + day] = file;
  }
  if (byDate.empty()) return std::nullopt;
  const fs::path oldest = byDate.begin()->second;
  std::error_code removeError;
  if (fs::exists(oldest, removeError) && fs::remove(oldest, removeError)) return oldest;
  return std::nullopt;
}
