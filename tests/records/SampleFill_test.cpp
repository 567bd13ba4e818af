#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "RecordGenerator.h"
#include "SampleFill.h"

namespace {

struct Fixture {
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  std::unique_ptr<TSampleBuffers> buffers = std::make_unique<TSampleBuffers>();
  recgen::RecordParams params;

  explicit Fixture(int32_t iabDelayS = 0) {
    params.startFrames = {3000, 2000};
    params.iabDelayS = iabDelayS;
    params.currentMa = 60;
    recgen::FillRecordData(params, *records);
  }
  void ShiftIab(double seconds) {
    for (int32_t k = 0; k < records->IabStarts.FrameCount; ++k) records->IabFrames[k].Time += seconds / 86400.0;
  }
};


}  // namespace

TEST(SampleFill, VoltageOfTheChannelAndTheCurrentMatchedByTime) {
  Fixture f(5);  // the Iab record of each start begins 5 s after the Vmn one
  const TFillOutcome out = FillSamples(*f.records, 2, 1, {}, *f.buffers);
  EXPECT_EQ(out.VoltageCount, 2000);
  EXPECT_EQ(f.buffers->Count(), 2000);
  const int32_t first = f.records->VmnStarts.FirstFrame[1];
  for (int32_t i = 0; i < 2000; ++i) ASSERT_EQ(f.buffers->Voltage()[i], f.records->VmnFrames[first + i].Sample.Value[2]) << i;
  // Sample 499 lies 10 ms before the first Iab frame, at the edge of the match window.
  for (int32_t i = 0; i < 499; ++i) ASSERT_EQ(f.buffers->Current()[i], 0.0f) << i;
  for (int32_t i = 500; i < 2000; ++i) ASSERT_EQ(f.buffers->Current()[i], recgen::IdealCurrentMa(f.params, i)) << i;
  EXPECT_GE(out.MatchedSamples, 1500);
  EXPECT_EQ(out.FirstMatchedFrame, f.records->IabStarts.FirstFrame[1]);
}

TEST(SampleFill, TimeOffsetMovesTheMatchToTheIabClock) {
  Fixture f;
  f.ShiftIab(-3600);  // the Iab recorder's clock runs an hour behind
  FillSamples(*f.records, 0, 0, {}, *f.buffers);
  for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(f.buffers->Current()[i], 0.0f);
  TFillOptions o;
  o.TimeOffset = 3600;
  const TFillOutcome out = FillSamples(*f.records, 0, 0, o, *f.buffers);
  EXPECT_EQ(out.MatchedSamples, 3000);
  for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(f.buffers->Current()[i], recgen::IdealCurrentMa(f.params, i)) << i;

  o.TimeOffset = std::numeric_limits<double>::infinity();
  EXPECT_THROW(FillSamples(*f.records, 0, 0, o, *f.buffers), platform::EConvertError);
  EXPECT_EQ(f.buffers->Count(), 3000);
}

TEST(SampleFill, FirstMatchSkipsAFrameSevenMsEarlyAndCountsFromTheNext) {
  Fixture f;
  f.ShiftIab(-0.007);
  FillSamples(*f.records, 0, 0, {}, *f.buffers);
  // Sample i takes Iab frame i + 1, 3 ms after it.
  for (int32_t i = 0; i < 2999; ++i) ASSERT_EQ(f.buffers->Current()[i], f.records->IabFrames[i + 1].Sample.Current) << i;
}

TEST(SampleFill, SpacingsOfTheMatchingIabStart) {
  Fixture f;
  for (int s = 0; s < 2; ++s) {
    f.records->IabStarts.Starts[s].Electrode[0] = TElectrodeXY(-50.0f - s, 1);
    f.records->IabStarts.Starts[s].Electrode[1] = TElectrodeXY(100000, 2.0f + s);
  }
  const TElectrodeXY before = f.records->VmnStarts.Starts[1].Electrode[0];
  const TElectrodeXY otherStart = f.records->VmnStarts.Starts[0].Electrode[0];
  EXPECT_FALSE(FillSamples(*f.records, 0, 1, {}, *f.buffers).SpacingCopied);
  EXPECT_EQ(f.records->VmnStarts.Starts[1].Electrode[0].X, before.X);
  TFillOptions o;
  o.ISpacingUsed = true;
  EXPECT_TRUE(FillSamples(*f.records, 0, 1, o, *f.buffers).SpacingCopied);
  EXPECT_EQ(f.records->VmnStarts.Starts[1].Electrode[0].X, -51.0f);
  EXPECT_EQ(f.records->VmnStarts.Starts[1].Electrode[1].Y, 3.0f);
  EXPECT_EQ(f.records->VmnStarts.Starts[0].Electrode[0].X, otherStart.X);  // other starts keep theirs
}

TEST(SampleFill, IabAloneNoIabAndRefusedChannel) {
  Fixture f;
  int calls = 0;
  TFillOptions o;
  o.ProcessMessages = [&calls] { ++calls; };
  const TFillOutcome alone = FillSamples(*f.records, 0, -1, o, *f.buffers);
  EXPECT_EQ(alone.VoltageCount, 0);
  EXPECT_EQ(alone.CurrentCount, f.records->IabStarts.FrameCount);
  EXPECT_EQ(f.buffers->Count(), 5000);
  for (int32_t k = 0; k < 5000; ++k) ASSERT_EQ(f.buffers->Current()[k], f.records->IabFrames[k].Sample.Current);
  for (int32_t k = 0; k < 5000; ++k) ASSERT_EQ(f.buffers->Voltage()[k], 0.0f);

  const TFillOutcome refused = FillSamples(*f.records, 4, 0, o, *f.buffers);  // channels 0..3
  EXPECT_TRUE(refused.ChannelRefused);
  for (int32_t k = 0; k < 3000; ++k) ASSERT_EQ(f.buffers->Voltage()[k], 0.0f);
  EXPECT_TRUE(FillSamples(*f.records, -1, 0, o, *f.buffers).ChannelRefused);
  EXPECT_GT(calls, 0);

  f.records->IabStarts.Clear();
  const TFillOutcome noIab = FillSamples(*f.records, 1, 0, {}, *f.buffers);
  EXPECT_EQ(noIab.MatchedSamples, 0);
  for (int32_t k = 0; k < 3000; ++k) ASSERT_EQ(f.buffers->Current()[k], 0.0f);
  EXPECT_EQ(f.buffers->Voltage()[10], f.records->VmnFrames[10].Sample.Value[1]);
}

TEST(SampleFill, ShorterFillLeavesZerosPastItsEnd) {
  Fixture f;
  FillSamples(*f.records, 0, 0, {}, *f.buffers);  // 3000 samples
  FillSamples(*f.records, 0, 1, {}, *f.buffers);  // 2000 samples
  for (int32_t k = 2000; k < 3000 + SampleBufferMargin; ++k) {
    ASSERT_EQ(f.buffers->Voltage()[k], 0.0f) << k;
    ASSERT_EQ(f.buffers->Current()[k], 0.0f) << k;
  }
}
