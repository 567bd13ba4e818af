// TMainFrm: the "Sort data" dialog.

#include "CopyFileFrm.h"
#include "Main.h"

void TMainFrm::Copy1Click(QObject*) {
  // The program creates the dialog at start-up; a window built alone (tests) makes its own.
  if (!CopyFileFrm) CopyFileFrm = new TCopyFileFrm(this);
  CopyFileFrm->show();
  CopyFileFrm->raise();
  CopyFileFrm->activateWindow();
}
