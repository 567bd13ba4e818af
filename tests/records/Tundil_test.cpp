#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "IpTiming.h"
#include "RecordGenerator.h"
#include "Result.h"
#include "Tundil.h"

namespace {

// One start of a generated record as sample arrays of exactly the start's length, so that the
// address sanitizer catches any read outside the start.
struct Wave {
  std::vector<float> voltage;
  std::vector<float> current;
  TStartRecord start;
};

Wave Generate(const recgen::RecordParams& p, size_t channel = 0) {
  auto records = std::make_unique<TRecordData>();
  recgen::FillRecordData(p, *records);
  Wave w;
  const int32_t n = records->VmnStarts.StartFrameCount[0];
  w.voltage.resize(n);
  w.current.assign(n, 0.0f);
  for (int32_t i = 0; i < n; ++i) w.voltage[i] = records->VmnFrames[i].Sample.Value[channel];
  // The generated Iab record starts with the Vmn one (no delay): frame i matches sample i.
  for (int32_t i = 0; i < records->IabStarts.FrameCount && i < n; ++i) w.current[i] = records->IabFrames[i].Sample.Current;
  w.start = records->VmnStarts.Starts[0];
  return w;
}

recgen::RecordParams Params(int32_t timeBaseMs, int32_t frames, recgen::ChannelSignal signal = {}) {
  recgen::RecordParams p;
  p.timeBaseMs = timeBaseMs;
  p.startFrames = {frames};
  p.channels = {signal};
  return p;
}

TResultEntry Entry(const Wave& w, int32_t T, uint32_t type, int32_t ipMode = 0) {
  TResultEntry e;
  e.SampleCount = static_cast<int32_t>(w.voltage.size());
  e.FirstIndex = 0;
  e.LastIndex = e.SampleCount;
  e.Start = w.start;
  e.Channel = 0;
  e.ProcessFlags = type;
  int32_t base = 0;
  while (base < NoTimeBase && IpTimingPresets[base][0].Time != T) ++base;
  e.Timing = IpTimingFor(base, ipMode, IpTimingPresets[2][0]);
  e.Timing.Time = static_cast<uint16_t>(T);
  e.In = w.start.InjectedCurrent;
  return e;
}

float K(const TStartRecord& s) { return GeometricFactor(s.Electrode, 0); }

// Mean of exp(-u / decay) over the samples of a window, u in ms since the switch-off.
double MeanDecay(int32_t fromSample, int32_t count, double decayMs) {
  double sum = 0;
  for (int32_t k = 0; k < count; ++k) sum += std::exp(-(fromSample + k) * 10.0 / decayMs);
  return sum / count;
}

}  // namespace

TEST(FindEdge, IdealSquareWaveEdgeAt395) {
  const auto p = Params(2000, 3000);
  std::vector<float> a(3000);
  for (int32_t j = 0; j < 3000; ++j) a[j] = recgen::IdealVoltageMv(p, 0, j);
  int32_t pos = 0;
  EXPECT_GT(FindEdge(a.data(), 3000, 200, pos, 1.0f), 1.92f);
  EXPECT_EQ(pos, 395);
  int32_t shift = 99;
  // From 395 the next edge lies exactly 2T on; from 398 it lies 3 samples early.
  EXPECT_GT(FindEdgeShift(a.data() + 395, 3000 - 395, 200, shift, 1.0f), 0.0f);
  EXPECT_EQ(shift, 0);
  EXPECT_GT(FindEdgeShift(a.data() + 398, 3000 - 398, 200, shift, 1.0f), 0.0f);
  EXPECT_EQ(shift, -3);
  EXPECT_EQ(FindEdgeShift(a.data() + 300, 3000 - 300, 200, shift, 1.0f), -1.0f);  // 95 samples off

  const std::vector<float> flat(3000, 7.0f);
  EXPECT_EQ(FindEdge(flat.data(), 3000, 200, pos, 1.0f), -1.0f);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(FindEdge(a.data(), 3000, 0, pos, 1.0f), -1.0f);
  EXPECT_EQ(FindEdge(a.data(), 4 * 200 + 15, 200, pos, 1.0f), -1.0f);  // too short for one candidate
  EXPECT_EQ(pos, -1);
  // A block is judged on the candidates whose reads lie inside the samples: the first of the
  // best candidates, i = 192, reads up to 192 + 15 + 800, so 1008 samples find the edge at 395;
  // with 1007 the best left is i = 191 (a weaker drop), at 394. The arrays are exactly that long
  // for the address sanitizer.
  for (int32_t n : {1008, 1007}) {
    const std::vector<float> cut(a.begin(), a.begin() + n);
    EXPECT_GT(FindEdge(cut.data(), n, 200, pos, 1.0f), 1.92f) << n;
    EXPECT_EQ(pos, n == 1008 ? 395 : 394) << n;
  }
}

