/*
 * Collects the record files to change and the two position tables, then fills the connect window
 * and hands over to it. Each side's list grows from a multi-select file dialog or a folder walk
 * and shrinks by selection. After every change UpdateCount refreshes its count label and the
 * change button, which stays enabled while either list has a file. "Change Positions" opens each
 * listed file through the host, lists its electrode rows in the connect window (created on first
 * need), reads both tables into it, warns about clashing table rows, shows it and closes this
 * window.
 */
#include "Importposition.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "Connectionpositions.h"
#include "FolderScan.h"
#include "HandlerGuard.h"
#include "PositionHost.h"
#include "PositionTable.h"
#include "ScreenFit.h"

// Set by the code that creates the window; the destructor nulls it only while it points at this
// window.
TImportPositionsFrm* ImportPositionsFrm = nullptr;

namespace {

// SP_CustomBase stands for "no icon": those buttons get only their caption.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, QStyle::StandardPixmap icon) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  if (icon != QStyle::SP_CustomBase) button->setIcon(parent->style()->standardIcon(icon));
  return button;
}

// Extended selection lets ClearSelected remove several files at once.
QListWidget* NewFileList(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setUniformItemSizes(true);
  list->setStyleSheet("QListWidget::item { height: 24px; }");
  return list;
}

}  // namespace

