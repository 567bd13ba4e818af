#pragma once
// Chargeability window sets: the time base of the injection cycle, the delay of the primary-
// voltage window, the delay of the first chargeability window and the widths of up to 20
// windows placed one after the other. Every field counts tens of milliseconds, which is one
// sample at the record rate of 100 samples a second.
//
// Four built-in families (IpMode 0 arithmetic, 1 semi-logarithmic, 2 logarithmic, 3 Cole-Cole)
// hold one set per standard time base (IpTimingPresets); IpMode 99 selects the user's
// programmable set.

#include <cstddef>
#include <cstdint>
#include <ostream>

constexpr int32_t IpWindowCount = 20;
constexpr size_t IpTimingImageSize = 46;  // 23 little-endian uint16

struct TIpTiming {
  uint16_t Time = 0;    // one on-time (half a period); a full cycle lasts 4 x Time
  uint16_t VDelay = 0;  // start of an on-time to the primary-voltage window (runs VDelay - 2 .. Time - 9)
  uint16_t MDelay = 0;  // switch-off to the first chargeability window
  uint16_t Tm[IpWindowCount] = {};  // window widths; 0 takes no sample and yields no value

  // Sum of the window widths: the samples the chargeability windows cover.
  int32_t WindowSpan() const;
  bool operator==(const TIpTiming&) const = default;
};

// Modes of IpMode.
constexpr int32_t IpModeArithmetic = 0;
constexpr int32_t IpModeSemiLogarithmic = 1;
constexpr int32_t IpModeLogarithmic = 2;
constexpr int32_t IpModeColeCole = 3;
constexpr int32_t IpModeProgrammable = 99;

// Rows of IpTimingPresets: time bases 800, 400, 200, 100, 50, 25 and 0 (the row without windows
// that stands for "no standard time base").
constexpr int32_t TimeBaseCount = 7;
constexpr int32_t NoTimeBase = 6;
constexpr int32_t PresetModeCount = 4;
extern const TIpTiming IpTimingPresets[TimeBaseCount][PresetModeCount];

// The set the computation uses: the preset of row `base` and column `ipMode` for modes 0 to 3,
// `programmable` for 99 and above, the arithmetic column for a negative mode or one from 4 to
// 98. A base outside 0..6 is taken as 6.
const TIpTiming& IpTimingFor(int32_t base, int32_t ipMode, const TIpTiming& programmable);

// Tag of the "Chargeability windows" menu item that shows `ipMode`: 1, 2, 3 or 99 for those
// modes, 0 (Arithmetic) for any other value.
int32_t IpModeMenuTag(int32_t ipMode);

// Name of a mode: "Arithmetic", "Semi logarithmic", "Logarithmic", "Cole-Cole",
// "Programmable Windows..." or, for any other value, "Not define".
const char* IpModeName(int32_t ipMode);

// Writes "Chargeability windows : ", "\n\t" and the mode's name to the logger's info stream in
// two statements, without ending the message: the text becomes the head of the next info
// message that is ended.
void LogIpMode(int32_t ipMode);

// "Time : 800\nV delay : 534\nM delay : 96\nTm : [32; 32; ...; 32]": values in tens of ms, all
// twenty widths, no separator after the last.
std::ostream& operator<<(std::ostream& out, const TIpTiming& timing);

// The 46-byte stored form (registry value "Timing", saved-state files, result entries).
void EncodeIpTiming(const TIpTiming& timing, unsigned char out[IpTimingImageSize]);
TIpTiming DecodeIpTiming(const unsigned char in[IpTimingImageSize]);
