#pragma once
// The record data of the main window: the Vmn side (up to 20 receiver channels per frame) and
// the Iab side (one current per frame), each a frame array cut into starts by a start table,
// with one start record (acquisition settings and electrode positions) per start.
//
// Capacities: 7,200,000 frames and 56,250 starts per side, up to 20 values per Vmn frame (held
// at the size the channel count needs: TVmnFrameStore). Frames and start records beyond the
// counts keep stale contents that nothing reads. Memory is committed
// only as frames are written: building a TRecordData costs a few pages.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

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

// The Vmn frames of a side, held at the size their channel count needs: per frame the time, the
// flag word and the values, the stride rounded up to 8 bytes (56 bytes at 10 channels against
// the 96 of a TVmnFrame). Address space is reserved for the full capacity at the largest stride;
// memory is committed only as frames are written. A frame is reached through a small reference
// whose members read like those of a TVmnFrame: Time, Sample.Flags, Sample.Value[c]; a value
// past what the stride holds reads as 0.
//
// A reader sets the stride with Reset before its first frame and widens it in place with Widen
// when a later start carries more values; it writes every value a frame holds (zeros past the
// frame's own count), so nothing of an earlier file shows through.
namespace vmnframes {

// Bytes per frame for `channels` values, and the values a frame of that stride holds.
constexpr size_t StrideFor(int32_t channels) {
  const int32_t c = channels < 0 ? 0 : channels > MaxVmnChannels ? MaxVmnChannels : channels;
  return (12 + 4 * static_cast<size_t>(c) + 7) / 8 * 8;
}
constexpr int32_t HeldValues(int32_t channels) {
  const int32_t held = static_cast<int32_t>((StrideFor(channels) - 12) / 4);
  return held < MaxVmnChannels ? held : MaxVmnChannels;
}
static_assert(StrideFor(10) == 56 && HeldValues(10) == 11 && StrideFor(0) == 16 && HeldValues(0) == 1);
static_assert(StrideFor(MaxVmnChannels) == sizeof(TVmnFrame) && HeldValues(MaxVmnChannels) == MaxVmnChannels);

// Where writes to a value that a frame does not hold go: they are lost, and the value reads 0.
inline float& Spare() {
  static thread_local float spare;
  spare = 0;
  return spare;
}

}  // namespace vmnframes

// The values of one frame: `held` in memory, any further one 0.
class TVmnValuesRef {
 public:
  TVmnValuesRef(float* p, int32_t held) : p_(p), held_(static_cast<size_t>(held)) {}
  template <typename I>
  float& operator[](I c) const {
    if (static_cast<size_t>(c) < held_) [[likely]] return p_[c];
    return vmnframes::Spare();
  }
  float* data() const { return p_; }
  int32_t size() const { return static_cast<int32_t>(held_); }

 private:
  float* p_;
  size_t held_;
};

class TVmnValuesCRef {
 public:
  TVmnValuesCRef(const float* p, int32_t held) : p_(p), held_(static_cast<size_t>(held)) {}
  template <typename I>
  float operator[](I c) const {
    if (static_cast<size_t>(c) < held_) [[likely]] return p_[c];
    return 0.0f;
  }
  const float* data() const { return p_; }
  int32_t size() const { return static_cast<int32_t>(held_); }

 private:
  const float* p_;
  size_t held_;
};

struct TVmnSampleCRef {
  const uint32_t& Flags;
  TVmnValuesCRef Value;
};

struct TVmnSampleRef {
  uint32_t& Flags;
  TVmnValuesRef Value;
  operator TVmnSampleCRef() const { return {Flags, {Value.data(), Value.size()}}; }
};

// A frame of a TVmnFrameStore, read only.
struct TVmnFrameCRef {
  const TDateTime& Time;
  TVmnSampleCRef Sample;

  // The whole frame, with 0 for the values the store does not hold.
  TVmnFrame Get() const {
    TVmnFrame f;
    f.Time = Time;
    f.Sample.Flags = Sample.Flags;
    for (int32_t c = 0; c < Sample.Value.size() && c < MaxVmnChannels; ++c) f.Sample.Value[c] = Sample.Value.data()[c];
    return f;
  }
  operator TVmnFrame() const { return Get(); }
};

// A frame of a TVmnFrameStore. Assigning a frame (a TVmnFrame or another store's frame) copies
// its contents: the values this store holds, 0 for those the other one lacks.
struct TVmnFrameRef {
  TDateTime& Time;
  TVmnSampleRef Sample;