TImportPositionsFrm::TImportPositionsFrm(QWidget* owner, TPositionHost* host) : QDialog(owner), host_(host) {
  setObjectName("ImportPositionsFrm");
  setWindowTitle("Import positions");
  setMinimumSize(885, 586);
  resize(869, 547);
  setModal(false);

  Label2 = new QLabel("I-Ondavo files list (*.iab, *.irw)", this);
  Label2->setObjectName("Label2");
  FileListBoxIab = NewFileList(this, "FileListBoxIab");
  NumberFileIab = new QLabel("- Number of files : 0", this);
  NumberFileIab->setObjectName("NumberFileIab");
  OpenIABFile = NewButton(this, "OpenIABFile", "Add Iab File to list", QStyle::SP_FileIcon);
  OpenIabFolderButton = NewButton(this, "OpenIabFolderButton", "Add Iab File from folder", QStyle::SP_DirIcon);
  ClearFileListIab = NewButton(this, "ClearFileListIab", "Clear selected file", QStyle::SP_DialogDiscardButton);
  BitBtn1 = NewButton(this, "BitBtn1", "Clear all", QStyle::SP_TrashIcon);
  Label1 = new QLabel("V-Ondavo files list (*.vmn, *.vrw)", this);
  Label1->setObjectName("Label1");
  FileListBoxVmn = NewFileList(this, "FileListBoxVmn");
  NumberFileVmn = new QLabel("- Number of files : 0", this);
  NumberFileVmn->setObjectName("NumberFileVmn");
  OpenVmnFile = NewButton(this, "OpenVmnFile", "Add Vmn File to list", QStyle::SP_FileIcon);
  OpenVmnFolderButton = NewButton(this, "OpenVmnFolderButton", "Add Vmn File from folder", QStyle::SP_DirIcon);
  ClearFileListVmn = NewButton(this, "ClearFileListVmn", "Clear selected file", QStyle::SP_DialogDiscardButton);
  ClearAllVmn = NewButton(this, "ClearAllVmn", "Clear all", QStyle::SP_TrashIcon);
  Label3 = new QLabel("New iab positions (*.txt)", this);
  Label3->setObjectName("Label3");
  PathPositionsIab = new QLineEdit(this);
  PathPositionsIab->setObjectName("PathPositionsIab");
  PathPositionsIab->setPlaceholderText("iab_positions.txt");
  BrowseIabPositionsButton = NewButton(this, "BrowseIabPositionsButton", "...", QStyle::SP_CustomBase);
  Label4 = new QLabel("New vmn positions (*.txt)", this);
  Label4->setObjectName("Label4");
  PathPositionsVmn = new QLineEdit(this);
  PathPositionsVmn->setObjectName("PathPositionsVmn");
  PathPositionsVmn->setPlaceholderText("vmn_position.txt");
  BrowseVmnPositionsButton = NewButton(this, "BrowseVmnPositionsButton", "...", QStyle::SP_CustomBase);
  ChangePositionButton = NewButton(this, "ChangePositionButton", "Change Positions", QStyle::SP_DialogApplyButton);
  // Disabled until a list holds a file; UpdateChangeButton at the end of the constructor decides
  // again.
  ChangePositionButton->setEnabled(false);
  pgrBarOpen = new QProgressBar(this);
  pgrBarOpen->setObjectName("pgrBarOpen");
  // A 0..1 range shows an empty bar rather than Qt's busy indicator for an empty range.
  pgrBarOpen->setRange(0, 1);

  // The two record dialogs take several files at once; the table dialog takes one file.
  OpenDialogIab.AllowMultiSelect = true;
  OpenDialogIab.Filters = {{"Iab file *.iab, *irw", "*.iab;*.irw"}};
  OpenDialogIab.DefaultExt = "iab";
  OpenDialogVmn.AllowMultiSelect = true;
  OpenDialogVmn.Filters = {{"Vmn file (*.vmn, *vrw, *.hrw)", "*.vmn;*.vrw;*.hrw"}};
  OpenDialogVmn.DefaultExt = "vmn";
  OpenDialogTxt.Filters = {{"Spreadsheet (*.txt)", "*.txt"}};

  const auto column = [this](QLabel* title, QListWidget* list, QLabel* count, QPushButton* add, QPushButton* folder,
                             QPushButton* clear, QPushButton* clearAll) {
    auto* buttons = new QGridLayout;
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(folder, 0, 1);
    buttons->addWidget(clear, 1, 0);
    buttons->addWidget(clearAll, 1, 1);
    auto* layout = new QVBoxLayout;
    layout->addWidget(title);
    layout->addWidget(list, 1);
    layout->addWidget(count);
    layout->addLayout(buttons);
    return layout;
  };
  auto* lists = new QHBoxLayout;
  lists->addLayout(column(Label2, FileListBoxIab, NumberFileIab, OpenIABFile, OpenIabFolderButton, ClearFileListIab, BitBtn1));
  lists->addLayout(column(Label1, FileListBoxVmn, NumberFileVmn, OpenVmnFile, OpenVmnFolderButton, ClearFileListVmn, ClearAllVmn));
  auto* tables = new QGridLayout;
  tables->addWidget(Label3, 0, 0);
  tables->addWidget(PathPositionsIab, 0, 1);
  tables->addWidget(BrowseIabPositionsButton, 0, 2);
  tables->addWidget(Label4, 1, 0);
  tables->addWidget(PathPositionsVmn, 1, 1);
  tables->addWidget(BrowseVmnPositionsButton, 1, 2);
  auto* run = new QHBoxLayout;
  run->addStretch();
  run->addWidget(ChangePositionButton);
  // The lists and tables scroll on a short screen; "Change Positions" stays in view.
  auto* body = new QVBoxLayout;
  body->addLayout(lists, 1);
  body->addLayout(tables);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(platform::ScrollingBody(this, body, "ImportBody"), 1);
  layout->addLayout(run);
  layout->addWidget(pgrBarOpen);

  // Each click runs its handler inside platform::Guarded with the button as sender.
  const auto bind = [this](QPushButton* button, void (TImportPositionsFrm::*handler)(QObject*)) {
    connect(button, &QPushButton::clicked, this,
            [this, button, handler] { platform::Guarded([&] { (this->*handler)(button); }); });
  };
  bind(BrowseIabPositionsButton, &TImportPositionsFrm::BrowseIabPositionsButtonClick);
  bind(BrowseVmnPositionsButton, &TImportPositionsFrm::BrowseVmnPositionsButtonClick);
  bind(OpenIABFile, &TImportPositionsFrm::OpenIABFileClick);
  bind(OpenVmnFile, &TImportPositionsFrm::OpenVmnFileClick);
  bind(OpenIabFolderButton, &TImportPositionsFrm::OpenIabFolderButtonClick);
  bind(OpenVmnFolderButton, &TImportPositionsFrm::OpenVmnFolderButtonClick);
  bind(ClearFileListIab, &TImportPositionsFrm::ClearFileListIabClick);
  bind(ClearFileListVmn, &TImportPositionsFrm::ClearFileListVmnClick);
  bind(BitBtn1, &TImportPositionsFrm::ClearAllIabClick);
  bind(ClearAllVmn, &TImportPositionsFrm::ClearAllVmnClick);
  bind(ChangePositionButton, &TImportPositionsFrm::ChangePositionButtonClick);

  pgrBarOpen->setValue(0);
  UpdateChangeButton();
  platform::FitToScreen(this);
}

TImportPositionsFrm::~TImportPositionsFrm() {
  if (ImportPositionsFrm == this) ImportPositionsFrm = nullptr;
}

