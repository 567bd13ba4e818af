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
  for (int i = 0; i < DiskElectrodeCount; ++i) {
    w.f32(r.Electrode[i].X);
    w.f32(r.Electrode[i].Y);
  }
  w.f32(r.Latitude);
  w.f32(r.Longitude);
  w.f32(r.InjectedCurrent);
  w.i32(r.ChannelCount);
  w.i32(r.InputRange);
  w.f32(r.HeaderCode);
  w.f32(r.AltitudeZ);
  for (int32_t v : r.SpareWords) w.i32(v);
  w.i32(r.StampCode);
  w.f32(r.RsCheck[0]);
  w.f32(r.RsCheck[1]);
  w.i16(r.RxBattery);
  w.i16(r.RxTemperature);
  for (int32_t v : r.TailWords) w.i32(v);
}

void DecodeStartRecord(const unsigned char in[StartRecordDiskSize], TStartRecord& r) {
  ByteReader b(in, StartRecordDiskSize);
  for (int i = 0; i < DiskElectrodeCount; ++i) {
    r.Electrode[i].X = b.f32();
    r.Electrode[i].Y = b.f32();
  }
  r.Latitude = b.f32();
  r.Longitude = b.f32();
  r.InjectedCurrent = b.f32();
  r.ChannelCount = b.i32();
  r.InputRange = b.i32();
  r.HeaderCode = b.f32();
  r.AltitudeZ = b.f32();
  for (int32_t& v : r.SpareWords) v = b.i32();
  r.StampCode = b.i32();
  r.RsCheck[0] = b.f32();
  r.RsCheck[1] = b.f32();
  r.RxBattery = b.i16();
  r.RxTemperature = b.i16();
  for (int32_t& v : r.TailWords) v = b.i32();
}

bool WriteStartRecord(const TStartTable& table, FILE* stream, unsigned index) {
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
  if (table.StartCount < 0 || table.StartCount > MaxStarts) return false;
  for (int32_t i = 0; i < table.StartCount; ++i) {
    unsigned char bytes[StartRecordDiskSize];
    if (std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) return false;
    DecodeStartRecord(bytes, table.Starts[i]);
  }
  return true;
}
