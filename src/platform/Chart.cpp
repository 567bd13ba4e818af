/*
 * A widget that plots subsets of float y values against x values in stacked bands, one QChartView
 * with its own QChart per y axis, the bottom band alone showing the x labels. Setters change the
 * data, the axes and the texts. Rebuild then takes the view from the data ranges or the zoom
 * stack, sets the ticks, lays out the plot areas so that all bands share one width, and decimates
 * each shown subset to a few points per pixel column with DecimateMinMax; the result is cached
 * under a Decimation key and is redone only when that key changes. Y values can be borrowed from
 * the caller with SetYSource until a change to them forces a copy (OwnY). Mouse events on the band
 * viewports emit axis hot-spot signals and drive a rubber-band zoom whose earlier views are
 * stacked for UndoZoom, and export writes a picture or semicolon-separated text through QSaveFile.
 */
#include "Chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QRubberBand>
#include <QSaveFile>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "ChartScale.h"
#include "Dialogs.h"
#include "InParts.h"

namespace platform {

// ------------------------------------------------------------------------------------------
// Decimation

namespace {

bool Finite(double v) { return std::isfinite(v); }

// Keeps, per group of consecutive points, the first, lowest, highest and last point in index
// order without repeats.
class ColumnSink {
 public:
  explicit ColumnSink(std::vector<QPointF>& out) : out_(out) {}
  // Points must arrive with each column's points next to each other: a new column number flushes
  // the one before. Lowest and highest take only strictly smaller or greater values, so of equal
  // values the first one met is kept.
  void Add(long column, size_t index, double x, double y) {
    if (column != column_) {
      Flush();
      column_ = column;
      first_ = last_ = lo_ = hi_ = {index, x, y};
      return;
    }
    last_ = {index, x, y};
    if (y < lo_.y) lo_ = last_;
    if (y > hi_.y) hi_ = last_;
  }
  // Example: a column holding indexes 10 (y 5), 11 (y 2), 12 (y 9) and 13 (y 4) emits 10, 11, 12
  // and 13 in that order; a column of one point emits it once, since the duplicate picks are
  // skipped after the sort by index.
  void Flush() {
    if (column_ == kNone) return;
    Entry picks[4] = {first_, lo_, hi_, last_};
    std::sort(std::begin(picks), std::end(picks), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    size_t previous = std::numeric_limits<size_t>::max();
    for (const Entry& e : picks) {
      if (e.index == previous) continue;
      previous = e.index;
      out_.emplace_back(e.x, e.y);
    }
    column_ = kNone;
  }

 private:
  struct Entry {
    size_t index = 0;
    double x = 0, y = 0;
  };
  // No column ever has this number, so it marks that nothing is held and that Flush has nothing to
  // emit.
  static constexpr long kNone = std::numeric_limits<long>::min();
  std::vector<QPointF>& out_;
  long column_ = kNone;
  Entry first_, last_, lo_, hi_;
};

// A log x axis cannot place x <= 0, so such points are dropped like non-finite ones.
bool Usable(double x, double y, bool logX) { return Finite(x) && Finite(y) && (!logX || x > 0); }

// Lowest and highest finite value of y[0 .. n - 1]; false when none is finite. Curves of
// millions of points are scanned for their range at every redraw, so the scan runs on four
// lanes at a time where the compiler has vector types.
bool FiniteMinMax(const float* y, size_t n, float& lo, float& hi) {
  // lo starts at +infinity and hi at -infinity, so an empty or wholly non-finite input leaves lo >
  // hi and the result is false; whatever lo and hi held on entry is replaced.
  lo = std::numeric_limits<float>::infinity();
  hi = -lo;
  size_t i = 0;
#if defined(__GNUC__)
  using Lanes = float __attribute__((vector_size(16)));
  using Mask = int __attribute__((vector_size(16)));
  // A lane is finite when -FLT_MAX <= v <= FLT_MAX: NaN fails both comparisons and the infinities
  // fail one.
  const Lanes big = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
  const Lanes none = {lo, lo, lo, lo};
  // Two accumulators of four lanes take eight values per pass; each lane keeps its own lowest and
  // highest, and the lanes are folded together after the loop.
  Lanes lo0 = none, lo1 = none, hi0 = -none, hi1 = -none;
  for (; i + 8 <= n; i += 8) {
    Lanes a, b;
    std::memcpy(&a, y + i, sizeof a);
    std::memcpy(&b, y + i + 4, sizeof b);
    const Mask finiteA = (a <= big) & (a >= -big);
    const Mask finiteB = (b <= big) & (b >= -big);
    // The vector conditional picks per lane: a lane takes the new value only where it is finite
    // and beyond the current extreme.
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
  // The last fewer than eight values, or every value when the vector types are not available.
  for (; i < n; ++i) {
    const float v = y[i];
    // Written as a negation so that NaN, for which the comparison is false, is skipped along with
    // the infinities.
    if (!(std::fabs(v) <= FLT_MAX)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return lo <= hi;
}

// The first index of y[0 .. n - 1] whose value equals v (n when none does).
size_t FirstEqual(const float* y, size_t n, float v) {
  // Since 0 == -0, a search for zero finds the first zero of either sign; SetYRange relies on
  // this.
  size_t i = 0;
  while (i < n && y[i] != v) ++i;
  return i;
}

}  // namespace

// Appends to `out`, never clearing it, the points of [first, last) that draw the same picture in
// `columns` pixel columns across [xmin, xmax]: in each column the first, lowest, highest and last
// usable point. Nothing is appended for an empty range or a null y.
void DecimateMinMax(const ChartXData& x, const float* y, size_t first, size_t last, double xmin,
                    double xmax, int columns, bool logX, std::vector<QPointF>& out) {
  if (first >= last || !y) return;
  columns = std::max(columns, 1);
  const size_t count = last - first;

  // Bisection and runs of columns need x that never decreases; a fixed rate passes this test only
  // with a positive PointsPerUnit.
  bool increasing = true;
  if (!x.Values.empty()) {
    for (size_t i = first + 1; i < last && increasing; ++i) increasing = x.Values[i] >= x.Values[i - 1];
  } else {
    increasing = x.PointsPerUnit > 0;
  }

  if (!increasing) {
    // Few enough points to draw them all: every usable point is kept.
    if (count <= 4 * static_cast<size_t>(columns)) {
      for (size_t i = first; i < last; ++i)
        if (Usable(x.At(i), y[i], logX)) out.emplace_back(x.At(i), y[i]);
      return;
    }
    // Without an x order, points are grouped by index, groups rounded up to a multiple of 4.
    // Example: 10,000 points in 1000 columns give (10000 + 3999) / 4000 * 4 = 12 points a group,
    // hence 834 groups of at most four points each.
    const size_t group = (count + 4 * columns - 1) / (4 * static_cast<size_t>(columns)) * 4;
    ColumnSink sink(out);
    for (size_t i = first; i < last; ++i)
      if (Usable(x.At(i), y[i], logX)) sink.Add(static_cast<long>((i - first) / group), i, x.At(i), y[i]);
    sink.Flush();
    return;
  }

  // Points from one before xmin to one after xmax.
  auto lowerIndex = [&](double value) {
    size_t lo = first, hi = last;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (x.At(mid) < value) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  auto upperIndex = [&](double value) {
    size_t lo = first, hi = last;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (x.At(mid) <= value) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  size_t begin = lowerIndex(xmin);
  size_t end = upperIndex(xmax);
  // One point more on each side, so that the line enters and leaves the view at its edges instead
  // of stopping at the last point inside.
  if (begin > first) --begin;
  if (end < last) ++end;
  if (begin >= end) return;

  // The visible points fit in four a column: they are all kept and no column is computed.
  if (end - begin <= 4 * static_cast<size_t>(columns)) {
    for (size_t i = begin; i < end; ++i)
      if (Usable(x.At(i), y[i], logX)) out.emplace_back(x.At(i), y[i]);
    return;
  }

  // Columns are spaced in decades only when both bounds are positive; otherwise they are linear
  // even on a log axis.
  const bool useLog = logX && xmin > 0 && xmax > 0;
  const double lo = useLog ? std::log10(xmin) : xmin;
  const double hi = useLog ? std::log10(xmax) : xmax;
  // Columns per x unit; zero for an empty range, which puts every point in column 0.
  const double scale = hi > lo ? columns / (hi - lo) : 0.0;
  // Points outside the range each keep a column of their own at the edge.
  auto columnOf = [&](double xi) {
    const double position = ((useLog ? std::log10(xi) : xi) - lo) * scale;
    if (position < 0) return -1L;
    if (position >= columns) return position == columns ? static_cast<long>(columns) - 1 : static_cast<long>(columns);
    return static_cast<long>(std::floor(position));
  };

  // With a fixed linear rate, the column number never decreases with the index, so each column is
  // one run of consecutive indexes.
  if (x.Values.empty() && !logX) {
    // A fixed rate: the columns are runs of indexes, found by bisection, and each run is a
    // plain scan of the samples. Same points as the general loop below.
    const auto firstOfColumn = [&](long column) {  // first index from begin whose column is at least `column`
      // Bisection over [begin, end); it returns end when no index reaches `column`.
      size_t low = begin, high = end;
      while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (columnOf(x.At(mid)) >= column) high = mid; else low = mid + 1;
      }
      return low;
    };
    // The runs from index `from` (the start of a run) up to index `to`, appended to `dst`.
    const auto runs = [&](size_t from, size_t to, std::vector<QPointF>& dst) {
      ColumnSink sink(dst);
      // Each run [a, b) is trimmed of non-finite values at both ends; a run without a finite value
      // adds nothing.
      for (size_t a = from; a < to;) {
        const long column = columnOf(x.At(a));
        const size_t b = std::min(firstOfColumn(column + 1), to);
        size_t first = a;
        while (first < b && !Finite(y[first])) ++first;
        if (first < b) {
          // This scan stops at the latest at y[first], which the loop before found finite.
          size_t last = b - 1;
          while (!Finite(y[last])) --last;
          // The first lowest and first highest point: found by value, then by a search that
          // stops early and runs over what the scan just brought into the cache.
          float minValue = y[first], maxValue = y[first];
          FiniteMinMax(y + first, last + 1 - first, minValue, maxValue);
          const size_t minAt = first + FirstEqual(y + first, last + 1 - first, minValue);
          const size_t maxAt = first + FirstEqual(y + first, last + 1 - first, maxValue);
          // Four indexes of one column: Flush sorts them and drops repeats, just as in the general
          // loop.
          for (size_t i : {first, minAt, maxAt, last}) sink.Add(column, i, x.At(i), y[i]);
        }
        sink.Flush();
        a = b;
      }
    };
    // A long curve is cut at column boundaries into parts decimated side by side: each part
    // gives the points the whole pass gives for its columns.
    constexpr size_t ParallelPoints = size_t{1} << 20;
    constexpr int Parts = 4;
    if (end - begin < ParallelPoints) {
      runs(begin, end, out);
      return;
    }
    // The columns from the first to the last are split into four equal shares at column starts, so
    // that no column is cut between two parts. Example: columns -1 to 1000 span 1002, and the
    // first cut is at column -1 + 1002 / 4 = 249; std::max keeps the cuts in order.
    const long firstColumn = columnOf(x.At(begin)), lastColumn = columnOf(x.At(end - 1));
    size_t bounds[Parts + 1];
    bounds[0] = begin;
    bounds[Parts] = end;
    for (int p = 1; p < Parts; ++p)
      bounds[p] = std::max(bounds[p - 1], firstOfColumn(firstColumn + (lastColumn - firstColumn + 1) * p / Parts));
    std::vector<QPointF> parts[Parts];
    // Part 0 writes straight into `out` and the others into lists of their own, appended after in
    // order, so the points come out as in one pass.
    InParts(Parts, [&](size_t p) { runs(bounds[p], bounds[p + 1], p == 0 ? out : parts[p]); });
    for (int p = 1; p < Parts; ++p) out.insert(out.end(), parts[p].begin(), parts[p].end());
    return;
  }

  // Any other x, explicit or on a log scale: points are sorted into columns one by one, the
  // unusable ones skipped.
  ColumnSink sink(out);
  for (size_t i = begin; i < end; ++i) {
    const double xi = x.At(i);
    const double yi = y[i];
    if (!Usable(xi, yi, logX)) continue;
    sink.Add(columnOf(xi), i, xi, yi);
  }
  sink.Flush();
}

// ------------------------------------------------------------------------------------------
// Drawing

namespace {

// Point size of every axis label; the titles use it in bold.
constexpr int kLabelPointSize = 8;
// A band keeps room for its rotated title and two labels, however small its share.
constexpr int kMinimumBandHeight = 60;

// A chart view that reports its resizes through Resized, which BuildBands attaches only once the
// layout has placed the views.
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

// The explicit length keeps the whole string, embedded nulls included.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// An axis of value ticks at the multiples of `step` from lo to hi, each labelled by TickText
// (so that zero reads "0", never "-0.0"). The labels go out before the range moves, so that no
// state with labels far outside the range is laid out.
void SetRangeAndTicks(QCategoryAxis* axis, double lo, double hi, double step) {
  // Every label change lays the axis out again: an axis that already shows these ticks stays.
  const QVariant key = QVariantList{lo, hi, step};
  // The last lo, hi and step are kept on the axis itself as a property, compared as a whole.
  if (axis->property("ticks") == key) return;
  axis->setProperty("ticks", key);
  for (const QString& label : axis->categoriesLabels()) axis->remove(label);
  axis->setRange(lo, hi);
  const std::vector<double> ticks = TickValues(lo, hi, step);
  // The first category starts a step below the first tick: every tick ends one and is labelled.
  axis->setStartValue(ticks.empty() ? lo : ticks.front() - step);
  for (double tick : ticks) axis->append(QString::fromStdString(TickText(tick, step)), tick);
}

// Qt Charts places the labels of a category axis when its categories change, not when its plot
// area moves or changes size: left alone, they would stay where the last area put them while
// the curves follow the new one. An axis laid out on another area than `area` gets its
// categories again, unchanged, so that its labels and grid lines are placed anew. True when it
// did.
bool FollowPlotArea(QCategoryAxis* axis, const QRectF& area) {
  // The area each axis was last laid out on is kept as a property of the axis; a new axis never
  // has one, so it is always relabelled once.
  if (axis->property("area").toRectF() == area) return false;
  axis->setProperty("area", area);
  const QStringList labels = axis->categoriesLabels();
  // An axis without categories has nothing to place again; the area is still recorded.
  if (labels.isEmpty()) return false;
  std::vector<double> ends;
  for (const QString& label : labels) ends.push_back(axis->endValue(label));
  const double start = axis->startValue(labels.front());
  const double lo = axis->min(), hi = axis->max();
  for (const QString& label : labels) axis->remove(label);
  axis->setRange(lo, hi);
  axis->setStartValue(start);
  // The same labels and end values as before, appended in the same order.
  for (qsizetype i = 0; i < labels.size(); ++i) axis->append(labels[i], ends[static_cast<size_t>(i)]);
  return true;
}

// Labels go on the tick values themselves rather than in the middle of each category.
QCategoryAxis* NewValueAxis() {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  return axis;
}

// Colours of the subsets not given one, by subset index modulo the six entries.
const QColor kDefaultColors[] = {QColor(0, 0, 128), QColor(200, 0, 0), QColor(0, 128, 0),
                                 QColor(128, 0, 128), QColor(0, 128, 128), QColor(128, 128, 0)};

}  // namespace

// One per y axis: the slice of subsets drawn in it and the Qt objects drawing them. The view is a
// child widget of the chart; the Band record itself is deleted by the chart.
struct Chart::Band {
  BandView* view = nullptr;
  QChart* chart = nullptr;
  // A QLogValueAxis for a log x scale, a QCategoryAxis otherwise.
  QAbstractAxis* x = nullptr;
  QCategoryAxis* y = nullptr;
  // Kept for LayoutBands, which measures the labels of this step to size the left margin.
  double yStep = 1;  // interval of the y ticks
  QValueAxis* right = nullptr;
  int axis = 0;
  int firstSubset = 0;
  int subsetCount = 0;
  // lines and scatters hold one entry per subset of the band, index i for subset firstSubset + i.
  std::vector<QLineSeries*> lines;        // per subset of the band, or null
  std::vector<QScatterSeries*> scatters;  // per subset of the band, or null
};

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
  titleLabel_->setVisible(false);
  layout->addWidget(titleLabel_);
  // One axis with a range of 0 to 1, so that the axis queries answer before the first Rebuild.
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
  // New subsets get points_ zeros; borrowed subsets keep their source, and explicit x values grow
  // or shrink with the point count while a fixed rate needs none.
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

// A negative count counts as zero. Borrowed subsets are dealt with before points_ changes, because
// OwnY copies points_ values: example, a source of 500 values borrowed for 500 points and
// SetPoints(800) copies the 500, then pads them with 300 zeros. A source long enough for the new
// count stays borrowed.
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

void Chart::SetXData(int subset, int point, double x) {
  // Indexes outside the subsets or points are ignored, here and in the other accessors.
  if (subset < 0 || subset >= Subsets() || point < 0 || point >= points_) return;
  ChartXData& xs = x_[subset];
  if (xs.Values.empty()) {
    // A fixed rate becomes explicit values only when the new x differs from the one it already
    // gives.
    if (x == xs.At(point)) return;
    xs.Values.resize(points_);
    // The explicit values start as index / PointsPerUnit: at 100 points a unit, point 250 gets
    // 2.5.
    for (int i = 0; i < points_; ++i) xs.Values[i] = static_cast<double>(i) / xs.PointsPerUnit;
  }
  xs.Values[point] = x;
  DataChanged();
}

void Chart::SetYData(int subset, int point, float y) {
  if (subset < 0 || subset >= Subsets() || point < 0 || point >= points_) return;
  // A borrowed curve is copied before the first write, so the caller's buffer is never written.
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
  // Zero, negative and NaN rates are ignored, and with them the call; the explicit x values are
  // dropped otherwise.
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
    // Blocks of 4096 values are copied and then scanned from the copy while it is still in the
    // cache.
    constexpr size_t block = 4096;
    Range r;
    for (size_t i = from; i < end; i += block) {
      const size_t m = std::min(block, end - i);
      const float* y = values + i;
      if (to) {
        std::copy(y, y + m, to + i);
        y = to + i;
      }
      float blockLo = 0, blockHi = 0;
      if (FiniteMinMax(y, m, blockLo, blockHi)) {
        r.lo = std::min(r.lo, blockLo);
        r.hi = std::max(r.hi, blockHi);
      }
    }
    return r;
  };
  constexpr size_t ParallelPoints = size_t{1} << 20;
  constexpr size_t Parts = 4;
  // Four parts from 2^20 points up. Example: 2,000,000 points are split at 500,000, 1,000,000 and
  // 1,500,000.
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
  return lo <= hi;
}

}  // namespace

void Chart::OwnY(int subset) {
  // Copies points_ values, so a source must hold at least that many; an owned subset is left
  // alone.
  const float* values = source_[subset];
  if (!values) return;
  y_[subset].assign(values, values + points_);
  source_[subset] = nullptr;
  sourceCount_[subset] = 0;
}

// A source that holds at least points_ values is borrowed: the caller must keep it valid and
// unchanged until the subset is copied or given another source. A shorter one is copied and
// padded: 600 values for 1000 points give 600 copies and 400 zeros.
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

// Copies every borrowed subset, after which the callers' buffers are no longer read.
void Chart::KeepYValues() {
  for (int s = 0; s < Subsets(); ++s) OwnY(s);
}

// count is cut to the points from `first` on: first 900 of 1000 points with 500 values writes 100.
// A first outside the points, or a null pointer, is ignored.
void Chart::SetYValues(int subset, const float* values, int count, int first) {
  if (subset < 0 || subset >= Subsets() || !values || first < 0 || first >= points_) return;
  count = std::min(count, points_ - first);
  YChanged(subset);
  if (count <= 0) return;
  // A borrowed curve written in part is copied first; one written whole is only detached and
  // sized, since every value is about to be overwritten.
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
  // A partial write leaves the stored range of the subset as it was.
  if (first > 0 || count < points_) {
    std::copy(values, values + count, y + first);
    return;
  }
  // The whole subset: its range is taken during the copy, sparing the redraw a pass over it.
  float lo = 0, hi = 0;
  // The copy and the scan for the range are one pass; the range is then stored as valid, sparing
  // UpdateRanges its scan.
  const bool finite = FiniteRange(values, y, static_cast<size_t>(count), lo, hi);
  SizeYRanges();
  if (finite) {
    SetYRange(subset, lo, hi);
  } else {
    // min > max marks a subset without a finite value, which DataRangeY skips.
    subsetMin_[subset] = 0;
    subsetMax_[subset] = -1;
  }
  yRangeValid_[subset] = 1;
}

// Grows the range caches to the subset count; new subsets start invalid with the empty range 0 to
// -1.
void Chart::SizeYRanges() const {
  const size_t n = static_cast<size_t>(Subsets());
  yRangeValid_.resize(n, 0);
  subsetMin_.resize(n, 0);
  subsetMax_.resize(n, -1);
}

// Of a zero and a negative zero as the lowest or highest value, the one met first counts.
void Chart::SetYRange(int subset, float lo, float hi) const {
  const float* y = Y(subset);
  const size_t count = static_cast<size_t>(points_);
  // FiniteMinMax keeps whichever of two equal zeros it met first in its own order, and its lanes
  // and parts do not follow the index order, so the sign is taken from the first zero in index
  // order.
  if (lo == 0) lo = y[FirstEqual(y, count, lo)];
  if (hi == 0) hi = y[FirstEqual(y, count, hi)];
  subsetMin_[subset] = lo;
  subsetMax_[subset] = hi;
}

void Chart::Empty() {
  // Borrowed and owned values are both dropped; the zoom stack is cleared, with OnZoomOut only
  // when it held a view.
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

// The y range is scanned only for subsets without a valid one, while the x ranges are taken again
// for every subset; a subset without a finite x keeps the empty range 0 to -1.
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
    if (points_ == 0) continue;
    const ChartXData& xs = x_[s];
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, xpos = xlo;
    // With a fixed rate the ends come from the first and last index; the smallest positive x is
    // that of index 0 when it is positive, else that of index 1.
    if (xs.Values.empty()) {
      xlo = xs.At(0);
      xhi = xs.At(points_ - 1);
      xpos = points_ > 1 ? xs.At(1) : xlo;
      if (xlo > 0) xpos = xlo;
    } else {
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

// On a log axis the low end is the smallest positive x and subsets without one are skipped. lo and
// hi are untouched when the result is false.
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
  // The last axis takes every subset from its first on. Example: five subsets and counts 2, 1, 1
  // give the last axis subsets 3 and 4.
  const int count = axis == AxisCount() - 1 ? Subsets() - first : axes_[axis].Subsets;
  for (int s = first; s < first + count && s < Subsets(); ++s) {
    if (subsetMin_[s] > subsetMax_[s]) continue;
    lo = any ? std::min(lo, subsetMin_[s]) : subsetMin_[s];
    hi = any ? std::max(hi, subsetMax_[s]) : subsetMax_[s];
    any = true;
  }
  return any;
}

// --- axes -------------------------------------------------------------------------------------

void Chart::SetAxesSubsets(const std::vector<int>& subsetsPerAxis) {
  // Settings of existing axes are kept by index; an empty list gives one axis of one subset. The
  // working axis is moved onto the last one when it no longer exists.
  std::vector<Axis> axes(std::max<size_t>(subsetsPerAxis.size(), 1));
  for (size_t i = 0; i < axes.size(); ++i) {
    if (i < axes_.size()) axes[i] = axes_[i];
    axes[i].Subsets = i < subsetsPerAxis.size() ? std::max(subsetsPerAxis[i], 0) : 1;
  }
  axes_ = std::move(axes);
  workingAxis_ = std::min(workingAxis_, AxisCount() - 1);
  scaleChanged_ = true;
}

void Chart::SetAxisProportion(int axis, double weight) {
  // Weights of zero or less are ignored; the weights set the bands' shares of the height.
  if (axis >= 0 && axis < AxisCount() && weight > 0) axes_[axis].Weight = weight;
}

double Chart::AxisProportion(int axis) const {
  return axis >= 0 && axis < AxisCount() ? axes_[axis].Weight : 0;
}

void Chart::SetWorkingAxis(int axis) { workingAxis_ = std::clamp(axis, 0, AxisCount() - 1); }

// Counts may pass the number of subsets, so the result can lie past the last subset.
int Chart::FirstSubsetOf(int axis) const {
  int first = 0;
  for (int a = 0; a < axis && a < AxisCount(); ++a) first += axes_[a].Subsets;
  return first;
}

// Subsets beyond the counts of the axes before the last one belong to the last axis.
int Chart::AxisOfSubset(int subset) const {
  int first = 0;
  for (int a = 0; a < AxisCount() - 1; ++a) {
    if (subset < first + axes_[a].Subsets) return a;
    first += axes_[a].Subsets;
  }
  return AxisCount() - 1;
}

// The axis chosen with SetWorkingAxis, on which every Y setter and getter acts.
Chart::Axis& Chart::Working() { return axes_[workingAxis_]; }
const Chart::Axis& Chart::Working() const { return axes_[workingAxis_]; }

// Each scale setter sets scaleChanged_, so that the next sgReinitAndReset drops the zoom stack.
void Chart::SetManualScaleControlX(ScaleControl control) { xScale_.Control = control; scaleChanged_ = true; }
void Chart::SetManualMinX(double value) { xScale_.Min = value; scaleChanged_ = true; }
void Chart::SetManualMaxX(double value) { xScale_.Max = value; scaleChanged_ = true; }
void Chart::SetManualScaleControlY(ScaleControl control) { Working().YScale.Control = control; scaleChanged_ = true; }
ScaleControl Chart::ManualScaleControlY() const { return Working().YScale.Control; }
void Chart::SetManualMinY(double value) { Working().YScale.Min = value; scaleChanged_ = true; }
void Chart::SetManualMaxY(double value) { Working().YScale.Max = value; scaleChanged_ = true; }
double Chart::ManualMinY() const { return Working().YScale.Min; }
double Chart::ManualMaxY() const { return Working().YScale.Max; }

double Chart::ShownMinY(int axis) const {
  return axis >= 0 && axis < static_cast<int>(view_.YMin.size()) ? view_.YMin[axis] : 0;
}
double Chart::ShownMaxY(int axis) const {
  return axis >= 0 && axis < static_cast<int>(view_.YMax.size()) ? view_.YMax[axis] : 0;
}

void Chart::SetLogScaleX(bool log) { logX_ = log; scaleChanged_ = true; }
void Chart::SetPlottingMethod(PlotMethod method) { Working().Method = method; }
PlotMethod Chart::PlottingMethod() const { return Working().Method; }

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

// --- view -------------------------------------------------------------------------------------

Chart::View Chart::ScaleView() {
  // Manual bounds may come in either order. Without data, x runs from 0 to 1, or 1 to 10 on a log
  // scale; a log range is made positive and at least a decade long, a flat linear one widened by
  // 0.5 each way: all x at 3 show 2.5 to 3.5.
  View view;
  if (xScale_.Control == sgManualMinAndMax) {
    view.XMin = std::min(xScale_.Min, xScale_.Max);
    view.XMax = std::max(xScale_.Min, xScale_.Max);
  } else if (!DataRangeX(view.XMin, view.XMax)) {
    view.XMin = logX_ ? 1 : 0;
    view.XMax = logX_ ? 10 : 1;
  }
  if (logX_) {
    if (!(view.XMin > 0)) view.XMin = view.XMax > 0 ? view.XMax / 10 : 1;
    if (!(view.XMax > view.XMin)) view.XMax = view.XMin * 10;
  } else if (!(view.XMax > view.XMin)) {
    view.XMin -= 0.5;
    view.XMax += 0.5;
  }
  for (int a = 0; a < AxisCount(); ++a) {
    const Scale& scale = axes_[a].YScale;
    double lo = 0, hi = 1;
    if (scale.Control == sgManualMinAndMax) {
      lo = std::min(scale.Min, scale.Max);
      hi = std::max(scale.Min, scale.Max);
      if (!(hi > lo)) {
        lo -= 0.5;
        hi += 0.5;
      }
    } else if (DataRangeY(a, lo, hi)) {
      if (!(hi > lo)) {
        // A flat y curve is padded by a tenth of its value, or by 1 at zero, before AutoAxisRange
        // rounds it: all y at 50 become 45 to 55 first. An axis without data shows 0 to 1.
        const double pad = lo != 0 ? std::fabs(lo) * 0.1 : 1;
        lo -= pad;
        hi += pad;
      }
      const AxisRange range = AutoAxisRange(lo, hi);
      lo = range.Min;
      hi = range.Max;
    }
    view.YMin.push_back(lo);
    view.YMax.push_back(hi);
  }
  return view;
}

void Chart::PEactions(ChartAction action) {
  switch (action) {
    case sgReinitAndReset:
      // The zoom survives a reset unless a scale setting changed since the last one.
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

void Chart::ZoomTo(double xmin, double xmax, int axis, double ymin, double ymax) {
  // An empty or reversed x span is ignored; y zooms only on one valid axis with ymax above ymin,
  // and the other axes keep their range.
  if (!(xmax > xmin)) return;
  View zoomed = view_;
  zoomed.XMin = xmin;
  zoomed.XMax = xmax;
  if (axis >= 0 && axis < static_cast<int>(zoomed.YMin.size()) && ymax > ymin) {
    zoomed.YMin[axis] = ymin;
    zoomed.YMax[axis] = ymax;
  }
  // The view shown before the zoom goes on the stack for UndoZoom.
  zoomStack_.push_back(view_);
  zoomView_ = zoomed;
  Rebuild();
  emit OnZoomIn();
}

void Chart::UndoZoom() {
  if (zoomStack_.empty()) return;
  zoomView_ = zoomStack_.back();
  zoomStack_.pop_back();
  Rebuild();
  if (zoomStack_.empty()) emit OnZoomOut();
}

// --- bands ------------------------------------------------------------------------------------

void Chart::BuildBands() {
  for (Band* band : bands_) {
    // The old view is deleted later by the event loop and hidden at once, so that it leaves the
    // layout now.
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
    // The last band takes every remaining subset; the others take their count, cut to what
    // remains.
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
    // Every band has an x axis with the same range, but only the bottom band shows its labels and
    // title.
    band->x->setLabelsVisible(bottom);
    band->x->setTitleVisible(bottom);
    band->x->setGridLineColor(QColor(215, 215, 215));
    band->chart->addAxis(band->x, Qt::AlignBottom);

    band->y = NewValueAxis();
    band->y->setLabelsFont(labelFont);
    band->y->setTitleFont(titleFont);
    band->y->setGridLineColor(QColor(215, 215, 215));
    band->chart->addAxis(band->y, Qt::AlignLeft);

    // The right axis, a fixed -180 to 180 with a tick every 90, exists only with a label and a
    // single band.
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

    const PlotMethod method = axes_[a].Method;
    for (int i = 0; i < band->subsetCount; ++i) {
      const QColor color = SubsetColor(band->firstSubset + i);
      QLineSeries* line = nullptr;
      QScatterSeries* scatter = nullptr;
      // A line series for every method but Points, a scatter series for Points and PointsAndLines;
      // both for PointsAndLines.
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
    // Stretch factors are the weights in thousandths, at least 1: weights 0.25 and 0.75 give 250
    // and 750.
    layout->addWidget(band->view, std::max(1, static_cast<int>(std::lround(axes_[a].Weight * 1000))));
    bands_.push_back(band);
  }
  // The new views are shown and take their places at once, not at the next turn of the event
  // loop, so that the plot areas are computed on them; their own resizes come after that.
  for (Band* band : bands_) band->view->show();
  layout->activate();
  for (Band* band : bands_) band->view->Resized = [this] { BandResized(); };
  // Created once, as a child of the chart, so it can be drawn over the band it starts in.
  if (!rubberBand_) rubberBand_ = new QRubberBand(QRubberBand::Rectangle, this);
}

namespace {

int LabelWidth(const QFontMetrics& metrics, double value, double step) {
  return metrics.horizontalAdvance(QString::fromStdString(TickText(value, step)));
}

}  // namespace

void Chart::LayoutBands() {
  if (bands_.empty()) return;
  QFont labelFont = font();
  labelFont.setPointSize(kLabelPointSize);
  QFont titleFont = labelFont;
  titleFont.setBold(true);
  const QFontMetrics labels(labelFont);
  const QFontMetrics titles(titleFont);

  // Every band gets the same left margin, at least as wide as "0.0", so that the plot areas line
  // up and share one x mapping.
  int labelWidth = labels.horizontalAdvance("0.0");
  for (Band* band : bands_) {
    const double step = band->yStep;
    labelWidth = std::max({labelWidth, LabelWidth(labels, band->y->min(), step), LabelWidth(labels, band->y->max(), step)});
  }
  // Room for the rotated title, the widest end label of any band, and 14 px of spacing.
  const int left = titles.height() + labelWidth + 14;
  // 14 px on the right always, and room for the right axis's title and "-180" when there is one.
  const int right = (bands_.front()->right ? titles.height() + labels.horizontalAdvance("-180") + 14 : 0) + 14;
  for (size_t i = 0; i < bands_.size(); ++i) {
    Band* band = bands_[i];
    const bool bottom = i + 1 == bands_.size();
    // Room for half a label above and below, so that the labels of the end ticks are drawn.
    const int half = labels.height() / 2 + 2;
    const int top = i == 0 ? std::max(half, titles.height() / 2 + 4) : half;
    // Only the bottom band keeps room below for the x labels and title.
    const int below = bottom ? labels.height() + titles.height() + 12 : half;
    const QSize size = band->view->viewport()->size();
    // The area never shrinks below 10 by 4 px, however small the view.
    const QRectF area(left, top, std::max(size.width() - left - right, 10), std::max(size.height() - top - below, 4));
    band->chart->setPlotArea(area);
    // Lay the chart out now rather than at the next turn of the event loop, so that a picture
    // taken at once (export) shows the axes as they are.
    band->chart->layout()->activate();
    bool relabelled = FollowPlotArea(band->y, area);
    if (auto* x = qobject_cast<QCategoryAxis*>(band->x)) relabelled = FollowPlotArea(x, area) || relabelled;
    // The second layout pass is needed only when an axis was given its categories again.
    if (relabelled) band->chart->layout()->activate();
    // An axis title that moves with the width of its labels leaves no trace where it was.
    band->view->viewport()->update();
  }
}

// The plot area of a band in the chart widget's coordinates; an empty rectangle for an axis with
// no band.
QRect Chart::PlotRect(int axis) const {
  if (axis < 0 || axis >= static_cast<int>(bands_.size())) return {};
  const Band* band = bands_[axis];
  const QRect area = band->chart->plotArea().toRect();
  return QRect(band->view->viewport()->mapTo(this, area.topLeft()), area.size());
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
    // A new build is needed when the subset count, the kind of x axis, the presence of the right
    // axis or the series kinds differ; the first subset stands for the band, since all of its
    // subsets share one method.
    rebuild = band->subsetCount != count || (dynamic_cast<QLogValueAxis*>(band->x) != nullptr) != logX_ ||
              (band->right != nullptr) != (!rightLabel_.empty() && AxisCount() == 1) ||
              (band->subsetCount > 0 && ((band->lines[0] != nullptr) != wantsLine ||
                                         (band->scatters[0] != nullptr) != wantsScatter));
  }
  if (rebuild) BuildBands();

  view_ = zoomStack_.empty() ? ScaleView() : zoomView_;
  // A zoomed view taken with another number of axes gets its y ranges from the scale.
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
    if (auto* value = qobject_cast<QCategoryAxis*>(band->x)) {
      // About one x tick per 90 px after 80 px for the margins, at least two: an 800 px view asks
      // for (800 - 80) / 90 = 8.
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
    QFont yFont = band->x->labelsFont();
    if (shortBand) yFont.setPixelSize(std::clamp(room.height() / 4, 7, 11));
    if (band->y->labelsFont() != yFont) band->y->setLabelsFont(yFont);
    // A step as large as the range keeps only the two end ticks.
    if (shortBand) yStep = std::max(yStep, view_.YMax[a] - view_.YMin[a]);
    SetRangeAndTicks(band->y, view_.YMin[a], view_.YMax[a], yStep);
    band->yStep = yStep;
    band->y->setTitleText(Q(axes_[a].Label));
    if (band->right) band->right->setTitleText(Q(rightLabel_));
  }
  LayoutBands();

  const int plotWidth = PlotWidth();
  // Before the first layout the plot area can be 10 px or less, and 1000 columns are used instead.
  const int columns = plotWidth > 10 ? plotWidth : 1000;
  Decimation decimation{dataGeneration_, view_.XMin, view_.XMax, columns, logX_, {}};
  for (const Axis& axis : axes_) decimation.Methods.push_back(axis.Method);
  // The key holds the data generation, the x range, the columns, the log flag and the methods; an
  // equal key after no new build leaves the series as they are.
  if (!rebuild && decimatedValid_ && decimation == decimated_) return;
  decimatedValid_ = false;
  drawn_.assign(Subsets(), {});
  DecimateSubsets(columns);
  for (Band* band : bands_) {
    const Axis& axis = axes_[band->axis];
    for (int i = 0; i < band->subsetCount; ++i) {
      const int s = band->firstSubset + i;
      std::vector<QPointF>& points = drawn_[s];
      // Each point is preceded by one at its x with the previous y: (0, 1) and (1, 3) become (0,
      // 1), (1, 1) and (1, 3).
      if (axis.Method == PlotMethod::Step && points.size() > 1) {
        std::vector<QPointF> steps;
        steps.reserve(points.size() * 2);
        for (size_t k = 0; k < points.size(); ++k) {
          if (k > 0) steps.emplace_back(points[k].x(), points[k - 1].y());
          steps.push_back(points[k]);
        }
        points.swap(steps);
      }
      const QList<QPointF> list(points.begin(), points.end());
      if (band->lines[i]) band->lines[i]->replace(list);
      if (band->scatters[i]) band->scatters[i]->replace(list);
    }
  }
  // The key is stored only once every series holds the new points.
  decimated_ = std::move(decimation);
  decimatedValid_ = true;
}

// The drawn points of every subset shown. Long curves are decimated side by side, a thread each:
// the decimation reads only the subset's data and writes only its own list.
void Chart::DecimateSubsets(int columns) {
  std::vector<int> shown;
  for (const Band* band : bands_)
    for (int i = 0; i < band->subsetCount; ++i) shown.push_back(band->firstSubset + i);
  // The last argument of InParts is true only for curves of 200,000 points or more; drawn_ must
  // already hold one empty list per subset, as Rebuild assigns it.
  constexpr int ParallelPoints = 200000;
  InParts(
      shown.size(),
      [&](size_t p) {
        const int s = shown[p];
        DecimateMinMax(x_[s], Y(s), 0, static_cast<size_t>(points_), view_.XMin, view_.XMax, columns, logX_,
                       drawn_[s]);
      },
      points_ >= ParallelPoints);
}

int Chart::PlotWidth() const {
  int width = 0;
  // The widest plot area; every band has the same left and right margins.
  for (const Band* band : bands_) width = std::max(width, static_cast<int>(band->chart->plotArea().width()));
  return width;
}

void Chart::BandResized() {
  // The layout follows each resize at once, while the rebuild waits for a zero timer, and resizes
  // before it runs add no other.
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
  // A static empty list, so the reference stays valid for a subset out of range.
  static const std::vector<QPointF> none;
  return subset >= 0 && subset < static_cast<int>(drawn_.size()) ? drawn_[subset] : none;
}

void Chart::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first show builds the bands; after that, Rebuild runs on request.
  if (bands_.empty()) Rebuild();
}

// --- mouse ------------------------------------------------------------------------------------

int Chart::BandAt(QObject* viewport) const {
  for (size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i]->view->viewport() == viewport) return static_cast<int>(i);
  return -1;
}

bool Chart::eventFilter(QObject* watched, QEvent* event) {
  const int band = BandAt(watched);
  // Events of other objects go to the base class; the mouse events of the bands are consumed, so
  // the chart views never handle them.
  if (band < 0) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      HandlePress(band, static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseMove:
      HandleMove(band, static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonRelease:
      HandleRelease(band, static_cast<QMouseEvent*>(event));
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void Chart::HandlePress(int band, QMouseEvent* event) {
  const Band* b = bands_[band];
  const QPointF pos = event->position();
  const QRectF plot = b->chart->plotArea();
  // Emitted for every button and every place, before any other test.
  emit OnMouseDown(event->button());
  if (event->button() != Qt::LeftButton) return;

  if (plot.contains(pos)) {
    // A press in the plot area starts a rubber band only while zooming_ is set; its origin is kept
    // in the chart's coordinates.
    if (!zooming_) return;
    rubberBandBand_ = band;
    rubberOrigin_ = b->view->viewport()->mapTo(this, pos.toPoint());
    rubberBand_->setGeometry(QRect(rubberOrigin_, QSize()));
    rubberBand_->show();
    return;
  }
  if (!hotSpots_) return;
  QFont titleFont = font();
  titleFont.setPointSize(kLabelPointSize);
  titleFont.setBold(true);
  const int titleZone = QFontMetrics(titleFont).height() + 6;
  // Left of the plot, near its height: the strip of the rotated title, one bold line plus 6 px
  // wide, gives the label signal, the rest the axis signal.
  if (pos.x() < plot.left() && pos.y() >= plot.top() - 6 && pos.y() <= plot.bottom() + 6) {
    if (pos.x() < titleZone) emit OnYAxisLabel(b->axis);
    else emit OnYAxis(b->axis);
    return;
  }
  if (band + 1 == static_cast<int>(bands_.size()) && pos.y() > plot.bottom() && pos.x() >= plot.left() - 6 &&
      pos.x() <= plot.right() + 6) {
    QFont labelFont = font();
    labelFont.setPointSize(kLabelPointSize);
    // Below the bottom band's plot: one label line plus 6 px are the axis, farther down the title.
    if (pos.y() < plot.bottom() + QFontMetrics(labelFont).height() + 6) emit OnXAxis();
    else emit OnXAxisLabel();
  }
}

void Chart::HandleMove(int band, QMouseEvent* event) {
  // Only a drag that began in this band moves the rubber band.
  if (rubberBandBand_ != band || !rubberBand_->isVisible()) return;
  const QPoint pos = bands_[band]->view->viewport()->mapTo(this, event->position().toPoint());
  rubberBand_->setGeometry(QRect(rubberOrigin_, pos).normalized());
}

void Chart::HandleRelease(int band, QMouseEvent* event) {
  if (rubberBandBand_ != band || event->button() != Qt::LeftButton) return;
  rubberBandBand_ = -1;
  rubberBand_->hide();
  const Band* b = bands_[band];
  const QPoint end = b->view->viewport()->mapTo(this, event->position().toPoint());
  const QRect rect = QRect(rubberOrigin_, end).normalized();
  // A drag smaller than 5 px either way is taken for a click and zooms nothing.
  if (rect.width() < 5 || rect.height() < 5) return;

  const QRect plot = PlotRect(band);
  const QRectF clipped = QRectF(rect).intersected(QRectF(plot));
  if (clipped.isEmpty()) return;
  // Pixels map linearly, or linearly in decades on a log axis. Example: a plot from 50 px, 500 px
  // wide, showing 0 to 10 maps 300 px to f = 0.5, hence 5.
  auto xAt = [&](double px) {
    const double f = (px - plot.left()) / std::max(plot.width(), 1);
    if (logX_) return std::pow(10.0, std::log10(view_.XMin) + f * (std::log10(view_.XMax) - std::log10(view_.XMin)));
    return view_.XMin + f * (view_.XMax - view_.XMin);
  };
  const int a = b->axis;
  // Pixel rows grow downward, so the bottom of the rectangle gives ymin.
  auto yAt = [&](double py) {
    const double f = (plot.bottom() - py) / std::max(plot.height(), 1);
    return view_.YMin[a] + f * (view_.YMax[a] - view_.YMin[a]);
  };
  ZoomTo(xAt(clipped.left()), xAt(clipped.right()), a, yAt(clipped.bottom()), yAt(clipped.top()));
}

// --- export -----------------------------------------------------------------------------------

void Chart::ExportDialog() {
  FileDialogRequest request;
  request.Title = "Export";
  request.Filters = {{"PNG picture (*.png)", "*.png"},
                     {"JPEG picture (*.jpg)", "*.jpg"},
                     {"BMP picture (*.bmp)", "*.bmp"},
                     {"Data as text (*.txt)", "*.txt"}};
  // No default extension for the dialog: the desktop's dialog would add it whatever type was
  // chosen. The extension of the chosen type is added below.
  request.DefaultExt.clear();
  const FileDialogResult answer = Dialogs().SaveDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  std::string path = answer.Files.front();
  static const char* kExtensions[] = {".png", ".jpg", ".bmp", ".txt"};
  // FilterIndex counts from 1 and is clamped to the four filters: "plot" with the JPEG filter
  // becomes "plot.jpg".
  const int index = std::clamp(answer.FilterIndex, 1, 4) - 1;
  if (QFileInfo(Q(path)).suffix().isEmpty()) path += kExtensions[index];
  // An extension of a known type decides what is written; any other, the type chosen.
  const QString suffix = QFileInfo(Q(path)).suffix().toLower();
  const bool picture = suffix == "png" || suffix == "jpg" || suffix == "jpeg" || suffix == "bmp";
  // "plot.dat" with the text filter is written as text; with a picture filter it becomes a
  // picture, which ExportImage writes as PNG.
  const bool text = suffix == "txt" || (!picture && index == 3);
  const bool ok = text ? ExportText(path) : ExportImage(path);
  if (!ok) Dialogs().MessageBox("Cannot write " + path, "Export", unsigned{MB_OK} | MB_ICONERROR);
}

bool Chart::ExportImage(const std::string& path) {
  const QString file = Q(path);
  QString format = QFileInfo(file).suffix().toLower();
  if (format == "jpeg") format = "jpg";
  if (format != "png" && format != "jpg" && format != "bmp") format = "png";
  // grab() takes the whole widget, title and every band included.
  Rebuild();  // the picture shows the chart as it is now, not as last painted
  const QImage image = grab().toImage();
  // QSaveFile writes to a temporary file, and commit replaces the target only when everything was
  // written.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&out, format.toLatin1().constData())) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

namespace {

void AppendNumber(std::string& line, double value) {
  char buffer[32];
  // std::to_chars without a precision writes the shortest text that reads back as the same value,
  // which fits in 32 characters.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  line.append(buffer, result.ptr);
}

void AppendNumber(std::string& line, float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  line.append(buffer, result.ptr);
}

}  // namespace

bool Chart::ExportText(const std::string& path) const {
  // One x column serves all subsets when their x data are identical, both explicit or both at the
  // same rate; otherwise each subset gets its own.
  bool sharedX = true;
  for (int s = 1; s < Subsets() && sharedX; ++s) {
    const ChartXData& a = x_[0];
    const ChartXData& b = x_[s];
    sharedX = a.Values.empty() == b.Values.empty() &&
              (a.Values.empty() ? a.PointsPerUnit == b.PointsPerUnit : a.Values == b.Values);
  }
  auto subsetName = [&](int s) {
    const std::string& label = axes_[AxisOfSubset(s)].Label;
    // A subset is named after its axis's label, or "Subset 1", "Subset 2" and so on: two subsets
    // sharing x under an unlabelled x axis give the header "X;Subset 1;Subset 2" when their axes
    // have no labels either.
    return label.empty() ? "Subset " + std::to_string(s + 1) : label;
  };
  const std::string xName = xLabel_.empty() ? std::string("X") : xLabel_;

  QSaveFile out(Q(path));
  if (!out.open(QIODevice::WriteOnly)) return false;
  std::string text;
  for (int s = 0; s < Subsets(); ++s) {
    if (s > 0) text += ';';
    if (s == 0 || !sharedX) text += xName + ';';
    text += subsetName(s);
  }
  text += "\r\n";
  for (int i = 0; i < points_; ++i) {
    for (int s = 0; s < Subsets(); ++s) {
      if (s > 0) text += ';';
      if (s == 0 || !sharedX) {
        AppendNumber(text, x_[s].At(i));
        text += ';';
      }
      AppendNumber(text, Y(s)[i]);
    }
    text += "\r\n";
    // The text goes out each time it passes 1 MiB, so that a long curve is never held whole in
    // memory; a short write cancels the file.
    if (text.size() > (1 << 20)) {
      if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        out.cancelWriting();
        return false;
      }
      text.clear();
    }
  }
  if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

}  // namespace platform
