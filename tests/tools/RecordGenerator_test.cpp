/*
 * Calls the record generator's functions directly: the ideal injection current and channel voltage
 * at a cycle sample, FillRecordData filling a TRecordData, the parameter checks, and
 * WriteRecordPair read back through ReadBlockFile. Each test sets up a RecordParams, changes only
 * the fields it needs, then checks the filled starts, frames, flags, times and values.
 * ParamsProblem and FillRecordData agree with each other: any parameter set that gets a problem
 * text makes FillRecordData throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "BlockFile.h"
#include "RecordGenerator.h"
#include "TempDir.h"
#include "Tools.h"

using recgen::RecordParams;

TEST(RecordGenerator, InjectionCycleIsPositiveOffNegativeOff) {
  RecordParams p;
  p.timeBaseMs = 2000;  // 200 samples per quarter, the cycle is 800 samples
  p.currentMa = 50;
  struct Case {
    int32_t phaseMs;
    int32_t sample;
    float current;
  } cases[] = {
      {0, 0, 50}, {0, 199, 50}, {0, 200, 0}, {0, 399, 0}, {0, 400, -50}, {0, 599, -50}, {0, 600, 0}, {0, 800, 50},
      {2000, 0, 0}, {2000, 200, -50}, {7990, 0, 0}, {7990, 1, 50},
  };
  // phaseMs shifts the cycle at 10 ms a sample. Phase 2000 makes sample 0 cycle sample 200, the
  // off-time before the negative quarter. Phase 7990 makes sample 0 cycle sample 799, so sample 1
  // wraps to 800, the positive quarter again.
  for (const Case& c : cases) {
    p.phaseMs = c.phaseMs;
    EXPECT_EQ(recgen::IdealCurrentMa(p, c.sample), c.current) << c.phaseMs << " " << c.sample;
  }
}

TEST(RecordGenerator, VoltageFollowsTheCurrentAndDecaysAfterSwitchOff) {
  RecordParams p;
  // A 1000 ms time base gives quarters of 100 samples: 0 to 99 positive, 100 to 199 off, 200 to
  // 299 negative, and 300 to 399 off.
  p.timeBaseMs = 1000;
  p.channels.assign(2, {});
  p.channels[1] = {80, 50, 200, 0, 0, 0};  // Vp 80 mV, 50 mV/V, tau 200 ms
  EXPECT_EQ(recgen::IdealVoltageMv(p, 1, 0), 80.0f);
  EXPECT_EQ(recgen::IdealVoltageMv(p, 1, 250), -80.0f);
  // In the off-time the voltage starts at Vp times 50 mV/V, 80 × 0.05 = 4 mV. Sample 120 is 20
  // samples of 10 ms, 200 ms, one tau after sample 100.
  EXPECT_FLOAT_EQ(recgen::IdealVoltageMv(p, 1, 100), 80.0f * 0.05f);                  // first off-time sample
  EXPECT_FLOAT_EQ(recgen::IdealVoltageMv(p, 1, 120), 80.0f * 0.05f * std::exp(-1.0f));  // one time constant later
  // Sample 320 is 20 samples into the off-time after the negative quarter, so the decay carries
  // the minus sign.
  EXPECT_FLOAT_EQ(recgen::IdealVoltageMv(p, 1, 320), -80.0f * 0.05f * std::exp(-1.0f));
  EXPECT_EQ(recgen::IdealVoltageMv(p, 0, 150), 0.0f);  // no decay on channel 0
}

TEST(RecordGenerator, FillsBothSidesWithOffsetsDriftPpsAndStartTimes) {
  RecordParams p;
  p.timeBaseMs = 1000;  // quarters of 100 samples
  // At 100 samples a second, start 0 lasts 2.5 s and start 1 lasts 1.2 s. The 1 s Iab delay drops
  // 100 frames from each start, leaving 150 and 20.
  p.startFrames = {250, 120};
  p.startGapS = 5;
  p.iabDelayS = 1;
  p.channels.assign(3, {});
  p.channels[2] = {40, 0, 0, 7, 2, 0};  // Sp 7 mV, drift 2 mV/s
  auto d = std::make_unique<TRecordData>();
  recgen::FillRecordData(p, *d);

  EXPECT_EQ(d->ChannelCount, 3);
  ASSERT_EQ(d->VmnStarts.StartCount, 2);
  EXPECT_EQ(d->VmnStarts.FrameCount, 370);
  EXPECT_EQ(d->VmnStarts.FirstFrame[1], 250);
  EXPECT_EQ(d->VmnStarts.Starts[0].ChannelCount, 3);
  EXPECT_EQ(d->VmnStarts.Starts[0].InjectedCurrent, 100.0f);
  EXPECT_EQ(d->VmnStarts.Starts[0].Electrode[4].X, 40.0f);  // P3 on the default line, 10 m apart
  EXPECT_EQ(d->IabStarts.Starts[1].ChannelCount, 1);
  EXPECT_EQ(d->IabStarts.StartFrameCount[0], 150);
  EXPECT_EQ(d->IabStarts.FrameCount, 150 + 20);

  // Start 1 begins 5 s after the 2.5 s of start 0, rounded up to a whole second.
  EXPECT_NEAR(d->VmnFrames[250].Time, recgen::StartTimeOf(p, 0) + 8.0 / 86400, 1e-9);
  EXPECT_EQ(d->VmnFrames[250].Time, recgen::StartTimeOf(p, 1));
  // The flag counter is 0 on start 1's first frame, and the value count of a frame equals the
  // three channels.
  EXPECT_EQ(FlagCounter(d->VmnFrames[250].Sample.Flags), 0u);
  EXPECT_EQ(FlagValueCount(d->VmnFrames[3].Sample.Flags), 3u);
  // PPS marks each whole second of a start: frames 0, 100 and 200 of start 0, then 250 and 350 of
  // start 1, which counts its seconds from its own first frame.
  for (int k : {0, 100, 200, 250, 350}) EXPECT_TRUE(d->VmnFrames[k].Sample.Flags & FlagPps) << k;
  for (int k : {1, 99, 249, 251}) EXPECT_FALSE(d->VmnFrames[k].Sample.Flags & FlagPps) << k;

  // Channel 2 at sample 150 (an off-time, no decay): Sp + 1.5 s of drift.
  EXPECT_FLOAT_EQ(d->VmnFrames[150].Sample.Value[2], 7.0f + 3.0f);
  // Frame 10 is in the positive quarter: Vp 40 + Sp 7 + 0.1 s × 2 mV/s.
  EXPECT_FLOAT_EQ(d->VmnFrames[10].Sample.Value[2], 40.0f + 7.0f + 0.2f);
  // The Iab side starts 1 s later on the same cycle: its frame 0 is cycle sample 100.
  EXPECT_NEAR(d->IabFrames[0].Time, recgen::StartTimeOf(p, 0) + 1.0 / 86400, 1e-9);
  EXPECT_EQ(d->IabFrames[0].Sample.Current, 0.0f);
  EXPECT_EQ(d->IabFrames[99].Sample.Current, 0.0f);
  // Iab frames 100 to 149 are cycle samples 200 to 249, the negative quarter at −100.
  EXPECT_EQ(d->IabFrames[100].Sample.Current, -100.0f);
  EXPECT_EQ(d->IabFrames[149].Sample.Current, -100.0f);  // last frame of start 0: cycle sample 249
  EXPECT_EQ(d->IabFrames[150].Sample.Current, 0.0f);  // start 1's cycle sample 100
}

TEST(RecordGenerator, NoiseIsSeededAndHasTheRequestedSpread) {
  RecordParams p;
  p.startFrames = {20000};
  p.channels.assign(1, {0, 0, 0, 0, 0, 2.0f});  // pure noise of 2 mV
  auto a = std::make_unique<TRecordData>();
  auto b = std::make_unique<TRecordData>();
  recgen::FillRecordData(p, *a);
  recgen::FillRecordData(p, *b);
  double sum = 0, squares = 0;
  bool same = true;
  for (int k = 0; k < 20000; ++k) {
    const double v = a->VmnFrames[k].Sample.Value[0];
    same = same && v == b->VmnFrames[k].Sample.Value[0];
    sum += v;
    squares += v * v;
  }
  // Two fills with the same parameters must give identical noise. Over 20000 samples the mean must
  // lie within 0.06 of zero (about four standard errors of 2/√20000 ≈ 0.014), and the spread
  // within 0.05 of 2 mV.
  EXPECT_TRUE(same);
  const double mean = sum / 20000;
  EXPECT_NEAR(mean, 0.0, 0.06);
  EXPECT_NEAR(std::sqrt(squares / 20000 - mean * mean), 2.0, 0.05);

  // Changing the seed must change the noise, here already on the first sample.
  p.seed = 2;
  recgen::FillRecordData(p, *b);
  EXPECT_NE(a->VmnFrames[0].Sample.Value[0], b->VmnFrames[0].Sample.Value[0]);
}

TEST(RecordGenerator, ParameterProblems) {
  struct Case {
    const char* name;
    void (*spoil)(RecordParams&);
  } cases[] = {
      {"time base not a multiple of 10 ms", [](RecordParams& p) { p.timeBaseMs = 2005; }},
      {"zero time base", [](RecordParams& p) { p.timeBaseMs = 0; }},
      {"phase of a whole cycle", [](RecordParams& p) { p.phaseMs = 4 * p.timeBaseMs; }},
      {"no channel", [](RecordParams& p) { p.channels.clear(); }},
      {"16 channels", [](RecordParams& p) { p.channels.assign(16, {}); }},
      {"no start", [](RecordParams& p) { p.startFrames.clear(); }},
      {"empty start", [](RecordParams& p) { p.startFrames = {0}; }},
      {"Iab delay as long as the start", [](RecordParams& p) { p.iabDelayS = 60; }},
      {"more frames than the record data holds", [](RecordParams& p) { p.startFrames = {MaxFrames, 1}; }},
      {"24 electrodes", [](RecordParams& p) { p.electrodes.assign(24, {}); }},
      {"before 1990", [](RecordParams& p) { p.startTime = platform::EncodeDate(1989, 12, 31); }},
  };
  // The baseline, a single 6000-frame start, has no problem, and each case spoils one field of a
  // copy. A 60 s Iab delay matches the 60 s of those 6000 frames, and MaxFrames + 1 frames is one
  // more than the record data holds.
  RecordParams good;
  good.startFrames = {6000};
  EXPECT_EQ(recgen::ParamsProblem(good), "");
  for (const Case& c : cases) {
    RecordParams p = good;
    c.spoil(p);
    EXPECT_NE(recgen::ParamsProblem(p), "") << c.name;
    auto d = std::make_unique<TRecordData>();
    // Every problem that ParamsProblem reports also makes FillRecordData throw
    // std::invalid_argument.
    EXPECT_THROW(recgen::FillRecordData(p, *d), std::invalid_argument) << c.name;
  }
}

TEST(RecordGenerator, WrittenPairReadsBackAsGenerated) {
  TempDir dir;
  RecordParams p;
  p.startFrames = {3000, 1234};
  p.channels.assign(5, {100, 30, 400, 3, 0.5f, 0.2f});
  p.currentNoiseMa = 0.5f;
  auto made = std::make_unique<TRecordData>();
  // made receives the data that WriteRecordPair generated, so the read-back can be compared with
  // it frame by frame.
  recgen::WriteRecordPair(p, dir / "pair", *made);
  auto back = std::make_unique<TRecordData>();
  // Both sides are read into one TRecordData, each call filling the side it names.
  ASSERT_TRUE(ReadBlockFile(dir / "pair.vmn", *back, RecordSide::Vmn).ok);
  ASSERT_TRUE(ReadBlockFile(dir / "pair.iab", *back, RecordSide::Iab).ok);
  EXPECT_EQ(back->ChannelCount, 5);
  ASSERT_EQ(back->VmnStarts.FrameCount, 4234);
  // With the Iab delay left as it is, the Iab side has as many frames as the Vmn side: 3000 +
  // 1234.
  ASSERT_EQ(back->IabStarts.FrameCount, 4234);
  EXPECT_EQ(back->VmnStarts.StartCount, 2);
  for (int32_t k = 0; k < 4234; ++k) {
    // Times, the last channel's values and the currents must match exactly, with no tolerance.
    ASSERT_EQ(back->VmnFrames[k].Time, made->VmnFrames[k].Time) << k;
    ASSERT_EQ(back->VmnFrames[k].Sample.Value[4], made->VmnFrames[k].Sample.Value[4]) << k;
    ASSERT_EQ(back->IabFrames[k].Sample.Current, made->IabFrames[k].Sample.Current) << k;
  }
}
