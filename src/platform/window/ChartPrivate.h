#pragma once
// What the files of the chart share, and nothing else includes: the band that draws one y axis
// in a chart view of its own, the size of the axis labels, the helpers of the axes, and the scans
// for the finite range of a curve that the data ranges and the decimation both run.
//   Chart.cpp            the chart proper: data, texts, the bands and their redraw
//   ChartAxes.cpp        the axes: their properties, scales, ticks and layout
//   ChartDecimation.cpp  the min/max decimation of the curves
//   ChartMouse.cpp       the mouse: zoom with its undo, the rubber band, the axis hot spots
//   ChartExport.cpp      the export dialog, the picture and the data as text

#include <QCategoryAxis>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Chart.h"

namespace platform {

constexpr int kLabelPointSize = 8;
// A band keeps room for its rotated title and two labels, however small its share.
constexpr int kMinimumBandHeight = 60;

class BandView : public QChartView {
 public:
  using QChartView::QChartView;
  std::function<void()> Resized;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QChartView::resizeEvent(event);
    if (Resized) Resized();
  }
};

inline bool Finite(double v) { return std::isfinite(v); }

// Lowest and highest finite value of y[0 .. n - 1]; false when none is finite. Curves of
// millions of points are scanned for their range at every redraw, so the scan runs on four
// lanes at a time where the compiler has vector types.
inline bool FiniteMinMax(const float* y, size_t n, float& lo, float& hi) {
  lo = std::numeric_limits<float>::infinity();
  hi = -lo;
  size_t i = 0;
#if defined(__GNUC__)
  using Lanes = float __attribute__((vector_size(16)));
  using Mask = int __attribute__((vector_size(16)));
  const Lanes big = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
  const Lanes none = {lo, lo, lo, lo};
  Lanes lo0 = none, lo1 = none, hi0 = -none, hi1 = -none;
  for (; i + 8 <= n; i += 8) {
    Lanes a, b;
    std::memcpy(&a, y + i, sizeof a);
    std::memcpy(&b, y + i + 4, sizeof b);
    const Mask finiteA = (a <= big) & (a >= -big);
    const Mask finiteB = (b <= big) & (b >= -big);
    lo0 = (finiteA & (a < lo0)) ? a : lo0;
    hi0 = (finiteA & (a > hi0)) ? a : hi0;
    lo1 = (finiteB & (b < lo1)) ? b : lo1;
    hi1 = (finiteB & (b > hi1)) ? b : hi1;
  }
  for (int k = 0; k < 4; ++k) {
    lo = std::min({lo, lo0[k], lo1[k]});
    hi = std::max({hi, hi0[k], hi1[k]});
  }
#endif
  for (; i < n; ++i) {
    const float v = y[i];
    if (!(std::fabs(v) <= FLT_MAX)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return lo <= hi;
}

// The first index of y[0 .. n - 1] whose value equals v (n when none does).
inline size_t FirstEqual(const float* y, size_t n, float v) {
  size_t i = 0;
  while (i < n && y[i] != v) ++i;
  return i;
}

QString Q(const std::string& s);
void SetRangeAndTicks(QCategoryAxis* axis, double lo, double hi, double step);
bool FollowPlotArea(QCategoryAxis* axis, const QRectF& area);
QCategoryAxis* NewValueAxis();

struct Chart::Band {
  BandView* view = nullptr;
  QChart* chart = nullptr;
  QAbstractAxis* x = nullptr;
  QCategoryAxis* y = nullptr;
  double yStep = 1;  // interval of the y ticks
  QValueAxis* right = nullptr;
  int axis = 0;
  int firstSubset = 0;
  int subsetCount = 0;
  std::vector<QLineSeries*> lines;        // per subset of the band, or null
  std::vector<QScatterSeries*> scatters;  // per subset of the band, or null
};

}  // namespace platform
