#include "Events.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Thread.h"

namespace platform {

void ProcessMessages(bool excludeUserInput) {
  if (!IsMainThread() || !QCoreApplication::instance()) return;
  QCoreApplication::processEvents(excludeUserInput ? QEventLoop::ExcludeUserInputEvents
                                                   : QEventLoop::AllEvents);
  CheckSynchronize();
}

void InstallQtSynchronizeWaker() {
  SetSynchronizeWaker([] {
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
}

}  // namespace platform
