// The result-entry decoder on any 16,584-byte image (shorter inputs are padded with zeros); a
// sound entry, encoded and decoded again, must give the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned char image[ResultEntryImageSize];
  static unsigned char again[ResultEntryImageSize];
  std::memset(image, 0, sizeof image);
  std::memcpy(image, data, size < sizeof image ? size : sizeof image);
  TResultEntry entry;
  if (DecodeResultEntry(image, entry)) {
    EncodeResultEntry(entry, image);
    TResultEntry second;
    if (!DecodeResultEntry(image, second)) std::abort();
    EncodeResultEntry(second, again);
    if (std::memcmp(image, again, sizeof image) != 0) std::abort();
  }
  return 0;
}
