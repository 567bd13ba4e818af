/*
 * Converts start records to and from their 188-byte disk form through the shared field templates.
 * Only the first 13 electrodes and 2 contact resistances go to disk. It also writes a table's
 * records to a stream or reads them back, in index order, stopping at the first failed transfer.
 */
#include "Ondavoheader.h"

#include <cstring>

#include "ByteOrder.h"

// Offsets of the 188-byte disk form.
//   0 Electrode[0..12] X,Y   104 Latitude   108 Longitude   112 InjectedCurrent
// 116 ChannelCount           120 InputRange 124 HeaderCode  128 AltitudeZ
// 132 SpareWords[0..4]       152 StampCode  156 RsCheck[0..1]
// 164 RxBattery              166 RxTemperature              168 TailWords[0..4]
void EncodeStartRecord(const TStartRecord& r, unsigned char out[StartRecordDiskSize]) {
  ByteWriter w(out, StartRecordDiskSize);
  PutStartRecord(w, r, DiskElectrodeCount, 2);
}

void DecodeStartRecord(const unsigned char in[StartRecordDiskSize], TStartRecord& r) {
  ByteReader b(in, StartRecordDiskSize);
  GetStartRecord(b, r, DiskElectrodeCount, 2);
}

bool WriteStartRecord(const TStartTable& table, FILE* stream, unsigned index) {
  // An out-of-range index writes nothing yet counts as success. The MaxStarts test still bounds
  // the index when a negative StartCount turns large after the unsigned cast.
  if (index >= static_cast<unsigned>(table.StartCount) || index >= static_cast<unsigned>(MaxStarts)) return true;
  unsigned char bytes[StartRecordDiskSize];
  EncodeStartRecord(table.Starts[index], bytes);
  return std::fwrite(bytes, 1, sizeof bytes, stream) == sizeof bytes;
}

bool WriteStartRecords(const TStartTable& table, FILE* stream) {
  for (int32_t i = 0; i < table.StartCount && i < MaxStarts; ++i)
    if (!WriteStartRecord(table, stream, static_cast<unsigned>(i))) return false;
  return true;
}

bool ReadStartRecords(TStartTable& table, FILE* stream) {
  // The count is checked before the loop, so Starts is never indexed past its capacity.
  if (table.StartCount < 0 || table.StartCount > MaxStarts) return false;
  for (int32_t i = 0; i < table.StartCount; ++i) {
    unsigned char bytes[StartRecordDiskSize];
    // On a short read Starts[i] is left undecoded and earlier records stay filled.
    if (std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) return false;
    DecodeStartRecord(bytes, table.Starts[i]);
  }
  return true;
}
