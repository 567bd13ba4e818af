// The frequency-effect tables: harmonic counts, the highest frequency typed, the rows of the
// voltage, current and resistivity sides, and the time bases that form no cycle.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DateTime.h"
#include "FrequencyEffect.h"
#include "IpTiming.h"
#include "RecordGenerator.h"
#include "Tundil.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

struct Tables {
  TFrequencyTables t = {};
};

// An entry of time base T whose stacked cycle is `curve` (4T points) and current In.
std::unique_ptr<TResultEntry> Entry(int32_t T, float In, const std::vector<float>& curve) {
  auto e = std::make_unique<TResultEntry>();
  e->Timing.Time = static_cast<uint16_t>(T);
  e->In = In;
  e->CurvePoints = static_cast<int32_t>(curve.size());
  for (size_t k = 0; k < curve.size() && k < CurveCapacity; ++k) e->Curve[k] = curve[k];
  return e;
}

// The cycle +a, 0, -a, 0 of 4T samples, repeated `cycles` times.
std::vector<float> SquareWave(int32_t T, float a, int cycles = 1) {
  std::vector<float> x;
  for (int c = 0; c < cycles; ++c)
    for (int32_t j = 0; j < 4 * T; ++j) x.push_back(j < T ? a : j < 2 * T ? 0.0f : j < 3 * T ? -a : 0.0f);
  return x;
}

// 2 sqrt(2) / pi: the fundamental's amplitude of that wave per unit of a.
constexpr double SquareFundamental = 0.9003163161571061;

}  // namespace

TEST(FrequencyEffect, HarmonicCount) {
  struct Case {
    float freqMax, f0;
    int32_t count;
  } cases[] = {
      {20, 0.125f, 80}, {50, 0.125f, 200}, {50, 0.01f, 400}, {20, 0, 0}, {20, -1, 0}, {0.2f, 0.125f, 0}, {50, 2.5f, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(HarmonicCountFor(c.freqMax, c.f0), c.count) << c.freqMax << " / " << c.f0;
}

TEST(FrequencyEffect, HighestFrequencyTyped) {
  EXPECT_FLOAT_EQ(ReadFreqMax("20"), 20.0f);
  EXPECT_FLOAT_EQ(ReadFreqMax("100"), 50.0f);
  EXPECT_FLOAT_EQ(ReadFreqMax(" 12,5 "), 12.5f);
  EXPECT_FLOAT_EQ(ReadFreqMax("0"), 0.0f);
  for (const char* bad : {"abc", "", "-5", "inf", "1e999"}) EXPECT_THROW(ReadFreqMax(bad), platform::EConvertError) << bad;
}

TEST(FrequencyEffect, RowsRunOverTheOddHarmonics) {
  // Time base 2000 ms: f0 = 0.125 Hz; 80 rows F1 .. F159 from 0.125 to 19.875 Hz.
  std::vector<float> work(4000);
  Tables tables;
  auto e = Entry(200, 100, SquareWave(200, 50));
  TFrequencyInputs in;
  in.HarmonicCount = 80;
  ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), tables.t));
  for (int tab = 0; tab < FrequencyTabs; ++tab) {
    EXPECT_FLOAT_EQ(tables.t[tab][0][0], 0.125f);
    EXPECT_FLOAT_EQ(tables.t[tab][0][1], 0.375f);
    EXPECT_FLOAT_EQ(tables.t[tab][0][79], 19.875f);
    EXPECT_EQ(tables.t[tab][0][80], 0.0f);  // rows past the count are not touched
  }
  // The voltage follows the current exactly: the Vp and In rows have the same frequency
  // effects, and Rho is K x 50 / 100 with no frequency effect.
  in.GeometricFactor = 31.4f;
  ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), tables.t));
  EXPECT_NEAR(tables.t[0][3][0], 50 * SquareFundamental, 1e-3);
  EXPECT_NEAR(tables.t[1][3][0], 100 * SquareFundamental, 1e-3);
  for (int h : {0, 1, 5, 79}) {
    EXPECT_NEAR(tables.t[0][5][h], tables.t[1][5][h], 1e-2) << h;
    EXPECT_NEAR(tables.t[2][3][h], 31.4 * 0.5, 1e-3) << h;
    EXPECT_NEAR(tables.t[2][5][h], 0.0, 1e-2) << h;
  }
}

TEST(FrequencyEffect, FrequencyEffectOfTheThirdHarmonic) {
  // A0 = 10 mV at f0 and A = 9 mV at 3 f0: FE = 0.1, M = 90.909 per mille.
  std::vector<float> curve(800);
  for (int k = 0; k < 800; ++k)
    curve[k] = static_cast<float>(10 * std::cos(2 * Pi * k / 800) + 9 * std::cos(2 * Pi * 3 * k / 800 + 0.3));
  auto e = Entry(200, 1, curve);
  std::vector<float> work(4000);
  Tables tables;
  TFrequencyInputs in;
  in.HarmonicCount = 3;
  ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), tables.t));
  EXPECT_NEAR(tables.t[0][3][0], 10.0, 1e-4);
  EXPECT_NEAR(tables.t[0][3][1], 9.0, 1e-4);
  EXPECT_NEAR(tables.t[0][4][1], -0.3, 1e-4);  // phase: the imaginary part is the sine sum
  EXPECT_NEAR(tables.t[0][5][0], 0.0, 1e-4);
  EXPECT_NEAR(tables.t[0][5][1], 90.909, 1e-3);
  EXPECT_NEAR(tables.t[0][5][2], 1000.0 * 1.0 / 2.0, 1e-2);  // A = 0: FE = 1
}

