/*
 * Opens a path for reading only when it is a regular file, checking the type on the opened
 * descriptor, so the file checked is the file read. OpenRegularFile turns each failure into reason
 * text. OpenRegularStream and ReadRegularFile build a stdio stream or a whole-file byte read on
 * top of it.
 */
#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFileOpen OpenRegularFileForReading(const std::filesystem::path& path) {
  RegularFileOpen out;
  // O_NONBLOCK keeps the open of a FIFO with no writer from blocking; it is cleared once the file
  // proves regular. O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    // Here error stays 0 and only type is set, which is how OpenRegularFile tells this case apart.
    out.type = st.st_mode & S_IFMT;
    ::close(fd);
    return out;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  out.fd = fd;
  return out;
}

const char* NonRegularKind(mode_t type) {
  if (S_ISDIR(type)) return "a folder";
  if (S_ISFIFO(type)) return "a FIFO";
  if (S_ISCHR(type) || S_ISBLK(type)) return "a device";
  // Any other non-regular type is reported as a socket.
  return "a socket";
}

int OpenRegularFile(const std::filesystem::path& path, std::string& reason) {
  const RegularFileOpen file = OpenRegularFileForReading(path);
  if (file.fd >= 0) return file.fd;
  if (file.error != 0)
    reason = std::strerror(file.error);
  else if (S_ISDIR(file.type))
    reason = "a folder, not a file";
  else if (S_ISFIFO(file.type) || S_ISCHR(file.type) || S_ISBLK(file.type))
    reason = std::string(NonRegularKind(file.type)) + ", not a regular file";
  else
    reason = "not a regular file";
  return -1;
}

std::FILE* OpenRegularStream(const std::filesystem::path& path, std::string& reason) {
  const int fd = OpenRegularFile(path, reason);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    reason = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

bool ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  const int fd = OpenRegularFile(path, reason);
  if (fd < 0) return false;
  struct stat st {};
  // The size only sets the reservation; a file that reports size 0 is still read to its end.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t piece[65536];
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    // A read cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), piece, piece + n);
  }
  ::close(fd);
  return true;
}