TEST(FindEdge, CurveEdge) {
  std::vector<float> c(4000, 0.0f);
  for (int j = 0; j < 200; ++j) c[j] = 100.0f;
  for (int j = 400; j < 600; ++j) c[j] = -100.0f;
  int32_t pos = -5;
  EXPECT_GT(FindCurveEdge(c.data(), 200, pos), 0.24f);
  EXPECT_EQ(pos, 395);
  std::fill(c.begin(), c.end(), 0.01f);
  EXPECT_EQ(FindCurveEdge(c.data(), 200, pos), -1.0f);
  EXPECT_EQ(pos, 0);
}

TEST(GeometricFactor, Arrays) {
  struct Case {
    const char* name;
    TElectrodeXY a, b, m, n;
    double k;
  };
  const double pi2 = 2 * std::numbers::pi;
  const Case cases[] = {
      // Wenner a = 10 m: A 0, M 10, N 20, B 30: K = 2 pi a.
      {"wenner", {0, 0}, {30, 0}, {10, 0}, {20, 0}, pi2 * 10},
      // Cb remote: only the A terms, K = 2 pi / (1/AM - 1/AN).
      {"pole-dipole", {0, 0}, {100000, 5}, {10, 0}, {20, 0}, pi2 / (1.0 / 10 - 1.0 / 20)},
      {"remote within tolerance", {0, 0}, {-99999.9f, 0}, {10, 0}, {20, 0}, pi2 / (1.0 / 10 - 1.0 / 20)},
      {"all remote", {100000, 0}, {100000, 0}, {10, 0}, {20, 0}, 1.0},
      {"terms cancel", {0, 0}, {0, 0}, {10, 0}, {20, 0}, 1.0},
      {"zero distance adds no term", {10, 0}, {100000, 0}, {10, 0}, {20, 0}, pi2 / (-1.0 / 10)},
  };
  for (const Case& c : cases) {
    TElectrodeXY e[ElectrodeCount] = {c.a, c.b, c.m, c.n};
    EXPECT_NEAR(GeometricFactor(e, 0), c.k, 1e-4 * std::fabs(c.k)) << c.name;
  }
  TElectrodeXY e[ElectrodeCount] = {{0, 0}, {30, 0}, {10, 0}, {20, 0}};
  EXPECT_EQ(GeometricFactor(e, -1), 1.0f);
  EXPECT_EQ(GeometricFactor(e, 20), 1.0f);
}

