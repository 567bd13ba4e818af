#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Compute.h"
#include "DateTime.h"
#include "Fft.h"
#include "RecordGenerator.h"
#include "SampleFill.h"
#include "Tundil.h"

namespace {

// A generated record pair loaded as the main window holds it, with its result list and buffers.
struct Session {
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  std::unique_ptr<TResultList> results = std::make_unique<TResultList>();
  std::unique_ptr<TSampleBuffers> buffers = std::make_unique<TSampleBuffers>();
  TComputeOptions options;

  explicit Session(const recgen::RecordParams& p) { recgen::FillRecordData(p, *records); }

  // ShowStartChannel's call: the whole start (or the part the current record covers), period
  // unknown, current unknown.
  TComputeOutcome Show(int32_t channel, int32_t start, bool reset = false, TSpectrumWorkspace* spectrum = nullptr) {
    span = ShownSpan(FillSamples(*records, channel, start, {}, *buffers));
    TComputeRequest rq;
    rq.Channel = channel;
    rq.Start = start;
    rq.First = span.First;
    rq.Last = start >= 0 && !span.CoveredOnly ? records->VmnStarts.StartFrameCount[start] : span.Last;
    rq.Reset = reset;
    return ComputeStartChannel(*records, *results, options, rq, *buffers, spectrum);
  }
  // The window's Compute over T Min and T Max.
  TComputeOutcome Compute(int32_t channel, int32_t start, int32_t first, int32_t last) {
    FillSamples(*records, channel, start, {}, *buffers);
    TComputeRequest rq;
    rq.Channel = channel;
    rq.Start = start;
    rq.First = first;
    rq.Last = last;
    rq.Reset = true;
    return ComputeStartChannel(*records, *results, options, rq, *buffers);
  }
  const TResultEntry& Entry(const TComputeOutcome& out) { return *out.Entry(*results); }
  TShownSpan span;  // of the last show
};

// The Iab side of `from` in place of that of `to`.
void TakeIab(const TRecordData& from, TRecordData& to) {
  TStartTable& t = to.IabStarts;
  t.StartCount = from.IabStarts.StartCount;
  t.FrameCount = from.IabStarts.FrameCount;
  for (int32_t s = 0; s < t.StartCount; ++s) {
    t.FirstFrame[s] = from.IabStarts.FirstFrame[s];
    t.StartFrameCount[s] = from.IabStarts.StartFrameCount[s];
    t.Starts[s] = from.IabStarts.Starts[s];
  }
  for (int32_t k = 0; k < t.FrameCount; ++k) to.IabFrames[k] = from.IabFrames[k];
}

recgen::RecordParams Params(int32_t timeBaseMs = 2000, std::vector<int32_t> frames = {12000}) {
  recgen::RecordParams p;
  p.timeBaseMs = timeBaseMs;
  p.startFrames = std::move(frames);
  return p;
}

}  // namespace

TEST(ComputeTimeBase, DetectsEveryStandardTimeBaseOnTheCurrentAndTheVoltage) {
  const int32_t periods[] = {8000, 4000, 2000, 1000, 500, 250};
  for (int32_t row = 0; row < 6; ++row) {
    for (int32_t search : {TimeSearchOnIab, TimeSearchOnVmn}) {
      SCOPED_TRACE(testing::Message() << periods[row] << " ms, search " << search);
      Session s(Params(periods[row], {std::max(12000, 14 * 4 * periods[row] / 10)}));
      s.options.TimeSearch = search;
      const TComputeOutcome out = s.Show(0, 0);
      ASSERT_TRUE(out.Computed);
      EXPECT_EQ(out.TimeBase, row);
      EXPECT_EQ(out.PeriodMs, periods[row]);
      EXPECT_EQ(out.InReadOnly, search == TimeSearchOnIab);
      EXPECT_FLOAT_EQ(out.F0Hz, 1000.0f / (4.0f * periods[row]));
      const TResultEntry& e = s.Entry(out);
      EXPECT_EQ(e.Timing.Time, periods[row] / 10);
      EXPECT_EQ(e.Timing.MDelay, IpTimingPresets[row][0].MDelay);
      EXPECT_EQ(out.AnalysisResult, 1);
      EXPECT_NEAR(std::fabs(e.Vp), 100.0f, 1e-2);
      EXPECT_TRUE(std::isfinite(e.M));  // 250 ms has no windows: M stays 0
      EXPECT_TRUE(std::isfinite(e.Q));
    }
  }
}

