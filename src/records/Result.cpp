/*
 * Converts start records, result entries and the whole result list to and from fixed little-endian
 * byte images, and keeps the list's bounded store of entries. Each encoder and decoder walks a
 * ByteWriter or ByteReader field by field and checks the documented offsets with At, so a layout
 * drift throws std::logic_error at once. The list hands out slots in order until all 512 are used,
 * then reuses the oldest; m_oldest tracks that and is set back to 0 by Reset and by decoding a
 * list image.
 */
#include "Result.h"

#include <stdexcept>
#include <string>

#include "ByteOrder.h"

// Date fills bytes 16 to 24 through f64, so the image layout holds only for an 8-byte date-time.
static_assert(sizeof(TDateTime) == 8);

namespace {

// The layout is a file format: a field that lands anywhere but its documented offset is a
// programming error, caught the first time any entry is written or read.
template <typename Walker>
void At(const Walker& w, size_t offset) {
  // Runs after the fields before it are written or read, so the position must equal the next
  // field's offset.
  if (w.position() != offset)
    throw std::logic_error("result entry image: field at " + std::to_string(w.position()) + ", expected " +
                           std::to_string(offset));
}

}  // namespace

void EncodeStartRecordImage(const TStartRecord& r, unsigned char out[StartRecordImageSize]) {
  ByteWriter w(out, StartRecordImageSize);
  PutStartRecord(w, r, ElectrodeCount, MaxVmnChannels);
  At(w, StartRecordImageSize);
}

void DecodeStartRecordImage(const unsigned char in[StartRecordImageSize], TStartRecord& r) {
  ByteReader b(in, StartRecordImageSize);
  GetStartRecord(b, r, ElectrodeCount, MaxVmnChannels);
  At(b, StartRecordImageSize);
}

void EncodeResultEntry(const TResultEntry& e, unsigned char out[ResultEntryImageSize]) {
  ByteWriter w(out, ResultEntryImageSize);
  w.i32(e.StartIndex);
  w.i32(e.SampleCount);
  w.i32(e.Channel);
  // Four zero bytes at offset 12 put Date at offset 16.
  w.zeros(4);
  w.f64(e.Date);
  At(w, 24);
  // The start record goes through its own encoder, so its 340-byte offset check applies before the
  // bytes are copied in.
  unsigned char start[StartRecordImageSize];
  EncodeStartRecordImage(e.Start, start);
  w.raw(start, sizeof start);
  At(w, 364);
  w.i32(e.FirstIndex);
  w.i32(e.LastIndex);
  w.i32(e.Stack);
  w.u32(e.ProcessFlags);
  w.u32(e.FilterFlags);
  w.u32(e.ProcessExtra);
  w.i32(e.IpMode);
  At(w, 392);
  unsigned char timing[IpTimingImageSize];
  EncodeIpTiming(e.Timing, timing);
  w.raw(timing, sizeof timing);
  // Timing takes 46 bytes, from 392 to 438; two pad bytes reach 440.
  w.zeros(2);
  At(w, 440);
  w.i32(e.Overload);
  for (int32_t v : e.Reserved) w.i32(v);
  At(w, 472);
  w.f32(e.Sp);
  w.f32(e.Vp);
  w.f32(e.In);
  w.f32(e.Rho);
  w.f32(e.M);
  for (float v : e.Mi) w.f32(v);
  w.f32(e.Q);
  At(w, 576);
  w.i32(e.CurvePoints);
  for (float v : e.Curve) w.f32(v);
  // Curve's 4000 floats run from 580 to 16580; four pad bytes make the 16,584-byte image.
  w.zeros(4);
  At(w, ResultEntryImageSize);
}