// A 100 mV square wave with an offset, no decay, no current.
TEST(AnalyseOnVoltage, SquareWaveWithOffset) {
  recgen::ChannelSignal s;
  s.vpMv = 100;
  s.spMv = 37.5f;
  const Wave w = Generate(Params(2000, 12000, s));
  TResultEntry e = Entry(w, 200, 0);
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), nullptr, e), 1);
  EXPECT_NEAR(std::fabs(e.Vp), 100.0f, 1e-3);
  EXPECT_NEAR(e.M, 0.0f, 1e-6);
  EXPECT_NEAR(e.Sp, 37.5f, 1e-3);
  EXPECT_NEAR(e.Rho, std::fabs(e.Vp / e.In * K(w.start)), 1e-2);
  EXPECT_GT(e.Rho, 0);
  EXPECT_GE(e.Stack, 10);
  EXPECT_EQ(e.CurvePoints, 800);
  EXPECT_LT(e.FirstIndex, e.LastIndex);
  EXPECT_LE(e.LastIndex, e.SampleCount);
  for (float m : e.Mi) EXPECT_NEAR(m, 0.0f, 1e-6);

  // A linear drift leaves Vp as it was: the second difference cancels it.
  s.driftMvPerS = 4.0f;
  const Wave drifting = Generate(Params(2000, 12000, s));
  TResultEntry d = Entry(drifting, 200, 0);
  ASSERT_EQ(AnalyseCycles(drifting.voltage.data(), nullptr, d), 1);
  EXPECT_NEAR(d.Vp, e.Vp, 5e-3);
}

// The last half-period whose edge searches read only samples of the start is stacked too: with
// the wave starting on a positive on-time, the first edge lies at 2T - 5 and a half-period at p
// (from there) is stacked while its confirming search, 2T further, still holds the block that
// precedes the next drop and its differences (p <= n - 9T - 3). The arrays are exactly the
// start's length, so the address sanitizer sees any read past it.
TEST(AnalyseCycles, StacksTheLastHalfPeriodTheSamplesHold) {
  struct Case {
    int32_t timeBaseMs;
    int32_t seconds;
    uint32_t type;
    int32_t stack;  // 0: no result
  };
  const Case cases[] = {
      {2000, 31, 0, 4},   {2000, 32, 0, 4},   {2000, 36, 0, 5},    {2000, 480, 0, 116},
      {8000, 112, 0, 0},  {8000, 128, 0, 4},  {2000, 480, 1, 116}, {2000, 31, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timeBaseMs << " ms, " << c.seconds << " s, type " << c.type);
    auto p = Params(c.timeBaseMs, c.seconds * 100);
    p.currentMa = 100;
    const Wave w = Generate(p);
    TResultEntry e = Entry(w, c.timeBaseMs / 10, c.type);
    const int32_t r = AnalyseCycles(w.voltage.data(), w.current.data(), e);
    EXPECT_EQ(e.Stack, c.stack);
    EXPECT_LE(e.LastIndex, e.SampleCount);
    if (c.stack == 0) {
      EXPECT_EQ(r, c.type == 0 ? 0 : 1);
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(std::fabs(e.Vp), 100.0f, 1e-3);
  }
}

// A span that starts a few samples off an edge (as one that starts where an earlier analysis
// found its first edge does) keeps its start: the search from it finds the next edge a
// half-period on, and the stacking takes up the shift. An ideal wave's first edge lies at 395;
// spans from 392 and 398 stack what the whole start does, from the same edge.
TEST(AnalyseCycles, SpanStartingOnAnEdgeKeepsIt) {
  auto p = Params(2000, 12000);
  p.currentMa = 100;
  const Wave w = Generate(p);
  for (uint32_t type : {0u, 1u}) {
    TResultEntry whole = Entry(w, 200, type);
    ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), whole), 1);
    ASSERT_EQ(whole.FirstIndex, 395);
    for (int32_t from : {whole.FirstIndex - 3, whole.FirstIndex, whole.FirstIndex + 3}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " from " << from);
      TResultEntry e = Entry(w, 200, type);
      e.FirstIndex = from;
      e.LastIndex = whole.LastIndex;
      ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), e), 1);
      EXPECT_EQ(e.FirstIndex, from);
      EXPECT_EQ(e.Stack, whole.Stack);
      EXPECT_EQ(e.Vp, whole.Vp);
      EXPECT_EQ(e.LastIndex, whole.LastIndex);
    }
  }
}

