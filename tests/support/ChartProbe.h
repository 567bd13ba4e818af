#pragma once
// What a platform::Chart shows, read back from its Qt Charts views: where a series puts a value,
// where the y-axis labels stand and which rows of the picture a level curve paints. Header only:
// the support library does not link the windows.

#include <QChart>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QImage>
#include <utility>
#include <vector>

#include "Chart.h"

namespace chartprobe {

// The view of band (y axis) `band`, from the top; null when there is none.
inline QChartView* BandView(const platform::Chart& chart, int band) {
  const auto views = chart.findChildren<QChartView*>();
  return band >= 0 && band < views.size() ? views[band] : nullptr;
}

// Where a band's last series puts the value `y` (at the first x on show), in the band view's
// pixels.
inline double SeriesPixelY(const platform::Chart& chart, int band, double y) {
  QChartView* view = BandView(chart, band);
  QChart* c = view->chart();
  return view->mapFromScene(c->mapToPosition(QPointF(chart.ZoomMinX(), y), c->series().back())).y();
}

// The number labels of a band's left axis: the value each reads and the middle of its text, in
// the band view's pixels.
inline std::vector<std::pair<double, double>> YLabels(const platform::Chart& chart, int band) {
  QChartView* view = BandView(chart, band);
  const double plotLeft = view->chart()->plotArea().left();
  std::vector<std::pair<double, double>> labels;
  for (QGraphicsItem* item : view->scene()->items()) {
    auto* label = dynamic_cast<QGraphicsTextItem*>(item);
    if (!label || !label->isVisible() || label->toPlainText().isEmpty()) continue;
    const QRectF box = label->mapToScene(label->boundingRect()).boundingRect();
    if (box.right() > plotLeft || box.height() > box.width() * 3) continue;  // the title, or another axis
    bool number = false;
    const double value = label->toPlainText().toDouble(&number);
    if (number) labels.emplace_back(value, view->mapFromScene(box.center()).y());
  }
  return labels;
}

// Where a band's last series puts the time `x` (at the first y on show), in the band view's
// pixels.
inline double SeriesPixelX(const platform::Chart& chart, int band, double x) {
  QChartView* view = BandView(chart, band);
  QChart* c = view->chart();
  return view->mapFromScene(c->mapToPosition(QPointF(x, chart.ShownMinY(band)), c->series().back())).x();
}

// The number labels of a band's x axis (under its plot): the value each reads and the middle of
// its text, in the band view's pixels.
inline std::vector<std::pair<double, double>> XLabels(const platform::Chart& chart, int band) {
  QChartView* view = BandView(chart, band);
  const QRectF plot = view->chart()->plotArea();
  std::vector<std::pair<double, double>> labels;
  for (QGraphicsItem* item : view->scene()->items()) {
    auto* label = dynamic_cast<QGraphicsTextItem*>(item);
    if (!label || !label->isVisible() || label->toPlainText().isEmpty()) continue;
    const QRectF box = label->mapToScene(label->boundingRect()).boundingRect();
    if (box.top() < plot.bottom() || box.left() < plot.left() - box.width()) continue;
    bool number = false;
    const double value = label->toPlainText().toDouble(&number);
    if (number) labels.emplace_back(value, view->mapFromScene(box.center()).x());
  }
  return labels;
}

// The rows of a band's picture where a curve of `color` runs level over at least a fifth of the
// plot's width (the plateaus of a square wave), from the top, in the band view's pixels.
inline std::vector<int> LevelRows(const platform::Chart& chart, int band, const QColor& color) {
  QChartView* view = BandView(chart, band);
  const QImage image = view->viewport()->grab().toImage();
  const int least = static_cast<int>(view->chart()->plotArea().width() / 5);
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == color;
    if (count >= least) rows.push_back(y);
  }
  return rows;
}

}  // namespace chartprobe
