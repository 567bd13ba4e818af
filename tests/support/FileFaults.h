#pragma once
// Faults of the file system, put between the program and the C library: a test program that
// calls these gets its own fdatasync and flock, which fail as armed and otherwise make the
// system call. The faults are process-wide; a test disarms what it armed (ScopedFileFaults).

namespace filefaults {

// The n-th call of fdatasync from now (1: the next) fails with `error` (an I/O error, as a USB
// stick or a share gives); 0 disarms.
void FailFlush(int n, int error);
// Every flock fails with `error` (ENOLCK, as an NFS mount without its lock service gives); 0
// disarms.
void FailLocks(int error);
// Calls of fdatasync since the program started.
int FlushCalls();

struct ScopedFileFaults {
  ScopedFileFaults() = default;
  ScopedFileFaults(const ScopedFileFaults&) = delete;
  ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
  ~ScopedFileFaults() {
    FailFlush(0, 0);
    FailLocks(0);
  }
};

}  // namespace filefaults