  const TVmnFrameRef& operator=(const TVmnFrameRef& o) const { return Assign(o.Time, o.Sample.Flags, o.Sample.Value.data(), o.Sample.Value.size()); }
  const TVmnFrameRef& operator=(const TVmnFrameCRef& o) const { return Assign(o.Time, o.Sample.Flags, o.Sample.Value.data(), o.Sample.Value.size()); }
  const TVmnFrameRef& operator=(const TVmnFrame& o) const { return Assign(o.Time, o.Sample.Flags, o.Sample.Value, MaxVmnChannels); }
  operator TVmnFrameCRef() const { return {Time, Sample}; }
  TVmnFrame Get() const { return TVmnFrameCRef(*this).Get(); }
  operator TVmnFrame() const { return Get(); }

 private:
  const TVmnFrameRef& Assign(TDateTime time, uint32_t flags, const float* values, int32_t count) const {
    Time = time;
    Sample.Flags = flags;
    float* v = Sample.Value.data();
    const int32_t held = Sample.Value.size();
    for (int32_t c = 0; c < held; ++c) v[c] = c < count ? values[c] : 0.0f;
    return *this;
  }
};

class TVmnFrameStore {
 public:
  // As constructed, a frame holds all 20 values (zero until written).
  TVmnFrameStore() : data_(static_cast<unsigned char*>(ReserveLazyPages(Bytes()))) {}
  ~TVmnFrameStore() { munmap(data_, Bytes()); }
  TVmnFrameStore(const TVmnFrameStore&) = delete;
  TVmnFrameStore& operator=(const TVmnFrameStore&) = delete;

  static constexpr size_t size() { return MaxFrames; }
  // Values a frame holds: the channel count last set, rounded up to fill the stride.
  int32_t HeldValues() const { return held_; }
  size_t Stride() const { return stride_; }

  // A stride for frames of `channels` values; the frames held before are discarded (their
  // bytes stay until written over and nothing reads them).
  void Reset(int32_t channels) {
    held_ = vmnframes::HeldValues(channels);
    stride_ = vmnframes::StrideFor(channels);
  }

  // Room for `channels` values per frame, keeping frames 0 .. frames - 1 with every value; the
  // values added read 0. Frames move from the last one backwards, each to a place at or after
  // its own, so none is overwritten before it moved.
  void Widen(int32_t channels, int32_t frames) {
    const int32_t held = vmnframes::HeldValues(channels);
    if (held <= held_) return;
    const size_t from = stride_;
    const size_t to = vmnframes::StrideFor(channels);
    for (int32_t k = frames - 1; k >= 0; --k) {
      unsigned char* src = data_ + from * static_cast<size_t>(k);
      unsigned char* dst = data_ + to * static_cast<size_t>(k);
      std::memmove(dst, src, from);
      std::memset(dst + from, 0, to - from);
    }
    held_ = held;
    stride_ = to;
  }

  template <typename I>
  TVmnFrameRef operator[](I i) {
    unsigned char* p = data_ + stride_ * static_cast<size_t>(i);
    return {*reinterpret_cast<TDateTime*>(p), {*reinterpret_cast<uint32_t*>(p + 8), {reinterpret_cast<float*>(p + 12), held_}}};
  }
  template <typename I>
  TVmnFrameCRef operator[](I i) const {
    const unsigned char* p = data_ + stride_ * static_cast<size_t>(i);
    return {*reinterpret_cast<const TDateTime*>(p),
            {*reinterpret_cast<const uint32_t*>(p + 8), {reinterpret_cast<const float*>(p + 12), held_}}};
  }
  TVmnFrame Get(int32_t i) const { return (*this)[i].Get(); }
  void Set(int32_t i, const TVmnFrame& f) { (*this)[i] = f; }

  // The bytes of frames from `i` on, Stride() apart.
  const unsigned char* FrameBytes(int32_t i) const { return data_ + stride_ * static_cast<size_t>(i); }

 private:
  static constexpr size_t Bytes() { return sizeof(TVmnFrame) * size_t{MaxFrames}; }
  unsigned char* data_ = nullptr;
  int32_t held_ = MaxVmnChannels;
  size_t stride_ = sizeof(TVmnFrame);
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
  TVmnFrameStore VmnFrames;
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
