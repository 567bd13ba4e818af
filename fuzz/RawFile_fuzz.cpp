// libFuzzer target: the raw-file reader on arbitrary bytes, as .irw and as .vrw.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "RecordFuzzFile.h"
#include "RawFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The record data is made once and kept across inputs, so the checks below also catch a table
  // that an earlier input left behind.
  static auto records = std::make_unique<TRecordData>();
  const std::string& path = WriteFuzzFile(".rw", data, size);
  for (RecordSide side : {RecordSide::Iab, RecordSide::Vmn}) {
    const RawReadResult r = ReadRawFile(path, *records, side);
    const TStartTable& t = side == RecordSide::Vmn ? records->VmnStarts : records->IabStarts;
    // A failed read must leave this side's table with no starts and no frames.
    if (r.status == RawReadResult::Failed && (t.StartCount != 0 || t.FrameCount != 0)) __builtin_trap();
    for (int32_t i = 0; r.ok() && i < t.StartCount; ++i)
      if (t.FirstFrame[i] < 0 || t.FirstFrame[i] + t.StartFrameCount[i] > t.FrameCount) __builtin_trap();
  }
  return 0;
}
