#include "SaveFile.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LibraryError.h"
#include "RegularFile.h"

namespace {

// The folder a file lies in ("." for a bare name): where its temporary files go.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

std::atomic<int64_t> g_writeLimit{-1};
std::atomic<uint64_t> g_tempCounter{0};

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw FileError(what + " " + path.string() + ": " + std::strerror(error));
}

// The mark that a temporary file's name carries: 8 hex digits that follow from the target's name,
// the process and the serial number, so that a name of the same shape that the program did not
// make (a user's ".notes.2024.12.tmp") is never taken for one of its own.
uint32_t TemporaryMark(const std::string& name, pid_t pid, uint32_t serial) {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  const auto add = [&](const std::string& text) {
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    hash = (hash ^ 0xffu) * 0x100000001b3ull;
  };
  add("Ravelin temporary file");
  add(name);
  add(std::to_string(pid));
  add(std::to_string(serial));
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The process id in the name of a temporary file that the program made, or 0 for any other name.
pid_t TemporaryOwner(const std::string& fileName) {
  const std::string suffix = ".tmp";
  if (fileName.size() <= 1 + suffix.size() || fileName[0] != '.' ||
      fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  const std::string stem = fileName.substr(1, fileName.size() - 1 - suffix.size());  // "<name>.<pid>.<n>"
  const size_t last = stem.rfind('.');
  if (last == std::string::npos || last == 0) return 0;
  const size_t dot = stem.rfind('.', last - 1);
  if (dot == std::string::npos || dot == 0) return 0;
  const std::string name = stem.substr(0, dot);
  const std::string pid = stem.substr(dot + 1, last - dot - 1);
  const std::string n = stem.substr(last + 1);
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos || n.size() != 16 ||
      n.find_first_not_of("0123456789abcdef") != std::string::npos)
    return 0;
  const pid_t owner = static_cast<pid_t>(std::stol(pid));
  const uint32_t serial = static_cast<uint32_t>(std::stoul(n.substr(0, 8), nullptr, 16));
  if (owner <= 0 || n.substr(8) != Hex8(TemporaryMark(name, owner, serial))) return 0;
  return owner;
}

// Seconds since the epoch at which process `pid` started, or -1 when that cannot be told (no
// such process, no /proc).
double ProcessStartTime(pid_t pid) {
  static const double bootTime = [] {
    // own path: a kernel file
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat) return -1.0;
    char line[256];
    double boot = -1;
    while (std::fgets(line, sizeof line, stat))
      if (std::strncmp(line, "btime ", 6) == 0) boot = std::strtod(line + 6, nullptr);
    std::fclose(stat);
    return boot;
  }();
  if (bootTime < 0) return -1;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // own path: a kernel file
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields are
  // counted from the last ")". The start time (in clock ticks after boot) is field 22.
  const char* p = std::strrchr(text, ')');
  if (!p) return -1;
  for (int field = 2; field < 22 && p; ++field) p = std::strchr(p + 1, ' ');
  if (!p) return -1;
  const double ticks = std::strtod(p + 1, nullptr);
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  return perSecond > 0 ? bootTime + ticks / static_cast<double>(perSecond) : -1;
}

// Whether the temporary file `path`, named with the process id `owner`, is what a writer that is
// gone left behind. A writer holds a lock on its temporary file while it writes, so a file whose
// lock is held is in use. A file that nobody locks is a leftover when its process is gone, or
// when the process that now has its id started after the file was last written: after a reboot
// the ids come round again, and a process id alone would keep such a file for ever. A writer
// that has finished writing but not yet renamed (the sort's copies wait so) was started before
// its file and keeps it. Where the file system has no locks, the process rule alone decides.
bool IsLeftover(const std::filesystem::path& path, pid_t owner) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool leftover = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR);
    if (!locked) {
      if (::kill(owner, 0) != 0 && errno == ESRCH) {
        leftover = true;
      } else {
        const double started = ProcessStartTime(owner);
        // Two seconds for the rounding of the boot time.
        leftover = started > 0 && static_cast<double>(st.st_mtim.tv_sec) + 2 < started;
      }
    }
  }
  // Removed while the lock is ours, so that no writer can have taken the file meanwhile.
  if (leftover) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
      ::unlink(path.c_str());
  }
  ::close(fd);
  return leftover;
}

// Removes the temporary files in folder that writers which are gone left behind.
void RemoveGoneOwners(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;  // the save itself reports a folder it cannot use
  for (const std::filesystem::directory_entry& entry : it) {
    const pid_t owner = TemporaryOwner(entry.path().filename().string());
    if (owner > 0) IsLeftover(entry.path(), owner);
  }
}

}  // namespace

std::filesystem::path SavedFilePath(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  // The kernel's own bound on a chain of links.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(file, ec)) return file;
    const std::filesystem::path target = std::filesystem::read_symlink(file, ec);
    if (ec) Fail("cannot open", path, ec.value());
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  Fail("cannot open", path, ELOOP);
}

