#pragma once
// TChangeDateFrm: the "Change date" window. The user types the right date and time of the first
// start of the Iab or the Vmn side; Ok moves every frame of that side by the difference and
// shows the start again. The window is modeless: Ok first checks that the side still begins
// where it began when the window was filled.

#include <QDialog>

#include "DateTime.h"

class QDateEdit;
class QLineEdit;
class QPushButton;

class TChangeDateFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TChangeDateFrm(QWidget* owner = nullptr);
  ~TChangeDateFrm() override;

  QDateEdit* date = nullptr;
  QLineEdit* hour = nullptr;
  QLineEdit* min = nullptr;
  QLineEdit* sec = nullptr;
  QLineEdit* millisec = nullptr;
  QPushButton* BitBtn1 = nullptr;  // Cancel
  QPushButton* BitBtn2 = nullptr;  // Ok

  // Fills the controls with the side's present first date-time; iab tells the side.
  void SetDateTime(platform::TDateTime start, bool iab);
  void BitBtn1Click();
  void BitBtn2Click();

  // The date-time the controls show (throws platform::EConvertError for a field that is not a
  // number or a time that does not exist).
  platform::TDateTime ShownDateTime() const;

 private:
  platform::TDateTime former_ = 0;
  bool iab_ = false;
};

// The window created at start-up.
extern TChangeDateFrm* ChangeDateFrm;
