/*
 * Builds the position window: GPS fields and editable electrode coordinates for the current side,
 * GPS fields for the voltage side above a scrolling grid of 21 electrode X/Y pairs, and a button
 * row. Each edit stores its caption label in a "label" property, which LabelOf reads back. Each
 * show names a KML file after the caption and the current time. The Google Earth button turns the
 * six GPS texts and KmlIcon into that document, writes it under the app-data folder and asks the
 * shell to open it. Both button handlers run inside platform::Guarded.
 */
#include "Position.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTime>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "HandlerGuard.h"
#include "Kml.h"
#include "Paths.h"
#include "Registry.h"
#include "ScreenFit.h"
#include "Shell.h"

TPositionFrm* PositionFrm = nullptr;

namespace {

// This pitch also sets GroupBox1's minimum height below: 8 × 23 = 184 px.
constexpr int kRowPitch = 23;  // scroll increment of the electrode rows

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// A field drawn as the main window's: black background, bold lime text.
QLineEdit* NewField(QWidget* parent, const char* name, bool readOnly) {
  // "0.00" stays in a field until the main window fills it.
  auto* edit = new QLineEdit("0.00", parent);
  edit->setObjectName(name);
  edit->setReadOnly(readOnly);
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  edit->setFont(font);
  edit->setStyleSheet("QLineEdit { background-color: black; color: rgb(0, 255, 0); }");
  edit->setMinimumWidth(90);
  return edit;
}

}  // namespace

