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

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) : m_path(path) {
  if (path.empty()) throw LibraryError("file name is empty");
  // A link keeps its place: the file it names is the one locked, and the one that savers replace.
  std::error_code ec;
  if (std::filesystem::is_symlink(m_path, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(m_path, ec);
    if (!ec) m_path = resolved;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    struct stat existing {};
    if (::stat(m_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
      throw FileError("cannot open " + m_path.string() + ": not a regular file");
    bool created = false, writable = true;
    int fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
      // A file without write permission is still replaced whole by a rename; the lock is the same.
      fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writable = false;
    }
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
      created = fd >= 0;
      // Another program created it just now: open that one.
      if (fd < 0 && errno == EEXIST && std::chrono::steady_clock::now() < deadline) continue;
    }
    if (fd < 0) Fail("cannot open", m_path, errno);
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      const int error = errno;
      ::close(fd);
      if (created) ::unlink(m_path.c_str());
      throw FileError("cannot open " + m_path.string() + ": " + (error ? std::strerror(error) : "not a regular file"));
    }
    // Waiting in small steps keeps the wait bounded; flock itself would wait for ever.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        ::close(fd);
        if (error == EWOULDBLOCK) throw FileError("cannot lock " + m_path.string() + ": another program keeps it locked");
        Fail("cannot lock", m_path, error);
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    struct stat named {};
    if (::stat(m_path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && SameFile(named, held)) {
      m_fd = fd;
      m_created = created;
      m_writable = writable;
      return;
    }
    // The file was replaced or removed while this lock waited: the name holds another file now.
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline)
      throw FileError("cannot lock " + m_path.string() + ": another program keeps replacing it");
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
