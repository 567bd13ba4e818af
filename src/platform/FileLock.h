#pragma once
// An advisory lock (flock) on a file that several programs read and rewrite, such as a Kestrix
// measurement file: the window, the batch and the tools take it for the time they read the file
// and for the time they write it, so that one writer never writes over what another has just
// added.
//
// The lock is on the file the name holds when the lock is granted. A writer that replaces the
// file by a rename leaves a waiter holding the old, unlinked file; so once the lock is granted,
// FileLock checks that the name still holds the file it locked, and starts again when it does
// not.
//
//   FileLock lock(path);             // creates an empty file when there is none; throws FileError
//   FileIdentity now = lock.identity();
//   ...                              // read or write path, the lock held
//                                    // destroyed: an empty file that this lock created goes again
//
// FileIdentity tells whether a file is still the one read earlier: device, inode, size and
// modification time. A missing file and a file of no bytes are the same, empty identity.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>

struct FileIdentity {
  uint64_t Device = 0, Inode = 0, Size = 0;
  int64_t ModifiedS = 0, ModifiedNs = 0;
  bool empty() const { return Size == 0; }
  bool operator==(const FileIdentity& other) const;
};

// The identity of an open file; a file of no bytes gives the empty identity.
FileIdentity IdentityOf(int fd);

class FileLock {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{30000};

  // Opens path without blocking (creating an empty file when there is none, or the file that a
  // link names; a file the user may not write is opened for reading) and waits at most `wait` for
  // the exclusive lock, pausing between tries. Throws FileError when the file cannot be opened or
  // created, or is not a regular file; FileBusyError when another program keeps it locked for
  // longer than `wait`. A file that this call created goes again when it throws.
  //
  // Where the file system keeps no locks (flock gives ENOLCK or EOPNOTSUPP), the file is opened
  // without one: locked() is then false and lockError() tells why.
  explicit FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait = kDefaultWait);
  // Removes the file when this lock created it and it is still empty and under the name, then
  // releases the lock.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The locked file, open for reading, and for writing when writable() (false for a file the
  // user may not write, WriteRefusal in SaveFile.h).
  int descriptor() const { return m_fd; }
  bool writable() const { return m_writable; }
  bool locked() const { return m_locked; }
  int lockError() const { return m_lockError; }
  const std::filesystem::path& path() const { return m_path; }
  // The locked file's identity now.
  FileIdentity identity() const { return IdentityOf(m_fd); }

 private:
  std::filesystem::path m_path;
  int m_fd = -1;
  bool m_created = false;
  bool m_writable = false;
  bool m_locked = false;
  int m_lockError = 0;
};
