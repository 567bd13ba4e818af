#include "Tools.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void SecondsToDateTime(uint32_t seconds, platform::TDateTime& out) {
  platform::TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(seconds / 86400) + Day1990;
  stamp.Time = static_cast<int32_t>(seconds % 86400) * 1000;
  out = platform::TimeStampToDateTime(stamp);
}

void DateTimeToSeconds(uint32_t& out, platform::TDateTime value) {
  const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(value);
  out = static_cast<uint32_t>(stamp.Date - Day1990) * 86400u + static_cast<uint32_t>(stamp.Time) / 1000u;
}

float NmeaToDegrees(float value) {
  const float a = std::fabs(value);
  const float b = a / 100.0f;
  const float d = std::floor(b);
  const float f = b - d;
  const float result = f / 0.6f + d;
  return value < 0 ? -result : result;
}

int OpenRegularFile(const std::filesystem::path& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode))
      reason = "a folder, not a file";
    else if (S_ISFIFO(st.st_mode))
      reason = "a FIFO, not a regular file";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      reason = "a device, not a regular file";
    else
      reason = "not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}
