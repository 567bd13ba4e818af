// The .binx reader on any bytes.
#include <cstddef>
#include <cstdint>

#include "ApplicationHooks.h"
#include "ByteStream.h"
#include "LibraryError.h"
#include "VelmoraLogger.h"
#include "Merovan.h"

// The reader logs what it refuses; the log is drained so that it does not grow run after run.
static void DrainLog() {
  while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteSource in(data, size);
  TMerovan set;
  try {
    set.readBinx(in);
  } catch (const LibraryError&) {
  }
  DrainLog();
  return 0;
}