bool DecodeResultEntry(const unsigned char in[ResultEntryImageSize], TResultEntry& e) {
  ByteReader r(in, ResultEntryImageSize);
  e.StartIndex = r.i32();
  e.SampleCount = r.i32();
  e.Channel = r.i32();
  r.skip(4);
  e.Date = r.f64();
  At(r, 24);
  unsigned char start[StartRecordImageSize];
  r.raw(start, sizeof start);
  DecodeStartRecordImage(start, e.Start);
  At(r, 364);
  e.FirstIndex = r.i32();
  e.LastIndex = r.i32();
  e.Stack = r.i32();
  e.ProcessFlags = r.u32();
  e.FilterFlags = r.u32();
  e.ProcessExtra = r.u32();
  e.IpMode = r.i32();
  At(r, 392);
  unsigned char timing[IpTimingImageSize];
  r.raw(timing, sizeof timing);
  e.Timing = DecodeIpTiming(timing);
  r.skip(2);
  At(r, 440);
  e.Overload = r.i32();
  for (int32_t& v : e.Reserved) v = r.i32();
  At(r, 472);
  e.Sp = r.f32();
  e.Vp = r.f32();
  e.In = r.f32();
  e.Rho = r.f32();
  e.M = r.f32();
  for (float& v : e.Mi) v = r.f32();
  e.Q = r.f32();
  At(r, 576);
  e.CurvePoints = r.i32();
  for (float& v : e.Curve) v = r.f32();
  r.skip(4);
  At(r, ResultEntryImageSize);
  // Every field is filled even for an unsound entry; only the return tells the caller.
  return ResultEntryIsSound(e);
}

bool ResultEntryIsSound(const TResultEntry& e) {
  return e.CurvePoints >= 0 && e.CurvePoints <= CurveCapacity && e.FirstIndex >= 0 && e.FirstIndex <= e.LastIndex &&
         e.LastIndex <= e.SampleCount && e.SampleCount <= MaxComputedSamples && e.Channel >= 0 &&
         e.Channel < MaxVmnChannels;
}

TResultList::TResultList() : Entries(MaxResults) {}

int32_t TResultList::Find(int32_t startIndex, int32_t channel) const {
  int32_t found = -1;
  // Count is clamped to 0..MaxResults so a damaged Count cannot index past Entries.
  const int32_t n = Count < 0 ? 0 : (Count > MaxResults ? MaxResults : Count);
  for (int32_t i = 0; i < n; ++i)
    if (Entries[i].StartIndex == startIndex && Entries[i].Channel == channel) found = i;
  // The scan never stops early, so the last key wins: matches at 3 and 7 give 7.
  return found;
}

int32_t TResultList::Append() {
  if (Count < 0) Count = 0;
  int32_t i;
  if (Count < MaxResults) {
    i = Count++;
  } else {
    // Once full, Count stays 512 and slots cycle 0, 1, …, 511, 0.
    i = m_oldest;
    m_oldest = (m_oldest + 1) % MaxResults;
  }
  // Entries past Count keep whatever an earlier record or file left there.
  Entries[i] = TResultEntry();
  return i;
}

void TResultList::Reset() {
  Count = 0;
  m_oldest = 0;
}

void EncodeResultList(const TResultList& list, std::vector<unsigned char>& out) {
  // The zeroed buffer gives the padding at offset 4, and all 512 entries are written, including
  // stale ones past Count.
  out.assign(ResultListImageSize, 0);
  ByteWriter w(out.data(), out.size());
  w.i32(list.Count);
  w.zeros(4);
  for (const TResultEntry& e : list.Entries) {
    EncodeResultEntry(e, out.data() + w.position());
    w.seek(w.position() + ResultEntryImageSize);
  }
  // TimeOffset lands at 8 + 512 × 16584 = 8,491,016, ending the image at 8,491,024.
  w.f64(list.TimeOffset);
}

bool DecodeResultList(const unsigned char* in, size_t size, TResultList& list) {
  if (in == nullptr || size != ResultListImageSize) return false;
  ByteReader r(in, size);
  const int32_t count = r.i32();
  // Count is checked before any entry is overwritten, so a refused image leaves the list as it
  // was.
  if (count < 0 || count > MaxResults) return false;
  r.skip(4);
  for (TResultEntry& e : list.Entries) {
    // Each entry's soundness result is not used here.
    DecodeResultEntry(in + r.position(), e);
    r.skip(ResultEntryImageSize);
  }
  list.TimeOffset = r.f64();
  list.Count = count;
  list.m_oldest = 0;
  return true;
}
