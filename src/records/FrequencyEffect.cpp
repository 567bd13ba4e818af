#include "FrequencyEffect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Compute.h"
#include "DateTime.h"
#include "Fft.h"

int32_t HarmonicCountFor(float freqMax, float f0) {
  if (!(f0 > 0)) return 0;
  const double count = std::trunc(static_cast<double>(freqMax) / f0 / 2);
  if (!(count > 0)) return 0;
  return count >= MaxHarmonics ? MaxHarmonics : static_cast<int32_t>(count);
}

float ReadFreqMax(const std::string& text) {
  const double value = TextToFloat(text);
  if (value < 0) throw platform::EConvertError("'" + text + "' is not a valid floating point value");
  return value > MaxFrequencyHz ? MaxFrequencyHz : static_cast<float>(value);
}

namespace {

// One row: frequency, coefficient, amplitude and frequency effect.
void PutRow(float (&table)[FrequencyQuantities][MaxHarmonics], int h, float f, std::complex<float> x,
            float amplitude, float fe) {
  table[0][h] = f;
  table[1][h] = x.real();
  table[2][h] = x.imag();
  table[3][h] = amplitude;
  table[4][h] = std::arg(x);
  table[5][h] = fe == -1.0f ? 0.0f : 1000.0f * fe / (fe + 1.0f);
}

// The stacked voltage cycle was turned so that its current is positive in the first on-time
// (In < 0 changes the sign of In, Vp and the curve). The current cycle follows the same rule on
// the same samples of its first on-time, so that the two cycles share one sign and a resistor
// has a positive ratio. Without a plateau window (VDelay too long for T) the whole on-time counts.
void AlignCurrentSign(float* cycle, int32_t T, int32_t vdelay) {
  int32_t from = vdelay - 2, to = T - 9;
  if (from < 0 || from > to) {
    from = 0;
    to = T - 1;
  }
  float sum = 0;
  for (int32_t j = from; j <= to; ++j) sum += cycle[j];
  if (sum < 0)
    for (int32_t j = 0; j < 4 * T; ++j) cycle[j] = -cycle[j];
}

void ZeroRow(float (&table)[FrequencyQuantities][MaxHarmonics], int h) {
  for (auto& q : table) q[h] = 0;
}

}  // namespace

bool FillFrequencyTables(const TResultEntry& entry, const TFrequencyInputs& in, float* work, TFrequencyTables& tables) {
  const int32_t T = std::min<int32_t>(entry.Timing.Time, 1000);
  // A cycle of 4T samples of 10 ms must last 0.1 s at least.
  if (!(0.04f * static_cast<float>(T) >= 0.1f)) return false;
  const float f0 = 1.0f / (0.04f * static_cast<float>(T));
  const int32_t cycle = 4 * T;

  float a0 = std::fabs(entry.In);
  if (a0 < 1e-6f) a0 = 1;

  if (!in.IabHasFrames || !in.Current) {
    for (int32_t j = 0; j < cycle; ++j) work[j] = j < T ? a0 : j < 2 * T ? 0.0f : j < 3 * T ? -a0 : 0.0f;
  } else {
    const int32_t span = std::max(in.Last - in.First, int32_t{0});
    const int32_t L = span / cycle * cycle;
    std::fill(work, work + cycle, 0.0f);
    int32_t c = 1, j = 0;
    const float* cur = in.Current;
    for (int32_t s = in.First; s < in.First + L - cycle; ++s) {
      if (j == cycle) {
        j = 0;
        ++c;
      }
      work[j] += (cur[s] - 2 * cur[s + 2 * T] + cur[s + cycle]) / 4;
      ++j;
    }
    for (int32_t k = 0; k < cycle; ++k) work[k] /= static_cast<float>(c);
    AlignCurrentSign(work, T, entry.Timing.VDelay);
  }

  const int32_t count = std::clamp(in.HarmonicCount, int32_t{0}, MaxHarmonics);
  const unsigned curvePoints = static_cast<unsigned>(std::clamp(entry.CurvePoints, int32_t{0}, CurveCapacity));
  std::vector<float> f(static_cast<size_t>(count));
  for (int32_t h = 0; h < count; ++h) f[h] = static_cast<float>(2 * h + 1) * f0;
  std::vector<std::complex<float>> V(f.size()), I(f.size());
  DFT(V.data(), entry.Curve, curvePoints, f.data(), static_cast<unsigned>(count), 0.01f);
  DFT(I.data(), work, static_cast<unsigned>(cycle), f.data(), static_cast<unsigned>(count), 0.01f);

  float A0 = 0, B0 = 0;
  for (int32_t h = 0; h < count; ++h) {
    const float A = 2 * std::abs(V[h]);
    const float B = 2 * std::abs(I[h]);
    if (h == 0) {
      A0 = A;
      B0 = B;
    }
    if (A0 > 0) PutRow(tables[0], h, f[h], V[h], A, (A0 - A) / A0);
    else ZeroRow(tables[0], h);
    if (B0 > 0) PutRow(tables[1], h, f[h], I[h], B, (B0 - B) / B0);
    else ZeroRow(tables[1], h);
    if (A0 > 0 && B0 > 0 && B > 0) {
      const std::complex<float> Z = in.GeometricFactor * V[h] / I[h];
      const float r0 = A0 / B0;
      PutRow(tables[2], h, f[h], Z, std::abs(Z), (r0 - A / B) / r0);
    } else {
      ZeroRow(tables[2], h);
    }
  }
  return true;
}