TEST(AnalyseOnVoltage, CurrentStartingNegativeGivesPositiveInAndReverseIabFlipsVp) {
  auto p = Params(2000, 12000);
  p.phaseMs = 4000;  // sample 0 opens the negative on-time
  p.currentMa = 80;
  const Wave w = Generate(p);
  TResultEntry e = Entry(w, 200, 0);
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), e), 1);
  EXPECT_NEAR(e.In, 80.0f, 1e-3);
  EXPECT_NEAR(e.Vp, 100.0f, 1e-3);  // the stack follows the current's polarity
  TResultEntry r = Entry(w, 200, ReverseIabBit);
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), r), 1);
  EXPECT_NEAR(r.Vp, -100.0f, 1e-3);
  EXPECT_NEAR(r.Rho, -100.0f / 80.0f * K(w.start), 1e-2);
  TResultEntry a = Entry(w, 200, ReverseIabBit | AbsoluteRhoBit);
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), a), 1);
  EXPECT_NEAR(a.Rho, std::fabs(100.0f / 80.0f * K(w.start)), 1e-2);
}

TEST(AnalyseOnVoltage, DecayGivesTheWindowChargeabilities) {
  recgen::ChannelSignal s;
  s.chargeabilityMvV = 50;
  s.decayMs = 400;
  const Wave w = Generate(Params(2000, 16000, s));
  for (uint32_t type : {0u, 1u}) {
    SCOPED_TRACE(type);
    TResultEntry e = Entry(w, 200, type);
    ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), e), 1);
    // Arithmetic windows of T = 200: M delay 24, twenty windows of 8, the first 3 + 24 samples
    // after the switch-off as the edges place it (a few samples before the true one). For an
    // exponential the ratios between windows do not depend on where the first one begins.
    EXPECT_GT(e.Mi[0], 50 * MeanDecay(28, 8, 400));
    EXPECT_LT(e.Mi[0], 50 * MeanDecay(20, 8, 400));
    for (int i = 1; i < 20; ++i)
      EXPECT_NEAR(e.Mi[i] / e.Mi[0], MeanDecay(27 + 8 * i, 8, 400) / MeanDecay(27, 8, 400), 1e-4) << i;
    EXPECT_NEAR(e.M / e.Mi[0], MeanDecay(27, 160, 400) / MeanDecay(27, 8, 400), 1e-4);
    EXPECT_LT(e.Q, 0.01);
  }
}

TEST(AnalyseOnVoltage, FailuresLeaveClearedResults) {
  const Wave w = Generate(Params(2000, 12000));
  TResultEntry e = Entry(w, 0, 0);  // no time base
  EXPECT_EQ(AnalyseCycles(w.voltage.data(), nullptr, e), 0);
  EXPECT_EQ(e.Stack, 0);
  EXPECT_EQ(e.Vp, 0.0f);

  TResultEntry shortWindow = Entry(w, 200, 0);
  shortWindow.LastIndex = 8 * 200;
  EXPECT_EQ(AnalyseCycles(w.voltage.data(), nullptr, shortWindow), 0);
  EXPECT_EQ(shortWindow.FirstIndex, shortWindow.LastIndex);

  // A dead channel with a known time base: no edge anywhere.
  const std::vector<float> flat(1000000, 0.0f);
  TResultEntry dead = Entry(w, 200, 0);
  dead.SampleCount = dead.LastIndex = static_cast<int32_t>(flat.size());
  EXPECT_EQ(AnalyseCycles(flat.data(), flat.data(), dead), 0);
  EXPECT_EQ(dead.FirstIndex, dead.LastIndex);
  EXPECT_EQ(dead.Stack, 0);
  EXPECT_EQ(dead.CurvePoints, 0);
}

TEST(AnalyseOnCurrent, LockedSquareWave) {
  auto p = Params(2000, 12000);
  p.currentMa = 100;
  const Wave w = Generate(p);
  TResultEntry e = Entry(w, 200, 1);
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), e), 1);
  EXPECT_NEAR(e.In, 100.0f, 1e-3);
  EXPECT_NEAR(e.Vp, 100.0f, 1e-3);
  EXPECT_NEAR(e.Rho, 100.0f / 100.0f * K(w.start), 1e-2);
  EXPECT_GE(e.Stack, 10);
  EXPECT_EQ(e.CurvePoints, 800);
  // The locked cycle starts at the current's switch-on: +Vp during the first on-time.
  EXPECT_NEAR(e.Curve[100], 100.0f, 1e-3);
  EXPECT_NEAR(e.Curve[300], 0.0f, 1e-3);
  EXPECT_NEAR(e.Curve[500], -100.0f, 1e-3);
}

