// The automatic scales of the charts: round ends with room around the curves, exact ticks, and
// tick texts in which zero is "0".

#include "ChartScale.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(ChartScale, AutomaticRangesEndOnRoundNumbersWithRoomAroundTheData) {
  struct Case {
    const char* name;
    double lo, hi;
    platform::AxisRange expected;
  } cases[] = {
      // A +-100 mV square wave no longer sits on the frame.
      {"round amplitudes", -100, 100, {-120, 120}},
      {"positive data", 0, 100, {-10, 110}},
      {"PPS marks", 0, 1, {-0.1, 1.1}},
      {"uneven", 3.2, 47.9, {0, 55}},
      {"small negative", -0.034, -0.012, {-0.04, -0.01}},
      {"flat at a value", 50, 50, {45, 55}},
      {"flat at zero", 0, 0, {-1, 1}},
      {"given the wrong way round", 100, -100, {-120, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::AxisRange r = platform::AutoAxisRange(c.lo, c.hi);
    EXPECT_NEAR(r.Min, c.expected.Min, 1e-9);
    EXPECT_NEAR(r.Max, c.expected.Max, 1e-9);
    // Room on both sides: no data point lies on an end.
    EXPECT_LT(r.Min, std::min(c.lo, c.hi));
    EXPECT_GT(r.Max, std::max(c.lo, c.hi));
  }
}

TEST(ChartScale, TicksAreExactMultiplesOfTheStep) {
  const std::vector<double> ticks = platform::TickValues(-1, 1, 0.2);
  ASSERT_EQ(ticks.size(), 11u);
  EXPECT_EQ(ticks[5], 0.0);  // not the -1.1e-16 that adding 0.2 five times to -1 gives
  EXPECT_FALSE(std::signbit(ticks[5]));
  EXPECT_NEAR(ticks[10], 1, 1e-12);
  EXPECT_EQ(platform::TickValues(-0.35, 0.35, 0.1).size(), 7u);  // -0.3 .. 0.3
  EXPECT_TRUE(platform::TickValues(1, 0, 0.1).empty());
  EXPECT_TRUE(platform::TickValues(0, 1, 0).empty());
  EXPECT_EQ(platform::TickValues(0, 1e9, 1).size(), 200u);  // bounded
}

TEST(ChartScale, ZeroIsWrittenAsZero) {
  struct Case {
    double value, step;
    const char* text;
  } cases[] = {
      {0.0, 0.2, "0"},       {-0.0, 0.2, "0"},     {-1.1e-16, 0.2, "0"}, {1e-17, 0.5, "0"},
      {-0.004, 0.1, "0"},    {0.4, 0.2, "0.4"},    {-0.6, 0.2, "-0.6"},  {-120, 20, "-120"},
      {0.025, 0.005, "0.025"}, {1500, 500, "1500"}, {-0.05, 0.05, "-0.05"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::TickText(c.value, c.step), c.text) << c.value << " / " << c.step;
}

TEST(ChartScale, RoundSteps) {
  EXPECT_EQ(platform::NiceStep(220, 8), 20);
  EXPECT_EQ(platform::NiceStep(1, 4), 0.2);
  EXPECT_EQ(platform::NiceStep(0, 4), 1);
  EXPECT_EQ(platform::StepDecimals(0.2), 1);
  EXPECT_EQ(platform::StepDecimals(0.05), 2);
  EXPECT_EQ(platform::StepDecimals(50), 0);
}

}  // namespace