TEST(FrequencyEffect, TheCurrentCycle) {
  const int32_t T = 50;
  std::vector<float> work(4000);
  TFrequencyInputs in;
  in.HarmonicCount = 10;

  // No Iab frames: the ideal wave of amplitude |In|, or 1 when In is 0.
  for (float In : {-5.0f, 0.0f}) {
    Tables tables;
    auto e = Entry(T, In, SquareWave(T, 1));
    ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), tables.t));
    EXPECT_NEAR(tables.t[1][3][0], (In == 0 ? 1 : 5) * SquareFundamental, 1e-3) << In;  // sampled wave
  }

  // A measured square wave stacks to the same cycle.
  Tables ideal, measured;
  auto e = Entry(T, 5, SquareWave(T, 1));
  ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), ideal.t));
  const std::vector<float> current = SquareWave(T, 5, 12);
  in.Current = current.data();
  in.IabHasFrames = true;
  in.First = 0;
  in.Last = static_cast<int32_t>(current.size()) - 30;
  ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), measured.t));
  for (int h = 0; h < 10; ++h)
    for (int q = 0; q < FrequencyQuantities; ++q)
      EXPECT_NEAR(measured.t[1][q][h], ideal.t[1][q][h], 1e-3) << h << " " << q;

  // A current of zero: In and Rho rows zero, Vp rows filled.
  const std::vector<float> zero(current.size(), 0.0f);
  in.Current = zero.data();
  ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), measured.t));
  for (int q = 0; q < FrequencyQuantities; ++q) {
    EXPECT_EQ(measured.t[1][q][0], 0.0f);
    EXPECT_EQ(measured.t[2][q][3], 0.0f);
  }
  EXPECT_GT(measured.t[0][3][0], 0.5f);
}

TEST(FrequencyEffect, TimeBasesOutsideTheCycle) {
  std::vector<float> work(4000, -7.0f);
  TFrequencyInputs in;
  in.HarmonicCount = 400;
  // No cycle (T 0) or one shorter than 0.1 s: nothing changes.
  for (int32_t T : {0, 1, 2}) {
    Tables tables;
    tables.t[0][0][0] = 42;
    auto e = Entry(T, 1, {});
    EXPECT_FALSE(FillFrequencyTables(*e, in, work.data(), tables.t)) << T;
    EXPECT_EQ(tables.t[0][0][0], 42.0f);
  }
  // Above 1000 the time base is taken as 1000: the current cycle stays within 4000 values.
  Tables tables;
  auto e = Entry(1500, 1, SquareWave(1000, 1));
  e->Timing.Time = 1500;
  ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), tables.t));
  EXPECT_FLOAT_EQ(tables.t[0][0][0], 0.025f);
  EXPECT_FLOAT_EQ(tables.t[0][0][399], 799 * 0.025f);
}

// A pure resistor analysed as the window does it (on the voltage and on the current), with the
// record starting on either polarity (and off-times in between): the Rho rows have a positive real part and a phase near 0 at
// every harmonic, as the main window's Rho is positive.
TEST(FrequencyEffect, AResistorHasAPositiveRhoWhateverTheFirstPolarity) {
  for (uint32_t type : {0u, 1u}) {
    for (int32_t phaseMs : {0, 1000, 2000, 4000, 6000}) {
      recgen::RecordParams p;
      p.timeBaseMs = 2000;
      p.phaseMs = phaseMs;
      p.currentMa = 80;
      p.startFrames = {12000};
      p.channels = {recgen::ChannelSignal{}};
      auto records = std::make_unique<TRecordData>();
      recgen::FillRecordData(p, *records);
      const int32_t n = records->VmnStarts.StartFrameCount[0];
      std::vector<float> voltage(n), current(n, 0.0f);
      for (int32_t i = 0; i < n; ++i) voltage[i] = records->VmnFrames[i].Sample.Value[0];
      for (int32_t i = 0; i < records->IabStarts.FrameCount && i < n; ++i)
        current[i] = records->IabFrames[i].Sample.Current;

      auto e = std::make_unique<TResultEntry>();
      e->SampleCount = n;
      e->LastIndex = n;
      e->Start = records->VmnStarts.Starts[0];
      e->Timing = IpTimingPresets[2][0];  // 2000 ms
      e->In = 80;
      e->ProcessFlags = type;
      ASSERT_EQ(AnalyseCycles(voltage.data(), current.data(), *e), 1) << type << " " << phaseMs;
      ASSERT_GT(e->Rho, 0) << type << " " << phaseMs;

      TFrequencyInputs in;
      in.Current = current.data();
      in.IabHasFrames = true;
      in.First = e->FirstIndex;
      in.Last = e->LastIndex;
      in.HarmonicCount = 20;
      std::vector<float> work(4000);
      Tables tables;
      ASSERT_TRUE(FillFrequencyTables(*e, in, work.data(), tables.t));
      for (int h = 0; h < 20; h += 3) {
        SCOPED_TRACE("type " + std::to_string(type) + " phase " + std::to_string(phaseMs) + " harmonic " +
                     std::to_string(h));
        EXPECT_NEAR(tables.t[2][1][h], 100.0f / 80.0f, 0.02);
        EXPECT_NEAR(tables.t[2][4][h], 0.0f, 0.02);
      }
    }
  }
}
