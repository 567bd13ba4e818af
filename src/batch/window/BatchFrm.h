#pragma once
// TBatchFrm: the "Batch list" dialog. The user lists Iab and Vmn files (picked, or found in a
// folder tree), sets the spacing and time options, the time and the Kestrix file, and closes it
// with "Test" (result 11) or "Compute list to Kestrix file " (result 1); both hand the lists back
// to the caller's string lists. The close box (result 0) leaves them as they were.

#include <QDialog>
#include <string>
#include <vector>

#include "Dialogs.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QLineEdit;

class TBatchFrm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int ComputeResult = 1;
  static constexpr int TestResult = 11;

  explicit TBatchFrm(QWidget* owner = nullptr);
  TBatchFrm(QWidget* owner, std::vector<std::string>* vmnList, std::vector<std::string>* iabList);
  ~TBatchFrm() override;

  QLabel *Label2 = nullptr, *NumberFileIab = nullptr, *Label1 = nullptr, *NumberFileVmn = nullptr;
  QListWidget *FileListBoxIab = nullptr, *FileListBoxVmn = nullptr;
  QPushButton *OpenIABFile = nullptr, *iabFromFolderButton = nullptr, *ClearFileListIab = nullptr,
              *ClearAllIab = nullptr;
  QPushButton *OpenVmnFile = nullptr, *vmnFromFolderButton = nullptr, *ClearFileListVmn = nullptr,
              *ClearAllVmn = nullptr;
  QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr;
  QLineEdit *TimeTxt = nullptr, *KestrixLblTxt = nullptr;  // labelled "Time (ms):", "Kestrix filename :"
  QLabel *TimeLabel = nullptr, *KestrixLabel = nullptr;
  QPushButton *BitBtn1 = nullptr, *TestButton = nullptr, *BatchCompute = nullptr;
  platform::FileDialogRequest OpenDialogBin, OpenDialogIab, OpenDialogVmn;
  std::string OpenFolderInitialDir;  // start folder of the folder picker

  void OpenIABFileClick();
  void OpenVMNFileClick();
  void iabFromFolderButtonClick();
  void vmnFromFolderButtonClick();
  void ClearFileListIabClick();
  void ClearFileListVmnClick();
  void ClearAllIabClick();
  void ClearAllVmnClick();
  void BitBtn1Click();
  void BatchComputeClick();
  void TestButtonClick();

  // The paths of a list box, in order.
  static std::vector<std::string> Items(const QListWidget* list);

 private:
  void Build();
  void UpdateCounts();
  void AddPicked(QListWidget* list, platform::FileDialogRequest& dialog, QListWidget* other);
  void AddFolder(QListWidget* list, QListWidget* other, const std::vector<std::string>& extensions, bool isVmn);
  void HandBack();
  std::string FolderOf(const QListWidget* first, const QListWidget* second, const std::string& fallback) const;

  std::vector<std::string>* VmnList = nullptr;
  std::vector<std::string>* IabList = nullptr;
};
