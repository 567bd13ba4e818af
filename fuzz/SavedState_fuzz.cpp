// libFuzzer target: the saved-state reader on arbitrary bytes, as .xrw and as .srw (an .srw
// shorter than its fixed image size is refused after the version word).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "RecordFuzzFile.h"
#include "RawFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto records = std::make_unique<TRecordData>();
  static TResultList results;
  const std::string& path = WriteFuzzFile(".state", data, size);
  for (bool older : {false, true}) {
    TSavedSettings settings;
    const RawReadResult r = ReadSavedState(path, *records, results, settings, older);
    if (results.Count < 0 || results.Count > MaxResults) __builtin_trap();
    if (r.status == RawReadResult::Failed && (records->VmnStarts.FrameCount != 0 || records->IabStarts.FrameCount != 0 ||
                                              results.Count != 0))
      __builtin_trap();
    for (int32_t i = 0; r.ok() && i < results.Count; ++i)
      if (!ResultEntryIsSound(results.Entries[static_cast<size_t>(i)])) __builtin_trap();
  }
  return 0;
}
