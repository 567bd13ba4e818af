#pragma once
// Position tables: the text files in which field crews give the new electrode positions, one
// for the Iab side and one for the Vmn side.
//
// Layout: an optional UTF-8 byte-order mark (EF BB BF), then lines ending at LF (CR LF counts as
// one line end; the last line needs none). Each line is split at its first ",": the text before
// it is the row name ("Site@D12_T10_P3"), all text after it the position text ("12.5,-3.25").
// Nothing is trimmed and the bytes are kept as they are. A line without "," gives the whole
// line both as row name and as position text; an empty line gives two empty texts.

#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

// What a table may hold, far above any real one; a larger table is refused with the reason.
constexpr size_t MaxTableRows = 1000000;
constexpr size_t MaxTableBytes = size_t{64} << 20;

struct TTableRow {
  std::string Name;
  std::string Position;
  bool operator==(const TTableRow&) const = default;
};

// A table that cannot be opened or read; what() names the file.
class EPositionTable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads three bytes; when they are EF BB BF they stay consumed, otherwise the stream is put back
// to its start.
void SkipUtf8Bom(std::istream& in);
// One line (without its line end) split as described above.
TTableRow SplitTableLine(const std::string& line);
// Every row of the stream from its current position to its end, in order. Throws
// EPositionTable ("more than 1000000 rows") past MaxTableRows.
std::vector<TTableRow> ReadPositionTable(std::istream& in);
// The rows of the table file at `path`, byte-order mark skipped. Only a regular file is opened,
// without waiting (a FIFO, a folder or a device is refused). Throws EPositionTable ("Cannot read
// position table : " + path, then the reason on a second line) when the file cannot be opened or
// read, or holds more than MaxTableBytes bytes or MaxTableRows rows.
std::vector<TTableRow> ReadPositionTableFile(const std::filesystem::path& path);
