#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <memory>
#include <string>
#include <vector>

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

// The current of a start matched in one pass, as the rule reads: each sample of time t + i x 10 ms
// takes the first frame from 5 ms before to 10 ms after it, the search resuming where it stopped
// and skipping 200 frames at a time. `frame` is the first match found by FillSamples.
std::vector<float> OnePassCurrent(const TRecordData& r, double t, int32_t frame, int32_t n) {
  const double ms5 = 0.005 / 86400, ms10 = 0.01 / 86400;
  const int32_t frames = r.IabStarts.FrameCount;
  std::vector<float> current(static_cast<size_t>(n), 0.0f);
  int32_t j = frame;
  for (int32_t i = 0; i < n; ++i) {
    const double ti = t + i * ms10;
    while (j + 200 < frames && r.IabFrames[j + 200].Time <= ti + ms10) j += 200;
    for (; j < frames; ++j) {
      const double dt = r.IabFrames[j].Time - ti;
      if (dt > ms10) break;
      if (dt >= -ms5) {
        current[i] = r.IabFrames[j].Sample.Current;
        break;
      }
    }
  }
  return current;
}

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
  // Directly, and with the buffers emptied in between (as an open does) without zeroing them.
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    Fixture f;
    FillSamples(*f.records, 0, 0, {}, *f.buffers);  // 3000 samples
    if (discard) {
      f.buffers->Discard();
      EXPECT_EQ(f.buffers->Count(), 0);
    }
    FillSamples(*f.records, 0, 1, {}, *f.buffers);  // 2000 samples
    EXPECT_EQ(f.buffers->Count(), 2000);
    for (int32_t k = 2000; k < 3000 + SampleBufferMargin; ++k) {
      ASSERT_EQ(f.buffers->Voltage()[k], 0.0f) << k;
      ASSERT_EQ(f.buffers->Current()[k], 0.0f) << k;
    }
  }
}

