// The position-table reader: byte-order mark, line ends, the split at the first ",".

#include <gtest/gtest.h>

#include <sstream>

#include "NonRegularFiles.h"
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

TEST(PositionTable, AFileReadsAsTheStream) {
  TempDir dir;
  WriteBytes(dir / "t.txt", {0xEF, 0xBB, 0xBF, 'a', ',', '1', ',', '2', '\r', '\n'});
  EXPECT_EQ(ReadPositionTableFile(dir / "t.txt"), (std::vector<TTableRow>{{"a", "1,2"}}));
}

TEST(PositionTable, WhatIsNotATableIsRefusedAtOnceWithItsReason) {
  // A FIFO would block the open, a device would fill the memory: refused before anything is
  // read. A regular file beyond a million rows, or beyond the byte bound, is no table either.
  TempDir dir;
  auto bad = MakeNonRegularFiles(dir.path(), ".txt");
  bad.push_back({"missing", dir / "missing.txt", "No such file or directory"});
  {
    std::string rows;
    for (size_t i = 0; i <= MaxTableRows; ++i) rows += "a\n";
    WriteBytes(dir / "rows.txt", std::vector<uint8_t>(rows.begin(), rows.end()));
    bad.push_back({"a row too many", dir / "rows.txt", "more than 1000000 rows: not a position table"});
  }
  {
    // Sparse: the size alone refuses it, nothing is read.
    WriteBytes(dir / "big.txt", {});
    std::filesystem::resize_file(dir / "big.txt", MaxTableBytes + 1);
    bad.push_back({"a byte too many", dir / "big.txt",
                   "the file holds " + std::to_string(MaxTableBytes + 1) + " bytes, more than " +
                       std::to_string(MaxTableBytes) + ": not a position table"});
  }
  for (const NonRegularFile& f : bad) {
    std::string error = "no error";
    // A generous bound: the million rows are read under the sanitizers on a busy machine.
    EXPECT_TRUE(EndsWithin(
        30,
        [&] {
          try {
            ReadPositionTableFile(f.path);
          } catch (const EPositionTable& e) {
            error = e.what();
          }
        },
        bad[0].path))
        << f.label;
    EXPECT_EQ(error, "Cannot read position table : " + f.path.string() + "\n" + f.reason) << f.label;
  }
}
