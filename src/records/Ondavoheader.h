#pragma once
// The record data of the main window: the Vmn side (up to 20 receiver channels per frame) and
// the Iab side (one current per frame), each a frame array cut into starts by a start table,
// with one start record (acquisition settings and electrode positions) per start.
//
// Capacities: 7,200,000 frames and 56,250 starts per side, 20 values per Vmn frame. Frames and
// start records beyond the counts keep stale contents that nothing reads. Memory is committed
// only as frames are written: building a TRecordData costs a few pages.

#include <cstdint>
#include <cstdio>

#include "DateTime.h"
#include "LazyArray.h"

using platform::TDateTime;

constexpr int32_t MaxFrames = 7200000;
constexpr int32_t MaxStarts = 56250;
constexpr int32_t MaxVmnChannels = 20;
constexpr int32_t ElectrodeCount = 23;        // Ca, Cb, P1 .. P21
constexpr int32_t DiskElectrodeCount = 13;    // Ca, Cb, P1 .. P11 have a place on disk
constexpr size_t StartRecordDiskSize = 188;

// Frame flag word: bit 0 PPS, bits 4-7 the value count N, bits 8-31 the frame counter in
// hundredths of a second since the block's whole second (0 opens a start).
constexpr uint32_t FlagPps = 0x1;
inline uint32_t FlagValueCount(uint32_t flags) { return (flags >> 4) & 0xF; }
inline uint32_t FlagCounter(uint32_t flags) { return flags >> 8; }

// One electrode position in metres. X of 100000 (within 99999.89 .. 100000.09, sign ignored)
// marks a remote electrode.
struct TElectrodeXY {
  float X = 0;
  float Y = 0;
  TElectrodeXY() = default;
  TElectrodeXY(float x, float y) : X(x), Y(y) {}
};

// Acquisition settings and electrode positions of one start. All zero when constructed.
struct TStartRecord {
  TElectrodeXY Electrode[ElectrodeCount];  // [0] Ca, [1] Cb, [2..22] P1..P21
  float Latitude = 0;         // NMEA ddmm.mmmm
  float Longitude = 0;        // NMEA dddmm.mmmm
  float InjectedCurrent = 0;  // mA
  int32_t ChannelCount = 0;   // values per frame of this start
  int32_t InputRange = 0;     // 0: overload above 4980 mV, else above 14980 mV
  float HeaderCode = 0;
  float AltitudeZ = 0;        // metres
  int32_t SpareWords[5] = {};
  int32_t StampCode = 0;
  float RsCheck[MaxVmnChannels] = {};  // contact resistances; only [0] and [1] reach the disk
  int16_t RxBattery = 0;
  int16_t RxTemperature = 0;
  int32_t TailWords[5] = {};
};

struct TVmnSample {
  uint32_t Flags = 0;
  float Value[MaxVmnChannels] = {};  // mV
};

struct TIabSample {
  uint32_t Flags = 0;
  float Current = 0;  // mA
};

// Frames are zero (time 0) until a reader fills them; building the record data never reads the
// clock.
struct TVmnFrame {
  TDateTime Time = 0;
  TVmnSample Sample;
};

struct TIabFrame {
  TDateTime Time = 0;
  TIabSample Sample;
};

struct TStartTable {
  int32_t StartCount = 0;
  int32_t FrameCount = 0;
  LazyArray<int32_t, MaxStarts> FirstFrame;
  LazyArray<int32_t, MaxStarts> StartFrameCount;
  LazyArray<TStartRecord, MaxStarts> Starts;

  // The side holds no start and no frame.
  void Clear() { StartCount = 0; FrameCount = 0; }
};

struct TRecordData {
  int32_t ChannelCount = 0;  // largest ChannelCount of any start read: channels offered
  TStartTable VmnStarts;
  LazyArray<TVmnFrame, MaxFrames> VmnFrames;
  TStartTable IabStarts;
  LazyArray<TIabFrame, MaxFrames> IabFrames;
};

// The fields of a start record in declared order through a ByteWriter/ByteReader, with the
// first `electrodes` positions and `rsChecks` contact resistances: the disk form carries 13
// and 2, the in-memory image of result entries and raw files all 23 and 20.
template <typename Writer>
void PutStartRecord(Writer& w, const TStartRecord& r, int electrodes, int rsChecks) {
  for (int i = 0; i < electrodes; ++i) {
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
  for (int i = 0; i < rsChecks; ++i) w.f32(r.RsCheck[i]);
  w.i16(r.RxBattery);
  w.i16(r.RxTemperature);
  for (int32_t v : r.TailWords) w.i32(v);
}

template <typename Reader>
void GetStartRecord(Reader& b, TStartRecord& r, int electrodes, int rsChecks) {
  for (int i = 0; i < electrodes; ++i) {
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
  for (int i = 0; i < rsChecks; ++i) r.RsCheck[i] = b.f32();
  r.RxBattery = b.i16();
  r.RxTemperature = b.i16();
  for (int32_t& v : r.TailWords) v = b.i32();
}

// Disk form of a start record: 188 bytes, little-endian, field by field (see the .cpp).
void EncodeStartRecord(const TStartRecord& record, unsigned char out[StartRecordDiskSize]);
// Fills the fields that have a place on disk; Electrode[13..22] and RsCheck[2..19] keep their values.
void DecodeStartRecord(const unsigned char in[StartRecordDiskSize], TStartRecord& record);

// Writes record `index` of the table at the stream's position; nothing when index >= StartCount.
// Returns false when a write failed.
bool WriteStartRecord(const TStartTable& table, FILE* stream, unsigned index);
// Writes records 0 .. StartCount - 1 in order. Returns false when a write failed.
bool WriteStartRecords(const TStartTable& table, FILE* stream);
// Reads as many records as the table's StartCount says; false at the first short read (the
// records before it stay read). StartCount above the capacity reads nothing and returns false.
bool ReadStartRecords(TStartTable& table, FILE* stream);
