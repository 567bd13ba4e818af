/*
 * Computes the main window's chart geometry as plain functions of numbers and texts: the zoom span
 * read from three fields, the point range and y range that a fit covers, and the panel sizes that
 * the window rules keep in proportion. Each function stands alone, and none keeps state between
 * calls.
 */
#include "ChartCore.h"

#include <algorithm>
#include <cmath>

#include "Compute.h"
#include "OptionsCore.h"

TAxisRange SpanZoomRange(const std::string& tminText, const std::string& tmaxText, const std::string& timeText) {
  const double tmin = ReadField(TMinFieldName, tminText, TextToFloat);
  const double tmax = ReadField(TMaxFieldName, tmaxText, TextToFloat);
  const double time = ReadField(TimeFieldName, timeText, TextToFloat);
  // Time is in ms, so half of it in s is Time / 2000: TMin 0.1, TMax 0.5 and Time 200 give 0.0 to
  // 0.6.
  return {tmin - time / 2000, tmax + time / 2000};
}

namespace {

int64_t PointIndex(double x, double pointsPerUnit, int64_t points) {
  const double index = std::trunc(x * pointsPerUnit);
  if (!(index > 0)) return 0;  // negative, or not a number
  // The clamp is done in double before the cast, so a value beyond int64_t's range never reaches
  // static_cast.
  if (index >= static_cast<double>(points)) return points;
  return static_cast<int64_t>(index);
}

}  // namespace

TPointRange FitPointRange(bool xManual, double manualMinX, double manualMaxX, double pointsPerUnit, int64_t points) {
  if (points < 0) points = 0;
  if (!xManual) return {0, points};
  return {PointIndex(manualMinX, pointsPerUnit, points), PointIndex(manualMaxX, pointsPerUnit, points)};
}

bool FitYRange(const std::function<float(int64_t)>& y, TPointRange range, TAxisRange& out) {
  bool found = false;
  double lo = 0, hi = 0;
  for (int64_t k = range.First; k < range.Last; ++k) {
    const float v = y(k);
    if (!std::isfinite(v)) continue;
    if (!found || v < lo) lo = v;
    if (!found || v > hi) hi = v;
    found = true;
  }
  if (!found) return false;
  // Subtracting a twentieth of the magnitude widens both negative and positive ends outward; an
  // all-zero range gives 0 .. 0.
  out = {lo - std::fabs(lo) / 20, hi + std::fabs(hi) / 20};
  return true;
}

TPanelPosition WaitPanelPosition(int chartWidth, int chartHeight, int panelWidth, int panelHeight) {
  return {static_cast<int>((chartWidth - panelWidth) / 2.0), static_cast<int>(chartHeight / 2.0 - panelHeight)};
}

TBottomWidths BottomChartWidths(int windowWidth, TBottomWidths widths) {
  const int total = widths.Data + widths.Ip + widths.Fft;
  const double W = windowWidth;
  bool changed = false;
  if (widths.Ip < W / 6.0) {
    widths.Data = static_cast<int>(widths.Data - W / 3.0);
    widths.Fft = static_cast<int>(widths.Fft - W / 3.0);
    changed = true;
  }
  for (int* width : {&widths.Data, &widths.Fft}) {
    if (*width < W / 5.0) {
      *width = static_cast<int>(W / 5.0);
      changed = true;
    }
  }
  // Ip takes what is left of the original sum. Window 600 with widths 300/50/250: Ip 50 < 100, so
  // Data becomes 100 and Fft 50; both are then raised to 120; Ip = 600 - 240 = 360.
  if (changed) widths.Ip = std::max(0, total - widths.Data - widths.Fft);
  return widths;
}

int RestoredTopPanelHeight(int stored, int total, int windowHeight, int designBottom) {
  const int top = stored > 0 && stored < total ? stored : total - designBottom;
  return std::min(top, total - static_cast<int>(std::ceil(windowHeight / 4.0)));
}

int TopPanelHeightFor(int windowHeight, int topPanelHeight) {
  const double fifth = windowHeight / 5.0;
  return topPanelHeight < fifth ? static_cast<int>(fifth) : topPanelHeight;
}

int SpacingPanelHeightFor(int centerHeight, int spacingHeight, int gap) {
  const double C = centerHeight;
  const double third = C / 3.0;
  int S = spacingHeight;
  auto V = [&] { return centerHeight - S - gap; };
  if (V() < third) S = static_cast<int>(S - third);
  if (V() > 2 * third) S = static_cast<int>(third);
  // This caps the result box at 185 pixels.
  if (V() > 185) S = centerHeight - 185;
  if (S < third) S = static_cast<int>(third);
  return S;
}