std::string WriteRefusal(const std::filesystem::path& path, const struct stat& state) {
  if ((state.st_mode & 0222) == 0) return "the file is read-only";
  if (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    return std::strerror(errno);
  return {};
}

void SaveFile::removeFolderLeftovers(const std::filesystem::path& folder) { RemoveGoneOwners(folder); }

SaveFile::SaveFile(const std::filesystem::path& target) : m_target(target) {
  if (target.empty()) throw LibraryError("file name is empty");
  m_target = SavedFilePath(m_target);
  const std::filesystem::path folder = FolderOf(m_target);
  struct stat targetStat {};
  const bool targetExists = ::stat(m_target.c_str(), &targetStat) == 0;
  if (targetExists && !S_ISREG(targetStat.st_mode))
    throw FileError("cannot replace " + m_target.string() + ": " + NonRegularKind(targetStat.st_mode) +
                    ", not a regular file");
  if (targetExists) {
    // A rename would replace a file the user may not write, as if it were writable.
    const std::string refusal = WriteRefusal(m_target, targetStat);
    if (!refusal.empty()) throw FileError("cannot write " + m_target.string() + ": " + refusal);
  }
  removeFolderLeftovers(folder);
  m_fd = CreateTemporaryFile(m_target, m_temp, 0666);
  if (m_fd < 0) Fail("cannot create a temporary file beside", m_target, errno);
  if (targetExists) (void)::fchmod(m_fd, targetStat.st_mode & 07777);
}

SaveFile::~SaveFile() {
  if (!m_committed) discard();
}

void SaveFile::discard() noexcept {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    m_temp.clear();
  }
}

void SaveFile::write(const void* data, size_t size) {
  if (m_fd < 0) throw FileError("write after the end of " + m_target.string());
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    size_t chunk = size;
    const int64_t limit = g_writeLimit.load();
    if (limit >= 0) {
      const uint64_t room = m_written < static_cast<uint64_t>(limit) ? static_cast<uint64_t>(limit) - m_written : 0;
      if (room == 0) {
        discard();
        Fail("cannot write", m_target, ENOSPC);
      }
      if (chunk > room) chunk = static_cast<size_t>(room);
    }
    const ssize_t n = ::write(m_fd, p, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      discard();
      Fail("cannot write", m_target, error);
    }
    p += n;
    size -= static_cast<size_t>(n);
    m_written += static_cast<uint64_t>(n);
  }
}

void SaveFile::copyFrom(int in, uint64_t offset, uint64_t length) {
  if (m_fd < 0) throw FileError("write after the end of " + m_target.string());
  const int64_t limit = g_writeLimit.load();
  const int64_t room = limit < 0 ? -1 : static_cast<int64_t>(m_written < static_cast<uint64_t>(limit) ? static_cast<uint64_t>(limit) - m_written : 0);
  uint64_t at = offset;
  const int error = CopyFileBytes(in, &at, m_fd, length, nullptr, room);
  m_written += at - offset;
  if (error != 0) {
    discard();
    if (error == ENODATA) throw FileError("cannot write " + m_target.string() + ": its source ended early");
    Fail("cannot write", m_target, error);
  }
}

void SaveFile::commit() {
  if (m_fd < 0) throw FileError("nothing to commit for " + m_target.string());
  // Flushed before the rename, so that after a system crash the target is the old file or the
  // whole new one.
  if (::fsync(m_fd) != 0) {
    const int error = errno;
    discard();
    Fail("cannot write", m_target, error);
  }
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    discard();
    Fail("cannot close", m_target, error);
  }
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    const int error = errno;
    discard();
    Fail("cannot replace", m_target, error);
  }
  m_temp.clear();
  m_committed = true;
  // The new name itself. The file is in place; a folder that cannot be flushed is reported all
  // the same, since a power cut could still take the name back, as an error of its own: the
  // caller's message must not say the file was left as it was.
  if (const int error = FlushFolder(FolderOf(m_target)); error != 0)
    throw FileUnconfirmedError("cannot flush the folder of " + m_target.string() + ": " + std::strerror(error));
}

int64_t SaveFile::setWriteLimitForTesting(int64_t bytes) { return g_writeLimit.exchange(bytes < 0 ? -1 : bytes); }