// Edges whose strengths differ by more than a factor 1.2 give no lock: the search moves on by
// whole half-periods until three consistent edges follow one another.
TEST(AnalyseOnCurrent, InconsistentEdgesMoveTheLockOn) {
  auto p = Params(2000, 16000);
  p.currentMa = 100;
  const Wave w = Generate(p);
  TResultEntry strong = Entry(w, 200, 1);
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), strong), 1);
  Wave halved = w;
  for (size_t j = 800; j < halved.current.size(); ++j) halved.current[j] *= 0.5f;  // from the third on-time
  TResultEntry e = Entry(halved, 200, 1);
  ASSERT_EQ(AnalyseCycles(halved.voltage.data(), halved.current.data(), e), 1);
  EXPECT_GT(e.FirstIndex, strong.FirstIndex);
  EXPECT_EQ((e.FirstIndex - strong.FirstIndex) % 400, 0);
  EXPECT_GE(e.FirstIndex, 795);
  EXPECT_NEAR(e.In, 50.0f, 1e-3);  // stacked where the current is 50 mA throughout
}

TEST(AnalyseOnCurrent, ManualWithoutCurrentTurnsTheCycleToItsEdge) {
  auto p = Params(2000, 12000);
  p.phaseMs = 1500;  // sample 0 in the middle of the positive on-time's tail
  const Wave w = Generate(p);
  const std::vector<float> zeros(w.voltage.size(), 0.0f);
  TResultEntry e = Entry(w, 200, 2);
  e.In = -40;  // unlocked: In stays, Rho is made positive
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), zeros.data(), e), 1);
  EXPECT_GT(e.Stack, 0);
  EXPECT_GT(e.Rho, 0);
  EXPECT_NEAR(std::fabs(e.Vp), 100.0f, 1e-3);
  // Turned so that its points start at an edge of the cycle: the first on-time is flat.
  EXPECT_NEAR(std::fabs(e.Curve[20]), 100.0f, 1e-3);
  EXPECT_NEAR(std::fabs(e.Curve[180]), 100.0f, 1e-3);
  EXPECT_NEAR(e.Curve[300], 0.0f, 1e-3);
}

TEST(AnalyseOnCurrent, LongTimeBaseIsAnalysedWith1000) {
  const Wave w = Generate(Params(12000, 60000));
  TResultEntry e = Entry(w, 1200, 2);
  ASSERT_EQ(AnalyseCycles(w.voltage.data(), w.current.data(), e), 1);
  EXPECT_EQ(e.CurvePoints, 4000);
  EXPECT_LE(e.LastIndex, e.SampleCount);
}

// Whatever lies past the start's samples (here NaN) never reaches the results, for every type
// of process and whatever windows were programmed.
TEST(AnalyseCycles, ReadsNothingPastTheValidSamples) {
  recgen::ChannelSignal s;
  s.chargeabilityMvV = 30;
  s.decayMs = 300;
  auto p = Params(2000, 9000, s);
  p.currentMa = 100;
  const Wave w = Generate(p);
  TIpTiming wide;  // windows far past the off-time, a primary-voltage window from sample 0
  wide.VDelay = 0;
  wide.MDelay = 150;
  for (uint16_t& t : wide.Tm) t = 65535;
  for (uint32_t type : {0u, 1u, 2u}) {
    for (bool programmed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " programmed " << programmed);
      auto run = [&](float beyond) {
        std::vector<float> v(w.voltage), c(w.current);
        v.resize(v.size() + 5000, beyond);
        c.resize(c.size() + 5000, beyond);
        TResultEntry e = Entry(w, 200, type | SpJumpsBit << 0);
        e.FilterFlags = SpJumpsBit | RejectNoiseBit;
        if (programmed) {
          e.Timing = wide;
          e.Timing.Time = 200;
        }
        AnalyseCycles(v.data(), c.data(), e);
        return e;
      };
      const TResultEntry zero = run(0.0f);
      const TResultEntry nan = run(std::numeric_limits<float>::quiet_NaN());
      for (float x : {nan.Vp, nan.Sp, nan.M, nan.Q, nan.In, nan.Rho}) EXPECT_TRUE(std::isfinite(x));
      EXPECT_EQ(nan.Vp, zero.Vp);
      EXPECT_EQ(nan.M, zero.M);
      EXPECT_EQ(nan.Stack, zero.Stack);
      EXPECT_EQ(nan.LastIndex, zero.LastIndex);
      EXPECT_LE(nan.LastIndex, nan.SampleCount);
      EXPECT_GT(nan.Stack, 0);
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::isfinite(nan.Mi[i]));
    }
  }
}

