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
      Save,                     // Save all...
      SaveIab,                  // Save Iab...
      SaveVmn,                  // Save Vmn...
      Download,                 // Download...
      Export,                   // Export... (and its button)
      ExportRawdataallchannel,  // Export Raw data for all channels
      RawData1,                 // Export > Raw data
      Stackeddata1,             // Export > Average value
      Chargeability1,           // Export > Chargeability
      FFT1,                     // Export > FFT
      Batch,                    // Batch (and its button)
      PositionAct,              // View Position
      Importpositions1,         // Import positions
      unZoomRawGraph,           // Unzoom
      zoomRawGraph,             // Zoom on Tmin Tmax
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

// Records: opening, saving, splitting, clearing, download, dates, synchronisation.
void TMainFrm::DownloadExecute(QObject*) {}
void TMainFrm::SaveExecute(QObject*) {}
void TMainFrm::SaveIabExecute(QObject*) {}
void TMainFrm::SaveVmnExecute(QObject*) {}

// Exports, Kestrix files and batch.
void TMainFrm::ExportExecute(QObject*) {}
void TMainFrm::Rawdataallchannel1Click(QObject*) {}
void TMainFrm::BatchExecute(QObject*) {}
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