int CreateTemporaryFile(const std::filesystem::path& target, std::filesystem::path& temp, mode_t mode) {
  const std::filesystem::path folder = FolderOf(target);
  // The name only has to be unique within the folder; O_EXCL makes sure it is.
  const uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const uint64_t n = seed ^ (g_tempCounter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    const std::string name = TemporaryFileName(target.filename().string(), ::getpid(), static_cast<uint32_t>(n ^ (n >> 32)));
    temp = folder / name;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // Locked at once; a clean-up that took the file for a leftover before the lock was ours has
    // unlinked it, and the name is made again.
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    struct stat st {};
    if (locked && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    return fd;  // a file system without locks leaves the file to the process rule
  }
  temp.clear();
  errno = error;
  return -1;
}

std::string TemporaryFileName(const std::string& targetName, pid_t pid, uint32_t serial) {
  return "." + targetName + "." + std::to_string(pid) + "." + Hex8(serial) +
         Hex8(TemporaryMark(targetName, pid, serial)) + ".tmp";
}

int FlushFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // File systems that keep no folder to flush (some FUSE ones) refuse the call itself.
  if (error == EINVAL || error == ENOTSUP || error == ENOSYS) error = 0;
  return error;
}

std::string UnconfirmedSaveText(const std::string& path) {
  return path + " is saved, but the disk did not confirm it";
}

void SaveBytes(const std::filesystem::path& target, const void* data, size_t size) {
  SaveFile file(target);
  file.write(data, size);
  file.commit();
}

namespace {

// Reads up to size bytes (at offset, or from the position with none); fewer only at the end of
// the file. -1 on an error.
ssize_t ReadUpTo(int fd, uint64_t* offset, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = offset ? ::pread(fd, buffer + done, size - done, static_cast<off_t>(*offset + done))
                             : ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int CopyFileBytes(int in, uint64_t* offset, int out, uint64_t length, const std::atomic<bool>* stop,
                  int64_t writeLimit) {
  constexpr size_t RangePiece = size_t{16} << 20;
  constexpr size_t BufferPiece = size_t{1} << 20;
  int64_t written = 0;
  bool ranges = true;
  ReadBytes buffer;
  // Between offsets that lie differently within a page the kernel moves the bytes piece by piece
  // of a page, over twice as slowly as through a buffer (measured), and can share none of them.
  if (offset) {
    const off_t at = ::lseek(out, 0, SEEK_CUR);
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    if (at >= 0 && page > 0 && (static_cast<uint64_t>(at) - *offset) % page != 0) {
      ranges = false;
      buffer.resize(BufferPiece + kReadPageBytes);
    }
  }
  // Short of `length` at the end of in: an error when the bytes were asked for by offset.
  auto ended = [&] { return offset && length > 0 ? ENODATA : 0; };
  while (length > 0) {
    if (stop && stop->load()) return ECANCELED;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(length, ranges ? RangePiece : BufferPiece));
    if (writeLimit >= 0) {
      if (written >= writeLimit) {
        // As a full disk would: whatever is left cannot be written.
        char probe = 0;
        const ssize_t more = offset ? ::pread(in, &probe, 1, static_cast<off_t>(*offset)) : ::read(in, &probe, 1);
        return more == 0 ? ended() : ENOSPC;
      }
      piece = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(piece), writeLimit - written));
    }
    if (ranges) {
      loff_t from = offset ? static_cast<loff_t>(*offset) : 0;
      const ssize_t n = ::copy_file_range(in, offset ? &from : nullptr, out, nullptr, piece, 0);
      if (n > 0) {
        written += n;
        length -= static_cast<uint64_t>(n);
        if (offset) *offset += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return ended();
      if (errno == EINTR) continue;
      // Not supported here (older kernels, some file systems, files on two of them): the
      // buffer takes over from where the ranges stopped.
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
      ranges = false;
      buffer.resize(BufferPiece + kReadPageBytes);
      continue;
    }
    // The bytes land at their offset's place within a page (ReadBytes).
    uint8_t* const at = buffer.data() + (offset ? *offset % kReadPageBytes : 0);
    const ssize_t n = ReadUpTo(in, offset, at, piece);
    if (n < 0) return errno;
    if (n == 0) return ended();
    if (!WriteAll(out, at, static_cast<size_t>(n))) return errno ? errno : EIO;
    written += n;
    length -= static_cast<uint64_t>(n);
    if (offset) *offset += static_cast<uint64_t>(n);
  }
  return 0;
}

void WriteAt(int fd, uint64_t offset, const void* data, size_t size, const std::filesystem::path& name) {
  const auto* p = static_cast<const unsigned char*>(data);
  const int64_t limit = g_writeLimit.load();
  uint64_t written = 0;
  while (size > 0) {
    size_t chunk = size;
    if (limit >= 0) {
      const uint64_t room = written < static_cast<uint64_t>(limit) ? static_cast<uint64_t>(limit) - written : 0;
      if (room == 0) Fail("cannot write", name, ENOSPC);
      if (chunk > room) chunk = static_cast<size_t>(room);
    }
    const ssize_t n = ::pwrite(fd, p, chunk, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", name, errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
    written += static_cast<uint64_t>(n);
  }
}

void FlushData(int fd, const std::filesystem::path& name) {
  if (::fdatasync(fd) != 0) Fail("cannot write", name, errno);
}
