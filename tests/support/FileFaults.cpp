#include "FileFaults.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The n-th call from now fails with the error armed.
struct Countdown {
  std::atomic<int> left{0};
  std::atomic<int> error{0};
  void Arm(int n, int e) {
    error = e;
    left = n;
  }
  // True (errno set) for the call that is to fail.
  bool Fires() {
    int n = left.load();
    while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
    }
    if (n != 1) return false;
    errno = error.load();
    return true;
  }
};

Countdown g_flush, g_fsync, g_pwrite, g_rename;
std::atomic<int> g_lockError{0};
std::atomic<int> g_flushCalls{0};

}  // namespace

namespace filefaults {

void FailFlush(int n, int error) { g_flush.Arm(n, error); }
void FailFsync(int n, int error) { g_fsync.Arm(n, error); }
void FailPwrite(int n, int error) { g_pwrite.Arm(n, error); }
void FailRename(int n, int error) { g_rename.Arm(n, error); }

void FailLocks(int error) { g_lockError = error; }

int FlushCalls() { return g_flushCalls.load(); }

}  // namespace filefaults

// These replace the C library's functions in the test program that links this file.
extern "C" int fdatasync(int fd) {
  ++g_flushCalls;
  if (g_flush.Fires()) return -1;
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
  if (g_fsync.Fires()) return -1;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (g_pwrite.Fires()) return -1;
  return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, data, size, offset));
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_rename.Fires()) return -1;
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int flock(int fd, int operation) noexcept {
  if (const int error = g_lockError.load()) {
    errno = error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}