// A long start is matched in parts side by side; whatever the Iab clock does, the outcome is that
// of one pass (on rising times the rule's search that resumes where it matched), and the PPS
// marks come with the voltage.
TEST(SampleFill, LongStartMatchesAsOnePass) {
  constexpr int32_t n = 120000;
  struct Case {
    std::string name;
    std::function<void(TRecordData&)> change;
    bool rising = false;  // the Iab times still rise
  };
  const double second = 1.0 / 86400;
  const std::vector<Case> cases = {
      {"steady", [](TRecordData&) {}, true},
      // 1,000 frames lost near the middle: the search skips ahead 200 frames at a time.
      {"gap", [second](TRecordData& r) {
         for (int32_t k = 59000; k < r.IabStarts.FrameCount; ++k) r.IabFrames[k].Time += 10 * second;
       }, true},
      // The Iab clock steps back 2 s a quarter of the way in: later samples match frames that a
      // search from a guess would not find.
      {"clock steps back", [second](TRecordData& r) {
         for (int32_t k = 30000; k < r.IabStarts.FrameCount; ++k) r.IabFrames[k].Time -= 2 * second;
       }},
      // 400 frames stamped far in the future stop the search for good, however far a guess of
      // where it stands would have brought a later part.
      {"search stuck", [second](TRecordData& r) {
         for (int32_t k = 5000; k < 5400; ++k) r.IabFrames[k].Time += 1000 * second;
       }},
      // The Iab record ends at two thirds of the start.
      {"short current", [](TRecordData& r) { r.IabStarts.FrameCount = 80000; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto records = std::make_unique<TRecordData>();
    auto buffers = std::make_unique<TSampleBuffers>();
    recgen::RecordParams params;
    params.startFrames = {n};
    params.currentNoiseMa = 1;  // every frame's current differs
    recgen::FillRecordData(params, *records);
    c.change(*records);
    std::vector<float> marks;
    TFillOptions o;
    o.PpsMarks = &marks;
    std::vector<float> expected;
    TFillOutcome one;
    if (c.rising) {
      expected = OnePassCurrent(*records, records->IabFrames[0].Time, 0, n);
    } else {
      TFillOptions plain;
      plain.SideBySide = false;
      one = FillSamples(*records, 1, 0, plain, *buffers);
      expected.assign(buffers->Current(), buffers->Current() + n);
    }
    const TFillOutcome out = FillSamples(*records, 1, 0, o, *buffers);
    ASSERT_EQ(out.VoltageCount, n);
    ASSERT_EQ(out.FirstMatchedFrame, 0);
    int32_t matched = 0;
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(buffers->Current()[i], expected[i]) << i;
      matched += expected[i] != 0.0f;
    }
    EXPECT_EQ(out.MatchedSamples, matched);
    if (!c.rising) {
      EXPECT_EQ(out.RunFirst, one.RunFirst);
      EXPECT_EQ(out.RunEnd, one.RunEnd);
      EXPECT_EQ(out.ClaimedTwice, one.ClaimedTwice);
    }
    ASSERT_EQ(marks.size(), static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(buffers->Voltage()[i], records->VmnFrames[i].Sample.Value[1]) << i;
      ASSERT_EQ(marks[i], static_cast<float>(records->VmnFrames[i].Sample.Flags & FlagPps)) << i;
    }
  }
}

TEST(SampleFill, FirstMatchOfEveryStartIsTheFirstFrameWithin5Ms) {
  // Many short starts against Iab records shifted by less and more than 5 ms: each start's first
  // match is the walk from frame 0 would find.
  const auto walk = [](const TRecordData& r, double t) {
    const double ms5 = 0.005 / 86400;
    for (int32_t k = 0; k < r.IabStarts.FrameCount; ++k) {
      const double x = t - r.IabFrames[k].Time;
      if (x <= ms5) return std::fabs(x) <= ms5 ? k : -1;
    }
    return -1;
  };
  for (double shiftMs : {0.0, -3.0, 4.0, -7.0, 12.0}) {
    auto records = std::make_unique<TRecordData>();
    auto buffers = std::make_unique<TSampleBuffers>();
    recgen::RecordParams params;
    params.startFrames = std::vector<int32_t>(12, 700);
    params.startGapS = 3;
    params.iabDelayS = 2;
    recgen::FillRecordData(params, *records);
    for (int32_t k = 0; k < records->IabStarts.FrameCount; ++k) records->IabFrames[k].Time += shiftMs / 1000 / 86400;
    for (int32_t s = 0; s < records->VmnStarts.StartCount; ++s) {
      const TFillOutcome out = FillSamples(*records, 0, s, {}, *buffers);
      const int32_t first = walk(*records, records->VmnFrames[records->VmnStarts.FirstFrame[s]].Time);
      if (first >= 0) {
        EXPECT_EQ(out.FirstMatchedFrame, first) << shiftMs << " ms, start " << s;
      }
      EXPECT_GT(out.MatchedSamples, 0) << shiftMs << " ms, start " << s;
    }
  }
}

// The truth by brute force, each sample against every frame of the record: the start's time
// moves onto the earliest frame within 5 ms of it; sample i then takes the earliest frame from
// 5 ms before to 10 ms after t + i x 10 ms (of equal times the first in the record), and none
// when frames of two different Iab starts lie within 5 ms of it (or of the start's time, for the
// move). Also the longest run of samples that took a current.
struct Truth {
  std::vector<float> current;
  std::vector<bool> took;
  int32_t claimedTwice = 0;
  int32_t runFirst = 0, runEnd = 0;
};
Truth TruthOf(const TRecordData& r, int32_t start) {
  const double ms5 = 0.005 / 86400, ms10 = 0.01 / 86400;
  const int32_t L = r.IabStarts.FrameCount;
  std::vector<int32_t> firsts(r.IabStarts.FirstFrame.begin(), r.IabStarts.FirstFrame.begin() + r.IabStarts.StartCount);
  std::sort(firsts.begin(), firsts.end());
  const auto startOf = [&](int32_t k) {
    return static_cast<int32_t>(std::upper_bound(firsts.begin(), firsts.end(), k) - firsts.begin());
  };
  std::vector<double> times(static_cast<size_t>(L));
  for (int32_t k = 0; k < L; ++k) times[k] = r.IabFrames[k].Time;
  const auto time = [&times](int32_t k) { return times[k]; };
  const auto earliest = [&](auto in) {
    int32_t best = -1;
    for (int32_t k = 0; k < L; ++k)
      if (in(time(k)) && (best < 0 || time(k) < time(best))) best = k;
    return best;
  };
  const auto twoStarts = [&](auto near) {
    int32_t seen = -1;
    for (int32_t k = 0; k < L; ++k) {
      if (!near(time(k))) continue;
      if (seen < 0) seen = startOf(k);
      else if (startOf(k) != seen) return true;
    }
    return false;
  };
  const double t0 = r.VmnFrames[r.VmnStarts.FirstFrame[start]].Time;
  double t = t0;
  const auto atStart = [t0, ms5](double x) { return std::fabs(t0 - x) <= ms5; };
  if (const int32_t k = earliest(atStart); k >= 0 && !twoStarts(atStart)) t = time(k);
  const int32_t n = r.VmnStarts.StartFrameCount[start];
  Truth truth;
  truth.current.assign(static_cast<size_t>(n), 0.0f);
  truth.took.assign(static_cast<size_t>(n), false);
  int32_t length = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double ti = t + i * ms10;
    const int32_t k = earliest([&](double x) { return x - ti >= -ms5 && x - ti <= ms10; });
    if (k >= 0 && twoStarts([&](double x) { return x - ti >= -ms5 && x - ti <= ms5; })) {
      ++truth.claimedTwice;
    } else if (k >= 0) {
      truth.current[i] = r.IabFrames[k].Sample.Current;
      truth.took[i] = true;
    }
    length = truth.took[i] ? length + 1 : 0;
    if (length > truth.runEnd - truth.runFirst) {
      truth.runFirst = i + 1 - length;
      truth.runEnd = i + 1;
    }
  }
  return truth;
}

