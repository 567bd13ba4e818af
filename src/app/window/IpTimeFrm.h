#pragma once
// TIPTimeFrm: the "IP time" dialog, where the user types the programmable chargeability windows
// in ms: the M delay (MdlyEdt) and twenty window widths in a 4 x 7 grid (TmStg: captions in
// row 0, row 1 hidden, five windows per column in rows 2 to 6). The main window creates it for
// one edit and frees it after (TMainFrm::IpWindowProgExecute).

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "IpTimeCore.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TIPTimeFrm : public QDialog {
  Q_OBJECT

 public:
  // Results of ShowModal, as the original's modal results.
  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;

  explicit TIPTimeFrm(QWidget* owner);

  // Shows a set: the M delay, the captions, the twenty widths, the grid in red when the
  // windows run past the time base.
  void ShowTiming(const TIpTimeView& view);
  // What the user typed (the grid's open editor, if any, is taken in first).
  std::string MDelayText() const;
  std::array<std::string, IpWindowCount> CellTexts() const;
  void SetCellText(int window, const std::string& text);
  // Shows why the last OK was refused under the grid (hidden when `text` is empty).
  void ShowRefusal(const std::string& text);
  std::string RefusalText() const;
  // True when the grid shows its numbers in red.
  bool GridInRed() const;

  // Shows the dialog modally: mrOk through BitBtn1, mrCancel when closed in any other way.
  int ShowModal();
  // Tests answer the dialog here instead of showing it; an empty function restores the real one.
  static void SetShowModalForTesting(std::function<int(TIPTimeFrm&)> answer);

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* MdlyEdt = nullptr;
  QTableWidget* TmStg = nullptr;
  QLabel* RefusalLbl = nullptr;  // why the last OK was refused, in red
  QPushButton* BitBtn1 = nullptr;

 public slots:
  void accept() override;

 private:
  void CommitCell() const;
};
