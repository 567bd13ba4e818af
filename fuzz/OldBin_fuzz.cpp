// The old .bin reader on any bytes, its records converted as a read converts them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ApplicationHooks.h"
#include "ByteStream.h"
#include "LibraryError.h"
#include "MerovanKestrixII.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    library::SetWarningHook([](const std::string&, const std::string&) {});
    return true;
  }();
  (void)quiet;
  ByteSource in(data, size);
  TMerovanKestrixII set;
  try {
    set.readOldBin(in);
    for (const TOldRecord& old : set.m_old_records) (void)TMerovanKestrixII::toData(old);
  } catch (const LibraryError&) {
  }
  return 0;
}
