#pragma once
// TTimeDifferenceFrm: the "Synchronize Vmn<>Iab" dialog. It shows the first times of the Vmn
// start and the Iab record and the difference between them, and takes the Vmn minus Iab time
// offset that the start display applies (TMainFrm::SynchronizeExecute fills and reads it).

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

class TTimeDifferenceFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TTimeDifferenceFrm(QWidget* owner = nullptr);
  ~TTimeDifferenceFrm() override;

  QLineEdit* FirstStartVmn = nullptr;
  QLineEdit* FirstStartIab = nullptr;
  QLineEdit* TrueTimeDifferenceEdt = nullptr;
  QLineEdit* TimeDifferencEdt = nullptr;
  QPushButton* BitBtn1 = nullptr;

  // Shows the dialog modally; it ends by OK or by its close box alike.
  void ShowModal();
  // OK: a requested difference that is a number a saved state cannot hold is refused with a
  // message and the dialog stays open; anything else closes it (the caller reads the text, and
  // refuses such an offset itself when the close box ended the dialog).
  void BitBtn1Click();
  // Tests answer the dialog here instead of showing it; an empty function restores the real one.
  static void SetShowModalForTesting(std::function<void(TTimeDifferenceFrm&)> answer);
};

// The dialog created at start-up.
extern TTimeDifferenceFrm* TimeDifferenceFrm;
