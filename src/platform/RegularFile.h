#pragma once
// Opening a file that the user named, for reading, without ever blocking: the open does not wait
// for a FIFO's writer and does not make a terminal the controlling one, and anything but a
// regular file (a folder, a FIFO, a device such as /dev/zero, a socket) is refused before a byte
// is read. Every reader of a user-named file opens through here.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "LargePages.h"

// Memory that a file is read into, aligned to a page. The kernel's copy out of its cache runs four
// to five times slower when the memory lies 1 to 31 bytes past the file offset's place within a
// page, as memory from malloc does (16 bytes past a page start) for a read from offset 0: 229 MB
// read from the cache in 1 MiB pieces took 20-25 ms where the two places were equal or the memory
// lay 32 bytes or more past (or anywhere before), 97-147 ms where it lay 8, 16 or 24 bytes past
// (a separate small reader). A page-aligned buffer read from offsets that are multiples of 32 is
// never slowed; a read from any other offset puts its bytes at that offset's place in a page.
inline constexpr size_t kReadPageBytes = 4096;
using ReadBytes = std::vector<uint8_t, FillAllocator<uint8_t, kReadPageBytes>>;

struct RegularFileOpen {
  int fd = -1;      // close-on-exec, blocking reads again; -1 when refused
  int error = 0;    // errno of the call that failed; 0 when the path names something else
  mode_t type = 0;  // the file type found (S_IFDIR, S_IFIFO ...) when it is not a regular file
};

// Never throws; the caller owns and closes `fd`.
RegularFileOpen OpenRegularFileForReading(const std::filesystem::path& path);

// "a folder", "a FIFO", "a device" or "a socket": what a path names instead of a regular file.
const char* NonRegularKind(mode_t type);

// The same open with the refusal as a text: the system's error text, or what the path names
// instead of a file. Returns the descriptor or -1 with `reason` set.
int OpenRegularFile(const std::filesystem::path& path, std::string& reason);

// The same open as a C stream ("rb"), or null with `reason` set. The caller closes it.
std::FILE* OpenRegularStream(const std::filesystem::path& path, std::string& reason);

// The whole content of a regular file, through the same open. False with `reason` set (the
// refusal, or the error of the read) when it cannot be read; `bytes` then holds what was read.
bool ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& reason);