// Iab frames whose times come in any order: every start's current is the frame recorded at each
// sample's time, found over the whole record, with the runs of rising times found once for the
// record and found by the fill alike.
TEST(SampleFill, EachSampleTakesTheFrameRecordedAtItsTimeInEveryOrderOfIabTimes) {
  const double second = 1.0 / 86400, hour = 3600 * second;
  using Change = std::function<void(TRecordData&, std::mt19937&)>;
  const auto startFrames = [](const TRecordData& r, int32_t s) {
    return std::pair{r.IabStarts.FirstFrame[s], r.IabStarts.FirstFrame[s] + r.IabStarts.StartFrameCount[s]};
  };
  const auto moveStart = [](int32_t s, double days) {
    return Change([=](TRecordData& r, std::mt19937&) { recgen::MoveIabStart(r, s, days * 86400); });
  };
  const auto reverse = [](TRecordData& r, int32_t a, int32_t b) {
    std::reverse(r.IabFrames.begin() + a, r.IabFrames.begin() + b);
  };
  const auto randomTimes = [&](double spreadS, double stepS) {
    return Change([=](TRecordData& r, std::mt19937& rng) {
      // Times around the Vmn starts, stepS apart, within spreadS of one.
      std::uniform_int_distribution<int32_t> which(0, r.VmnStarts.StartCount - 1);
      std::uniform_int_distribution<int32_t> steps(static_cast<int32_t>(-spreadS / stepS),
                                                   static_cast<int32_t>(spreadS / stepS));
      for (int32_t k = 0; k < r.IabStarts.FrameCount; ++k)
        r.IabFrames[k].Time = r.VmnFrames[r.VmnStarts.FirstFrame[which(rng)]].Time + steps(rng) * stepS * second;
    });
  };
  const auto randomGaps = Change([](TRecordData& r, std::mt19937& rng) {
    for (int i = 0; i < 4; ++i) {
      std::uniform_int_distribution<int32_t> at(0, r.IabStarts.FrameCount - 1);
      std::uniform_int_distribution<int32_t> length(1, 250);
      recgen::RemoveIabFrames(r, at(rng), length(rng));
    }
  });
  // Every frame a run of its own: times that fall back at each frame, in steps of about a sample.
  const auto runsOfOne = Change([second](TRecordData& r, std::mt19937& rng) {
    for (int32_t k = 0; k + 1 < r.IabStarts.FrameCount; k += 2) std::swap(r.IabFrames[k].Time, r.IabFrames[k + 1].Time);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    for (int32_t k = 0; k < r.IabStarts.FrameCount; ++k) r.IabFrames[k].Time += jitter(rng) * second;
  });
  struct Case {
    const char* name;
    std::vector<int32_t> frames;  // of each start
    Change change;
    int seeds = 1;
  };
  const std::vector<Case> cases = {
      {"start 1 moved 2 h later", {600, 600, 600}, moveStart(1, 2 * hour)},
      {"start 1 moved 2 h earlier", {600, 600, 600}, moveStart(1, -2 * hour)},
      {"start 2 moved 30 s earlier, into start 1", {600, 600, 600}, moveStart(2, -30 * second)},
      {"start 1 moved 16 s later, into start 2", {600, 600, 600}, moveStart(1, 16 * second)},
      {"start 1 moved 16.003 s later, into start 2", {600, 600, 600}, moveStart(1, 16.003 * second)},
      {"start 0 moved 2 h later", {600, 600, 600}, moveStart(0, 2 * hour)},
      {"gaps of every length", {900, 900, 900}, randomGaps, 10},
      {"every frame a run of its own", {600, 600, 600}, runsOfOne, 5},
      {"start 0 moved 2 h later, the next one long", {600, 110000}, moveStart(0, 2 * hour)},
      {"start 2 repeats the times of start 1",
       {600, 600, 600},
       [&](TRecordData& r, std::mt19937&) {
         const auto [a, b] = startFrames(r, 1);
         const auto [c, d] = startFrames(r, 2);
         for (int32_t k = 0; k < b - a && c + k < d; ++k) r.IabFrames[c + k].Time = r.IabFrames[a + k].Time;
       }},
      {"every time twice", {600, 600, 600},
       [](TRecordData& r, std::mt19937&) {
         for (int32_t k = 1; k < r.IabStarts.FrameCount; k += 2) r.IabFrames[k].Time = r.IabFrames[k - 1].Time;
       }},
      {"all frames reversed", {600, 600, 600},
       [&](TRecordData& r, std::mt19937&) { reverse(r, 0, r.IabStarts.FrameCount); }},
      {"start 1 reversed", {600, 600, 600},
       [&](TRecordData& r, std::mt19937&) {
         const auto [a, b] = startFrames(r, 1);
         reverse(r, a, b);
       }},
      {"frames shuffled", {600, 600, 600},
       [](TRecordData& r, std::mt19937& rng) {
         std::shuffle(r.IabFrames.begin(), r.IabFrames.begin() + r.IabStarts.FrameCount, rng);
       },
       5},
      {"random times within 1 s, 1 ms apart", {300, 300, 300, 300}, randomTimes(1, 0.001), 20},
      {"random times within 20 ms, 1 ms apart", {300, 300, 300, 300}, randomTimes(0.02, 0.001), 20},
      {"random times within 2 h, 1 s apart", {300, 300, 300, 300}, randomTimes(7200, 1), 10},
      {"times that are not numbers", {600, 600, 600},
       [](TRecordData& r, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> at(0, r.IabStarts.FrameCount - 1);
         const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
         for (int i = 0; i < 30; ++i) r.IabFrames[at(rng)].Time = odd[i % 3];
       },
       10},
  };
  for (const Case& c : cases) {
    for (int seed = 1; seed <= c.seeds; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      auto records = std::make_unique<TRecordData>();
      auto buffers = std::make_unique<TSampleBuffers>();
      recgen::RecordParams params;
      params.startFrames = c.frames;
      params.channels = std::vector<recgen::ChannelSignal>(1);
      params.currentNoiseMa = 1;  // every frame's current differs
      recgen::FillRecordData(params, *records);
      std::mt19937 rng(static_cast<uint32_t>(seed));
      c.change(*records, rng);
      const TIabTimeRuns runs = FindIabTimeRuns(*records);
      auto clean = std::make_unique<TRecordData>();
      recgen::FillRecordData(params, *clean);
      for (int32_t s = 0; s < records->VmnStarts.StartCount; ++s) {
        // A long start whose own frames are untouched: the truth is the clean record's current.
        Truth truth;
        if (records->VmnStarts.StartFrameCount[s] > 5000) {
          ASSERT_EQ(c.name, std::string("start 0 moved 2 h later, the next one long"));
          FillSamples(*clean, 0, s, {}, *buffers);
          const int32_t n = buffers->Count();
          truth.current.assign(buffers->Current(), buffers->Current() + n);
          truth.took.assign(static_cast<size_t>(n), true);
          truth.runEnd = n;
        } else {
          truth = TruthOf(*records, s);
        }
        for (const bool given : {true, false}) {
          TFillOptions o;
          if (given) o.IabRuns = &runs;
          const TFillOutcome out = FillSamples(*records, 0, s, o, *buffers);
          for (size_t i = 0; i < truth.current.size(); ++i)
            ASSERT_EQ(buffers->Current()[i], truth.current[i]) << "start " << s << ", sample " << i << ", runs given " << given;
          EXPECT_EQ(out.MatchedSamples, std::count(truth.took.begin(), truth.took.end(), true)) << "start " << s;
          EXPECT_EQ(out.ClaimedTwice, truth.claimedTwice) << "start " << s;
          EXPECT_EQ(out.RunFirst, truth.runFirst) << "start " << s;
          EXPECT_EQ(out.RunEnd, truth.runEnd) << "start " << s;
        }
      }
    }
  }
}

