// The .binx reader on any bytes, and the walk over the records beside it: the walk must find the
// records as a whole rewrite writes them exactly when reading and writing them does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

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
  // The records a whole rewrite writes, against the records read (the heads may differ).
  bool alike = false;
  uint64_t start = 0, end = 0;
  {
    ByteSource in(data, size);
    TMerovan set;
    try {
      bool first = true;
      set.readBinx(in, [&](TData&, uint64_t at) {
        if (first) start = at;
        first = false;
      });
      end = in.position();
      if (first) start = end;
      ByteSink head;
      set.writeBinxHead(head);
      ByteSink out;
      set.writeBinx(out, {}, false);
      const std::vector<uint8_t>& bytes = out.data();
      const size_t records = head.size() + sizeof(int32_t);
      alike = bytes.size() - records == end - start &&
              std::memcmp(bytes.data() + records, data + start, static_cast<size_t>(end - start)) == 0;
    } catch (const LibraryError&) {
    }
  }
  std::optional<TMerovan::TRecordsWalk> walk;
  {
    ByteSource in(data, size);
    TMerovan set;
    try {
      walk = set.walkBinx(in);
    } catch (const LibraryError&) {
    }
  }
  if (walk.has_value() != alike || (walk && (walk->End != end || walk->Start != start))) std::abort();
  DrainLog();
  return 0;
}
