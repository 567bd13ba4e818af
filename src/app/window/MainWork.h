#pragma once
// Helpers of the main window's long work (opening, filling, computing): the hourglass, the wait
// panel and the message processing in the middle of the work.

#include <QElapsedTimer>
#include <functional>

class QWidget;
class TMainFrm;
namespace platform {
class Chart;
}

// Shows the hourglass for its lifetime, whatever way the work ends. Nested uses stack.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Hides a widget of a layout without giving its place to its neighbours, so that the panels
// around it do not jump while it is hidden.
void HideInPlace(QWidget& widget);

// PleaseWaitPanel over the middle of the raw chart's panel, on top.
void ShowPleaseWait(TMainFrm& form);
void HidePleaseWait(TMainFrm& form);

// Runs pending window events without user input, at most once every 50 ms however often it is
// called: the per-sample calls of long loops cost nothing between two runs.
class TThrottledMessages {
 public:
  TThrottledMessages();
  void operator()();
  std::function<void()> Callback() {
    return [this] { (*this)(); };
  }

 private:
  QElapsedTimer timer_;
};

// Empties a chart as Chart::Empty does (no point, no zoom) but keeps the memory of its curves:
// the next curve of millions of points is written into memory already committed.
void EmptyChart(platform::Chart& chart);
