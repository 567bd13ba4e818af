#include "Chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "ChartPrivate.h"
#include "ChartScale.h"

namespace platform {

// An axis of value ticks at the multiples of `step` from lo to hi, each labelled by TickText
// (so that zero reads "0", never "-0.0"). The labels go out before the range moves, so that no
// state with labels far outside the range is laid out.
void SetRangeAndTicks(QCategoryAxis* axis, double lo, double hi, double step) {
  // Every label change lays the axis out again: an axis that already shows these ticks stays.
  const QVariant key = QVariantList{lo, hi, step};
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
  if (axis->property("area").toRectF() == area) return false;
  axis->setProperty("area", area);
  const QStringList labels = axis->categoriesLabels();
  if (labels.isEmpty()) return false;
  std::vector<double> ends;
  for (const QString& label : labels) ends.push_back(axis->endValue(label));
  const double start = axis->startValue(labels.front());
  const double lo = axis->min(), hi = axis->max();
  for (const QString& label : labels) axis->remove(label);
  axis->setRange(lo, hi);
  axis->setStartValue(start);
  for (qsizetype i = 0; i < labels.size(); ++i) axis->append(labels[i], ends[static_cast<size_t>(i)]);
  return true;
}

QCategoryAxis* NewValueAxis() {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  return axis;
}

// --- axes -------------------------------------------------------------------------------------

void Chart::SetAxesSubsets(const std::vector<int>& subsetsPerAxis) {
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
  if (axis >= 0 && axis < AxisCount() && weight > 0) axes_[axis].Weight = weight;
}

double Chart::AxisProportion(int axis) const {
  return axis >= 0 && axis < AxisCount() ? axes_[axis].Weight : 0;
}

void Chart::SetWorkingAxis(int axis) { workingAxis_ = std::clamp(axis, 0, AxisCount() - 1); }

int Chart::FirstSubsetOf(int axis) const {
  int first = 0;
  for (int a = 0; a < axis && a < AxisCount(); ++a) first += axes_[a].Subsets;
  return first;
}

int Chart::AxisOfSubset(int subset) const {
  int first = 0;
  for (int a = 0; a < AxisCount() - 1; ++a) {
    if (subset < first + axes_[a].Subsets) return a;
    first += axes_[a].Subsets;
  }
  return AxisCount() - 1;
}

Chart::Axis& Chart::Working() { return axes_[workingAxis_]; }
const Chart::Axis& Chart::Working() const { return axes_[workingAxis_]; }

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

// --- view -------------------------------------------------------------------------------------

Chart::View Chart::ScaleView() {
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

  int labelWidth = labels.horizontalAdvance("0.0");
  for (Band* band : bands_) {
    const double step = band->yStep;
    labelWidth = std::max({labelWidth, LabelWidth(labels, band->y->min(), step), LabelWidth(labels, band->y->max(), step)});
  }
  const int left = titles.height() + labelWidth + 14;
  const int right = (bands_.front()->right ? titles.height() + labels.horizontalAdvance("-180") + 14 : 0) + 14;
  for (size_t i = 0; i < bands_.size(); ++i) {
    Band* band = bands_[i];
    const bool bottom = i + 1 == bands_.size();
    // Room for half a label above and below, so that the labels of the end ticks are drawn.
    const int half = labels.height() / 2 + 2;
    const int top = i == 0 ? std::max(half, titles.height() / 2 + 4) : half;
    const int below = bottom ? labels.height() + titles.height() + 12 : half;
    const QSize size = band->view->viewport()->size();
    const QRectF area(left, top, std::max(size.width() - left - right, 10), std::max(size.height() - top - below, 4));
    band->chart->setPlotArea(area);
    // Lay the chart out now rather than at the next turn of the event loop, so that a picture
    // taken at once (export) shows the axes as they are.
    band->chart->layout()->activate();
    bool relabelled = FollowPlotArea(band->y, area);
    if (auto* x = qobject_cast<QCategoryAxis*>(band->x)) relabelled = FollowPlotArea(x, area) || relabelled;
    if (relabelled) band->chart->layout()->activate();
    // An axis title that moves with the width of its labels leaves no trace where it was.
    band->view->viewport()->update();
  }
}

QRect Chart::PlotRect(int axis) const {
  if (axis < 0 || axis >= static_cast<int>(bands_.size())) return {};
  const Band* band = bands_[axis];
  const QRect area = band->chart->plotArea().toRect();
  return QRect(band->view->viewport()->mapTo(this, area.topLeft()), area.size());
}

}  // namespace platform
