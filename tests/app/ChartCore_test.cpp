// The chart rules of the main window: the zoom on the span, the y fit and the layout rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ChartCore.h"
#include "DateTime.h"

TEST(SpanZoomRange, WidensTheSpanByHalfAPeriod) {
  struct Case {
    const char *tmin, *tmax, *time;
    double min, max;
  } cases[] = {
      {"10", "20", "2000", 9, 21},
      {"0", "120", "500", -0.25, 120.25},
      {" 1,5 ", "3.5", "0", 1.5, 3.5},
  };
  for (const Case& c : cases) {
    const TAxisRange r = SpanZoomRange(c.tmin, c.tmax, c.time);
    EXPECT_DOUBLE_EQ(r.Min, c.min) << c.tmin;
    EXPECT_DOUBLE_EQ(r.Max, c.max) << c.tmax;
  }
}

TEST(SpanZoomRange, ATextThatIsNotANumberIsRefused) {
  EXPECT_THROW(SpanZoomRange("a", "20", "2000"), platform::EConvertError);
  EXPECT_THROW(SpanZoomRange("10", "", "2000"), platform::EConvertError);
  EXPECT_THROW(SpanZoomRange("10", "20", "2s"), platform::EConvertError);
}

TEST(FitPointRange, ManualRangeIsTruncatedAndClampedAutomaticTakesAll) {
  struct Case {
    bool manual;
    double min, max;
    int64_t points;
    TPointRange expected;
  } cases[] = {
      {true, 9, 21, 10000, {900, 2100}},
      {true, 9.999, 21.0049, 10000, {999, 2100}},
      {true, -3, 5, 10000, {0, 500}},          // negative becomes 0
      {true, 50, 200, 10000, {5000, 10000}},   // past the data: clamped
      {true, 200, 300, 10000, {10000, 10000}}, // wholly past: empty
      {false, 9, 21, 10000, {0, 10000}},       // automatic x: every point
      {true, std::nan(""), 5, 100, {0, 100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPointRange(c.manual, c.min, c.max, 100, c.points), c.expected) << c.min << ".." << c.max;
}

TEST(FitYRange, FivePercentOfEachBoundsMagnitude) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> y;
    TPointRange range;
    bool found;
    double min, max;
  } cases[] = {
      {{0, -50, 100, 200, 30}, {0, 5}, true, -52.5, 210},
      {{1000, -50, 100, 200, 30, 5000}, {1, 5}, true, -52.5, 210},  // only the points in view
      {{10, 20, nan, 40, inf}, {0, 5}, true, 9.5, 42},                // not finite: skipped
      {{-40, -20}, {0, 2}, true, -42, -19},
      {{nan, nan}, {0, 2}, false, 0, 0},
      {{1, 2, 3}, {2, 2}, false, 0, 0},  // no point in view
  };
  for (const Case& c : cases) {
    TAxisRange r{-7, 7};
    const bool found = FitYRange([&](int64_t k) { return c.y[k]; }, c.range, r);
    EXPECT_EQ(found, c.found);
    EXPECT_DOUBLE_EQ(r.Min, c.found ? c.min : -7);
    EXPECT_DOUBLE_EQ(r.Max, c.found ? c.max : 7);
  }
}

TEST(LayoutRules, WaitPanelCentredOverTheChart) {
  EXPECT_EQ(WaitPanelPosition(900, 600, 320, 64), (TPanelPosition{290, 236}));
  EXPECT_EQ(WaitPanelPosition(301, 101, 100, 20), (TPanelPosition{100, 30}));
}

TEST(LayoutRules, BottomChartsKeepTheirProportion) {
  struct Case {
    int window;
    TBottomWidths in, out;
  } cases[] = {
      // IpGraph 150 in a window 1200 wide: the others lose 400 each, then are raised to 240.
      {1200, {500, 150, 540}, {240, 710, 240}},
      {1200, {700, 150, 700}, {300, 950, 300}},
      // IpGraph wide enough: only the minimum of W / 5 applies.
      {1200, {200, 700, 290}, {240, 660, 290}},
      {1200, {400, 400, 390}, {400, 400, 390}},
      {1000, {400, 166, 400}, {200, 566, 200}},  // 166 < 166.67
  };
  for (const Case& c : cases) EXPECT_EQ(BottomChartWidths(c.window, c.in), c.out) << c.in.Ip;
}

TEST(LayoutRules, TopPanelAtLeastAFifth) {
  EXPECT_EQ(TopPanelHeightFor(800, 100), 160);
  EXPECT_EQ(TopPanelHeightFor(801, 100), 160);
  EXPECT_EQ(TopPanelHeightFor(800, 160), 160);
  EXPECT_EQ(TopPanelHeightFor(800, 500), 500);
}

// A stored height is restored where it fits; one from a taller screen (700 at 1280 x 800) leaves
// the bottom charts a quarter of the window, not the 100 px of a strip.
TEST(LayoutRules, RestoredTopPanelLeavesTheBottomAQuarter) {
  struct Case {
    const char* name;
    int stored, total, window, expected;
  } cases[] = {
      {"stored, fits", 450, 700, 800, 450},
      {"stored on a taller screen", 700, 720, 800, 520},
      {"none stored: the designed bottom", -1, 540, 600, 350},
      {"larger than the splitter: a quarter, more than the designed bottom", 1400, 1000, 1056, 736},
      {"designed bottom less than a quarter", -1, 900, 1000, 650},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RestoredTopPanelHeight(c.stored, c.total, c.window, 190), c.expected) << c.name;
}

TEST(LayoutRules, SpacingPanelSharesTheRightColumn) {
  struct Case {
    int center, spacing, gap, expected;
  } cases[] = {
      {600, 300, 0, 415},  // V 300 > 185: S 415 (V 185)
      {600, 500, 0, 415},  // V 100 < 200: S 300; then as above
      {300, 200, 0, 200},  // V 100 = C / 3: no rule applies
      {300, 250, 0, 150},  // V 50 < 100: S 150; V 150 <= 200, <= 185; S 150
      {240, 100, 6, 100},  // V 134: no rule applies
      {240, 20, 6, 80},    // V 214 > 160: S 80; V 154; S 80
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpacingPanelHeightFor(c.center, c.spacing, c.gap), c.expected) << c.center << " " << c.spacing;
}
