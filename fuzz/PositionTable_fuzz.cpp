// libFuzzer target of the position-table reader and of what the import does with each row:
// the split, the name parts, the matching against a few electrode rows and the validation.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "PositionRows.h"
#include "PositionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  SkipUtf8Bom(in);
  const std::vector<TTableRow> rows = ReadPositionTable(in);
  const std::vector<std::string> names = {"Site@D12_T10_Ca", "Site@D12_T10_Cb", "Site@D12_T10_P1",
                                          "Site@D12_T10_P10", "Site@D13_T10_P1"};
  for (const TTableRow& row : rows) {
    TakeNameApart(row.Name);
    FindMatchingRows(names, row.Name, [](const std::string& a, const std::string& b) { return a.compare(b); });
    ValidateRow("0,0", row.Position, row.Name);
    ParseNewPosition(row.Position);
  }
  return 0;
}
