// TMainFrm: the daily log file and the configuration log.

#include <QApplication>
#include <filesystem>
#include <vector>

#include "AppendFile.h"
#include "Dialogs.h"

#include "Main.h"
#include "OptionsCore.h"
#include "VelmoraLogger.h"

void TMainFrm::TimerLogTimer(QObject*) {
  FlushLog();
  // Said once, when no batch runs and no other box is up: the timer fires inside both.
  if (!logNotWritten_.empty() && !logNotWrittenSaid_ && !RunningBatch && !QApplication::activeModalWidget()) {
    logNotWrittenSaid_ = true;
    platform::Dialogs().MessageBox(logNotWritten_ + ".\nThe log of this session is kept in memory only.",
                                   ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  }
}

void TMainFrm::FlushLog() {
  VelmoraLogger& logger = VelmoraLogger::getInstance();
  // The entries of one pass reach their file in one append, flushed once.
  std::vector<std::string> lines;
  // Messages that other threads queue meanwhile are written in the same pass; the bound only
  // keeps a thread that never stops logging from holding the window here.
  constexpr int kMaxPerPass = 1000000;
  for (int n = 0; n < kMaxPerPass && VelmoraLogger::hasMessages(); ++n) {
    const VelmoraLogger::LogMessage message = logger.popMessage();
    lines.push_back(LogLine(LogTimeText(message.stamp), message.text, message.severity));
  }
  // The day of writing names the file, whenever the entries were queued.
  AppendDailyLog(DailyLogPath(), lines);
}

std::filesystem::path TMainFrm::DailyLogPath() const {
  return std::filesystem::path(LogDirectory) / DailyLogFileName(platform::Now());
}

void TMainFrm::AppendDailyLog(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::lock_guard lock(LogMutex);
  std::string text;
  for (const std::string& line : lines) text += line;
  std::string reason = "the log folder is missing";
  if (logFolderReady_) {
    reason = AppendWhole(path, text, false);
    if (reason.empty()) return;
  }
  for (const std::string& line : lines) memoryLog_.Add(line);
  // A missing folder was said when the window was made.
  if (logFolderReady_ && logNotWritten_.empty())
    logNotWritten_ = "The daily log " + path.string() + " cannot be written (" + reason + ")";
}

void TMainFrm::CleanLogFolder() { ::CleanLogFolder(LogDirectory); }

void TMainFrm::WriteConfigLog() {
  VelmoraLogger::info() << std::endl;
  // One entry of several lines, ended by the first end of line of the last statement.
  VelmoraLogger::info() << "Config : " << "\n" << ProcessFilterText(ProcessFlags, FilterFlags, ProcessExtra) << "\n";
  VelmoraLogger::info() << OptionText(Option) << "\n";
  LogIpMode(IpMode);
  VelmoraLogger::info() << "\n" << "Programmable windows : " << "\n" << Timing << std::endl << std::endl;
}