// The connect window is built on first use with this window's parent and the same host; later
// calls reuse it until its destructor nulls the global.
TConnectionPositionsFrm& TImportPositionsFrm::Connection() {
  if (!ConnectionPositionsFrm) ConnectionPositionsFrm = new TConnectionPositionsFrm(parentWidget(), host_);
  return *ConnectionPositionsFrm;
}

// Resets the bar and the button state left by the last import before bringing the window to the
// front.
void TImportPositionsFrm::ShowDialog() {
  pgrBarOpen->setValue(0);
  UpdateChangeButton();
  show();
  raise();
  activateWindow();
}

void TImportPositionsFrm::UpdateChangeButton() {
  ChangePositionButton->setEnabled(FileListBoxIab->count() > 0 || FileListBoxVmn->count() > 0);
}

void TImportPositionsFrm::SetControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           ChangePositionButton, BrowseIabPositionsButton, BrowseVmnPositionsButton, PathPositionsIab,
           PathPositionsVmn, ClearFileListIab, ClearFileListVmn, OpenIABFile, OpenVmnFile, OpenIabFolderButton,
           OpenVmnFolderButton, FileListBoxIab, FileListBoxVmn})
    w->setEnabled(enabled);
}

// The change button is disabled after the general enable, so it stays off until ShowDialog or a
// list change decides again.
void TImportPositionsFrm::FinishImport() {
  SetControlsEnabled(true);
  pgrBarOpen->setValue(0);
  ChangePositionButton->setEnabled(false);
  close();
}

// Any list other than the iab list counts as the vmn list.
void TImportPositionsFrm::UpdateCount(QListWidget* list) {
  QLabel* label = list == FileListBoxIab ? NumberFileIab : NumberFileVmn;
  label->setText(QString("- Number of files : %1").arg(list->count()));
  UpdateChangeButton();
}

// Chosen paths are appended in the dialog's order, and a path already listed is added again. The
// count is refreshed even when the dialog is cancelled.
void TImportPositionsFrm::AddFiles(QListWidget* list, const platform::FileDialogRequest& request) {
  const platform::FileDialogResult chosen = platform::Dialogs().OpenDialog(request);
  if (chosen.Accepted)
    for (const std::string& path : chosen.Files) list->addItem(QString::fromStdString(path));
  UpdateCount(list);
}

// The listed paths are copied out, extended by the folder walk with the side's extensions, and the
// list is rebuilt from the result, so it takes the walk's order and loses its selection.
void TImportPositionsFrm::AddFolder(QListWidget* list, bool isVmn) {
  const std::string folder = platform::Dialogs().SelectFolder(isVmn ? "Add Vmn File from folder" : "Add Iab File from folder", "");
  if (!folder.empty()) {
    // The batch lists' folder walk, with its test for files listed already.
    std::vector<std::string> paths;
    for (int i = 0; i < list->count(); ++i) paths.push_back(list->item(i)->text().toStdString());
    AddFilesFromFolder(paths, folder, isVmn ? VmnListExtensions : IabListExtensions, isVmn);
    list->clear();
    for (const std::string& path : paths) list->addItem(QString::fromStdString(path));
  }
  UpdateCount(list);
}

void TImportPositionsFrm::ClearSelected(QListWidget* list) {
  // selectedItems returns a copy, so deleting while looping is fine; deleting a QListWidgetItem
  // removes it from its list.
  for (QListWidgetItem* item : list->selectedItems()) delete item;
  UpdateCount(list);
}

// Only the first chosen file is taken; a cancel leaves the path as it was.
void TImportPositionsFrm::BrowseIabPositionsButtonClick(QObject*) {
  const platform::FileDialogResult chosen = platform::Dialogs().OpenDialog(OpenDialogTxt);
  if (chosen.Accepted && !chosen.Files.empty()) PathPositionsIab->setText(QString::fromStdString(chosen.Files.front()));
}

void TImportPositionsFrm::BrowseVmnPositionsButtonClick(QObject*) {
  const platform::FileDialogResult chosen = platform::Dialogs().OpenDialog(OpenDialogTxt);
  if (chosen.Accepted && !chosen.Files.empty()) PathPositionsVmn->setText(QString::fromStdString(chosen.Files.front()));
}

