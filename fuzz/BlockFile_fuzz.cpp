// The block file reader on any bytes, read as either side. The reader takes a path, so the bytes go
// to a memory file that is named through /proc/self/fd.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "BlockFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("blockfile", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  // One record set for every input: a fresh one costs the zeroing of its pages each time. The
  // reader sets each side's counts itself, and nothing past them is read.
  static const auto records = std::make_unique<TRecordData>();
  // The check keeps nothing, and its verdict is the read's, on either side.
  const BlockReadResult check = CheckBlockFile(path);
  for (const RecordSide side : {RecordSide::Vmn, RecordSide::Iab}) {
    const BlockReadResult read = ReadBlockFile(path, *records, side);
    if (read.ok != check.ok || read.Corrupted != check.Corrupted || read.stoppedAtFrameLimit != check.stoppedAtFrameLimit ||
        read.error != check.error || read.message != check.message)
      std::abort();
    // What the reader kept must list without trouble.
    (void)StartListTexts(*records, side);
  }
  return 0;
}
