#include "Chart.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "ChartPrivate.h"
#include "InParts.h"

namespace platform {

// ------------------------------------------------------------------------------------------
// Decimation

namespace {

// Keeps, per group of consecutive points, the first, lowest, highest and last point in index
// order without repeats.
class ColumnSink {
 public:
  explicit ColumnSink(std::vector<QPointF>& out) : out_(out) {}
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
  static constexpr long kNone = std::numeric_limits<long>::min();
  std::vector<QPointF>& out_;
  long column_ = kNone;
  Entry first_, last_, lo_, hi_;
};

bool Usable(double x, double y, bool logX) { return Finite(x) && Finite(y) && (!logX || x > 0); }

}  // namespace

void DecimateMinMax(const ChartXData& x, const float* y, size_t first, size_t last, double xmin,
                    double xmax, int columns, bool logX, std::vector<QPointF>& out) {
  if (first >= last || !y) return;
  columns = std::max(columns, 1);
  const size_t count = last - first;

  bool increasing = true;
  if (!x.Values.empty()) {
    for (size_t i = first + 1; i < last && increasing; ++i) increasing = x.Values[i] >= x.Values[i - 1];
  } else {
    increasing = x.PointsPerUnit > 0;
  }

  if (!increasing) {
    if (count <= 4 * static_cast<size_t>(columns)) {
      for (size_t i = first; i < last; ++i)
        if (Usable(x.At(i), y[i], logX)) out.emplace_back(x.At(i), y[i]);
      return;
    }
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
  if (begin > first) --begin;
  if (end < last) ++end;
  if (begin >= end) return;

  if (end - begin <= 4 * static_cast<size_t>(columns)) {
    for (size_t i = begin; i < end; ++i)
      if (Usable(x.At(i), y[i], logX)) out.emplace_back(x.At(i), y[i]);
    return;
  }

  const bool useLog = logX && xmin > 0 && xmax > 0;
  const double lo = useLog ? std::log10(xmin) : xmin;
  const double hi = useLog ? std::log10(xmax) : xmax;
  const double scale = hi > lo ? columns / (hi - lo) : 0.0;
  // Points outside the range each keep a column of their own at the edge.
  auto columnOf = [&](double xi) {
    const double position = ((useLog ? std::log10(xi) : xi) - lo) * scale;
    if (position < 0) return -1L;
    if (position >= columns) return position == columns ? static_cast<long>(columns) - 1 : static_cast<long>(columns);
    return static_cast<long>(std::floor(position));
  };

  if (x.Values.empty() && !logX) {
    // A fixed rate: the columns are runs of indexes, found by bisection, and each run is a
    // plain scan of the samples. Same points as the general loop below.
    const auto firstOfColumn = [&](long column) {  // first index from begin whose column is at least `column`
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
      for (size_t a = from; a < to;) {
        const long column = columnOf(x.At(a));
        const size_t b = std::min(firstOfColumn(column + 1), to);
        size_t first = a;
        while (first < b && !Finite(y[first])) ++first;
        if (first < b) {
          size_t last = b - 1;
          while (!Finite(y[last])) --last;
          // The first lowest and first highest point: found by value, then by a search that
          // stops early and runs over what the scan just brought into the cache.
          float minValue = y[first], maxValue = y[first];
          FiniteMinMax(y + first, last + 1 - first, minValue, maxValue);
          const size_t minAt = first + FirstEqual(y + first, last + 1 - first, minValue);
          const size_t maxAt = first + FirstEqual(y + first, last + 1 - first, maxValue);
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
    const long firstColumn = columnOf(x.At(begin)), lastColumn = columnOf(x.At(end - 1));
    size_t bounds[Parts + 1];
    bounds[0] = begin;
    bounds[Parts] = end;
    for (int p = 1; p < Parts; ++p)
      bounds[p] = std::max(bounds[p - 1], firstOfColumn(firstColumn + (lastColumn - firstColumn + 1) * p / Parts));
    std::vector<QPointF> parts[Parts];
    InParts(Parts, [&](size_t p) { runs(bounds[p], bounds[p + 1], p == 0 ? out : parts[p]); });
    for (int p = 1; p < Parts; ++p) out.insert(out.end(), parts[p].begin(), parts[p].end());
    return;
  }

  ColumnSink sink(out);
  for (size_t i = begin; i < end; ++i) {
    const double xi = x.At(i);
    const double yi = y[i];
    if (!Usable(xi, yi, logX)) continue;
    sink.Add(columnOf(xi), i, xi, yi);
  }
  sink.Flush();
}

// The drawn points of every subset shown. Long curves are decimated side by side, a thread each:
// the decimation reads only the subset's data and writes only its own list.
void Chart::DecimateSubsets(int columns) {
  std::vector<int> shown;
  for (const Band* band : bands_)
    for (int i = 0; i < band->subsetCount; ++i) shown.push_back(band->firstSubset + i);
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

}  // namespace platform
