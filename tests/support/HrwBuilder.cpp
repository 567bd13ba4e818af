/*
 * Appends .hrw blocks to bytes_ in call order, and each call returns the builder so calls chain.
 * Fields go in as their raw in-memory bytes, so they keep the host's byte order.
 */
#include "HrwBuilder.h"

#include <cstring>

namespace {

// memcpy keeps each value at its own size, e.g. one byte for a uint8_t and eight for a double.
template <typename T>
void Put(std::vector<uint8_t>& b, T v) {
  uint8_t raw[sizeof v];
  std::memcpy(raw, &v, sizeof v);
  b.insert(b.end(), raw, raw + sizeof v);
}

void Zeros(std::vector<uint8_t>& b, size_t n) { b.insert(b.end(), n, 0); }

// A stored packed setting: byte c0, byte c1, int16, word.
void Setting(std::vector<uint8_t>& b, uint8_t c0, uint8_t c1, int16_t h, uint32_t w) {
  Put(b, c0);
  Put(b, c1);
  Put(b, h);
  Put(b, w);
}

}  // namespace

HrwBuilder& HrwBuilder::header(const HrwBlockSpec& s, int32_t tag) {
  std::vector<uint8_t> b;
  Put(b, tag);
  Put(b, s.version);
  Zeros(b, 8);
  Put(b, s.code);
  Zeros(b, 4 + 16 + 32);
  // Acquisition block (144): stamp, acq_a, acq_table, acq_b, acq_level, acq_c, values, acq_d.
  Zeros(b, 3);
  Put(b, s.stampByte3);
  Zeros(b, 4 + 12 + 80 + 4 + 4);
  Put(b, s.acqChannelCount);
  Zeros(b, 8 + 16 + 8);
  // Channel blocks (168 each).
  for (int c = 0; c < 20; ++c) {
    // Channel 0 holds Ca, Cb, P1, P2 and the altitude; channel c ≥ 1 holds electrode index 3 + c
    // in group 2, e.g. channel 1 takes P3.
    double v[4][4] = {};
    if (c == 0) {
      for (int e = 0; e < 4; ++e) {
        v[e][0] = s.electrodes[e][0];
        v[e][1] = s.electrodes[e][1];
      }
      v[3][2] = s.altitude;
    } else {
      v[2][0] = s.electrodes[3 + c][0];
      v[2][1] = s.electrodes[3 + c][1];
    }
    for (int g = 0; g < 4; ++g) {
      for (double d : v[g]) Put(b, d);
      Setting(b, 0, 0, 0, 0);
    }
    Zeros(b, 8);
  }
  // Auxiliary block (56).
  Put(b, s.easting);
  Put(b, s.northing);
  Zeros(b, 16);
  // The kind is shifted up one bit, so kind 2 (UTM) stores 4.
  Setting(b, static_cast<uint8_t>(s.positionKind << 1), static_cast<uint8_t>(s.hemisphere), static_cast<int16_t>(s.zone), 0);
  Zeros(b, 16);
  for (double r : s.rs) Put(b, r);
  Put(b, s.currentUa);
  Zeros(b, 8 + 8);
  Put(b, s.battery);
  Put(b, s.temperature);
  Put(b, s.setting0);
  // Pads the block to 4096 bytes: 72 leading, 144 acquisition, 20 × 168 channel and 520 auxiliary
  // bytes.
  Zeros(b, 38 + 232);
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

// Tag 3, then time, count, flags, counter and the values.
HrwBuilder& HrwBuilder::result(uint32_t time, int32_t counter, const std::vector<double>& values, int16_t flags) {
  Put(bytes_, int32_t{3});
  Put(bytes_, time);
  Put(bytes_, static_cast<int16_t>(values.size()));
  Put(bytes_, flags);
  Put(bytes_, counter);
  for (double v : values) Put(bytes_, v);
  return *this;
}

// Same layout as result, with flags 0 and the count taken from n, so the count may disagree with
// the values that follow.
HrwBuilder& HrwBuilder::resultWithCount(uint32_t time, int32_t counter, int16_t n, const std::vector<double>& values) {
  Put(bytes_, int32_t{3});
  Put(bytes_, time);
  Put(bytes_, n);
  Put(bytes_, int16_t{0});
  Put(bytes_, counter);
  for (double v : values) Put(bytes_, v);
  return *this;
}

HrwBuilder& HrwBuilder::words(const std::vector<int32_t>& words) {
  for (int32_t w : words) Put(bytes_, w);
  return *this;
}
