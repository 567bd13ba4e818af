#pragma once
// The result list: one entry per computed (start, channel) pair, holding the window of samples
// that was processed, the options and window set it was processed with, and the results.
// Returning to a start and channel recalls its entry instead of computing again; the export,
// the batch and the saved-state files read the whole list.
//
// A result entry is stored byte for byte in saved-state files, so its 16,584-byte image is a
// file format (EncodeResultEntry below); in memory it is a plain struct.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IpTiming.h"
#include "LargePages.h"
#include "Ondavoheader.h"

constexpr int32_t MaxResults = 512;
constexpr int32_t CurveCapacity = 4000;  // one full cycle of the longest analysed time base (4 x 1000)
constexpr size_t ResultEntryImageSize = 16584;
constexpr size_t ResultListImageSize = 8 + MaxResults * ResultEntryImageSize + 8;  // 8,491,024
constexpr size_t StartRecordImageSize = 340;  // the start record's fields in declared order
// Samples of one start that are computed: the size of the two sample buffers (12 h 13 min 20 s
// at 100 samples a second). A longer start is computed on its first samples.
constexpr int32_t MaxComputedSamples = 4400000;

// Bits of ProcessFlags and FilterFlags.
constexpr uint32_t TypeOfProcessMask = 0x3;  // 0 on the voltage, 1 on the current, 2 (and 3) manual
constexpr uint32_t AbsoluteRhoBit = 1u << 3;
constexpr uint32_t ReverseIabBit = 1u << 4;
constexpr uint32_t SpJumpsBit = 1u << 0;
constexpr uint32_t RejectNoiseBit = 1u << 1;

struct TResultEntry {
  int32_t StartIndex = -1;  // key: FirstFrame of the start on the Vmn side; -1 = free
  int32_t SampleCount = 0;  // samples of the start that were computed (at most the buffer size)
  int32_t Channel = 0;      // key: channel index, 0-based
  TDateTime Date = 0;       // date-time of the start's first Vmn frame
  TStartRecord Start;       // copy of the start record
  int32_t FirstIndex = 0;   // processed window, samples from the start's first frame
  int32_t LastIndex = 0;
  int32_t Stack = 0;        // stacked half-periods
  uint32_t ProcessFlags = 0;
  uint32_t FilterFlags = 0;
  uint32_t ProcessExtra = 0;
  int32_t IpMode = 0;
  TIpTiming Timing;         // the window set used; Time = the time base used (samples)
  int32_t Overload = 0;     // 1 when |Vp| + |Sp| passed the input range; set when shown
  int32_t Reserved[7] = {};
  float Sp = 0;             // mV
  float Vp = 0;             // mV
  float In = 0;             // mA
  float Rho = 0;            // ohm.m
  float M = 0;              // mV/V
  float Mi[IpWindowCount] = {};  // mV/V
  float Q = 0;              // mV/V
  int32_t CurvePoints = 0;  // 0 or 4 x Timing.Time
  float Curve[CurveCapacity] = {};  // averaged cycle, mV, from the start of an on-time

  int32_t TypeOfProcess() const { return static_cast<int32_t>(ProcessFlags & TypeOfProcessMask); }
};

// Image of an entry: 16,584 bytes, little-endian, padding and the reserved words written as they
// are (zero unless a file brought something else).
//      0 StartIndex       4 SampleCount     8 Channel      12 (pad)       16 Date
//     24 Start (340)    364 FirstIndex    368 LastIndex   372 Stack      376 ProcessFlags
//    380 FilterFlags    384 ProcessExtra  388 IpMode      392 Timing (46) 438 (pad)
//    440 Overload       444 Reserved[7]   472 Sp          476 Vp         480 In
//    484 Rho            488 M             492 Mi[20]      572 Q          576 CurvePoints
//    580 Curve[4000]  16580 (pad)
void EncodeResultEntry(const TResultEntry& entry, unsigned char out[ResultEntryImageSize]);
// Fills every field from the image; returns ResultEntryIsSound of the outcome.
bool DecodeResultEntry(const unsigned char in[ResultEntryImageSize], TResultEntry& entry);

// True when the entry's counts can be used to index its curve and the sample buffers:
// 0 <= CurvePoints <= 4000, 0 <= FirstIndex <= LastIndex <= SampleCount <= MaxComputedSamples
// and 0 <= Channel < 20. Entries read from files are checked with this before they are used.
bool ResultEntryIsSound(const TResultEntry& entry);

// The start record's 340-byte in-memory image, as result entries and raw files carry it.
void EncodeStartRecordImage(const TStartRecord& record, unsigned char out[StartRecordImageSize]);
void DecodeStartRecordImage(const unsigned char in[StartRecordImageSize], TStartRecord& record);

// The main window's list of results. Entries at or above Count keep stale contents that nothing
// reads. Large (8.5 MB): not copyable, movable.
struct TResultList {
  int32_t Count = 0;
  // Always MaxResults entries, constructed at every program's start: 8.5 MB written whole, in
  // large pages a few faults instead of two thousand.
  std::vector<TResultEntry, FillAllocator<TResultEntry>> Entries;
  double TimeOffset = 0;  // seconds the Vmn recorder's clock runs ahead of the Iab recorder's

  TResultList();
  TResultList(const TResultList&) = delete;
  TResultList& operator=(const TResultList&) = delete;
  TResultList(TResultList&&) = default;
  TResultList& operator=(TResultList&&) = default;

  // Index of the last entry among 0 .. Count - 1 with this key, or -1.
  int32_t Find(int32_t startIndex, int32_t channel) const;
  // Index for a new entry, cleared to the constructed state: Count, which then grows by one.
  // When all 512 entries are used, the entry appended longest ago is handed out again, so that
  // a batch of many starts keeps working.
  int32_t Append();
  // Empties the list (opening or clearing a record); TimeOffset stays.
  void Reset();

 private:
  friend bool DecodeResultList(const unsigned char* in, size_t size, TResultList& list);
  int32_t m_oldest = 0;  // next entry to hand out again once the list is full
};

// Image of the list as the older saved-state files carry it: Count, 4 bytes of padding, the 512
// entry images, TimeOffset.
void EncodeResultList(const TResultList& list, std::vector<unsigned char>& out);
// False (and the list untouched) when the image is not ResultListImageSize bytes or its Count
// lies outside 0..512.
bool DecodeResultList(const unsigned char* in, size_t size, TResultList& list);
