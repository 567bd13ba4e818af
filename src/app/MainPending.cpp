// TMainFrm handlers whose work arrives with the record, processing, export, batch, position
// and chart code. They are bound to their controls already and do nothing yet.

#include "Main.h"

// Records: opening, saving, splitting, clearing, download, dates, synchronisation.
void TMainFrm::DownloadExecute(QObject*) {}
void TMainFrm::SaveExecute(QObject*) {}
void TMainFrm::SaveIabExecute(QObject*) {}
void TMainFrm::SaveVmnExecute(QObject*) {}

// Exports, Kestrix files and batch.
void TMainFrm::ExportExecute(QObject*) {}
void TMainFrm::Rawdataallchannel1Click(QObject*) {}
void TMainFrm::RawData1Click(QObject*) {}
void TMainFrm::Stackeddata1Click(QObject*) {}
void TMainFrm::Chargeability1Click(QObject*) {}
void TMainFrm::FFT1Click(QObject*) {}

// Positions, data sorting, frequency effect.
void TMainFrm::ViewPositionClick(QObject*) {}
void TMainFrm::Importpositions1Click(QObject*) {}
void TMainFrm::ScrollBox2DblClick(QObject*) {}

// Charts and layout.
void TMainFrm::unZoomRawGraphClick(QObject*) {}
void TMainFrm::zoomRawGraphClick(QObject*) {}
void TMainFrm::RawGraphXAxis(QObject*) {}
void TMainFrm::RawGraphXAxisLabel(QObject*) {}
void TMainFrm::RawGraphZoomIn(QObject*) {}
void TMainFrm::RawGraphZoomOut(QObject*) {}
void TMainFrm::FormResize(QObject*) {}
void TMainFrm::TopPanelResize(QObject*) {}
void TMainFrm::RightPanelResize(QObject*) {}
void TMainFrm::RawGraphYAxis(QObject*, int) {}
void TMainFrm::RawGraphYAxisLabel(QObject*, int) {}
void TMainFrm::RawGraphMouseDown(QObject*, Qt::MouseButton) {}
void TMainFrm::DataGraphMouseDown(QObject*, Qt::MouseButton) {}
void TMainFrm::IpGraphMouseDown(QObject*, Qt::MouseButton) {}
void TMainFrm::FFTGraphMouseDown(QObject*, Qt::MouseButton) {}
void TMainFrm::TimeTxtKeyPress(QObject*, int) {}
void TMainFrm::InTxtKeyPress(QObject*, int) {}
void TMainFrm::TMinTxtKeyPress(QObject*, int) {}
void TMainFrm::TMaxTxtKeyPress(QObject*, int) {}