TPositionFrm::TPositionFrm(QWidget* owner) : QDialog(owner) {
  setObjectName("PositionFrm");
  setWindowTitle(PositionWindowCaption);
  setMinimumSize(531, 554);
  resize(515, 729);

  // The label is kept as a property of its edit so that LabelOf can find it later, and setBuddy
  // ties the label's focus to that edit.
  const auto row = [](QFormLayout* form, QLineEdit* edit, const QString& caption) {
    auto* label = new QLabel(caption);
    label->setBuddy(edit);
    edit->setProperty("label", QVariant::fromValue<QObject*>(label));
    form->addRow(label, edit);
  };

  IPositionGB = new QGroupBox("I position", this);
  IPositionGB->setObjectName("IPositionGB");
  auto* iForm = new QFormLayout(IPositionGB);
  LatitudeI = NewField(IPositionGB, "LatitudeI", true);
  LongitudeI = NewField(IPositionGB, "LongitudeI", true);
  AltitudeI = NewField(IPositionGB, "AltitudeI", true);
  XCaTxt = NewField(IPositionGB, "XCaTxt", false);
  YCaTxt = NewField(IPositionGB, "YCaTxt", false);
  XCbTxt = NewField(IPositionGB, "XCbTxt", false);
  YCbTxt = NewField(IPositionGB, "YCbTxt", false);
  row(iForm, LatitudeI, "Latitude :");
  row(iForm, LongitudeI, "Longitude :");
  row(iForm, AltitudeI, "Altitude :");
  row(iForm, XCaTxt, "XCa (m):");
  row(iForm, YCaTxt, "YCa (m):");
  row(iForm, XCbTxt, "XCb (m):");
  row(iForm, YCbTxt, "YCb (m):");

  GroupBox1 = new QGroupBox("V position", this);
  GroupBox1->setObjectName("GroupBox1");
  auto* vLayout = new QVBoxLayout(GroupBox1);
  auto* vForm = new QFormLayout;
  LatitudeV = NewField(GroupBox1, "LatitudeV", true);
  LongitudeV = NewField(GroupBox1, "LongitudeV", true);
  AltitudeV = NewField(GroupBox1, "AltitudeV", true);
  row(vForm, LatitudeV, "Latitude :");
  row(vForm, LongitudeV, "Longitude :");
  row(vForm, AltitudeV, "Altitude :");
  vLayout->addLayout(vForm);

  ScrollBoxSpacingP = new QScrollArea(GroupBox1);
  ScrollBoxSpacingP->setObjectName("ScrollBoxSpacingP");
  ScrollBoxSpacingP->setWidgetResizable(true);
  ScrollBoxSpacingP->verticalScrollBar()->setSingleStep(kRowPitch);
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  grid->setVerticalSpacing(2);
  // Names are 1-based while k is 0-based. For k = 4 this gives XP5Txt at PEdits[8] and YP5Txt at
  // PEdits[9], the layout the PEdits comment describes.
  for (int k = 0; k < 21; ++k) {
    const std::string xName = "XP" + std::to_string(k + 1) + "Txt";
    const std::string yName = "YP" + std::to_string(k + 1) + "Txt";
    XPTxt[k] = NewField(content, xName.c_str(), false);
    YPTxt[k] = NewField(content, yName.c_str(), false);
    auto* xLabel = new QLabel(QString("XP%1 (m):").arg(k + 1), content);
    auto* yLabel = new QLabel(QString("YP%1 (m):").arg(k + 1), content);
    XPTxt[k]->setProperty("label", QVariant::fromValue<QObject*>(xLabel));
    YPTxt[k]->setProperty("label", QVariant::fromValue<QObject*>(yLabel));
    grid->addWidget(xLabel, k, 0);
    grid->addWidget(XPTxt[k], k, 1);
    grid->addWidget(yLabel, k, 2);
    grid->addWidget(YPTxt[k], k, 3);
    PEdits[static_cast<size_t>(2 * k)] = XPTxt[k];
    PEdits[static_cast<size_t>(2 * k + 1)] = YPTxt[k];
  }
  // Row 21 is one past the last field row, so its stretch keeps the rows packed at the top when
  // the area is taller than they are.
  grid->setRowStretch(21, 1);
  ScrollBoxSpacingP->setWidget(content);
  vLayout->addWidget(ScrollBoxSpacingP, 1);

  FileLbl = new QLabel("file", this);
  FileLbl->setObjectName("FileLbl");
  GoogleEarthBtn = new QPushButton("View on Google Earth", this);
  GoogleEarthBtn->setObjectName("GoogleEarthBtn");
  GoogleEarthBtn->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  BitBtn1 = new QPushButton("Close", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FileLbl, 1);
  buttons->addWidget(GoogleEarthBtn);
  buttons->addWidget(BitBtn1);
  // The fields scroll where the screen is too short for them (a 1080-px screen at 150 %); the
  // buttons stay in view under them.
  auto* fieldsLayout = new QVBoxLayout;
  fieldsLayout->addWidget(IPositionGB);
  fieldsLayout->addWidget(GroupBox1, 1);
  // Tall enough for the I group and a few electrode rows before the whole box scrolls.
  GroupBox1->setMinimumHeight(8 * kRowPitch);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(platform::ScrollingBody(this, fieldsLayout, "FieldsBox"), 1);
  layout->addLayout(buttons);
  platform::FitToScreen(this);

  // The default is set before the lookup, so a missing key, a missing value or a thrown read all
  // leave DefaultKmlIcon in place.
  KmlIcon = DefaultKmlIcon;
  try {
    platform::TRegistry registry;
    if (registry.OpenKey("\\SOFTWARE\\Velmora Instruments\\Merovan\\Initialisation\\Ravelin", false) &&
        registry.ValueExists("KmlIcon"))
      KmlIcon = registry.ReadString("KmlIcon");
  } catch (const std::exception&) {
    // A setting of another type keeps the default icon.
  }

  // Each handler is wrapped in platform::Guarded, so an exception thrown by a click does not
  // escape the Qt slot.
  connect(GoogleEarthBtn, &QPushButton::clicked, this, [this] { platform::Guarded([this] { GoogleEarthBtnClick(GoogleEarthBtn); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { platform::Guarded([this] { BitBtn1Click(BitBtn1); }); });
}

TPositionFrm::~TPositionFrm() {
  // The global is cleared only when it still points at this window, so destroying some other
  // instance leaves it untouched.
  if (PositionFrm == this) PositionFrm = nullptr;
}

QLabel* TPositionFrm::LabelOf(QLineEdit* edit) const {
  // The result is null when the edit has no "label" property or the stored object is not a QLabel.
  return qobject_cast<QLabel*>(edit->property("label").value<QObject*>());
}

void TPositionFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The base handler runs first, then FileLbl is refreshed, so every showing gets a newly
  // time-stamped name.
  platform::Guarded([this] { FormShow(this); });
}

void TPositionFrm::FormShow(QObject*) {
  const QTime now = QTime::currentTime();
  // For example, a window shown at 14:05:09 gets the caption followed by "140509" and ".kml".
  FileLbl->setText(QString::fromStdString(
      KmlFileName(windowTitle().toStdString(), now.hour(), now.minute(), now.second())));
}

// reject() closes the window with a Rejected result.
void TPositionFrm::BitBtn1Click(QObject*) { reject(); }

void TPositionFrm::GoogleEarthBtnClick(QObject*) {
  // The document name is FileLbl's text, set at the last show.
  const std::string doc = FileLbl->text().toStdString();
  // Throws the conversion error (shown by the handler guard) before anything is written.
  const std::string text = KmlDocument(doc, {Text(LatitudeI), Text(LongitudeI), Text(AltitudeI)},
                                       {Text(LatitudeV), Text(LongitudeV), Text(AltitudeV)}, KmlIcon);
  std::filesystem::path path;
  try {
    // The error message below rebuilds the target path from the folder and doc, because `path`
    // holds nothing when WriteKmlFile throws.
    path = WriteKmlFile(platform::AppDataFolder() / "Ravelin", doc, text);
  } catch (const std::exception& e) {
    platform::Dialogs().MessageBox("Error writing file : " + (platform::AppDataFolder() / "Ravelin" / doc).string() +
                                       "\n" + e.what(),
                                   "Error", platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  // If no program opens the file, the user only gets a warning, and the KML file stays written.
  if (!platform::ShellOpen(path.string()))
    platform::Dialogs().MessageBox("No program opened the file : " + path.string(), "View on Google Earth",
                                   platform::MB_OK | platform::MB_ICONWARNING);
}
