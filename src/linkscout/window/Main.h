#pragma once
// Linkscout's window: the progress bar (grey background, blue or red fill), the events log, a
// picture and the OK button; Timer1 starts the check once, 500 ms after the window is shown.

#include <QPoint>
#include <QWidget>

#include "CheckCore.h"

class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

namespace linkscout {

class TMainFrm : public QWidget, public TCheckWindow {
  Q_OBJECT

 public:
  explicit TMainFrm(const CheckOptions& options, QWidget* parent = nullptr);

  QLabel* ImageGrise = nullptr;
  QLabel* ImageBleue = nullptr;
  QLabel* ImageRouge = nullptr;
  QLabel* Image1 = nullptr;
  QTextEdit* RichEditEventsLog = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QTimer* Timer1 = nullptr;

  TCheckState State;
  CheckOptions Options;

  void Timer1Timer();
  void BitBtn1Click();
  // The window may close at any time; a check that runs stops before its next step.
  bool FormCloseQuery();

  void CheckUsbConfiguration();

  // TCheckWindow
  void SetLogColour(LogColour colour) override;
  void AddLogLine(const std::string& text) override;
  void ShowProgressBlue(int percent) override;
  void ShowProgressRed(int percent) override;
  void ProcessMessages() override;
  void Sleep(int ms) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void MessageBeep() override;
  void MoveUp(int pixels) override;
  ImportOutcome RunImporter(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            int timeoutMs) override;
  bool Closed() const override { return closed_; }
  void CheckEnded() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowProgressFill(QLabel* shown, QLabel* other, int percent);
  bool closed_ = false;
  QPoint restPlace_;
  int raisedBy_ = 0;  // pixels above restPlace_
};

}  // namespace linkscout
