// The position-table reader: byte-order mark, line ends, the split at the first ",".

#include <gtest/gtest.h>

#include <sstream>

#include "PositionTable.h"
#include "TempDir.h"

namespace {

std::vector<TTableRow> Read(const std::string& bytes) {
  std::istringstream in(bytes);
  SkipUtf8Bom(in);
  return ReadPositionTable(in);
}

}  // namespace

TEST(PositionTable, ReadsRowsAsTheFileGivesThem) {
  const struct {
    const char* label;
    std::string bytes;
    std::vector<TTableRow> rows;
  } cases[] = {
      {"plain", "S@D1_T1_P3,12.5,-3.25\n", {{"S@D1_T1_P3", "12.5,-3.25"}}},
      {"bom skipped", "\xEF\xBB\xBFS@D1_T1_P3,12.5,-3.25\n", {{"S@D1_T1_P3", "12.5,-3.25"}}},
      {"EF BB and another byte read from byte 0", "\xEF\xBB" "A,1,2\n", {{"\xEF\xBB" "A", "1,2"}}},
      {"no comma", "abc\n", {{"abc", "abc"}}},
      {"comma first", ",1,2\n", {{"", "1,2"}}},
      {"CR LF one line end, blanks kept", "a , 1,2\r\nb,3,4\r\n", {{"a ", " 1,2"}, {"b", "3,4"}}},
      {"last line without end", "a,1,2\nb,3,4", {{"a", "1,2"}, {"b", "3,4"}}},
      {"empty line", "a,1,2\n\nb,3,4\n", {{"a", "1,2"}, {"", ""}, {"b", "3,4"}}},
      {"empty table", "", {}},
      {"bom alone", "\xEF\xBB\xBF", {}},
      {"accented bytes kept", "Cr\xC3\xAAte@D_T_Ca,1,2\n", {{"Cr\xC3\xAAte@D_T_Ca", "1,2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes), c.rows) << c.label;
}

TEST(PositionTable, AFileReadsAsTheStreamAndAMissingOneIsNamedInTheError) {
  TempDir dir;
  WriteBytes(dir / "t.txt", {0xEF, 0xBB, 0xBF, 'a', ',', '1', ',', '2', '\r', '\n'});
  EXPECT_EQ(ReadPositionTableFile(dir / "t.txt"), (std::vector<TTableRow>{{"a", "1,2"}}));
  try {
    ReadPositionTableFile(dir / "missing.txt");
    FAIL() << "no error";
  } catch (const EPositionTable& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read position table : " + (dir / "missing.txt").string());
  }
  EXPECT_THROW(ReadPositionTableFile(dir.path()), EPositionTable);
}