TEST(ComputeTimeBase, TypedPeriodAndItsFallbackRow) {
  struct Case {
    int32_t typed;
    int32_t row;
    uint16_t time;
  };
  const Case cases[] = {
      {2050, 2, 205}, {2150, 6, 215}, {1900, 2, 190}, {7900, 0, 790}, {8101, 6, 810},
      {150, 5, 15},   {351, 6, 35},   {100, 6, 10},   {0, 6, 0},      {-20, 6, 0},    {1000000, 6, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (c.typed >= 0 && c.typed < 1000000) {
      EXPECT_EQ(TimeBaseForPeriod(c.typed), c.row);
    }
    Session s(Params(2000, {9000}));
    s.options.TimeSearch = TimeSearchManual;
    s.options.TypedPeriodMs = c.typed;
    s.options.FilterFlags = SpJumpsBit | RejectNoiseBit;  // their means over empty spans too
    s.records->IabStarts.Clear();  // nothing to detect on but the voltage, reached only below 1 ms
    const TComputeOutcome out = s.Show(0, 0);
    const TResultEntry& e = s.Entry(out);
    if (c.typed >= 1) {
      EXPECT_EQ(out.TimeBase, c.row);
      EXPECT_EQ(e.Timing.Time, c.time);
      EXPECT_EQ(e.Timing.MDelay, IpTimingPresets[c.row][0].MDelay);
    } else {
      EXPECT_EQ(out.TimeBase, 2);  // detected on the voltage
    }
    for (float x : {e.Vp, e.M, e.Q, e.Rho, e.Sp}) EXPECT_TRUE(std::isfinite(x));
    for (float m : e.Mi) EXPECT_TRUE(std::isfinite(m));
  }
}

TEST(Compute, RecallResetAndTheModeOfARecalledEntry) {
  Session s(Params(2000, {9000, 9000, 9000}));
  s.options.IpMode = 2;
  const TComputeOutcome first = s.Show(3, 2);
  ASSERT_TRUE(first.Computed);
  EXPECT_EQ(s.results->Count, 1);
  s.options.IpMode = 0;
  const TComputeOutcome again = s.Show(3, 2);
  EXPECT_TRUE(again.Recalled);
  EXPECT_FALSE(again.Computed);
  EXPECT_EQ(again.EntryIndex, first.EntryIndex);
  EXPECT_EQ(s.results->Count, 1);
  EXPECT_EQ(s.Entry(again).IpMode, 2);  // the window takes the mode back from the entry
  EXPECT_EQ(s.Entry(again).Timing.MDelay, IpTimingPresets[2][2].MDelay);

  EXPECT_TRUE(s.Show(3, 1).Computed);  // another start, same channel
  EXPECT_EQ(s.results->Count, 2);
  const TComputeOutcome reset = s.Show(3, 2, true);
  EXPECT_TRUE(reset.Computed);
  EXPECT_EQ(reset.EntryIndex, first.EntryIndex);
  EXPECT_EQ(s.results->Count, 2);
  EXPECT_EQ(s.Entry(reset).IpMode, 0);
}

TEST(Compute, CurrentFromTheCallerOrTheStartRecord) {
  auto p = Params();
  p.currentMa = 75;
  Session s(p);
  s.records->IabStarts.Clear();
  s.options.TimeSearch = TimeSearchOnVmn;
  EXPECT_EQ(s.Entry(s.Show(0, 0)).In, 75.0f);  // typed 0: the start record's current
  FillSamples(*s.records, 0, 0, {}, *s.buffers);
  TComputeRequest rq;
  rq.Start = 0;
  rq.Last = 12000;
  rq.In = 20;
  rq.Reset = true;
  const TComputeOutcome out = ComputeStartChannel(*s.records, *s.results, s.options, rq, *s.buffers);
  EXPECT_EQ(s.Entry(out).In, 20.0f);
  EXPECT_NEAR(s.Entry(out).Rho, std::fabs(s.Entry(out).Vp / 20.0f * GeometricFactor(s.records->VmnStarts.Starts[0].Electrode, 0)), 1e-2);
}

TEST(Compute, NothingComputedForAnEmptyWindowOrAForeignChannel) {
  Session s(Params());
  FillSamples(*s.records, 0, 0, {}, *s.buffers);
  TComputeRequest rq;
  rq.Start = 0;
  rq.First = rq.Last = 0;
  TComputeOutcome out = ComputeStartChannel(*s.records, *s.results, s.options, rq, *s.buffers);
  EXPECT_TRUE(out.NothingComputed);
  EXPECT_EQ(out.Entry(*s.results), nullptr);
  EXPECT_EQ(out.Last, 0);
  rq.First = 500;
  rq.Last = 99999999;  // past the start: its last sample; then first >= last - 1 holds no more
  out = ComputeStartChannel(*s.records, *s.results, s.options, rq, *s.buffers);
  EXPECT_EQ(out.Last, 12000);
  EXPECT_TRUE(out.Computed);
  EXPECT_EQ(s.results->Count, 1);

  for (int32_t channel : {-1, 4, 25}) {
    rq.Channel = channel;
    out = ComputeStartChannel(*s.records, *s.results, s.options, rq, *s.buffers);
    EXPECT_TRUE(out.ChannelRefused) << channel;
    EXPECT_EQ(s.results->Count, 1);
  }
  rq.Channel = 0;
  rq.Start = 3;  // no such start
  EXPECT_TRUE(ComputeStartChannel(*s.records, *s.results, s.options, rq, *s.buffers).NothingComputed);
  rq.Start = 0;
  s.records->VmnStarts.Starts[0].ChannelCount = 25;  // more than a frame can carry
  EXPECT_TRUE(ComputeStartChannel(*s.records, *s.results, s.options, rq, *s.buffers).ChannelRefused);
}

TEST(Compute, PpsCheckWithClocksDaysApart) {
  for (double days : {10000.0, -3.0}) {
    SCOPED_TRACE(days);
    auto p = Params();
    p.vmnPps = false;
    Session s(p);
    for (int32_t k = 0; k < s.records->IabStarts.FrameCount; ++k) s.records->IabFrames[k].Time += days;
    s.options.ProcessFlags = 1;
    const TComputeOutcome out = s.Show(0, 0);
    ASSERT_TRUE(out.PpsChecked);
    EXPECT_TRUE(out.VmnPpsLost);
    const TResultEntry& e = s.Entry(out);
    EXPECT_GE(e.FirstIndex, 0);
    EXPECT_LE(e.FirstIndex, e.LastIndex);
    EXPECT_LE(e.LastIndex, e.SampleCount);
    if (days > 0) {
      EXPECT_EQ(out.AnalysisResult, 0);  // the Iab record lies after the start: nothing to stack
    }
  }
}

TEST(Compute, LetsTheWindowProcessMessages) {
  Session s(Params());
  int calls = 0;
  s.options.ProcessMessages = [&calls] { ++calls; };
  s.Show(0, 0);
  EXPECT_EQ(calls, 1);  // before the lookup
  s.options.Display = true;
  s.Show(0, 0);
  EXPECT_EQ(calls, 3);  // and at the start in display mode
}

TEST(Compute, LockedOnTheCurrentAndThePpsCheck) {
  auto p = Params();
  p.currentMa = 100;
  p.iabDelayS = 3;
  Session s(p);
  s.options.ProcessFlags = 1;  // synchronisation on the current
  TComputeOutcome out = s.Show(1, 0);
  EXPECT_TRUE(out.PpsChecked);
  EXPECT_FALSE(out.VmnPpsLost);
  EXPECT_FALSE(out.IabPpsLost);
  EXPECT_NEAR(s.Entry(out).In, 100.0f, 1e-3);
  EXPECT_NEAR(s.Entry(out).Vp, 100.0f, 1e-3);

  p.vmnPps = false;
  Session lost(p);
  lost.options.ProcessFlags = 1;
  out = lost.Show(1, 0);
  EXPECT_TRUE(out.VmnPpsLost);
  const TResultEntry& e = lost.Entry(out);
  EXPECT_EQ(e.TypeOfProcess(), 1);  // processed on the voltage, the entry keeps the option
  EXPECT_GE(e.FirstIndex, 300);     // within the span where the Iab record lies
  EXPECT_EQ(out.AnalysisResult, 1);
  EXPECT_NEAR(std::fabs(e.Vp), 100.0f, 1e-3);

  s.options.ProcessFlags = 2;  // manual processing: no PPS check
  EXPECT_FALSE(s.Show(1, 0, true).PpsChecked);
}

// One Iab start recorded with a clock 2 h late changes nothing of the starts after it, whatever
// the type of process.
TEST(Compute, AnIabStartWithALateClockLeavesTheOtherStartsAsTheyWere) {
  auto p = Params(2000, {6000, 6000, 6000});
  p.channels = std::vector<recgen::ChannelSignal>(2);
  p.channels[1].spMv = -4.5f;
  p.channels[1].chargeabilityMvV = 40;
  p.channels[1].decayMs = 500;
  Session clean(p), moved(p);
  recgen::MoveIabStart(*moved.records, 1, 7200);
  for (uint32_t type : {0u, 1u, 2u}) {
    for (int32_t channel : {0, 1}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", channel " + std::to_string(channel));
      clean.options.ProcessFlags = moved.options.ProcessFlags = type;
      const TResultEntry& want = clean.Entry(clean.Show(channel, 2, true));
      const TResultEntry& got = moved.Entry(moved.Show(channel, 2, true));
      EXPECT_GT(want.Stack, 3);
      EXPECT_EQ(got.Vp, want.Vp);
      EXPECT_EQ(got.Sp, want.Sp);
      EXPECT_EQ(got.M, want.M);
      EXPECT_EQ(got.In, want.In);
      EXPECT_EQ(got.Rho, want.Rho);
      EXPECT_EQ(got.Stack, want.Stack);
    }
  }
}

