#pragma once
// TCopyFileFrm: the "Sort data" dialog. The user lists the instrument's data folders (VF…DAT,
// IF…DAT) and a destination folder; "Sort" runs a TThreadCopyFile over the list while the main
// window stays in use. The dialog is modeless and lives from start-up to exit.
//
// States: idle (the list and the destination are edited; Sort needs both), sorting (only Cancel
// enabled), stopped by a name or folder error (the error shown, every button but Cancel
// enabled), finished (the dialog hides).

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "SortData.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class TThreadCopyFile;

class TCopyFileFrm : public QDialog, public SortSink {
  Q_OBJECT

 public:
  explicit TCopyFileFrm(QWidget* owner = nullptr);
  ~TCopyFileFrm() override;

  QListWidget* ListBox1 = nullptr;
  QPushButton* selectFolderButton = nullptr;
  QLineEdit* outputFolder = nullptr;
  QPushButton* outputFolderButton = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* ClearAllButton = nullptr;
  QPushButton* ClearSelectedButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* ErrorText = nullptr;

  void FormShow();
  void selectFolderButtonClick();
  void outputFolderButtonClick();
  void CopyButtonClick();
  void ClearAllButtonClick();
  void ClearSelectedButtonClick();
  void CancelButtonClick();
  void FormClose();

  // The paths listed, in order.
  std::vector<std::string> Files() const;
  // Waits for the last started sort to end, running its calls to the dialog meanwhile.
  void WaitForSort();
  // The last started sort (null before the first).
  TThreadCopyFile* LastThread() const { return lastThread_.get(); }

  // The sort's calls, on the main thread.
  void ProgressStart(int maximum) override;
  void ProgressStep() override;
  void Error(const std::string& text) override;
  void Finished() override;
  void Report(const std::string& text) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void UpdateButtons();
  void SetSorting(bool sorting);

  std::unique_ptr<TThreadCopyFile> lastThread_;
  // The folders the list was made from (a destination inside one of them is refused).
  std::vector<std::string> sourceFolders_;
};

// The dialog created at start-up.
extern TCopyFileFrm* CopyFileFrm;
