// TMainFrm handlers whose work arrives with the record, processing, export, batch, position
// and chart code. They are bound to their controls already and do nothing yet; the actions,
// menu items and buttons that run them are disabled (UnbuiltControls), so that no click seems
// to save, export or download what it does not.

#include <QAction>
#include <QToolButton>
#include <algorithm>

#include "Main.h"

// One line per action, menu item or button whose handler is still empty. Whoever builds a
// handler deletes its line here, and its line in the README's "What this build does not do".
std::vector<QObject*> TMainFrm::UnbuiltControls() const {
  return {
      Batch,                    // Batch (and its button)
  };
}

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

// Batch.
void TMainFrm::BatchExecute(QObject*) {}

