/*
 * Reads a position table file into rows. ReadTableBytes loads the whole file under a byte bound,
 * SkipUtf8Bom drops a leading mark from the in-memory copy, and ReadPositionTable splits it line
 * by line under a row bound. ReadPositionTableFile's refusals all pass through Refuse, so they
 * name the file.
 */
#include "PositionTable.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "RegularFile.h"

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& path, const std::string& reason) {
  throw EPositionTable("Cannot read position table : " + path.string() + "\n" + reason);
}

std::string TooManyRows() { return "more than " + std::to_string(MaxTableRows) + " rows: not a position table"; }

// The whole file, at most MaxTableBytes of it.
std::string ReadTableBytes(const std::filesystem::path& path) {
  std::string reason;
  const int fd = OpenRegularFile(path, reason);
  if (fd < 0) Refuse(path, reason);
  struct Closer {
    int fd;
    // Closes the descriptor on every exit, including the throws from Refuse.
    ~Closer() { ::close(fd); }
  } closer{fd};
  const auto tooBig = [&](uint64_t size) {
    Refuse(path, "the file holds " + std::to_string(size) + " bytes, more than " + std::to_string(MaxTableBytes) +
                     ": not a position table");
  };
  struct stat st {};
  // fstat refuses an oversized file before any read; if fstat fails, the loop below still keeps
  // the bound.
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > MaxTableBytes) tooBig(static_cast<uint64_t>(st.st_size));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Refuse(path, std::string("read error: ") + std::strerror(errno));
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (bytes.size() + static_cast<size_t>(n) > MaxTableBytes) tooBig(bytes.size() + static_cast<size_t>(n));
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

void SkipUtf8Bom(std::istream& in) {
  char b[3] = {};
  in.read(b, 3);
  if (in.gcount() == 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
      static_cast<unsigned char>(b[2]) == 0xBF)
    return;
  // clear() is needed because a short read sets eof and fail, which would make seekg do nothing;
  // the stream goes back to position 0.
  in.clear();
  in.seekg(0);
}

TTableRow SplitTableLine(const std::string& line) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return {line, line};
  return {line.substr(0, comma), line.substr(comma + 1)};
}

std::vector<TTableRow> ReadPositionTable(std::istream& in) {
  std::vector<TTableRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Checked before each push, so exactly MaxTableRows lines are accepted and the next one
    // throws.
    if (rows.size() >= MaxTableRows) throw EPositionTable(TooManyRows());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(SplitTableLine(line));
  }
  return rows;
}

std::vector<TTableRow> ReadPositionTableFile(const std::filesystem::path& path) {
  std::istringstream in(ReadTableBytes(path));
  SkipUtf8Bom(in);
  try {
    return ReadPositionTable(in);
  } catch (const EPositionTable& e) {
    // Adds the path to a row-limit refusal; the refusals of ReadTableBytes lie outside the try and
    // are not prefixed twice.
    Refuse(path, e.what());
  }
}
