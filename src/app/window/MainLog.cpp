// TMainFrm: the daily log file and the configuration log.

#include <filesystem>

#include "Main.h"
#include "OptionsCore.h"
#include "VelmoraLogger.h"

void TMainFrm::TimerLogTimer(QObject*) { FlushLog(); }

void TMainFrm::FlushLog() {
  VelmoraLogger& logger = VelmoraLogger::getInstance();
  // Messages that other threads queue meanwhile are written in the same pass; the bound only
  // keeps a thread that never stops logging from holding the window here.
  constexpr int kMaxPerPass = 1000000;
  for (int n = 0; n < kMaxPerPass && VelmoraLogger::hasMessages(); ++n) {
    const VelmoraLogger::LogMessage message = logger.popMessage();
    WriteLogFile(LogTimeText(message.stamp), message.text, message.severity);
  }
}

void TMainFrm::WriteLogFile(const std::string& timeText, const std::string& text, int32_t severity) {
  std::lock_guard lock(LogMutex);
  const std::string line = LogLine(timeText, text, severity);
  // The day of writing names the file, whenever the entry was queued.
  const std::filesystem::path path = std::filesystem::path(LogDirectory) / DailyLogFileName(platform::Now());
  if (!logFolderReady_ || !AppendToFile(path, line)) memoryLog_.Add(line);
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
