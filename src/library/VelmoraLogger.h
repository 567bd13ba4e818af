#pragma once
// The process-wide logger. Writers never touch a file: every finished message is stamped and put
// into an in-memory queue ordered by time stamp, which the main window drains into the daily log.
//
//   VelmoraLogger::info() << "file opened " << path << std::endl;
//
// One statement writes one message; the end of line with flush queues it. The standard output
// and standard log streams are redirected to the info slot and the standard error stream to
// the error slot when the logger is built; nothing restores them. The logger is never destroyed.

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

class VelmoraLogger {
 public:
  using Severity = int32_t;
  enum : Severity { Success = 0, Info = 1, Warning = 2, Debug = 3, Error = 4, Event = 5, Timer = 6, File = 7 };

  // What popMessage returns. Stamp: 100-ns units since 1970-01-01 00:00:00 UTC at queuing.
  struct LogMessage {
    int64_t stamp = 0;
    Severity severity = 0;
    std::string text;
  };

  using Queue = std::multimap<int64_t, std::pair<Severity, std::string>>;

  // A stream buffer that queues its whole text at each flush.
  class LoggerBuffer : public std::stringbuf {
   public:
    LoggerBuffer(Severity severity, Queue& queue, std::mutex& queueMutex)
        : m_severity(severity), m_queue(queue), m_queueMutex(queueMutex) {}
    ~LoggerBuffer() override = default;

   protected:
    int sync() override;

   private:
    Severity m_severity;
    Queue& m_queue;
    std::mutex& m_queueMutex;
  };

  // An output stream that holds its slot's recursive mutex from construction to destruction.
  class MTostream : public std::ostream {
   public:
    MTostream(std::streambuf* buffer, std::recursive_mutex& mutex);
    MTostream(MTostream&& other) noexcept;
    ~MTostream() override;

   private:
    std::recursive_mutex* m_mutex;
  };

  static VelmoraLogger& getInstance();
  static MTostream info();
  static MTostream warning();
  static MTostream error();
  static MTostream event();
  static bool hasMessages();
  // Removes and returns the earliest message (the first queued among equal stamps). On an empty
  // queue it returns a message with stamp 0, severity 0 and no text.
  LogMessage popMessage();
  // The name of a severity ("success" ... "file"); empty for any other value.
  static std::string severityName(Severity severity);

  // For tests: the stamp that the next messages get instead of the system clock (0: the clock).
  static void setClockForTesting(int64_t stamp);

  VelmoraLogger(const VelmoraLogger&) = delete;
  VelmoraLogger& operator=(const VelmoraLogger&) = delete;

 private:
  VelmoraLogger();
  ~VelmoraLogger() = delete;

  struct Slot;
  MTostream stream(int slot);

  Queue m_queue;
  std::mutex m_queueMutex;
  Slot* m_slots;  // eight slots, never freed
  std::streambuf* m_savedOut;
  std::streambuf* m_savedErr;
  std::streambuf* m_savedLog;
};
