// libFuzzer target: the bytes an instrument sends that the download parses, namely a received
// record file (its kind check and its 'U' result blocks) and single 272- and 236-byte
// measurement records.
// The first byte picks the parse: 0 the record file, 1 a long record, 2 a short record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MerovanTembra.h"
#include "VelmoraLogger.h"

namespace {

// The conversions log (unknown electrode arrays ...): the queue is emptied after every input, as
// the window drains it, so that a long run does not fill memory with log entries.
struct DrainLog {
  ~DrainLog() {
    while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DrainLog drain;
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 3;
  ++data;
  --size;
  if (pick == 0) {
    const std::vector<uint8_t> file(data, data + size);
    TMerovanTembra::recordKindMisfit(TMerovanTembra::kSystemIab, file);
    TMerovanTembra set;
    set.readDownloadedBytes(data, size);
    return 0;
  }
  const size_t need = pick == 1 ? TMerovanTembra::kLongSize : TMerovanTembra::kShortSize;
  if (size < need) return 0;
  // As the exchange does: whole records, converted into the set and its coefficients.
  TMerovanTembra set;
  if (pick == 1) {
    TMerovanTembra::TLongRecord record;
    std::copy(data, data + need, record.bytes.begin());
    if (size >= need + 4) record.date = static_cast<int32_t>(data[need] | data[need + 1] << 8 | data[need + 2] << 16 |
                                                             static_cast<uint32_t>(data[need + 3]) << 24);
    set.m_long_records.push_back(record);
  } else {
    TMerovanTembra::TShortRecord record;
    std::copy(data, data + need, record.begin());
    set.m_short_records.push_back(record);
  }
  set.convertRecords();
  return 0;
}
