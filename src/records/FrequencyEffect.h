#pragma once
// The frequency-effect tables of a computed start and channel: at the odd harmonics
// (2h + 1) f0 of the injection cycle, the Fourier coefficients of the stacked voltage cycle
// ("Vp"), of the current cycle ("In") and of their ratio times the geometric factor ("Rho"),
// each with its amplitude, phase and the frequency effect turned into a chargeability (per mille).

#include <complex>
#include <cstdint>
#include <string>

#include "Result.h"

constexpr int32_t MaxHarmonics = 400;
constexpr float MaxFrequencyHz = 50.0f;

// Tables[tab][quantity][h]. Tabs: 0 Vp, 1 In, 2 Rho. Quantities: 0 frequency (Hz), 1 real part,
// 2 imaginary part, 3 amplitude, 4 phase (radians), 5 M = 1000 FE / (FE + 1) (per mille), with
// FE = (A0 - A) / A0 against the first harmonic's amplitude A0.
constexpr int FrequencyTabs = 3;
constexpr int FrequencyQuantities = 6;
using TFrequencyTables = float[FrequencyTabs][FrequencyQuantities][MaxHarmonics];

// Rows in use for a highest frequency and a fundamental (Hz): freqMax / f0 / 2 truncated toward
// zero, computed in double and kept within 0 .. 400; 0 unless f0 > 0.
int32_t HarmonicCountFor(float freqMax, float f0);

// The highest frequency typed in the "DFT computing" box: a number ("." or "," as decimal mark)
// of 0 or more, at most 50 (more becomes 50). Throws platform::EConvertError ("'x' is not a
// valid floating point value") for a text that is not a number, or a negative or infinite one.
float ReadFreqMax(const std::string& text);

struct TFrequencyInputs {
  const float* Current = nullptr;  // Iab samples of the start, 100 a second (unused without Iab frames)
  int32_t First = 0;               // the entry's sample range
  int32_t Last = 0;
  bool IabHasFrames = false;       // false: the current is the ideal square wave of amplitude |In|
  float GeometricFactor = 1;
  int32_t HarmonicCount = 0;       // rows to fill, taken within 0 .. 400
};

// Fills rows 0 .. HarmonicCount - 1 of `tables` from `entry` (its stacked cycle Curve,
// CurvePoints, In and time base Timing.Time = T, taken as at most 1000 samples) and the current.
// The current cycle (4T values) is built in `work`, which holds at least 4000 floats: the measured
// current stacked as (cur[s] - 2 cur[s + 2T] + cur[s + 4T]) / 4 over the whole cycles of the range
// and turned, as the voltage cycle is, so that it is positive in its first on-time (the samples
// VDelay - 2 .. T - 9), or the ideal wave. A side whose first harmonic has no amplitude gets zero rows, and so do the
// Rho rows then; a Rho row whose current coefficient is zero stays zero.
// Returns false and changes nothing when T cannot form a cycle of at least 0.1 s (T < 3; T = 0
// included).
bool FillFrequencyTables(const TResultEntry& entry, const TFrequencyInputs& in, float* work, TFrequencyTables& tables);
