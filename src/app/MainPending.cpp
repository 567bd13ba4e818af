// TMainFrm handlers whose work arrives with the record, processing, export, batch, position
// and chart code. They are bound to their controls already and do nothing yet.

#include "Main.h"

// Records: opening, saving, splitting, clearing, download, dates, synchronisation.
void TMainFrm::DownloadExecute(QObject*) {}
void TMainFrm::SaveExecute(QObject*) {}
void TMainFrm::SaveIabExecute(QObject*) {}
void TMainFrm::SaveVmnExecute(QObject*) {}
void TMainFrm::SplitFileExecute(QObject*) {}
void TMainFrm::ClearIabFileExecute(QObject*) {}
void TMainFrm::ClearVmnFileExecute(QObject*) {}
void TMainFrm::SynchronizeExecute(QObject*) {}
void TMainFrm::ChangedateIabfile1Click(QObject*) {}
void TMainFrm::ChangedateVmnfile1Click(QObject*) {}

// Batch.
void TMainFrm::BatchExecute(QObject*) {}

// Positions, data sorting, update check.
void TMainFrm::ViewPositionClick(QObject*) {}
void TMainFrm::Copy1Click(QObject*) {}
void TMainFrm::Importpositions1Click(QObject*) {}
void TMainFrm::ScrollBoxSpacingPExit(QObject*) {}
void TMainFrm::Checkupdate1Click(QObject*) {}
void TMainFrm::CheckUpdate() {}
