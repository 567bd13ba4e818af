#pragma once
// TBatchLogFrm: the batch log window ("Batch memo"). It shows the elements of the running batch,
// its progress over the Vmn files (BatchPgrBarV) and the Iab files (BatchPgrBarI), and in its
// caption the time left and at the end the run time. Closing it clears the memo and asks the
// running batch to stop; the window is hidden, not freed. It lives from start-up to exit.

#include <QDialog>
#include <functional>
#include <string>

class QPlainTextEdit;
class QProgressBar;

class TBatchLogFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TBatchLogFrm(QWidget* owner = nullptr);
  ~TBatchLogFrm() override;

  QPlainTextEdit* BatchMemo = nullptr;
  QProgressBar* BatchPgrBarV = nullptr;
  QProgressBar* BatchPgrBarI = nullptr;

  // Called when the window is closed (the main window's StopBatch).
  std::function<void()> OnStop;

  // Adds one element to the memo as one new item (its CR LF show as line breaks).
  void AddText(const std::string& text);
  void FormCloseQuery();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
};

// The window, set at start-up.
extern TBatchLogFrm* BatchLogFrm;
