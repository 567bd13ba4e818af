#pragma once
// The daily log file: the line of one logger entry, the file of the day, appending to it, and
// the clean-up of the log folder at start-up.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "DateTime.h"

// "2024-03-05 14:07:09.120": the local date and time of a logger stamp (100-ns units since
// 1970-01-01 00:00:00 UTC), milliseconds with three digits.
std::string LogTimeText(int64_t stamp);

// The text written for one entry: "[" time "] " severity name " : " entry text, with no line
// break added (the entry brings its own). An empty entry and an entry that is one line break
// are written as a line break alone.
std::string LogLine(const std::string& timeText, const std::string& text, int32_t severity);

// "05_03_2024.log" for the day of `now` (local date-time).
std::string DailyLogFileName(platform::TDateTime now);


// The start-up clean-up: when the folder holds more than ten files, the one whose name gives
// the earliest date (read as day, one character, month, one character, year) is deleted. Names
// that give no date, or no valid calendar date, are counted and never deleted. Returns the file
// deleted, if any. A missing folder or a file that cannot be deleted is not an error.
std::optional<std::filesystem::path> CleanLogFolder(const std::filesystem::path& folder);

// Log lines that could not reach the daily file, kept in memory: the latest `capacity` lines.
class TMemoryLog {
 public:
  explicit TMemoryLog(size_t capacity = 10000) : capacity_(capacity) {}
  void Add(const std::string& line) {
    if (capacity_ == 0) return;
    if (lines_.size() == capacity_) lines_.pop_front();
    lines_.push_back(line);
  }
  const std::deque<std::string>& Lines() const { return lines_; }

 private:
  size_t capacity_;
  std::deque<std::string> lines_;
};