// Iab 10:00:00-10:10:00 and a 120-s Vmn start that it covers for its first 8 or 64 s: the start
// is computed over that span, as T Min and T Max set to it give, or gives no result with the
// reason; never a current of zero where the record has none.
TEST(Compute, AStartTheCurrentRecordCoversInPartIsComputedOverThatSpan) {
  const TDateTime day = platform::EncodeDate(2024, 5, 14);
  auto iabParams = Params(2000, {60000});
  iabParams.startTime = day + platform::EncodeTime(10, 0, 0, 0);
  auto iab = std::make_unique<TRecordData>();
  recgen::FillRecordData(iabParams, *iab);
  struct Case {
    int overlapS;
    const char* note;
    bool result;
  };
  const Case cases[] = {
      {64, "computed over 10:08:56-10:10:00, the span the Iab record covers", true},
      {8,
       "computed over 10:09:52-10:10:00, the span the Iab record covers: No result, it holds less than the 16.16 s "
       "the computation needs",
       false},
  };
  for (const Case& c : cases) {
    for (uint32_t type : {0u, 1u, 2u}) {
      SCOPED_TRACE(std::to_string(c.overlapS) + " s, type " + std::to_string(type));
      auto p = Params(2000, {12000});
      p.startTime = day + platform::EncodeTime(10, 10, 0, 0) - c.overlapS / 86400.0;
      Session s(p);
      TakeIab(*iab, *s.records);
      s.options.ProcessFlags = type;
      const TComputeOutcome out = s.Show(0, 0, true);
      ASSERT_TRUE(s.span.CoveredOnly);
      EXPECT_EQ(s.span.First, 0);
      EXPECT_EQ(s.span.Last, c.overlapS * 100);
      const TResultEntry shown = s.Entry(out);
      EXPECT_EQ(ShownSpanNote(*s.records, 0, s.span, &shown), c.note);
      if (c.result) {
        EXPECT_NEAR(shown.In, 100.0f, 0.01f);
        EXPECT_NEAR(shown.Rho, 188.50f, 0.01f);
        EXPECT_NEAR(shown.Vp, 100.0f, 0.01f);
      } else {
        EXPECT_EQ(shown.Stack, 0);
      }
      const TResultEntry& typed = s.Entry(s.Compute(0, 0, s.span.First, s.span.Last));
      EXPECT_EQ(typed.Vp, shown.Vp);
      EXPECT_EQ(typed.In, shown.In);
      EXPECT_EQ(typed.Rho, shown.Rho);
      EXPECT_EQ(typed.Stack, shown.Stack);
      EXPECT_EQ(typed.FirstIndex, shown.FirstIndex);
      EXPECT_EQ(typed.LastIndex, shown.LastIndex);
    }
  }
  // A start the Iab record does not reach is computed whole, as before, and the show says so.
  auto p = Params(2000, {12000});
  p.startTime = day + platform::EncodeTime(10, 30, 0, 0);
  Session s(p);
  TakeIab(*iab, *s.records);
  const TResultEntry whole = s.Entry(s.Show(0, 0, true));
  EXPECT_FALSE(s.span.CoveredOnly);
  EXPECT_EQ(s.span.Last, 12000);
  EXPECT_GT(whole.Stack, 3);
  EXPECT_EQ(ShownSpanNote(*s.records, 0, s.span, &whole), "the Iab record holds no current at the time of this start");
}

