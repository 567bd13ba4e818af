// TMainFrm: the position window ("View Position"), the import of positions and the main
// window's side of the position windows (TPositionHost).

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "Connectionpositions.h"
#include "Importposition.h"
#include "Kml.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "OpenCore.h"
#include "Position.h"
#include "ShowCore.h"
#include "VelmoraLogger.h"

namespace {

// Only the shown text is copied, with no conversion, so a text that is not a number reaches the
// other window unchanged.
void Copy(const QLineEdit* from, QLineEdit* to) { to->setText(from->text()); }

// The edit and its caption, if the form has one, are shown or hidden together.
void ShowWithLabel(TPositionFrm& form, QLineEdit* edit, bool visible) {
  edit->setVisible(visible);
  if (QLabel* label = form.LabelOf(edit)) label->setVisible(visible);
}

// Latitude and longitude are shown with four decimals and altitude with one.
void PutGps(QLineEdit* latitude, QLineEdit* longitude, QLineEdit* altitude, const TStartRecord& r) {
  latitude->setText(QString::fromStdString(FormatFixed(r.Latitude, 4)));
  longitude->setText(QString::fromStdString(FormatFixed(r.Longitude, 4)));
  altitude->setText(QString::fromStdString(FormatFixed(r.AltitudeZ, 1)));
}

}  // namespace

void TMainFrm::ViewPositionClick(QObject*) {
  // The program creates the window at start-up; a main window built alone (tests) makes its own.
  if (!PositionFrm) PositionFrm = new TPositionFrm(this);
  TPositionFrm& form = *PositionFrm;
  form.setWindowTitle(QString::fromStdString(PositionCaption(IabFileName, VmnFileName, ExtraFileName)));
  Copy(XCaTxt, form.XCaTxt);
  Copy(XCbTxt, form.XCbTxt);
  Copy(YCaTxt, form.YCaTxt);
  Copy(YCbTxt, form.YCbTxt);
  // Each channel shows two edits, plus two more. With 3 channels, the first 8 of form.PEdits are
  // visible and the rest are hidden with their labels.
  const int shown = 2 * ChannelList->count() + 2;
  for (size_t i = 0; i < form.PEdits.size(); ++i) {
    ShowWithLabel(form, form.PEdits[i], static_cast<int>(i) < shown);
    // A null entry in PositionEdits leaves that window edit as it was, both here and on the way
    // back.
    if (PositionEdits[i]) Copy(PositionEdits[i], form.PEdits[i]);
  }
  // exec blocks until the window closes, so the copy back below happens only when the user is
  // done.
  form.exec();
  // Whatever closed the window, what the user typed comes back and goes into the records.
  Copy(form.XCaTxt, XCaTxt);
  Copy(form.XCbTxt, XCbTxt);
  Copy(form.YCaTxt, YCaTxt);
  Copy(form.YCbTxt, YCbTxt);
  for (size_t i = 0; i < form.PEdits.size(); ++i)
    if (PositionEdits[i]) Copy(form.PEdits[i], PositionEdits[i]);
  // The copied-back texts are converted and stored into the selected start and channel. A text
  // that is not a number stores nothing.
  ScrollBoxSpacingPExit(this);
}

// The Iab side is filled first, then the Vmn GPS from the given start and the P edits. Nothing
// happens until the window exists.
void TMainFrm::FillPositionWindow(const TStartRecord& vmnStart) {
  if (!PositionFrm) return;
  TPositionFrm& form = *PositionFrm;
  FillPositionWindowIab();
  PutGps(form.LatitudeV, form.LongitudeV, form.AltitudeV, vmnStart);
  for (size_t i = 0; i < form.PEdits.size(); ++i)
    if (PositionEdits[i]) Copy(PositionEdits[i], form.PEdits[i]);
}

void TMainFrm::FillPositionWindowIab() {
  if (!PositionFrm) return;
  TPositionFrm& form = *PositionFrm;
  Copy(XCaTxt, form.XCaTxt);
  Copy(XCbTxt, form.XCbTxt);
  Copy(YCaTxt, form.YCaTxt);
  Copy(YCbTxt, form.YCbTxt);
  // The Iab GPS always comes from the first Iab start, whatever start is selected.
  PutGps(form.LatitudeI, form.LongitudeI, form.AltitudeI, Records->IabStarts.Starts[0]);
}

void TMainFrm::Importpositions1Click(QObject*) {
  VelmoraLogger::event() << "Import positions" << std::endl;
  if (!ImportPositionsFrm) ImportPositionsFrm = new TImportPositionsFrm(this, this);
  if (!ConnectionPositionsFrm) ConnectionPositionsFrm = new TConnectionPositionsFrm(this, this);
  ImportPositionsFrm->ShowDialog();
}

// Returns true only if opening left this path as the loaded file of its side. Vmn, Vrw and Hrw are
// checked against VmnFilePath, Iab and Irw against IabFilePath, and any other kind gives false.
bool TMainFrm::OpenRecordForPositions(const std::string& path) {
  CurrentFileName = path;
  OpenFile(this, OpenPpsCheck);
  switch (RecordFileKindOf(path)) {
    case RecordFileKind::Vmn:
    case RecordFileKind::Vrw:
    case RecordFileKind::Hrw: return VmnFilePath == path;
    case RecordFileKind::Iab:
    case RecordFileKind::Irw: return IabFilePath == path;
    default: return false;
  }
}

// Each clear redraws on its own, so the display is redrawn twice, unlike ClearAll.
void TMainFrm::ClearBothSides() {
  ClearIab();
  ClearVmn(this, 0);
}
