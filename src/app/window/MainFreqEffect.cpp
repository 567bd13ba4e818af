// TMainFrm: opening the frequency-effect window from the result box.

#include "DebugFrm.h"
#include "Events.h"
#include "Main.h"

void TMainFrm::ScrollBox2DblClick(QObject* sender) {
  if (!DebugFrm) return;
  // A first show asks for the highest frequency; the recomputation then fills the tables.
  DebugFrm->show();
  platform::ProcessMessages();
  Manual(sender);
  DebugFrm->FillFrequencyEffect();
}