void TImportPositionsFrm::OpenIABFileClick(QObject*) { AddFiles(FileListBoxIab, OpenDialogIab); }
void TImportPositionsFrm::OpenVmnFileClick(QObject*) { AddFiles(FileListBoxVmn, OpenDialogVmn); }
void TImportPositionsFrm::OpenIabFolderButtonClick(QObject*) { AddFolder(FileListBoxIab, false); }
void TImportPositionsFrm::OpenVmnFolderButtonClick(QObject*) { AddFolder(FileListBoxVmn, true); }
void TImportPositionsFrm::ClearFileListIabClick(QObject*) { ClearSelected(FileListBoxIab); }
void TImportPositionsFrm::ClearFileListVmnClick(QObject*) { ClearSelected(FileListBoxVmn); }

// Clearing all is selecting all, then clearing the selection.
void TImportPositionsFrm::ClearAllIabClick(QObject*) {
  FileListBoxIab->selectAll();
  ClearSelected(FileListBoxIab);
}

void TImportPositionsFrm::ClearAllVmnClick(QObject*) {
  FileListBoxVmn->selectAll();
  ClearSelected(FileListBoxVmn);
}

// The side's table list is cleared first, so an empty path leaves it empty. A table that fails to
// read is reported as a warning and gives no rows, so nothing is applied.
void TImportPositionsFrm::ReadPositionTable(bool isVmn) {
  TConnectionPositionsFrm& c = Connection();
  const std::string path = (isVmn ? PathPositionsVmn : PathPositionsIab)->text().toStdString();
  c.ClearTable(isVmn);
  if (path.empty()) return;
  std::vector<TTableRow> rows;
  try {
    rows = ReadPositionTableFile(path);
  } catch (const EPositionTable& e) {
    platform::Dialogs().MessageBox(e.what(), "Import positions", platform::MB_OK | platform::MB_ICONWARNING);
  }
  // Each row is applied to the electrode rows it names before it is listed. The clash summary is
  // built once, after every row.
  for (const TTableRow& row : rows) {
    if (isVmn) {
      c.ApplyVmnTableRow(row.Name, row.Position);
      c.AddVmnTableRow(row.Name, row.Position);
    } else {
      c.ApplyIabTableRow(row.Name, row.Position);
      c.AddIabTableRow(row.Name, row.Position);
    }
  }
  std::string clashes;
  for (const std::string& row : c.ClashingTableRows(isVmn)) {
    if (!clashes.empty()) clashes += '\n';
    clashes += ClashText(row);
  }
  if (!clashes.empty())
    platform::Dialogs().MessageBox(clashes, "Import positions", platform::MB_OK | platform::MB_ICONWARNING);
}

// The bar counts the files of both lists, at least 1. CursorBack restores the wait cursor on every
// way out, a thrown error included.
void TImportPositionsFrm::ChangePositionButtonClick(QObject*) {
  SetControlsEnabled(false);
  pgrBarOpen->setRange(0, std::max(1, FileListBoxIab->count() + FileListBoxVmn->count()));
  pgrBarOpen->setValue(0);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct CursorBack {
    ~CursorBack() { QApplication::restoreOverrideCursor(); }
  } cursorBack;

  TConnectionPositionsFrm& c = Connection();
  // ClearIabRows and ClearVmnRows keep the paths, so the path vectors are cleared here before the
  // files are listed again.
  c.ClearIabRows();
  c.ClearVmnRows();
  c.IabFilePaths.clear();
  c.VmnFilePaths.clear();
  for (const bool vmn : {false, true}) {
    QListWidget* list = vmn ? FileListBoxVmn : FileListBoxIab;
    const RecordSide side = vmn ? RecordSide::Vmn : RecordSide::Iab;
    for (int i = 0; i < list->count(); ++i) {
      const std::string path = list->item(i)->text().toStdString();
      // Without a host no file is opened and each file is listed with no electrode rows. The open
      // result is passed to ListFileRows, which decides the rows.
      const bool opened = host_ && host_->OpenRecordForPositions(path);
      const std::vector<TElectrodeRow> rows =
          host_ ? ListFileRows(path, side, opened, host_->PositionRecords()) : std::vector<TElectrodeRow>{};
      if (vmn)
        c.AddVmnFile(path, rows);
      else
        c.AddIabFile(path, rows);
      pgrBarOpen->setValue(std::min(pgrBarOpen->value() + 1, pgrBarOpen->maximum()));
    }
  }
  // The tables are read only after every file is listed, because applying a table row matches
  // against the name lists filled above.
  ReadPositionTable(true);
  ReadPositionTable(false);
  // The connect window is shown before FinishImport closes this window; the cursor is restored
  // when the function returns.
  c.show();
  c.raise();
  FinishImport();
}
