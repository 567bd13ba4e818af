// The list of controls whose handler is not built yet. Their actions, menu items and buttons are
// disabled, so that no click seems to save, export or download what it does not. Every handler
// of this build is built, so the list is empty; a control added before its work goes here.

#include <QAction>
#include <QToolButton>
#include <algorithm>

#include "Main.h"

// One line per action, menu item or button whose handler is still empty, with its line in the
// README's "What this build does not do".
std::vector<QObject*> TMainFrm::UnbuiltControls() const { return {}; }

void TMainFrm::DisableUnbuiltActions() {
  for (QObject* control : UnbuiltControls()) {
    if (auto* action = qobject_cast<QAction*>(control)) action->setEnabled(false);
    else if (auto* widget = qobject_cast<QWidget*>(control)) widget->setEnabled(false);
  }
}

bool TMainFrm::IsBuilt(const QObject* control) const {
  const std::vector<QObject*> unbuilt = UnbuiltControls();
  return std::find(unbuilt.begin(), unbuilt.end(), control) == unbuilt.end();
}