// The guarantee: what a longer start left in the buffers changes nothing.
TEST(Compute, AStartShownAfterALongerOneGivesTheSameResult) {
  recgen::ChannelSignal c;
  c.chargeabilityMvV = 40;
  c.decayMs = 500;
  c.noiseMv = 2;
  auto p = Params(2000, {30000, 7300});
  p.channels = {c};
  p.currentNoiseMa = 1;
  for (uint32_t type : {0u, 1u, 2u}) {
    SCOPED_TRACE(type);
    Session alone(p), after(p);
    alone.options.ProcessFlags = after.options.ProcessFlags = type;
    const TComputeOutcome a = alone.Show(0, 1);
    after.Show(0, 0);
    const TComputeOutcome b = after.Show(0, 1);
    const TResultEntry &x = alone.Entry(a), &y = after.Entry(b);
    EXPECT_EQ(x.FirstIndex, y.FirstIndex);
    EXPECT_EQ(x.LastIndex, y.LastIndex);
    EXPECT_EQ(x.Stack, y.Stack);
    EXPECT_EQ(x.Vp, y.Vp);
    EXPECT_EQ(x.M, y.M);
    EXPECT_EQ(x.Q, y.Q);
    EXPECT_EQ(x.In, y.In);
    for (int j = 0; j < CurveCapacity; ++j) ASSERT_EQ(x.Curve[j], y.Curve[j]) << j;
    EXPECT_GT(x.Stack, 0);
  }
}

