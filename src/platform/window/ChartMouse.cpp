/*
 * Handles the mouse over the chart's bands. A left drag inside a plot area draws a rubber band
 * that zooms to the values it covers on release, and a left click beside an axis emits the signal
 * of that axis or of its title. eventFilter routes the press, move and release of each band's
 * viewport to the handlers by band index, and other objects and events go on to QWidget. Each zoom
 * pushes the view it replaces onto zoomStack_, UndoZoom pops them back one at a time, and
 * OnZoomOut is emitted only when the stack becomes empty.
 */
#include "Chart.h"

#include <QChart>
#include <QMouseEvent>
#include <QRubberBand>
#include <algorithm>
#include <cmath>

#include "ChartPrivate.h"

namespace platform {

// --- zoom -------------------------------------------------------------------------------------

void Chart::ZoomTo(double xmin, double xmax, int axis, double ymin, double ymax) {
  // Written as !(xmax > xmin) so that a NaN bound is refused along with a reversed or empty range.
  if (!(xmax > xmin)) return;
  View zoomed = view_;
  zoomed.XMin = xmin;
  zoomed.XMax = xmax;
  // The y range changes only for a valid axis index with ymax above ymin. Otherwise the zoom
  // changes x alone.
  if (axis >= 0 && axis < static_cast<int>(zoomed.YMin.size()) && ymax > ymin) {
    zoomed.YMin[axis] = ymin;
    zoomed.YMax[axis] = ymax;
  }
  // The view being replaced is pushed here, so that UndoZoom can restore exactly that view.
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

// --- mouse ------------------------------------------------------------------------------------

int Chart::BandAt(QObject* viewport) const {
  for (size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i]->view->viewport() == viewport) return static_cast<int>(i);
  return -1;
}

bool Chart::eventFilter(QObject* watched, QEvent* event) {
  const int band = BandAt(watched);
  if (band < 0) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      HandlePress(band, static_cast<QMouseEvent*>(event));
      // Returning true consumes the mouse events, so the chart view's own handling never sees
      // them.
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
  // OnMouseDown is emitted for every button, before any hit test.
  emit OnMouseDown(event->button());
  if (event->button() != Qt::LeftButton) return;

  if (plot.contains(pos)) {
    // A press inside the plot starts a rubber band only while zooming_ is set. The origin is
    // mapped into the chart's coordinates, because the rubber band is placed relative to the
    // chart.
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
  // Left of the plot, a press within titleZone of the band's edge (bold title height plus 6 px)
  // hits the rotated title, and one further right hits the tick labels. The 6 px margins let
  // presses just above or below the plot count.
  const int titleZone = QFontMetrics(titleFont).height() + 6;
  if (pos.x() < plot.left() && pos.y() >= plot.top() - 6 && pos.y() <= plot.bottom() + 6) {
    if (pos.x() < titleZone) emit OnYAxisLabel(b->axis);
    else emit OnYAxis(b->axis);
    return;
  }
  // Only the bottom band takes x axis presses. Below its plot, the first label height plus 6 px
  // belongs to the tick labels, and anything lower belongs to the title.
  if (band + 1 == static_cast<int>(bands_.size()) && pos.y() > plot.bottom() && pos.x() >= plot.left() - 6 &&
      pos.x() <= plot.right() + 6) {
    QFont labelFont = font();
    labelFont.setPointSize(kLabelPointSize);
    if (pos.y() < plot.bottom() + QFontMetrics(labelFont).height() + 6) emit OnXAxis();
    else emit OnXAxisLabel();
  }
}

void Chart::HandleMove(int band, QMouseEvent* event) {
  if (rubberBandBand_ != band || !rubberBand_->isVisible()) return;
  const QPoint pos = bands_[band]->view->viewport()->mapTo(this, event->position().toPoint());
  rubberBand_->setGeometry(QRect(rubberOrigin_, pos).normalized());
}

void Chart::HandleRelease(int band, QMouseEvent* event) {
  // A release from another band, or of another button, leaves the rubber band as it is.
  if (rubberBandBand_ != band || event->button() != Qt::LeftButton) return;
  rubberBandBand_ = -1;
  rubberBand_->hide();
  const Band* b = bands_[band];
  const QPoint end = b->view->viewport()->mapTo(this, event->position().toPoint());
  const QRect rect = QRect(rubberOrigin_, end).normalized();
  // A drag under 5 px in either direction counts as a click and does not zoom.
  if (rect.width() < 5 || rect.height() < 5) return;

  const QRect plot = PlotRect(band);
  const QRectF clipped = QRectF(rect).intersected(QRectF(plot));
  if (clipped.isEmpty()) return;
  auto xAt = [&](double px) {
    // f is the fraction across the plot, 0 at its left and 1 at its right. With logX_ the
    // interpolation runs on log10 values, so halfway between 1 and 100 gives 10 rather than 50.5.
    const double f = (px - plot.left()) / std::max(plot.width(), 1);
    if (logX_) return std::pow(10.0, std::log10(view_.XMin) + f * (std::log10(view_.XMax) - std::log10(view_.XMin)));
    return view_.XMin + f * (view_.XMax - view_.XMin);
  };
  const int a = b->axis;
  auto yAt = [&](double py) {
    // The fraction is measured up from the bottom. Example: with a view of 0 to 10, a point a
    // quarter of the way up gives 2.5.
    const double f = (plot.bottom() - py) / std::max(plot.height(), 1);
    return view_.YMin[a] + f * (view_.YMax[a] - view_.YMin[a]);
  };
  // The pixel bottom maps to the lower value, so ymin and ymax arrive in order.
  ZoomTo(xAt(clipped.left()), xAt(clipped.right()), a, yAt(clipped.bottom()), yAt(clipped.top()));
}

}  // namespace platform
