#include "AppendFile.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileLock.h"
#include "RegularFile.h"

namespace {

// Writes all of `text` at `offset` (or at the end when offset is negative, for a file opened to
// append); the errno of the failure, or 0.
int WriteAll(int fd, std::string_view text, off_t offset) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = offset < 0 ? ::write(fd, text.data() + done, text.size() - done)
                                 : ::pwrite(fd, text.data() + done, text.size() - done,
                                            offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

std::string Locked(const std::filesystem::path& path, std::string_view text, TAppendLead* lead) {
  try {
    // The lock's destructor removes the file it created when it is still empty.
    const FileLock lock(path);
    if (!lock.writable()) return std::strerror(EACCES);
    struct stat st {};
    if (::fstat(lock.descriptor(), &st) != 0) return std::strerror(errno);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    std::string led;
    if (lead && !lead->Text.empty() && lead->End != size) {
      led = lead->Text;
      led += text;
      text = led;
    }
    const int error = WriteAll(lock.descriptor(), text, st.st_size);
    if (error == 0) {
      if (lead) lead->End = size + text.size();
      return {};
    }
    // A block written in part is cut off, so that the next block starts on a whole one.
    if (::ftruncate(lock.descriptor(), st.st_size) == 0) (void)::fdatasync(lock.descriptor());
    return std::strerror(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string Unlocked(const std::filesystem::path& path, std::string_view text) {
  bool created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string reason =
        S_ISREG(st.st_mode) || st.st_mode == 0 ? std::string(std::strerror(errno))
                                               : std::string(NonRegularKind(st.st_mode)) + ", not a regular file";
    ::close(fd);
    return reason;
  }
  int error = WriteAll(fd, text, -1);
  struct stat after {};
  const bool empty = ::fstat(fd, &after) == 0 && after.st_size == 0;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0 && created && empty) ::unlink(path.c_str());
  return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace

std::string AppendWhole(const std::filesystem::path& path, std::string_view text, bool locked, TAppendLead* lead) {
  if (path.empty()) return std::strerror(ENOENT);
  if (text.empty()) return {};
  return locked ? Locked(path, text, lead) : Unlocked(path, text);
}
