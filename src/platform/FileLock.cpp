#include "FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "LibraryError.h"
#include "SaveFile.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw FileError(what + " " + path.string() + ": " + std::strerror(error));
}

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  if (st.st_size == 0) return id;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<uint64_t>(st.st_size);
  id.ModifiedS = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return id;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool FileIdentity::operator==(const FileIdentity& o) const {
  if (empty() || o.empty()) return empty() == o.empty();
  return Device == o.Device && Inode == o.Inode && Size == o.Size && ModifiedS == o.ModifiedS && ModifiedNs == o.ModifiedNs;
}

FileIdentity IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return IdentityOfStat(st);
}

namespace {

// The longest pause between two tries of a wait.
constexpr std::chrono::milliseconds kLongestPause{20};

// File systems that keep no locks (an NFS mount without its lock service, some FUSE mounts).
bool LocksRefused(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) : m_path(path) {
  if (path.empty()) throw LibraryError("file name is empty");
  // A link keeps its place: the file it names is the one locked, and the one that savers replace
  // (or create, when it is missing).
  m_path = SavedFilePath(path);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  auto sleep = [&] {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  };
  for (;;) {
    struct stat existing {};
    if (::stat(m_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
      throw FileError("cannot open " + m_path.string() + ": not a regular file");
    bool created = false, writable = true;
    int fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      // A file that cannot be written can still be read under the lock.
      fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writable = false;
    }
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
      created = fd >= 0;
      // Another program created it just now: open that one.
      if (fd < 0 && errno == EEXIST && std::chrono::steady_clock::now() < deadline) {
        sleep();
        continue;
      }
    }
    if (fd < 0) Fail("cannot open", m_path, errno);
    // Nothing that this call created stays when it fails.
    auto giveUp = [&] {
      ::close(fd);
      if (created) ::unlink(m_path.c_str());
    };
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      const int error = errno;
      giveUp();
      throw FileError("cannot open " + m_path.string() + ": " + (error ? std::strerror(error) : "not a regular file"));
    }
    if (writable && !WriteRefusal(m_path, held).empty()) writable = false;
    // Waiting in small steps keeps the wait bounded; flock itself would wait for ever.
    bool locked = true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (LocksRefused(error)) {
        // Where the file system keeps no locks, the file is used as it was before there was a
        // lock: the savers' check that the file is still the one they read stays.
        locked = false;
        m_lockError = error;
        break;
      }
      if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        // A file this call created that another program now holds locked is that program's.
        if (error == EWOULDBLOCK) ::close(fd);
        else giveUp();
        if (error == EWOULDBLOCK) throw FileBusyError(m_path.string() + " is in use by another program");
        Fail("cannot lock", m_path, error);
      }
      sleep();
    }
    struct stat named {};
    if (!locked || (::stat(m_path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && SameFile(named, held))) {
      m_fd = fd;
      m_created = created;
      m_writable = writable;
      m_locked = locked;
      return;
    }
    // The file was replaced or removed while this lock waited: the name holds another file now,
    // which is not this call's to remove.
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline)
      throw FileBusyError(m_path.string() + " is in use by another program, which keeps replacing it");
    sleep();
  }
}

FileLock::~FileLock() {
  if (m_fd < 0) return;
  if (m_created) {
    struct stat held {}, named {};
    if (::fstat(m_fd, &held) == 0 && held.st_size == 0 && ::stat(m_path.c_str(), &named) == 0 && SameFile(named, held))
      ::unlink(m_path.c_str());
  }
  ::close(m_fd);  // releases the lock
}
