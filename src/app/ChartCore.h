#pragma once
// The main window's chart rules that need no window: the raw chart's zoom on the computation
// span, the fit of a y axis to the points in view, and the sizes that keep the panels in
// proportion while the window or a panel is resized. Sizes are in pixels.

#include <cstdint>
#include <functional>
#include <string>

// --- zoom and fit ---------------------------------------------------------------------------

struct TAxisRange {
  double Min = 0;
  double Max = 0;
  bool operator==(const TAxisRange&) const = default;
};

// The x range (s) of the zoom on the computation span: TMin - Time / 2000 to TMax + Time / 2000,
// the span widened by half a period (Time in ms) on each side. Every text is converted before
// anything is returned: throws platform::EConvertError, naming the field, at the first that is
// not a number (TMin, TMax, then Time).
TAxisRange SpanZoomRange(const std::string& tminText, const std::string& tmaxText, const std::string& timeText);

// The points of a subset that a y fit covers: [First, Last), within 0 .. points. With x on
// manual scale, ManualMinX x pointsPerUnit to ManualMaxX x pointsPerUnit, truncated toward zero,
// negative values becoming 0 and values past the points the point count; with x automatic, every
// point.
struct TPointRange {
  int64_t First = 0;
  int64_t Last = 0;
  bool operator==(const TPointRange&) const = default;
};
TPointRange FitPointRange(bool xManual, double manualMinX, double manualMaxX, double pointsPerUnit, int64_t points);

// The y range that fits the points [range.First, range.Last) of y: the smallest value less 5 %
// of its magnitude to the largest plus 5 % of its magnitude (-50 .. 200 gives -52.5 .. 210).
// Values that are not finite are skipped. False (and `out` unchanged) when no finite value lies
// in the range.
bool FitYRange(const std::function<float(int64_t)>& y, TPointRange range, TAxisRange& out);

// --- layout rules ---------------------------------------------------------------------------
// Divisions are made in floating point and the results truncated toward zero.

struct TPanelPosition {
  int Left = 0;
  int Top = 0;
  bool operator==(const TPanelPosition&) const = default;
};
// The wait panel over the raw chart: centred across, its bottom at the chart's middle.
TPanelPosition WaitPanelPosition(int chartWidth, int chartHeight, int panelWidth, int panelHeight);

// Widths of the three bottom charts (DataGraph, IpGraph, FFTGraph) in a window `windowWidth`
// wide: when IpGraph is narrower than W / 6, DataGraph and FFTGraph each lose W / 3; then each
// of the two is at least W / 5 wide. IpGraph takes what the others leave of `total` (their sum
// as given, at least 0); it is not changed when the rule does not apply.
struct TBottomWidths {
  int Data = 0;
  int Ip = 0;
  int Fft = 0;
  bool operator==(const TBottomWidths&) const = default;
};
TBottomWidths BottomChartWidths(int windowWidth, TBottomWidths widths);

// The top panel's height restored from `stored` (TopPanelHeight; 0 or less: none) in a splitter
// whose two panels share `total` in a window `windowHeight` high: the stored height when it
// fits, else what leaves the bottom panel `designBottom`; in both cases the bottom panel keeps a
// quarter of the window at least (a height stored on a taller screen would leave it a strip).
int RestoredTopPanelHeight(int stored, int total, int windowHeight, int designBottom);

// The top panel's height in a window `windowHeight` high: at least a fifth of it.
int TopPanelHeightFor(int windowHeight, int topPanelHeight);

// The spacing panel's height in PanelCenter (`centerHeight` C high), where the result box takes
// what the spacing panel and `gap` (the splitter's handle) leave: V = C - S - gap. Each rule sees
// the heights as the rules before it left them:
//   V < C / 3: S = S - C / 3;  V > 2 (C / 3): S = C / 3;  V > 185: S = C - 185;  S < C / 3: S = C / 3.
int SpacingPanelHeightFor(int centerHeight, int spacingHeight, int gap);
