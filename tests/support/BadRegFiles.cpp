/*
 * Makes each refused file in `dir` and returns its name with a piece of the refusal text the
 * reader is to give; `dir` must exist and hold none of these names, since mkfifo and
 * create_symlink fail on an existing entry.
 */
#include "BadRegFiles.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "HiveStore.h"

std::vector<BadRegFile> MakeBadRegFiles(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  if (::mkfifo((dir / "fifo.reg").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  fs::create_symlink("/dev/zero", dir / "zero.reg");
  fs::create_symlink("/dev/urandom", dir / "urandom.reg");
  fs::create_directory(dir / "folder.reg");
  { std::ofstream big(dir / "big.reg"); }
  fs::resize_file(dir / "big.reg", platform::kMaxRegFileBytes + 1);
  return {{"fifo.reg", "not a regular file"}, {"zero.reg", "not a regular file"},
          {"urandom.reg", "not a regular file"}, {"folder.reg", "is a folder"},
          {"big.reg", "more than the"}};
}
