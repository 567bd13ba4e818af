// libFuzzer target: the instrument record reader (.hrw) on arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "RecordFuzzFile.h"
#include "Hrw.h"

// Writes the input bytes to a .hrw file and reads it into one record set kept across inputs,
// trapping when the Vmn start or frame count leaves its range, or when a failed read leaves either
// count nonzero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto records = std::make_unique<TRecordData>();
  const std::string& path = WriteFuzzFile(".hrw", data, size);
  const HrwReadResult r = ReadHrwFile(path, *records);
  const TStartTable& t = records->VmnStarts;
  if (t.StartCount < 0 || t.StartCount > MaxStarts || t.FrameCount < 0 || t.FrameCount > MaxFrames) __builtin_trap();
  if (!r.ok() && (t.StartCount != 0 || t.FrameCount != 0)) __builtin_trap();
  return 0;
}
