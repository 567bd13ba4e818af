// TMainFrm: the chart events (zoom and scale of the raw chart from its axes and the tool bar,
// undo of a zoom with the right button, the chart exports of the Export menu), the marks of the
// edited computation inputs, and the layout rules that keep the panels in proportion.

#include <QAction>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>

#include "ChartCore.h"
#include "LabeledEdit.h"
#include "Main.h"

namespace {

constexpr int XAxis = 0;
constexpr double RawPointsPerSecond = 100.0;

void UndoZoomOnRightButton(platform::Chart& chart, Qt::MouseButton button) {
  if (button == Qt::RightButton) chart.PEactions(platform::sgUndoZoom);
}

// Sets the sizes of a splitter's children to `sizes` unless they are so already (a splitter
// that is given its own sizes still lays its children out again).
void SetSizes(QSplitter& splitter, const QList<int>& sizes) {
  if (splitter.sizes() != sizes) splitter.setSizes(sizes);
}

}  // namespace

// --- raw chart: x axis ------------------------------------------------------------------------

void TMainFrm::unZoomRawGraphClick(QObject*) {
  RawGraph->SetWorkingAxis(XAxis);
  RawGraph->SetManualScaleControlX(platform::sgAutoScale);
  RawGraph->PEactions(platform::sgReinitAndReset);
}

void TMainFrm::RawGraphXAxisLabel(QObject* sender) { unZoomRawGraphClick(sender); }

void TMainFrm::zoomRawGraphClick(QObject*) {
  // An empty chart has nothing to zoom on, and its span edits may be empty.
  if (RawGraph->Points() == 0) return;
  // A text that is not a number stops here, before the chart is touched.
  const TAxisRange range =
      SpanZoomRange(TMinTxt->text().toStdString(), TMaxTxt->text().toStdString(), TimeTxt->text().toStdString());
  RawGraph->SetWorkingAxis(XAxis);
  RawGraph->SetManualMinX(range.Min);
  RawGraph->SetManualMaxX(range.Max);
  RawGraph->SetManualScaleControlX(platform::sgManualMinAndMax);
  RawGraph->PEactions(platform::sgReinitAndReset);
}

void TMainFrm::RawGraphXAxis(QObject* sender) { zoomRawGraphClick(sender); }

// --- raw chart: y axes ------------------------------------------------------------------------

void TMainFrm::RawGraphYAxis(QObject*, int axis) {
  platform::Chart& g = *RawGraph;
  g.SetWorkingAxis(XAxis);
  const TPointRange points = FitPointRange(g.ManualScaleControlX() == platform::sgManualMinAndMax, g.ManualMinX(),
                                           g.ManualMaxX(), RawPointsPerSecond, g.Points());
  const int subset = axis;  // the raw chart draws one subset on each axis
  TAxisRange range;
  if (!FitYRange([&](int64_t k) { return g.YData(subset, static_cast<int>(k)); }, points, range)) return;
  g.SetWorkingAxis(axis);
  g.SetManualMinY(range.Min);
  g.SetManualMaxY(range.Max);
  g.SetManualScaleControlY(platform::sgManualMinAndMax);
  g.PEactions(platform::sgReinitAndReset);
}

void TMainFrm::RawGraphYAxisLabel(QObject*, int axis) {
  RawGraph->SetWorkingAxis(axis);
  RawGraph->SetManualScaleControlY(platform::sgAutoScale);
  RawGraph->PEactions(platform::sgReinitAndReset);
}

// --- zoom events and right button -------------------------------------------------------------

void TMainFrm::RawGraphZoomIn(QObject*) { GetTAxisBtn->setVisible(true); }
void TMainFrm::RawGraphZoomOut(QObject*) { GetTAxisBtn->setVisible(false); }

void TMainFrm::RawGraphMouseDown(QObject*, Qt::MouseButton button) { UndoZoomOnRightButton(*RawGraph, button); }
void TMainFrm::DataGraphMouseDown(QObject*, Qt::MouseButton button) { UndoZoomOnRightButton(*DataGraph, button); }
void TMainFrm::IpGraphMouseDown(QObject*, Qt::MouseButton button) { UndoZoomOnRightButton(*IpGraph, button); }
void TMainFrm::FFTGraphMouseDown(QObject*, Qt::MouseButton button) { UndoZoomOnRightButton(*FFTGraph, button); }

// --- Export menu ------------------------------------------------------------------------------

void TMainFrm::RawData1Click(QObject*) { RawGraph->PEactions(platform::sgExportDialog); }
void TMainFrm::Stackeddata1Click(QObject*) { DataGraph->PEactions(platform::sgExportDialog); }
void TMainFrm::Chargeability1Click(QObject*) { IpGraph->PEactions(platform::sgExportDialog); }
void TMainFrm::FFT1Click(QObject*) { FFTGraph->PEactions(platform::sgExportDialog); }

// --- edited inputs ----------------------------------------------------------------------------

void TMainFrm::TimeTxtKeyPress(QObject*, int) {
  TimeTxt->SetFontColor(FieldColor::Aqua);
  SearchTimeManual->setChecked(true);
}
void TMainFrm::InTxtKeyPress(QObject*, int) { InTxt->SetFontColor(FieldColor::Aqua); }
void TMainFrm::TMinTxtKeyPress(QObject*, int) { TMinTxt->SetFontColor(FieldColor::Aqua); }
void TMainFrm::TMaxTxtKeyPress(QObject*, int) { TMaxTxt->SetFontColor(FieldColor::Aqua); }

// --- layout -----------------------------------------------------------------------------------

void TMainFrm::FormResize(QObject*) {
  if (closing_ || !isVisible()) return;
  const TPanelPosition wait =
      WaitPanelPosition(RawGraph->width(), RawGraph->height(), PleaseWaitPanel->width(), PleaseWaitPanel->height());
  PleaseWaitPanel->move(RawGraph->x() + wait.Left, RawGraph->y() + wait.Top);

  const QList<int> sizes = BottomPanel->sizes();
  if (sizes.size() != 3) return;
  const TBottomWidths widths = BottomChartWidths(width(), {sizes[0], sizes[1], sizes[2]});
  SetSizes(*BottomPanel, {widths.Data, widths.Ip, widths.Fft});
}

void TMainFrm::TopPanelResize(QObject*) {
  if (closing_ || !isVisible()) return;
  const QList<int> sizes = Splitter1->sizes();
  if (sizes.size() != 2) return;
  const int top = TopPanelHeightFor(height(), sizes[0]);
  if (top != sizes[0]) SetSizes(*Splitter1, {top, sizes[0] + sizes[1] - top});
}

void TMainFrm::RightPanelResize(QObject*) {
  if (closing_ || !isVisible()) return;
  const QList<int> sizes = PanelCenter->sizes();
  if (sizes.size() != 2) return;
  const int center = PanelCenter->height();
  const int gap = center - sizes[0] - sizes[1];
  const int spacing = SpacingPanelHeightFor(center, sizes[1], gap);
  if (spacing != sizes[1]) SetSizes(*PanelCenter, {center - gap - spacing, spacing});
}