// The edge search and the voltage-synchronised loop skip work they have already done (each
// position is judged once; stretches known to hold no candidate are not judged again). These
// tests set them against the algorithm written out block by block, pass by pass.
namespace {

float LiteralFindEdge(const float* a, int32_t n, int32_t T, int32_t& pos, float scale) {
  pos = -1;
  if (T == 0) return -1.0f;
  float best = 0.0f;
  auto d4 = [&](int32_t j) { return (a[j] - 2.0f * a[j + 2 * T] + a[j + 4 * T]) / 4.0f * 4.0f; };
  // A candidate i reads up to i + 15 + 4T: only those inside the n samples count.
  const int32_t candidates = n - 4 * T - 15;
  for (int32_t p = 0; p < candidates; p += T) {
    for (int32_t i = p; i < p + 2 * T && i < candidates; ++i) {
      const float a0 = std::fabs(d4(i) + d4(i + 1) + d4(i + 2) + d4(i + 3));
      const float a8 = std::fabs(d4(i + 8) + d4(i + 9) + d4(i + 10) + d4(i + 11));
      const float a12 = std::fabs(d4(i + 12) + d4(i + 13) + d4(i + 14) + d4(i + 15));
      const float g = a0 / 2.0f;
      if (a0 - a8 > g && a0 - a12 > g && (a0 - a8) + (a0 - a12) > best) {
        best = (a0 - a8) + (a0 - a12);
        pos = i + T + 3;
      }
    }
    if (best > 1.92f * scale) return best;
  }
  return -1.0f;
}

float LiteralShift(const float* a, int32_t n, int32_t T, int32_t& shift, float scale) {
  int32_t p = -1;
  const float r = LiteralFindEdge(a, n, T, p, scale);
  if (p < 0) return -1.0f;
  if (p > T) p -= 2 * T;
  if (p >= 6 || p <= -6) return -1.0f;
  shift = p;
  return r;
}

int32_t LiteralOnVoltage(const float* v, const float* c, TResultEntry& e) {
  const int32_t count = e.SampleCount;
  int32_t s = e.FirstIndex;
  const int32_t last0 = e.LastIndex;
  int32_t D = std::min(e.LastIndex - e.FirstIndex, count - e.FirstIndex);
  const int32_t T = std::min<int32_t>(e.Timing.Time, 1000);
  auto fail = [&] {
    e.Stack = 0;
    e.Vp = e.M = 0;
    e.LastIndex = e.FirstIndex;
    return 0;
  };
  if (D < 8 * T + 16) return fail();
  const int32_t span = s;
  while (true) {
    int32_t k = -1;
    const float e1 = LiteralFindEdge(v + s, std::min(D, count - s), T, k, 1.0f);
    // From the span's start, an edge within 5 samples of 2T means the start is itself an edge.
    if (k == 2 * T || (s == span && std::abs(k - 2 * T) <= 5 && s + k - 2 * T >= 0)) k = 0;
    s += k;
    e.FirstIndex = std::max(s, 0);
    if (k >= 0) {
      int32_t unused = 0;
      const float e2 = LiteralShift(v + s, std::min(D - k, count - s), T, unused, 1.0f);
      if (0.5f * e1 < e2 && e2 < 1.5f * e1) {
        const int32_t j = s > 2 * T ? s - 2 * T : s;
        int32_t cpos = -1;
        const float e3 = LiteralFindEdge(c + j, std::min(D - k, count - j), T, cpos, 1.0f);
        if (e3 > 0) {
          int32_t cc = cpos - 2 * T;
          if (cc == 2 * T) cc = 0;
          if (cc > T / 2) cc += 2 * T;
          StackCycles(v, c, s + cc <= 0 ? s : s + cc, e);
        } else {
          StackCycles(v, nullptr, 0, e);
        }
        if (e.LastIndex > e.FirstIndex + 10 * T) return 1;
      }
    }
    e.LastIndex = last0;
    s += T;
    D -= T + k;
    if (D <= 8 * T + 16) return fail();
  }
}

std::vector<float> Noise(size_t n, float sigma, unsigned seed) {
  std::vector<float> x(n);
  uint32_t state = seed * 2654435761u + 1;
  for (float& v : x) {
    state = state * 1664525u + 1013904223u;
    v = sigma * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
  }
  return x;
}

}  // namespace

