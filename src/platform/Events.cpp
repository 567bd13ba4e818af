/*
 * Runs the pending Qt events from the processing code's loops, and can hold back window input
 * while it does so. When an exception window is set, an application-wide filter is installed for a
 * single processEvents pass and drops user input to every widget outside that window. Without an
 * exception window, Qt's ExcludeUserInputEvents defers the input. After each pass,
 * CheckSynchronize runs the calls that worker threads are waiting on. The installed waker also
 * posts that check to the event loop when the main thread is idle.
 */
#include "Events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>

#include "Thread.h"

namespace platform {

namespace {

// QPointer becomes null when the window is destroyed, so a closed exception window falls back to
// Qt's plain exclusion.
QPointer<QObject>& InputWindow() {
  static QPointer<QObject> window;
  return window;
}

bool IsUserInput(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// Walks up the parent chain from the object. A null window matches nothing, so that case drops all
// input.
bool Within(const QObject* object, const QObject* window) {
  for (const QObject* o = object; o; o = o->parent())
    if (o == window) return true;
  return false;
}

// Drops the user input of every window but the exception while the work runs.
class InputGate : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Objects that are not widgets, and events that are not user input, always pass through.
    if (!watched->isWidgetType() || !IsUserInput(event->type())) return false;
    // A close that the program itself asks for is not user input.
    if (event->type() == QEvent::Close && !event->spontaneous()) return false;
    // Returning true drops the event for good. It is not queued, unlike with
    // ExcludeUserInputEvents.
    return !Within(watched, InputWindow().data());
  }
};

}  // namespace

void SetUserInputException(QObject* window) { InputWindow() = window; }

void ProcessMessages(bool excludeUserInput) {
  // Off the main thread, or before the application exists, nothing runs at all, not even
  // CheckSynchronize.
  if (!IsMainThread() || !QCoreApplication::instance()) return;
  if (excludeUserInput && InputWindow()) {
    InputGate gate;
    QCoreApplication::instance()->installEventFilter(&gate);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(&gate);
  } else {
    QCoreApplication::processEvents(excludeUserInput ? QEventLoop::ExcludeUserInputEvents
                                                     : QEventLoop::AllEvents);
  }
  CheckSynchronize();
}

void InstallQtSynchronizeWaker() {
  SetSynchronizeWaker([] {
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
}

}  // namespace platform
