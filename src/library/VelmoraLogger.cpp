/*
 * Gathers log text from eight severity slots into one queue ordered by time stamp. info, warning,
 * error and event each return an MTostream that holds its slot's recursive mutex for the whole
 * statement. A flush calls LoggerBuffer::sync, which stamps the buffered text and inserts it into
 * the shared multimap under the queue mutex. popMessage drains the queue, and an atomic copy of
 * the queue's size lets hasMessages answer without that mutex.
 */
#include "VelmoraLogger.h"

#include <atomic>
#include <chrono>
#include <iostream>

namespace {
std::atomic<int64_t> g_testStamp{0};
std::atomic<VelmoraLogger*> g_instance{nullptr};
std::mutex g_instanceMutex;
// Kept equal to m_queue.size() after each insert and removal, so hasMessages reads it without
// locking the queue.
std::atomic<size_t> g_queued{0};

int64_t StampNow() {
  if (const int64_t stamp = g_testStamp.load()) return stamp;
  using namespace std::chrono;
  // Nanoseconds divided by 100 give 100-ns units; for example, 1.5 s after the epoch becomes
  // 15000000.
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}
}  // namespace

struct VelmoraLogger::Slot {
  LoggerBuffer buffer;
  std::ostream stream;
  std::recursive_mutex mutex;
  Slot(Severity severity, Queue& queue, std::mutex& queueMutex)
      : buffer(severity, queue, queueMutex), stream(&buffer) {}
};

int VelmoraLogger::LoggerBuffer::sync() {
  std::lock_guard lock(m_queueMutex);
  const int64_t stamp = StampNow();
  // upper_bound keeps equal stamps in the order they were queued.
  m_queue.emplace_hint(m_queue.upper_bound(stamp), stamp, std::make_pair(m_severity, str()));
  g_queued.store(m_queue.size());
  // Emptying the buffer makes the next flush on this slot queue only the text written after this
  // one.
  str(std::string());
  return 0;
}

VelmoraLogger::MTostream::MTostream(std::streambuf* buffer, std::recursive_mutex& mutex)
    : std::ostream(buffer), m_mutex(&mutex) {
  // A recursive mutex lets the same thread open a second stream on this slot, for example while an
  // operand is being evaluated, without deadlocking.
  m_mutex->lock();
}

VelmoraLogger::MTostream::MTostream(MTostream&& other) noexcept
    : std::ostream(other.rdbuf()), m_mutex(other.m_mutex) {
  // Clearing the source's pointer leaves exactly one stream, the one returned, to unlock the
  // mutex.
  other.m_mutex = nullptr;
}

VelmoraLogger::MTostream::~MTostream() {
  if (m_mutex) m_mutex->unlock();
}

VelmoraLogger::VelmoraLogger() {
  // Slot index to severity: slot 0 is Info, 1 Warning, 3 Error and 5 Event, which are the indexes
  // that info, warning, error and event pass to stream.
  static constexpr Severity kSlotSeverity[8] = {Info, Warning, Debug, Error, Success, Event, Timer, File};
  m_slots = static_cast<Slot*>(::operator new(sizeof(Slot) * 8));
  for (int i = 0; i < 8; ++i) new (&m_slots[i]) Slot(kSlotSeverity[i], m_queue, m_queueMutex);
  m_savedOut = std::cout.rdbuf();
  m_savedErr = std::cerr.rdbuf();
  m_savedLog = std::clog.rdbuf();
  std::clog.rdbuf(&m_slots[0].buffer);
  std::cout.rdbuf(&m_slots[0].buffer);
  std::cerr.rdbuf(&m_slots[3].buffer);
}

VelmoraLogger& VelmoraLogger::getInstance() {
  // Double-checked creation: the lock is taken only while no instance exists, and the test is
  // repeated under it so two threads cannot both build one.
  if (VelmoraLogger* logger = g_instance.load()) return *logger;
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance.load()) g_instance.store(new VelmoraLogger);
  return *g_instance.load();
}

VelmoraLogger::MTostream VelmoraLogger::stream(int slot) {
  return MTostream(&m_slots[slot].buffer, m_slots[slot].mutex);
}

VelmoraLogger::MTostream VelmoraLogger::info() { return getInstance().stream(0); }
VelmoraLogger::MTostream VelmoraLogger::warning() { return getInstance().stream(1); }
VelmoraLogger::MTostream VelmoraLogger::error() { return getInstance().stream(3); }
VelmoraLogger::MTostream VelmoraLogger::event() { return getInstance().stream(5); }

bool VelmoraLogger::hasMessages() {
  // Building the instance here also redirects the standard streams, even when nothing has logged
  // yet.
  getInstance();
  return g_queued.load() > 0;
}

VelmoraLogger::LogMessage VelmoraLogger::popMessage() {
  std::lock_guard lock(m_queueMutex);
  LogMessage message;
  if (m_queue.empty()) return message;
  auto first = m_queue.begin();
  message.stamp = first->first;
  message.severity = first->second.first;
  message.text = std::move(first->second.second);
  m_queue.erase(first);
  g_queued.store(m_queue.size());
  return message;
}

std::string VelmoraLogger::severityName(Severity severity) {
  static const char* const kNames[8] = {"success", "info", "warning", "debug", "error", "event", "timer", "file"};
  return severity >= 0 && severity < 8 ? kNames[severity] : "";
}

void VelmoraLogger::setClockForTesting(int64_t stamp) { g_testStamp.store(stamp); }
