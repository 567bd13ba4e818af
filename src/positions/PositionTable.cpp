#include "PositionTable.h"

#include <fstream>

void SkipUtf8Bom(std::istream& in) {
  char b[3] = {};
  in.read(b, 3);
  if (in.gcount() == 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
      static_cast<unsigned char>(b[2]) == 0xBF)
    return;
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(SplitTableLine(line));
  }
  return rows;
}

std::vector<TTableRow> ReadPositionTableFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(path, ec)) throw EPositionTable("Cannot read position table : " + path.string());
  SkipUtf8Bom(in);
  if (in.bad()) throw EPositionTable("Cannot read position table : " + path.string());
  std::vector<TTableRow> rows = ReadPositionTable(in);
  if (in.bad()) throw EPositionTable("Cannot read position table : " + path.string());
  return rows;
}