// The runs of a long record, found in parts side by side, are those of one plain pass over the
// times, whatever disorder lies at or across the parts' bounds.
TEST(SampleFillTest, RunsFoundInPartsAreThoseOfOnePass) {
  auto records = std::make_unique<TRecordData>();
  recgen::RecordParams params;
  params.startFrames = {120000, 130000};
  params.channels = std::vector<recgen::ChannelSignal>(1);
  recgen::FillRecordData(params, *records);
  const int32_t L = records->IabStarts.FrameCount;
  auto plain = [&] {
    std::vector<int32_t> ends;
    for (int32_t k = 1; k < L; ++k) {
      const double before = records->IabFrames[k - 1].Time, time = records->IabFrames[k].Time;
      if (!(std::isfinite(before) && std::isfinite(time) && before <= time)) ends.push_back(k);
    }
    ends.push_back(L);
    return ends;
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> at(0, L - 1);
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e9};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Odd times at random frames and next to every bound of four parts.
    for (int i = 0; i < 50; ++i) records->IabFrames[at(rng)].Time = odd[i % 3];
    for (int32_t p = 1; p < 4; ++p) records->IabFrames[L * p / 4 - round].Time = odd[round % 3];
    for (const bool sideBySide : {true, false}) {
      const TIabTimeRuns runs = FindIabTimeRuns(*records, sideBySide);
      EXPECT_EQ(runs.FrameCount, L);
      EXPECT_EQ(runs.Ends, plain()) << "side by side " << sideBySide;
    }
  }
}
