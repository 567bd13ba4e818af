#pragma once
// TPositionFrm: the electrode coordinates and the GPS positions of the record pair on show, and
// the export of the two GPS positions ("In" for the current recorder, "Vp" for the voltage
// recorder) as a KML file opened with the desktop's viewer ("View on Google Earth").
//
// The main window fills the fields (TMainFrm::ViewPositionClick, and each computation of a
// start on show) and shows the window modally; what the user typed into the electrode edits is
// copied back when it closes.

#include <QDialog>
#include <array>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

class TPositionFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TPositionFrm(QWidget* owner = nullptr);
  ~TPositionFrm() override;

  QGroupBox* IPositionGB = nullptr;
  QLineEdit *LatitudeI = nullptr, *LongitudeI = nullptr, *AltitudeI = nullptr;
  QLineEdit *XCaTxt = nullptr, *YCaTxt = nullptr, *XCbTxt = nullptr, *YCbTxt = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLineEdit *LatitudeV = nullptr, *LongitudeV = nullptr, *AltitudeV = nullptr;
  QScrollArea* ScrollBoxSpacingP = nullptr;
  std::array<QLineEdit*, 21> XPTxt{}, YPTxt{};
  // XP1Txt, YP1Txt, XP2Txt, ..., YP21Txt: electrode Pk's X at 2(k-1), its Y at 2(k-1) + 1.
  std::array<QLineEdit*, 42> PEdits{};
  QLabel* FileLbl = nullptr;
  QPushButton* GoogleEarthBtn = nullptr;
  QPushButton* BitBtn1 = nullptr;
  // The placemark icon: the setting "KmlIcon" of the Initialisation/Ravelin group when present,
  // read when the window is built, else DefaultKmlIcon.
  std::string KmlIcon;

  // FileLbl = the window's caption + the time "hhmmss" + ".kml".
  void FormShow(QObject* sender);
  void BitBtn1Click(QObject* sender);
  // Writes the KML document named by FileLbl into AppDataFolder()/Ravelin and asks the desktop
  // to open it. A GPS text that is not a valid position stops it before anything is written.
  void GoogleEarthBtnClick(QObject* sender);
  // The label of an edit (for tests and layout).
  QLabel* LabelOf(QLineEdit* edit) const;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The window created at start-up (null until then and after it is destroyed).
extern TPositionFrm* PositionFrm;