TEST(FindEdge, JudgesEveryPositionAsTheBlockScanDoes) {
  const auto p = Params(1000, 20000);
  for (float sigma : {0.0f, 1.0f, 30.0f, 300.0f}) {
    auto a = Noise(20000, sigma, static_cast<unsigned>(sigma) + 1);
    for (int32_t j = 8000; j < 20000; ++j) a[j] += recgen::IdealVoltageMv(p, 0, j);  // a wave after a stretch of noise
    for (int32_t T : {1, 2, 7, 25, 100}) {
      for (int32_t n : {0, 200, 3333, 20000}) {
        for (float scale : {1.0f, 128.0f}) {
          int32_t got = 7, want = 7;
          EXPECT_EQ(FindEdge(a.data(), n, T, got, scale), LiteralFindEdge(a.data(), n, T, want, scale))
              << sigma << " " << T << " " << n;
          EXPECT_EQ(got, want) << sigma << " " << T << " " << n;
        }
      }
    }
  }
}

TEST(AnalyseOnVoltage, SameResultAsThePassByPassLoop) {
  struct Case {
    const char* name;
    float noise;
    int32_t waveFrom;  // samples before this are flat (dead)
    int32_t waveTo;
  };
  const Case cases[] = {
      {"clean", 0, 0, 24000},         {"noisy", 40, 0, 24000},        {"dead then wave", 0, 15000, 24000},
      {"burst in the middle", 3, 7000, 9500}, {"noise only", 5, 0, 0}, {"dead", 0, 0, 0},
  };
  auto p = Params(1000, 24000);
  p.currentMa = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> v = Noise(24000, c.noise, 3);
    std::vector<float> cur(24000, 0.0f);
    for (int32_t j = c.waveFrom; j < c.waveTo; ++j) {
      v[j] += recgen::IdealVoltageMv(p, 0, j);
      cur[j] = recgen::IdealCurrentMa(p, j);
    }
    TResultEntry a;
    a.SampleCount = a.LastIndex = 24000;
    a.Timing = IpTimingPresets[3][0];
    TResultEntry b = a;
    const int32_t ra = AnalyseOnVoltage(v.data(), cur.data(), a);
    const int32_t rb = LiteralOnVoltage(v.data(), cur.data(), b);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a.FirstIndex, b.FirstIndex);
    EXPECT_EQ(a.LastIndex, b.LastIndex);
    EXPECT_EQ(a.Stack, b.Stack);
    EXPECT_EQ(a.Vp, b.Vp);
    EXPECT_EQ(a.M, b.M);
    EXPECT_EQ(a.In, b.In);
    if (ra == 1) {
      for (int32_t j = 0; j < a.CurvePoints; ++j) ASSERT_EQ(a.Curve[j], b.Curve[j]) << j;
    }
  }
}
