#pragma once
// TImportPositionsFrm ("Import positions"): the user lists Iab and Vmn record files and names
// the two position tables; "Change Positions" opens every listed file through the main window to
// list its electrodes with their old positions in the connect window, reads the two tables into
// it (each table row fills the new positions of the rows it names), closes and shows the connect
// window. Nothing is written here. Modeless; lives from start-up to exit.

#include <QDialog>
#include <string>

#include "Dialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class TPositionHost;
class TConnectionPositionsFrm;

class TImportPositionsFrm : public QDialog {
  Q_OBJECT

 public:
  TImportPositionsFrm(QWidget* owner, TPositionHost* host);
  ~TImportPositionsFrm() override;

  QLabel* Label2 = nullptr;
  QListWidget* FileListBoxIab = nullptr;
  QLabel* NumberFileIab = nullptr;
  QPushButton* OpenIABFile = nullptr;
  QPushButton* OpenIabFolderButton = nullptr;
  QPushButton* ClearFileListIab = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Clear all" of the Iab list
  QLabel* Label1 = nullptr;
  QListWidget* FileListBoxVmn = nullptr;
  QLabel* NumberFileVmn = nullptr;
  QPushButton* OpenVmnFile = nullptr;
  QPushButton* OpenVmnFolderButton = nullptr;
  QPushButton* ClearFileListVmn = nullptr;
  QPushButton* ClearAllVmn = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* PathPositionsIab = nullptr;
  QPushButton* BrowseIabPositionsButton = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* PathPositionsVmn = nullptr;
  QPushButton* BrowseVmnPositionsButton = nullptr;
  QPushButton* ChangePositionButton = nullptr;
  QProgressBar* pgrBarOpen = nullptr;
  platform::FileDialogRequest OpenDialogIab, OpenDialogVmn, OpenDialogTxt;

  // The connect window it fills: ConnectionPositionsFrm, made when missing.
  TConnectionPositionsFrm& Connection();

  void ShowDialog();
  void UpdateChangeButton();
  void SetControlsEnabled(bool enabled);
  void FinishImport();
  // Reads the Vmn (isVmn) or the Iab position table into the connect window. A table that
  // cannot be read is reported in a box naming it and counts as empty.
  void ReadPositionTable(bool isVmn);

  void BrowseIabPositionsButtonClick(QObject* sender);
  void BrowseVmnPositionsButtonClick(QObject* sender);
  void OpenIABFileClick(QObject* sender);
  void OpenVmnFileClick(QObject* sender);
  void OpenIabFolderButtonClick(QObject* sender);
  void OpenVmnFolderButtonClick(QObject* sender);
  void ClearFileListIabClick(QObject* sender);
  void ClearFileListVmnClick(QObject* sender);
  void ClearAllIabClick(QObject* sender);
  void ClearAllVmnClick(QObject* sender);
  void ChangePositionButtonClick(QObject* sender);

 private:
  void AddFiles(QListWidget* list, const platform::FileDialogRequest& request);
  void AddFolder(QListWidget* list, bool isVmn);
  void ClearSelected(QListWidget* list);
  void UpdateCount(QListWidget* list);
  TPositionHost* host_;
};

// The dialog created at start-up (null until then and after it is destroyed).
extern TImportPositionsFrm* ImportPositionsFrm;
