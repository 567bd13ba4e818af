#include "FileFaults.h"

#include <atomic>
#include <cerrno>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> g_flushCountdown{0};
std::atomic<int> g_flushError{0};
std::atomic<int> g_lockError{0};
std::atomic<int> g_flushCalls{0};

}  // namespace

namespace filefaults {

void FailFlush(int n, int error) {
  g_flushError = error;
  g_flushCountdown = n;
}

void FailLocks(int error) { g_lockError = error; }

int FlushCalls() { return g_flushCalls.load(); }

}  // namespace filefaults

// These replace the C library's functions in the test program that links this file.
extern "C" int fdatasync(int fd) {
  ++g_flushCalls;
  int left = g_flushCountdown.load();
  while (left > 0 && !g_flushCountdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) {
    errno = g_flushError.load();
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int flock(int fd, int operation) noexcept {
  if (const int error = g_lockError.load()) {
    errno = error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}