TEST(Compute, CurrentRecordAloneWithoutAStart) {
  auto p = Params(1000, {20000});
  p.currentMa = 50;
  Session s(p);
  s.records->VmnStarts.Clear();
  const TComputeOutcome out = s.Show(0, -1);
  ASSERT_TRUE(out.Computed);
  EXPECT_EQ(out.EntryIndex, -1);
  EXPECT_EQ(s.results->Count, 0);
  const TResultEntry& e = *out.Entry(*s.results);
  EXPECT_EQ(&e, &out.Local);
  EXPECT_EQ(out.TimeBase, 3);
  // The detected amplitude is the entry's current until the stack measures it.
  EXPECT_NEAR(out.DetectedAmplitude, 50.0f * 4 / std::numbers::pi * std::sin(std::numbers::pi / 4), 0.5);
  EXPECT_NEAR(e.In, 50.0f, 1e-3);
  EXPECT_EQ(e.TypeOfProcess(), 0);
  EXPECT_GT(e.Stack, 0);
  EXPECT_NEAR(std::fabs(e.Vp), 50.0f, 1e-3);  // the current analysed as a voltage
  EXPECT_EQ(e.Start.InjectedCurrent, 50.0f);  // the Iab start record

  s.records->IabStarts.Clear();
  EXPECT_TRUE(s.Show(0, -1).NothingComputed);
}

