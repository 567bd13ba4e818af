// One measure record (TData::read) on any bytes, written back when it was read.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "ByteStream.h"
#include "Data.h"
#include "LibraryError.h"
#include "VelmoraLogger.h"

// The reader logs what it refuses; the log is drained so that it does not grow run after run.
static void DrainLog() {
  while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteSource in(data, size);
  TData record;
  try {
    record.read(in);
    ByteSink out;
    record.write(out);
  } catch (const LibraryError&) {
  }
  DrainLog();
  return 0;
}
