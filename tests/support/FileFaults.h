#pragma once
// Faults of the file system, put between the program and the C library: a test program that
// calls these gets its own fdatasync, fsync, pwrite, rename and flock, which fail as armed and
// otherwise make the system call. The faults are process-wide; a test disarms what it armed (ScopedFileFaults).

namespace filefaults {

// The n-th call of fdatasync from now (1: the next) fails with `error` (an I/O error, as a USB
// stick or a share gives); 0 disarms.
void FailFlush(int n, int error);
// The n-th call of fsync (a file's data before its rename, or a folder's entries after it), of
// pwrite (a write in place) or of rename from now fails with `error`; 0 disarms.
void FailFsync(int n, int error);
void FailPwrite(int n, int error);
void FailRename(int n, int error);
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
    FailFsync(0, 0);
    FailPwrite(0, 0);
    FailRename(0, 0);
    FailLocks(0);
  }
};

}  // namespace filefaults