TEST(Compute, StartLongerThanTheBuffersIsComputedOnItsFirstSamples) {
  // A dead channel of a start longer than the buffers, with a typed time base: nothing to find,
  // found in one pass over 4,400,000 samples.
  auto records = std::make_unique<TRecordData>();
  records->VmnStarts.StartCount = 1;
  records->VmnStarts.FrameCount = 5000000;
  records->VmnStarts.StartFrameCount[0] = 5000000;
  records->VmnStarts.Starts[0].ChannelCount = 1;
  auto results = std::make_unique<TResultList>();
  auto buffers = std::make_unique<TSampleBuffers>();
  const TFillOutcome fill = FillSamples(*records, 0, 0, {}, *buffers);
  EXPECT_EQ(fill.VoltageCount, SampleBufferSize);
  EXPECT_EQ(buffers->Count(), SampleBufferSize);
  TComputeOptions o;
  o.TimeSearch = TimeSearchManual;
  o.TypedPeriodMs = 2000;
  TComputeRequest rq;
  rq.Start = 0;
  rq.Last = 5000000;
  const TComputeOutcome out = ComputeStartChannel(*records, *results, o, rq, *buffers);
  ASSERT_TRUE(out.Computed);
  EXPECT_EQ(out.Last, SampleBufferSize);
  const TResultEntry& e = *out.Entry(*results);
  EXPECT_EQ(e.SampleCount, SampleBufferSize);
  EXPECT_EQ(out.AnalysisResult, 0);
  EXPECT_EQ(e.FirstIndex, e.LastIndex);
  EXPECT_TRUE(MarkResult(e).Failed);
}

