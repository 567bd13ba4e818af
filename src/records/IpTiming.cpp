/*
 * Builds the table of preset chargeability window sets with two constexpr helpers and picks the
 * set the computation uses. It also names modes for the menu and the log, prints a set, and
 * converts a set to and from its 46-byte stored form. IpTimingFor resolves the base and mode in a
 * fixed order, and the encoder and decoder share one field order.
 */
#include "IpTiming.h"

#include <initializer_list>
#include <utility>

#include "ByteOrder.h"
#include "VelmoraLogger.h"

namespace {

// A set from runs of equal widths: {{8, 16}, {6, 32}} is eight windows of 16 then six of 32.
constexpr TIpTiming Runs(uint16_t time, uint16_t vDelay, uint16_t mDelay,
                         std::initializer_list<std::pair<int, uint16_t>> runs) {
  TIpTiming t;
  t.Time = time;
  t.VDelay = vDelay;
  t.MDelay = mDelay;
  // k counts windows across all runs and stops at IpWindowCount, so runs totalling more than 20
  // are cut. Windows not reached keep 0: {{8, 16}, {6, 32}, {6, 64}} fills exactly 8 + 6 + 6 = 20.
  int k = 0;
  for (const auto& [count, width] : runs)
    for (int i = 0; i < count && k < IpWindowCount; ++i) t.Tm[k++] = width;
  return t;
}

// A set from its widths, one by one.
constexpr TIpTiming Widths(uint16_t time, uint16_t vDelay, uint16_t mDelay, std::initializer_list<uint16_t> widths) {
  TIpTiming t;
  t.Time = time;
  t.VDelay = vDelay;
  t.MDelay = mDelay;
  // Widths past the twentieth are dropped and unfilled windows stay 0: {12, 22, 42, 82, 162, 322}
  // sets six windows and leaves fourteen taking no sample.
  int k = 0;
  for (uint16_t w : widths)
    if (k < IpWindowCount) t.Tm[k++] = w;
  return t;
}

}  // namespace

// Rows: time bases 800, 400, 200, 100, 50, 25, 0. Columns: arithmetic, semi-logarithmic,
// logarithmic, Cole-Cole. Semi-logarithmic at 200 has 7 + 7 + 6 windows, unlike its neighbours.
const TIpTiming IpTimingPresets[TimeBaseCount][PresetModeCount] = {
    {Runs(800, 534, 96, {{20, 32}}), Runs(800, 534, 32, {{8, 16}, {6, 32}, {6, 64}}),
     Widths(800, 534, 16, {12, 22, 42, 82, 162, 322}),
     Widths(800, 534, 2, {4, 6, 8, 10, 12, 15, 18, 22, 25, 28, 32, 36, 40, 45, 50, 58, 70, 85, 101, 118})},
    {Runs(400, 262, 48, {{20, 16}}), Runs(400, 262, 16, {{8, 8}, {6, 16}, {6, 32}}),
     Widths(400, 262, 16, {12, 22, 42, 82, 162}),
     Widths(400, 262, 2, {4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 25, 28, 32, 38, 45, 53})},
    {Runs(200, 126, 24, {{20, 8}}), Runs(200, 126, 4, {{7, 4}, {7, 8}, {6, 16}}),
     Widths(200, 126, 16, {12, 22, 42, 82}),
     Widths(200, 126, 2, {2, 3, 3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20})},
    {Runs(100, 58, 12, {{20, 4}}), Runs(100, 58, 4, {{8, 2}, {6, 4}, {6, 8}}), Widths(100, 58, 16, {12, 22, 42}),
     Widths(100, 58, 2, {1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 8, 9})},
    {Widths(50, 28, 6, {4, 4, 4}), Widths(50, 28, 4, {4, 8, 16}), Widths(50, 28, 16, {8, 18}),
     Widths(50, 28, 16, {8, 18})},
    {Widths(25, 13, 0, {}), Widths(25, 13, 0, {}), Widths(25, 13, 0, {}), Widths(25, 13, 0, {})},
    {Widths(0, 8, 0, {}), Widths(0, 8, 0, {}), Widths(0, 8, 0, {}), Widths(0, 8, 0, {})},
};

int32_t TIpTiming::WindowSpan() const {
  // Zero widths add nothing. The semi-logarithmic set at 800 gives 8 x 16 + 6 x 32 + 6 x 64 = 704;
  // the arithmetic set at 800 gives 20 x 32 = 640.
  int32_t s = 0;
  for (uint16_t w : Tm) s += w;
  return s;
}

const TIpTiming& IpTimingFor(int32_t base, int32_t ipMode, const TIpTiming& programmable) {
  // The base is clamped even for the programmable mode, where it is not used.
  if (base < 0 || base >= TimeBaseCount) base = NoTimeBase;
  // The test for 99 and above comes before the range clamp, so those modes reach `programmable`
  // and only 4..98 and negatives fall back to arithmetic. The result is then a reference to the
  // caller's object.
  if (ipMode >= IpModeProgrammable) return programmable;
  if (ipMode < 0 || ipMode >= PresetModeCount) ipMode = IpModeArithmetic;
  return IpTimingPresets[base][ipMode];
}

int32_t IpModeMenuTag(int32_t ipMode) {
  switch (ipMode) {
    case IpModeSemiLogarithmic:
    case IpModeLogarithmic:
    case IpModeColeCole:
    case IpModeProgrammable:
      return ipMode;
    default:
      return IpModeArithmetic;
  }
}

const char* IpModeName(int32_t ipMode) {
  switch (ipMode) {
    case IpModeArithmetic: return "Arithmetic";
    case IpModeSemiLogarithmic: return "Semi logarithmic";
    case IpModeLogarithmic: return "Logarithmic";
    case IpModeColeCole: return "Cole-Cole";
    case IpModeProgrammable: return "Programmable Windows...";
    default: return "Not define";
  }
}

void LogIpMode(int32_t ipMode) {
  VelmoraLogger::info() << "Chargeability windows : " << "\n\t";
  VelmoraLogger::info() << IpModeName(ipMode);
}

std::ostream& operator<<(std::ostream& out, const TIpTiming& t) {
  out << "Time : " << t.Time << "\n"
      << "V delay : " << t.VDelay << "\n"
      << "M delay : " << t.MDelay << "\n"
      << "Tm : [";
  // A separator is written before every element but the first, so twenty values give nineteen ";
  // ".
  for (int i = 0; i < IpWindowCount; ++i) {
    if (i > 0) out << "; ";
    out << t.Tm[i];
  }
  return out << "]";
}

void EncodeIpTiming(const TIpTiming& t, unsigned char out[IpTimingImageSize]) {
  ByteWriter w(out, IpTimingImageSize);
  // The order is Time, VDelay, MDelay, then Tm[0..19]: 23 uint16 fill the 46 bytes. DecodeIpTiming
  // must read in this same order.
  w.u16(t.Time);
  w.u16(t.VDelay);
  w.u16(t.MDelay);
  for (uint16_t v : t.Tm) w.u16(v);
}

TIpTiming DecodeIpTiming(const unsigned char in[IpTimingImageSize]) {
  ByteReader r(in, IpTimingImageSize);
  TIpTiming t;
  t.Time = r.u16();
  t.VDelay = r.u16();
  t.MDelay = r.u16();
  for (uint16_t& v : t.Tm) v = r.u16();
  return t;
}
