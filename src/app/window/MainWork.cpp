/*
 * Small pieces shared by the main window's long tasks. They provide the override cursor held for a
 * scope, hiding a widget without reflowing its layout, and a wait panel placed over its parent.
 * They also throttle event processing to one pass every 50 ms, and empty a chart of its points and
 * every zoom level.
 */
#include "MainWork.h"

#include <QApplication>
#include <QFrame>

#include "Chart.h"
#include "Events.h"
#include "Main.h"

namespace {
constexpr qint64 MessageIntervalMs = 50;
}

TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

void HideInPlace(QWidget& widget) {
  QSizePolicy policy = widget.sizePolicy();
  if (!policy.retainSizeWhenHidden()) {
    policy.setRetainSizeWhenHidden(true);
    widget.setSizePolicy(policy);
  }
  widget.hide();
}

void ShowPleaseWait(TMainFrm& form) {
  QFrame* panel = form.PleaseWaitPanel;
  const QWidget* over = panel->parentWidget();
  // Centred across and a third of the way down, as far as the panel fits.
  if (over) panel->move((over->width() - panel->width()) / 2, (over->height() - panel->height()) / 3);
  panel->raise();
  panel->show();
}

void HidePleaseWait(TMainFrm& form) { form.PleaseWaitPanel->hide(); }

TThrottledMessages::TThrottledMessages() { timer_.start(); }

void TThrottledMessages::operator()() {
  // Calls within 50 ms of the last run return at once; each run restarts the interval.
  if (timer_.elapsed() < MessageIntervalMs) return;
  platform::ProcessMessages(true);
  timer_.restart();
}

void EmptyChart(platform::Chart& chart) {
  chart.SetPoints(0);
  while (chart.Zoomed()) chart.UndoZoom();
}