TEST(ComputeDisplay, MarksOverloadDecayAndSpectrum) {
  TResultEntry e;
  e.Stack = 2;
  e.FirstIndex = 0;
  e.LastIndex = 100;
  e.Timing.Time = 25;
  e.In = 0.005f;
  e.Vp = 3000;
  e.Sp = -2000;
  e.M = -1;
  e.Q = 11;
  EXPECT_TRUE(ApplyOverload(e));  // 5000 > 4980
  TResultMarks m = MarkResult(e);
  EXPECT_TRUE(m.FewStacks && m.Overload && m.NegativeM && m.HighQ && m.OddTimeBase && m.SmallCurrent);
  EXPECT_FALSE(m.Failed);
  e.Start.InputRange = 1;
  EXPECT_FALSE(ApplyOverload(e));
  EXPECT_EQ(e.Overload, 0);
  e.LastIndex = 0;
  e.Timing.Time = 200;
  e.Stack = 3;
  m = MarkResult(e);
  EXPECT_TRUE(m.Failed);
  EXPECT_FALSE(m.FewStacks || m.OddTimeBase);

  auto p = Params();
  p.currentMa = 100;
  p.channels[0].chargeabilityMvV = 50;
  p.channels[0].decayMs = 400;
  Session s(p);
  s.options.Display = true;
  s.options.ZoomAuto = true;
  s.options.ProcessFlags = ReverseIabBit;
  auto ws = std::make_unique<TSpectrumWorkspace>();
  TComputeOutcome out = s.Show(0, 0, false, ws.get());
  const TResultEntry& r = s.Entry(out);
  ASSERT_EQ(out.DecayX.size(), 160u);
  EXPECT_EQ(out.DecayX[0], 240.0f);
  EXPECT_EQ(out.DecayX[159], 10.0f * (24 + 159));
  // Reverse polarity with a current record turns Vp; the decay chart turns it back.
  EXPECT_LT(r.Vp, 0.0f);
  EXPECT_NEAR(out.DecayY[0], -1000.0f * r.Curve[200 + 24] / r.Vp, 1e-4);
  EXPECT_GT(out.DecayY[0], 0.0f);
  EXPECT_TRUE(out.ZoomSet);
  EXPECT_NEAR(out.ZoomXMin, r.FirstIndex / 100.0 - 1.0, 1e-9);  // period 2000 ms
  EXPECT_NEAR(out.ZoomYMax, 100.0f * 1.05f, 1e-3);
  // The analysis narrowed the window, so the spectrum is drawn: its peak at the fundamental.
  ASSERT_TRUE(out.SpectrumComputed);
  const int32_t span = r.LastIndex - r.FirstIndex;
  int32_t N = 1;
  while (N < span) N *= 2;
  ASSERT_EQ(ws->Points, N / 2);
  EXPECT_FLOAT_EQ(ws->StepHz, 100.0f / N);
  int32_t peak = 0;
  for (int32_t i = 1; i < ws->Points; ++i)
    if (ws->Spectrum[i] > ws->Spectrum[peak]) peak = i;
  EXPECT_NEAR(peak * ws->StepHz, 0.125, ws->StepHz);
  for (int32_t i = 0; i * ws->StepHz <= 0.025f; ++i) EXPECT_EQ(ws->Spectrum[i], 0.0f) << i;
  // The fundamental of the 100 mV wave (90 mV for the bare square wave, less the leakage of a
  // span that is not a whole number of bins).
  EXPECT_GT(ws->Spectrum[peak], 60.0f);
  EXPECT_LT(ws->Spectrum[peak], 100.0f);

  // The window equal to the whole start draws no spectrum.
  FillSamples(*s.records, 0, 0, {}, *s.buffers);
  s.results->Entries[out.EntryIndex].FirstIndex = 0;
  s.results->Entries[out.EntryIndex].LastIndex = 12000;
  TComputeRequest rq;
  rq.Start = 0;
  rq.Last = 12000;
  out = ComputeStartChannel(*s.records, *s.results, s.options, rq, *s.buffers, ws.get());
  EXPECT_TRUE(out.Recalled);
  EXPECT_FALSE(out.SpectrumComputed);
}

TEST(ComputeInputs, TextConversions) {
  struct Case {
    const char* text;
    int32_t index;
  };
  const Case seconds[] = {{"0.29", 29}, {"0.019", 1}, {"12.5", 1250}, {"71999", 7199900}, {" 3,5 ", 350}, {"0", 0}};
  for (const Case& c : seconds) EXPECT_EQ(SecondsToSampleIndex(TextToFloat(c.text)), c.index) << c.text;
  for (const char* bad : {"", "abc", "nan", "inf", "-inf", "1e400", "1.5x", "0x10"})
    EXPECT_THROW(TextToFloat(bad), platform::EConvertError) << bad;
  EXPECT_THROW(SecondsToSampleIndex(1e300), platform::EConvertError);
  EXPECT_THROW(SecondsToSampleIndex(std::nan("")), platform::EConvertError);
  try {
    TextToFloat("12a");
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid floating point value");
  }
  EXPECT_EQ(TextToInteger("2050"), 2050);
  EXPECT_EQ(TextToInteger(" -7 "), -7);
  EXPECT_EQ(TextToInteger("+3"), 3);
  for (const char* bad : {"20.5", "", "99999999999", "2,0", "x"})
    EXPECT_THROW(TextToInteger(bad), platform::EConvertError) << bad;
}
