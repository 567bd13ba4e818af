#pragma once
// TConnectionPositionsFrm: one row per electrode of the files listed by the import, with its old
// position and an editable new position, beside the rows of the two position tables. Table rows
// fill the new positions of the electrode rows they name; "Change Positions" validates every
// new position, asks for an output folder and writes each file anew there with its new
// positions (SavePositionFiles), then clears both sides of the main window.
//
// Row i of a side's change list belongs to row i of its name list; the rows of listed file f
// follow those of the files before it (IabFileRows / VmnFileRows give their count).

#include <QDialog>
#include <string>
#include <vector>

#include "PositionRows.h"
#include "PositionTable.h"
#include "Tthreadsavefile.h"

class QGroupBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableWidget;
class TPositionHost;

class TConnectionPositionsFrm : public QDialog {
  Q_OBJECT

 public:
  TConnectionPositionsFrm(QWidget* owner, TPositionHost* host);
  ~TConnectionPositionsFrm() override;

  QScrollArea* ScrollBox1 = nullptr;
  QTableWidget* NameFileIabList = nullptr;         // key: row name
  QTableWidget* ChangePositionsIabList = nullptr;  // key: old position, value: new position
  QTableWidget* IabFileTxtList = nullptr;          // key: table row name, value: position text
  QPushButton* FillNewPositionsIabButton = nullptr;
  QProgressBar* pgrBarIab = nullptr;
  QScrollArea* ScrollBox2 = nullptr;
  QTableWidget* NameFileVmnList = nullptr;
  QTableWidget* ChangePositionsVmnList = nullptr;
  QTableWidget* VmnFileTxtList = nullptr;
  QPushButton* FillNewPositionsVmnButton = nullptr;
  QProgressBar* pgrBarVmn = nullptr;
  QPushButton* ChangePositionsButton = nullptr;

  // Full paths of the listed record files, in list order, and the electrode rows of each.
  std::vector<std::string> IabFilePaths, VmnFilePaths;
  std::vector<std::vector<TElectrodeRow>> IabFileRows, VmnFileRows;

  void ClearIabRows();
  void ClearVmnRows();
  void AddIabFileRow(const std::string& name, const std::string& oldPosition);
  void AddVmnFileRow(const std::string& name, const std::string& oldPosition);
  // Lists a file: its path and its rows (AddIabFileRow for each).
  void AddIabFile(const std::string& path, const std::vector<TElectrodeRow>& rows);
  void AddVmnFile(const std::string& path, const std::vector<TElectrodeRow>& rows);
  void ClearTable(bool isVmn);
  void AddIabTableRow(const std::string& name, const std::string& position);
  void AddVmnTableRow(const std::string& name, const std::string& position);
  bool ApplyIabTableRow(const std::string& name, const std::string& position);
  bool ApplyVmnTableRow(const std::string& name, const std::string& position);
  // True when the table row matched at least one electrode row. Two table rows of one electrode
  // with different positions give it neither (TakeTableRow).
  bool ApplyTableRow(bool isVmn, const std::string& name, const std::string& position);
  // The table rows (each once) that named an electrode twice with different positions.
  std::vector<std::string> ClashingTableRows(bool isVmn) const;
  std::vector<size_t> FindMatchingRows(QTableWidget* list, const std::string& tableRowName) const;
  void SetControlsEnabled(bool enabled);
  // The first refusal is shown in a plain message box.
  bool ValidateNewPositions();
  bool ValidateRow(const std::string& oldPosition, const std::string& newPosition, const std::string& rowName);

  // Texts of a list (tests and the save).
  static std::string Key(const QTableWidget* list, int row);
  static std::string Value(const QTableWidget* list, int row);
  static void SetValue(QTableWidget* list, int row, const std::string& value);

  void FillNewPositionsIabButtonClick(QObject* sender);
  void FillNewPositionsVmnButtonClick(QObject* sender);
  void ChangePositionsButtonClick(QObject* sender);
  void ScrollIabDown(QObject* sender);
  void ScrollIabUp(QObject* sender);
  void ScrollVmnDown(QObject* sender);
  void ScrollVmnUp(QObject* sender);
  void onShow(QObject* sender);
  void onClose(QObject* sender);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillNewPositions(QTableWidget* names, QTableWidget* changes, QTableWidget* table);
  std::vector<TPositionFile> Files(bool isVmn) const;
  TPositionHost* host_;
};

// The window created at start-up (null until then and after it is destroyed).
extern TConnectionPositionsFrm* ConnectionPositionsFrm;
