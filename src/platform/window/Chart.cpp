/*
 * Draws subsets of y values against x in stacked bands, one QChart per vertical axis: each axis
 * takes its Subsets count in order, and the last takes every subset left. A subset's y values live
 * in its own vector, or in a caller's array borrowed through SetYSource until a change needs a
 * copy (OwnY). Per-subset ranges are computed lazily by UpdateRanges and kept in mutable caches,
 * except that a whole-subset SetYValues takes the range while copying. Rebuild is the path to the
 * screen: it rebuilds the bands when their shape changed, sets axis ranges and ticks, lays out,
 * then decimates to the plot width and fills the series. Resizes are gathered into one deferred
 * Rebuild.
 */
#include "Chart.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QRubberBand>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ChartPrivate.h"
#include "ChartScale.h"
#include "InParts.h"

namespace platform {

namespace {

// Fallback colours, cycled by subset index: subset 7 with no colour of its own gets entry 7 % 6 =
// 1.
const QColor kDefaultColors[] = {QColor(0, 0, 128), QColor(200, 0, 0), QColor(0, 128, 0),
                                 QColor(128, 0, 128), QColor(0, 128, 128), QColor(128, 128, 0)};

}  // namespace

// The length is passed, so a string with a zero byte inside is converted whole.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

Chart::Chart(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  titleLabel_ = new QLabel(this);
  titleLabel_->setAlignment(Qt::AlignCenter);
  // A long subtitle (what a computation left out, and why) wraps instead of running off the chart.
  titleLabel_->setWordWrap(true);
  titleLabel_->setVisible(false);
  layout->addWidget(titleLabel_);
  // One axis entry and one y range in view_ from the start, so view_ and axes_ agree before any
  // data or axis is set.
  axes_.resize(1);
  view_.YMin.assign(1, 0);
  view_.YMax.assign(1, 1);
  setMinimumSize(120, 90);
}

Chart::~Chart() {
  // The views belong to this widget; the bookkeeping around them is ours.
  for (Band* band : bands_) delete band;
}

// --- data -------------------------------------------------------------------------------------

void Chart::SetSubsets(int count) {
  // A negative count acts as zero. Borrowed subsets keep their source; owned ones are cut or
  // padded with zeros to points_. Explicit x values are resized too, while implicit ones stay
  // implicit.
  count = std::max(count, 0);
  y_.resize(count);
  x_.resize(count);
  source_.resize(count, nullptr);
  sourceCount_.resize(count, 0);
  for (int s = 0; s < count; ++s)
    if (!source_[s]) y_[s].resize(points_, 0.0f);
  for (auto& xs : x_)
    if (!xs.Values.empty()) xs.Values.resize(points_, 0.0);
  DataChanged();
}

// The old points_ is still in force here, so OwnY copies the values that exist. A source of 100
// values stays borrowed for SetPoints(80), is copied for SetPoints(150) and then padded with 50
// zeros, and is dropped for 0.
void Chart::SetPoints(int count) {
  count = std::max(count, 0);
  for (int s = 0; s < Subsets(); ++s) {
    if (!source_[s]) continue;
    if (count == 0) {
      source_[s] = nullptr;
      sourceCount_[s] = 0;
    } else if (count > sourceCount_[s]) {
      OwnY(s);
    }
  }
  points_ = count;
  for (int s = 0; s < Subsets(); ++s)
    if (!source_[s]) y_[s].resize(points_, 0.0f);
  for (auto& xs : x_)
    if (!xs.Values.empty()) xs.Values.resize(points_, 0.0);
  DataChanged();
}

// Indexes out of range are ignored. Implicit x becomes explicit only when the new value differs
// from what At gives. The table is then filled as i / PointsPerUnit, e.g. point 3 is 1.5 at 2
// points a unit.
void Chart::SetXData(int subset, int point, double x) {
  if (subset < 0 || subset >= Subsets() || point < 0 || point >= points_) return;
  ChartXData& xs = x_[subset];
  if (xs.Values.empty()) {
    if (x == xs.At(point)) return;
    xs.Values.resize(points_);
    for (int i = 0; i < points_; ++i) xs.Values[i] = static_cast<double>(i) / xs.PointsPerUnit;
  }
  xs.Values[point] = x;
  DataChanged();
}

void Chart::SetYData(int subset, int point, float y) {
  if (subset < 0 || subset >= Subsets() || point < 0 || point >= points_) return;
  // A borrowed array is copied first, so the caller's memory is never written.
  OwnY(subset);
  y_[subset][point] = y;
  YChanged(subset);
}

double Chart::XData(int subset, int point) const {
  if (subset < 0 || subset >= Subsets() || point < 0 || point >= points_) return 0;
  return x_[subset].At(point);
}

float Chart::YData(int subset, int point) const {
  if (subset < 0 || subset >= Subsets() || point < 0 || point >= points_) return 0;
  return Y(subset)[point];
}

void Chart::SetXPointsPerUnit(int subset, double pointsPerUnit) {
  // The test as written also rejects NaN. Explicit values are freed, returning the subset to
  // implicit x.
  if (subset < 0 || subset >= Subsets() || !(pointsPerUnit > 0)) return;
  x_[subset].Values.clear();
  x_[subset].Values.shrink_to_fit();
  x_[subset].PointsPerUnit = pointsPerUnit;
  DataChanged();
}

namespace {

// FiniteMinMax of values[0 .. n - 1], copying them to `to` on the way when it is given; a long
// curve is done in parts side by side.
bool FiniteRange(const float* values, float* to, size_t n, float& lo, float& hi) {
  struct Range {
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  };
  const auto scan = [values, to](size_t from, size_t end) {
    // Each block is copied to `to` and its range taken from the copy, so a block is read right
    // after it is written.
    constexpr size_t block = 4096;
    Range r;
    for (size_t i = from; i < end; i += block) {
      const size_t m = std::min(block, end - i);
      const float* y = values + i;
      if (to) {
        std::copy(y, y + m, to + i);
        y = to + i;
      }
      // FiniteMinMax returns false for a block with no finite value, which then leaves r
      // untouched.
      float blockLo = 0, blockHi = 0;
      if (FiniteMinMax(y, m, blockLo, blockHi)) {
        r.lo = std::min(r.lo, blockLo);
        r.hi = std::max(r.hi, blockHi);
      }
    }
    return r;
  };
  // Curves of 2^20 = 1048576 points or more are split in four. Part p covers n*p/4 up to
  // n*(p+1)/4, e.g. n = 2000000 gives 0..500000, 500000..1000000 and so on.
  constexpr size_t ParallelPoints = size_t{1} << 20;
  constexpr size_t Parts = 4;
  const size_t parts = n >= ParallelPoints ? Parts : 1;
  Range ranges[Parts];
  InParts(parts, [&](size_t p) { ranges[p] = scan(n * p / parts, n * (p + 1) / parts); });
  Range whole;
  for (size_t p = 0; p < parts; ++p) {
    whole.lo = std::min(whole.lo, ranges[p].lo);
    whole.hi = std::max(whole.hi, ranges[p].hi);
  }
  lo = whole.lo;
  hi = whole.hi;
  // False when no finite value was met (or n is 0): lo stays +infinity above hi.
  return lo <= hi;
}

}  // namespace

void Chart::OwnY(int subset) {
  // Copies points_ values from the source, which holds at least that many: SetYSource borrows only
  // with count >= points_, and SetPoints copies before growing past sourceCount_.
  const float* values = source_[subset];
  if (!values) return;
  y_[subset].assign(values, values + points_);
  source_[subset] = nullptr;
  sourceCount_[subset] = 0;
}

// The array stays the caller's. With fewer values than points_ it is copied and padded with zeros,
// and no pointer is kept. Otherwise only the pointer is kept, and the array must outlive it until
// OwnY, KeepYValues, Empty or SetPoints(0). Extra values let SetPoints grow up to count without a
// copy.
void Chart::SetYSource(int subset, const float* values, int count) {
  if (subset < 0 || subset >= Subsets() || !values) return;
  count = std::max(count, 0);
  std::vector<float>& own = y_[subset];
  if (count < points_) {
    source_[subset] = nullptr;
    sourceCount_[subset] = 0;
    own.assign(values, values + count);
    own.resize(points_, 0.0f);
  } else {
    source_[subset] = values;
    sourceCount_[subset] = count;
    own.clear();
    own.shrink_to_fit();
  }
  YChanged(subset);
}

void Chart::KeepYValues() {
  // After this no subset refers to a caller's array, so the caller may free them.
  for (int s = 0; s < Subsets(); ++s) OwnY(s);
}

void Chart::SetYValues(int subset, const float* values, int count, int first) {
  if (subset < 0 || subset >= Subsets() || !values || first < 0 || first >= points_) return;
  // count is cut to the points that exist: points_ 100, first 90 and count 20 write 10 values.
  count = std::min(count, points_ - first);
  YChanged(subset);
  if (count <= 0) return;
  // A borrowed subset is copied before a partial write. A write of every point needs no copy: the
  // pointer is dropped and the zeroed vector is overwritten below.
  if (source_[subset]) {
    if (first > 0 || count < points_) {
      OwnY(subset);
    } else {
      source_[subset] = nullptr;
      sourceCount_[subset] = 0;
      y_[subset].resize(points_);
    }
  }
  float* y = y_[subset].data();
  if (first > 0 || count < points_) {
    std::copy(values, values + count, y + first);
    return;
  }
  // The whole subset: its range is taken during the copy, sparing the redraw a pass over it.
  float lo = 0, hi = 0;
  const bool finite = FiniteRange(values, y, static_cast<size_t>(count), lo, hi);
  SizeYRanges();
  if (finite) {
    SetYRange(subset, lo, hi);
  } else {
    // min 0 above max -1 marks a subset with no finite value, the same marker UpdateRanges uses.
    subsetMin_[subset] = 0;
    subsetMax_[subset] = -1;
  }
  // Marked valid so UpdateRanges does not scan this subset again.
  yRangeValid_[subset] = 1;
}

void Chart::SizeYRanges() const {
  // The caches are mutable, so this runs in const methods. New subsets start not valid, with the
  // no-point marker.
  const size_t n = static_cast<size_t>(Subsets());
  yRangeValid_.resize(n, 0);
  subsetMin_.resize(n, 0);
  subsetMax_.resize(n, -1);
}

// Of a zero and a negative zero as the lowest or highest value, the one met first counts.
void Chart::SetYRange(int subset, float lo, float hi) const {
  const float* y = Y(subset);
  const size_t count = static_cast<size_t>(points_);
  // 0.0f == -0.0f, so the search stops at the first zero of either sign, and its value, sign
  // included, is what is stored.
  if (lo == 0) lo = y[FirstEqual(y, count, lo)];
  if (hi == 0) hi = y[FirstEqual(y, count, hi)];
  subsetMin_[subset] = lo;
  subsetMax_[subset] = hi;
}

// Points and values go, but subsets, axes and colours stay. OnZoomOut is emitted only when a zoom
// was undone.
void Chart::Empty() {
  points_ = 0;
  std::fill(source_.begin(), source_.end(), nullptr);
  std::fill(sourceCount_.begin(), sourceCount_.end(), 0);
  for (auto& values : y_) {
    values.clear();
    values.shrink_to_fit();
  }
  for (auto& xs : x_) {
    xs.Values.clear();
    xs.Values.shrink_to_fit();
  }
  DataChanged();
  if (!zoomStack_.empty()) {
    zoomStack_.clear();
    emit OnZoomOut();
  }
}

// The whole pass is skipped while rangesValid_ holds. Y ranges are redone only for subsets not
// marked valid, while every subset's x range is redone.
void Chart::UpdateRanges() const {
  if (rangesValid_) return;
  const int n = Subsets();
  SizeYRanges();
  subsetXMin_.assign(n, 0);
  subsetXMax_.assign(n, -1);
  subsetXMinPositive_.assign(n, 0);
  for (int s = 0; s < n; ++s) {
    if (!yRangeValid_[s]) {
      float lo = 0, hi = 0;
      subsetMin_[s] = 0;
      subsetMax_[s] = -1;  // min > max: no usable point
      if (FiniteRange(Y(s), nullptr, static_cast<size_t>(points_), lo, hi)) SetYRange(s, lo, hi);
      yRangeValid_[s] = 1;
    }
    // With no points only the y ranges are set, and x keeps the marker min 0 > max -1.
    if (points_ == 0) continue;
    const ChartXData& xs = x_[s];
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, xpos = xlo;
    // Implicit x takes its ends from the first and last points. The smallest positive value is
    // At(1) unless At(0) is already positive.
    if (xs.Values.empty()) {
      xlo = xs.At(0);
      xhi = xs.At(points_ - 1);
      xpos = points_ > 1 ? xs.At(1) : xlo;
      if (xlo > 0) xpos = xlo;
    } else {
      // Non-finite x values are skipped. A subset with none finite keeps the marker.
      for (double v : xs.Values) {
        if (!Finite(v)) continue;
        xlo = std::min(xlo, v);
        xhi = std::max(xhi, v);
        if (v > 0) xpos = std::min(xpos, v);
      }
    }
    if (xlo <= xhi) {
      subsetXMin_[s] = xlo;
      subsetXMax_[s] = xhi;
      subsetXMinPositive_[s] = Finite(xpos) && xpos > 0 ? xpos : 0;
    }
  }
  rangesValid_ = true;
}

// The union of all subsets' x ranges. On a log axis the low end is each subset's smallest positive
// x, and subsets with none are skipped. lo and hi are left untouched when false is returned.
bool Chart::DataRangeX(double& lo, double& hi) const {
  UpdateRanges();
  bool any = false;
  for (int s = 0; s < Subsets(); ++s) {
    if (subsetXMin_[s] > subsetXMax_[s]) continue;
    double a = subsetXMin_[s];
    const double b = subsetXMax_[s];
    if (logX_) {
      if (!(subsetXMinPositive_[s] > 0)) continue;
      a = subsetXMinPositive_[s];
    }
    lo = any ? std::min(lo, a) : a;
    hi = any ? std::max(hi, b) : b;
    any = true;
  }
  return any;
}

bool Chart::DataRangeY(int axis, double& lo, double& hi) const {
  UpdateRanges();
  bool any = false;
  const int first = FirstSubsetOf(axis);
  // The last axis takes every remaining subset, whatever its own Subsets count says.
  const int count = axis == AxisCount() - 1 ? Subsets() - first : axes_[axis].Subsets;
  for (int s = first; s < first + count && s < Subsets(); ++s) {
    if (subsetMin_[s] > subsetMax_[s]) continue;
    lo = any ? std::min(lo, subsetMin_[s]) : subsetMin_[s];
    hi = any ? std::max(hi, subsetMax_[s]) : subsetMax_[s];
    any = true;
  }
  return any;
}

// --- texts ------------------------------------------------------------------------------------

void Chart::SetMainTitle(const std::string& text) { mainTitle_ = text; }
void Chart::SetSubTitle(const std::string& text) { subTitle_ = text; }
void Chart::SetXAxisLabel(const std::string& text) { xLabel_ = text; }
void Chart::SetYAxisLabel(const std::string& text) { Working().Label = text; }
std::string Chart::YAxisLabel() const { return Working().Label; }
void Chart::SetRightAxisLabel(const std::string& text) { rightLabel_ = text; }

void Chart::SetSubsetColor(int subset, const QColor& color) {
  if (subset < 0) return;
  if (static_cast<int>(colors_.size()) <= subset) colors_.resize(subset + 1);
  colors_[subset] = color;
}

QColor Chart::SubsetColor(int subset) const {
  if (subset >= 0 && subset < static_cast<int>(colors_.size()) && colors_[subset].isValid()) return colors_[subset];
  return kDefaultColors[static_cast<size_t>(std::max(subset, 0)) % std::size(kDefaultColors)];
}

void Chart::PEactions(ChartAction action) {
  switch (action) {
    case sgReinitAndReset:
      // The zoom stack is dropped only after a scale change, so a plain redraw keeps the zoom.
      if (scaleChanged_ && !zoomStack_.empty()) {
        zoomStack_.clear();
        emit OnZoomOut();
      }
      scaleChanged_ = false;
      Rebuild();
      break;
    case sgUndoZoom:
      UndoZoom();
      break;
    case sgExportDialog:
      ExportDialog();
      break;
  }
}

// --- bands ------------------------------------------------------------------------------------

void Chart::BuildBands() {
  for (Band* band : bands_) {
    // Hidden now and deleted by the event loop later, not at once.
    band->view->deleteLater();
    band->view->hide();
    delete band;
  }
  bands_.clear();
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  QFont labelFont = font();
  labelFont.setPointSize(kLabelPointSize);
  QFont titleFont = labelFont;
  titleFont.setBold(true);

  int firstSubset = 0;
  for (int a = 0; a < AxisCount(); ++a) {
    auto* band = new Band;
    band->axis = a;
    band->firstSubset = firstSubset;
    // Each band takes its axis's Subsets count, cut to the subsets left, and the last takes the
    // rest. For 5 subsets and three axes with Subsets 2 and 2, the bands get 2, 2 and 1.
    band->subsetCount = a == AxisCount() - 1 ? std::max(Subsets() - firstSubset, 0)
                                             : std::min(axes_[a].Subsets, std::max(Subsets() - firstSubset, 0));
    firstSubset += band->subsetCount;

    band->chart = new QChart;
    band->chart->legend()->hide();
    band->chart->setBackgroundRoundness(0);
    band->chart->setBackgroundPen(Qt::NoPen);
    band->chart->setBackgroundBrush(Qt::white);
    band->chart->setMargins(QMargins(0, 0, 0, 0));
    band->chart->layout()->setContentsMargins(0, 0, 0, 0);
    band->chart->setPlotAreaBackgroundVisible(false);

    // Only the bottom band shows x labels and the x title; the bands above it keep the grid.
    const bool bottom = a == AxisCount() - 1;
    if (logX_) {
      auto* axis = new QLogValueAxis;
      axis->setBase(10);
      axis->setLabelFormat("%g");
      axis->setMinorTickCount(8);
      band->x = axis;
    } else {
      band->x = NewValueAxis();
    }
    band->x->setLabelsFont(labelFont);
    band->x->setTitleFont(titleFont);
    band->x->setLabelsVisible(bottom);
    band->x->setTitleVisible(bottom);
    band->x->setGridLineColor(QColor(215, 215, 215));
    band->chart->addAxis(band->x, Qt::AlignBottom);

    band->y = NewValueAxis();
    band->y->setLabelsFont(labelFont);
    band->y->setTitleFont(titleFont);
    band->y->setGridLineColor(QColor(215, 215, 215));
    band->chart->addAxis(band->y, Qt::AlignLeft);

    // A right axis exists only for a single band with a right label. It has a fixed range of -180
    // to 180, ticked every 90 from 0.
    if (!rightLabel_.empty() && AxisCount() == 1) {
      band->right = new QValueAxis;
      band->right->setTitleFont(titleFont);
      band->right->setLabelsFont(labelFont);
      band->right->setGridLineVisible(false);
      band->right->setRange(-180, 180);  // degrees
      band->right->setTickType(QValueAxis::TicksDynamic);
      band->right->setTickAnchor(0);
      band->right->setTickInterval(90);
      band->right->setLabelFormat("%.0f");
      band->right->setTitleText(Q(rightLabel_));
      band->chart->addAxis(band->right, Qt::AlignRight);
      // An axis is drawn only with a series on it.
      auto* holder = new QLineSeries;
      band->chart->addSeries(holder);
      holder->attachAxis(band->x);
      holder->attachAxis(band->right);
    }

    // A line for every method but Points, and a scatter for Points and PointsAndLines. A missing
    // one stays nullptr, so lines[i] and scatters[i] match subset firstSubset + i.
    const PlotMethod method = axes_[a].Method;
    for (int i = 0; i < band->subsetCount; ++i) {
      const QColor color = SubsetColor(band->firstSubset + i);
      QLineSeries* line = nullptr;
      QScatterSeries* scatter = nullptr;
      if (method != PlotMethod::Points) {
        line = new QLineSeries;
        line->setPen(QPen(color, 1));
        band->chart->addSeries(line);
        line->attachAxis(band->x);
        line->attachAxis(band->y);
      }
      if (method == PlotMethod::Points || method == PlotMethod::PointsAndLines) {
        scatter = new QScatterSeries;
        scatter->setMarkerSize(5);
        scatter->setColor(color);
        scatter->setBorderColor(color);
        band->chart->addSeries(scatter);
        scatter->attachAxis(band->x);
        scatter->attachAxis(band->y);
      }
      band->lines.push_back(line);
      band->scatters.push_back(scatter);
    }

    band->view = new BandView(band->chart, this);
    band->view->setRenderHint(QPainter::Antialiasing, false);
    band->view->setFrameShape(QFrame::NoFrame);
    band->view->setMinimumHeight(kMinimumBandHeight);
    band->view->viewport()->installEventFilter(this);
    band->view->viewport()->setMouseTracking(false);
    // The stretch is the weight times 1000, rounded, at least 1: weights 0.25 and 0.75 give 250
    // and 750.
    layout->addWidget(band->view, std::max(1, static_cast<int>(std::lround(axes_[a].Weight * 1000))));
    bands_.push_back(band);
  }
  // The new views are shown and take their places at once, not at the next turn of the event
  // loop, so that the plot areas are computed on them; their own resizes come after that.
  for (Band* band : bands_) band->view->show();
  layout->activate();
  // Hooked up only after the layout is active, so the resizes from this first layout do not call
  // BandResized.
  for (Band* band : bands_) band->view->Resized = [this] { BandResized(); };
  if (!rubberBand_) rubberBand_ = new QRubberBand(QRubberBand::Rectangle, this);
}

void Chart::Rebuild() {
  // Rebuild the bands when their structure changed.
  bool rebuild = static_cast<int>(bands_.size()) != AxisCount();
  int firstSubset = 0;
  for (int a = 0; !rebuild && a < AxisCount(); ++a) {
    const Band* band = bands_[a];
    const int count = a == AxisCount() - 1 ? std::max(Subsets() - firstSubset, 0)
                                           : std::min(axes_[a].Subsets, std::max(Subsets() - firstSubset, 0));
    firstSubset += count;
    const bool wantsLine = axes_[a].Method != PlotMethod::Points;
    const bool wantsScatter = axes_[a].Method == PlotMethod::Points || axes_[a].Method == PlotMethod::PointsAndLines;
    // The same shape rules as BuildBands. The first subset stands for the band's series types,
    // since all of a band's series share its axis's method.
    rebuild = band->subsetCount != count || (dynamic_cast<QLogValueAxis*>(band->x) != nullptr) != logX_ ||
              (band->right != nullptr) != (!rightLabel_.empty() && AxisCount() == 1) ||
              (band->subsetCount > 0 && ((band->lines[0] != nullptr) != wantsLine ||
                                         (band->scatters[0] != nullptr) != wantsScatter));
  }
  if (rebuild) BuildBands();

  view_ = zoomStack_.empty() ? ScaleView() : zoomView_;
  // A zoom kept from an earlier axis count has the wrong number of y ranges. Those come from
  // ScaleView while the zoomed x range stays.
  if (static_cast<int>(view_.YMin.size()) != AxisCount()) {
    const View scale = ScaleView();
    view_.YMin = scale.YMin;
    view_.YMax = scale.YMax;
  }

  QString title = Q(mainTitle_);
  if (!subTitle_.empty()) title += (title.isEmpty() ? "" : "\n") + Q(subTitle_);
  titleLabel_->setText(title);
  titleLabel_->setVisible(!title.isEmpty());

  // Axes first: their ranges and label formats decide the room the labels take, which decides
  // the plot areas, whose width decides the decimation.
  for (Band* band : bands_) {
    const int a = band->axis;
    const QSize room = band->view->viewport()->size();
    // Tick count from the width, at least 2: a plot 800 px wide asks for (800 - 80) / 90 = 8.
    if (auto* value = qobject_cast<QCategoryAxis*>(band->x)) {
      const double step = NiceStep(view_.XMax - view_.XMin, std::max(2.0, (room.width() - 80) / 90.0));
      SetRangeAndTicks(value, view_.XMin, view_.XMax, step);
    } else if (auto* log = qobject_cast<QLogValueAxis*>(band->x)) {
      log->setRange(view_.XMin, view_.XMax);
    }
    band->x->setTitleText(Q(xLabel_));
    // About 40 px a tick: the range rounded out to whole steps can hold nearly twice the ticks
    // asked for, and Qt Charts elides the labels of a vertical axis whose ticks lie closer
    // than about 20 px.
    double yStep = NiceStep(view_.YMax[a] - view_.YMin[a], std::clamp((room.height() - 30) / 40.0, 1.0, 8.0));
    // Qt Charts shares a vertical axis's height among its labels and elides those that do not
    // fit: a band too short for two labels (the PPS marks) shows its two end values in a
    // smaller font instead of "...".
    const bool shortBand = room.height() < 80;
    // Y labels share the x labels' font except in a short band: 60 px gives 60 / 4 = 15, clamped
    // to 11 px, and 40 px gives 10 px. The font is set only when it differs.
    QFont yFont = band->x->labelsFont();
    if (shortBand) yFont.setPixelSize(std::clamp(room.height() / 4, 7, 11));
    if (band->y->labelsFont() != yFont) band->y->setLabelsFont(yFont);
    // A step as large as the range leaves labels only at the two ends.
    if (shortBand) yStep = std::max(yStep, view_.YMax[a] - view_.YMin[a]);
    SetRangeAndTicks(band->y, view_.YMin[a], view_.YMax[a], yStep);
    band->yStep = yStep;
    band->y->setTitleText(Q(axes_[a].Label));
    if (band->right) band->right->setTitleText(Q(rightLabel_));
  }
  LayoutBands();

  // Read after LayoutBands, since the plot width depends on the axes. 1000 columns are used while
  // the plot area is not laid out yet (10 px or less).
  const int plotWidth = PlotWidth();
  const int columns = plotWidth > 10 ? plotWidth : 1000;
  Decimation decimation{dataGeneration_, view_.XMin, view_.XMax, columns, logX_, {}};
  for (const Axis& axis : axes_) decimation.Methods.push_back(axis.Method);
  // Bands unchanged and the same key (generation, x view, columns, log scale, methods): the series
  // already hold these points.
  if (!rebuild && decimatedValid_ && decimation == decimated_) return;
  decimatedValid_ = false;
  drawn_.assign(Subsets(), {});
  DecimateSubsets(columns);
  for (Band* band : bands_) {
    const Axis& axis = axes_[band->axis];
    for (int i = 0; i < band->subsetCount; ++i) {
      const int s = band->firstSubset + i;
      std::vector<QPointF>& points = drawn_[s];
      // Each point after the first is preceded by one at its x with the previous y. (0,1), (1,2),
      // (2,0) become (0,1), (1,1), (1,2), (2,2), (2,0): 2n - 1 points.
      if (axis.Method == PlotMethod::Step && points.size() > 1) {
        std::vector<QPointF> steps;
        steps.reserve(points.size() * 2);
        for (size_t k = 0; k < points.size(); ++k) {
          if (k > 0) steps.emplace_back(points[k].x(), points[k - 1].y());
          steps.push_back(points[k]);
        }
        points.swap(steps);
      }
      // Line and scatter of a subset show the same points.
      const QList<QPointF> list(points.begin(), points.end());
      if (band->lines[i]) band->lines[i]->replace(list);
      if (band->scatters[i]) band->scatters[i]->replace(list);
    }
  }
  decimated_ = std::move(decimation);
  decimatedValid_ = true;
}

int Chart::PlotWidth() const {
  int width = 0;
  // The widest plot area of any band, 0 with no bands.
  for (const Band* band : bands_) width = std::max(width, static_cast<int>(band->chart->plotArea().width()));
  return width;
}

void Chart::BandResized() {
  LayoutBands();
  // A new size needs new ticks and, when wider or narrower, another decimation: once, when
  // every band has its new size.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildPending_ = false;
    Rebuild();
  });
}

const std::vector<QPointF>& Chart::DrawnPoints(int subset) const {
  static const std::vector<QPointF> none;
  // Out-of-range subsets get a shared empty vector. A returned reference holds until the next
  // decimation reassigns drawn_.
  return subset >= 0 && subset < static_cast<int>(drawn_.size()) ? drawn_[subset] : none;
}

void Chart::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The bands are built the first time the chart is shown, unless a Rebuild came earlier.
  if (bands_.empty()) Rebuild();
}

}  // namespace platform
