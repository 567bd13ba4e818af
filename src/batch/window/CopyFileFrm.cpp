/*
 * Drives the Sort data dialog. The user gathers files from one or more source folders, picks a
 * destination folder and starts a sort on a TThreadCopyFile thread, with the dialog itself as the
 * sort sink. The buttons move between the idle and sorting states through UpdateButtons and
 * SetSorting, and through the sink calls ProgressStart, ProgressStep, Error, Finished and Report,
 * which the thread makes on the main thread. lastThread_ holds the latest sort thread: a new sort
 * waits for it, and closing the dialog cancels it and waits. Each button handler is wrapped in
 * platform::Guard.
 */
#include "CopyFileFrm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "FolderScan.h"
#include "HandlerGuard.h"
#include "ScreenFit.h"
#include "Tthreadcopyfile.h"

TCopyFileFrm* CopyFileFrm = nullptr;

TCopyFileFrm::TCopyFileFrm(QWidget* owner) : QDialog(owner) {
  setObjectName("CopyFileFrm");
  setWindowTitle("Sort data");
  setMinimumSize(345, 230);
  resize(520, 360);
  platform::FitToScreen(this);
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  selectFolderButton = new QPushButton("Select data to sort", this);
  selectFolderButton->setObjectName("selectFolderButton");
  outputFolder = new QLineEdit(this);
  outputFolder->setObjectName("outputFolder");
  outputFolder->setEnabled(false);
  outputFolder->setPlaceholderText("folder");
  outputFolder->setToolTip("folder");
  outputFolderButton = new QPushButton("Destination folder", this);
  outputFolderButton->setObjectName("outputFolderButton");
  outputFolderButton->setEnabled(false);
  CopyButton = new QPushButton("Sort", this);
  CopyButton->setObjectName("CopyButton");
  CopyButton->setEnabled(false);
  ClearAllButton = new QPushButton("Clear all", this);
  ClearAllButton->setObjectName("ClearAllButton");
  ClearSelectedButton = new QPushButton("Clear selected file", this);
  ClearSelectedButton->setObjectName("ClearSelectedButton");
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setEnabled(false);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  ErrorText = new QLabel(this);
  ErrorText->setObjectName("ErrorText");
  ErrorText->setWordWrap(true);
  QFont bold = ErrorText->font();
  bold.setBold(true);
  ErrorText->setFont(bold);
  ErrorText->hide();

  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(selectFolderButton);
  listButtons->addWidget(ClearSelectedButton);
  listButtons->addWidget(ClearAllButton);
  listButtons->addStretch();
  auto* destination = new QHBoxLayout;
  destination->addWidget(outputFolder, 1);
  destination->addWidget(outputFolderButton);
  auto* run = new QHBoxLayout;
  run->addWidget(ProgressBar1, 1);
  run->addWidget(CopyButton);
  run->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(listButtons);
  layout->addWidget(ListBox1, 1);
  layout->addLayout(destination);
  layout->addWidget(ErrorText);
  layout->addLayout(run);

  using platform::Guard;
  connect(selectFolderButton, &QPushButton::clicked, this, Guard(this, &TCopyFileFrm::selectFolderButtonClick));
  connect(outputFolderButton, &QPushButton::clicked, this, Guard(this, &TCopyFileFrm::outputFolderButtonClick));
  connect(CopyButton, &QPushButton::clicked, this, Guard(this, &TCopyFileFrm::CopyButtonClick));
  connect(ClearAllButton, &QPushButton::clicked, this, Guard(this, &TCopyFileFrm::ClearAllButtonClick));
  connect(ClearSelectedButton, &QPushButton::clicked, this, Guard(this, &TCopyFileFrm::ClearSelectedButtonClick));
  connect(CancelButton, &QPushButton::clicked, this, Guard(this, &TCopyFileFrm::CancelButtonClick));
}

// Asks the running sort to stop; reset then destroys the thread object, whose destructor stops it
// and waits. The global is cleared only if it points at this dialog.
TCopyFileFrm::~TCopyFileFrm() {
  if (lastThread_) lastThread_->RequestStop();
  lastThread_.reset();
  if (CopyFileFrm == this) CopyFileFrm = nullptr;
}

std::vector<std::string> TCopyFileFrm::Files() const {
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(ListBox1->count()));
  for (int i = 0; i < ListBox1->count(); ++i) files.push_back(ListBox1->item(i)->text().toStdString());
  return files;
}

// The destination button needs at least one file, and Sort also needs a destination; for example,
// 5 files with an empty folder field leave Sort disabled.
void TCopyFileFrm::UpdateButtons() {
  const bool listed = ListBox1->count() > 0;
  outputFolderButton->setEnabled(listed);
  CopyButton->setEnabled(listed && !outputFolder->text().isEmpty());
}

// While sorting, Cancel is the only enabled button. The destination line edit stays disabled in
// every state and is filled only by the folder picker.
void TCopyFileFrm::SetSorting(bool sorting) {
  CancelButton->setEnabled(sorting);
  CopyButton->setEnabled(!sorting);
  selectFolderButton->setEnabled(!sorting);
  ClearAllButton->setEnabled(!sorting);
  ClearSelectedButton->setEnabled(!sorting);
  outputFolderButton->setEnabled(!sorting);
}

void TCopyFileFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  platform::Guarded([this] { FormShow(); });
}

void TCopyFileFrm::FormShow() {
  // A dialog shown again while its sort still runs keeps the sorting state.
  if (lastThread_ && !lastThread_->Finished()) return;
  // Otherwise every show starts afresh: the error, the progress, the destination and the file list
  // are all reset.
  ErrorText->hide();
  ProgressBar1->setValue(0);
  outputFolder->clear();
  CancelButton->setEnabled(false);
  CopyButton->setEnabled(false);
  selectFolderButton->setEnabled(true);
  ClearAllButton->setEnabled(true);
  ClearSelectedButton->setEnabled(true);
  outputFolderButton->setEnabled(false);
  ClearAllButtonClick();
}

// Each chosen folder is added to sourceFolders_ even if no file is found in it, and its files are
// appended to the list, so several folders add up. A cancelled pick changes neither.
void TCopyFileFrm::selectFolderButtonClick() {
  const std::string folder = platform::Dialogs().SelectFolder("Select data to sort", "");
  if (!folder.empty()) {
    std::vector<std::string> found;
    AddAllFilesFromFolder(found, folder, SortDataExtensions);
    sourceFolders_.push_back(folder);
    for (const std::string& path : found) ListBox1->addItem(QString::fromStdString(path));
  }
  UpdateButtons();
}

void TCopyFileFrm::outputFolderButtonClick() {
  ErrorText->hide();
  const std::string folder = platform::Dialogs().SelectFolder("Destination folder", "");
  if (folder.empty()) return;
  outputFolder->setText(QString::fromStdString(folder));
  // Applies the same rule as UpdateButtons for Sort, without touching the destination button.
  CopyButton->setEnabled(ListBox1->count() > 0 && !outputFolder->text().isEmpty());
}

void TCopyFileFrm::CopyButtonClick() {
  if (ListBox1->count() == 0 || outputFolder->text().isEmpty()) return;
  // The sort before has ended its work; only its last calls may still be on their way.
  if (lastThread_) lastThread_->WaitFor();
  ErrorText->hide();
  SetSorting(true);
  // Files() and sourceFolders_ are passed by value, so the thread sorts its own copies even if the
  // list is cleared meanwhile. *this is the sink and must outlive the thread.
  lastThread_ =
      std::make_unique<TThreadCopyFile>(Files(), sourceFolders_, outputFolder->text().toStdString(), *this);
}

// Clears sourceFolders_ together with the list, so both describe the same set of files.
void TCopyFileFrm::ClearAllButtonClick() {
  ListBox1->clear();
  sourceFolders_.clear();
  CopyButton->setEnabled(false);
  outputFolderButton->setEnabled(false);
}

// Sort and destination are turned off only once the list is empty; sourceFolders_ keeps every
// folder even after all of its files are removed.
void TCopyFileFrm::ClearSelectedButtonClick() {
  for (QListWidgetItem* item : ListBox1->selectedItems()) delete item;
  if (ListBox1->count() == 0) {
    CopyButton->setEnabled(false);
    outputFolderButton->setEnabled(false);
  }
}

// Clearing the list does not affect the running sort, which holds its own copy of the files; it
// stops only through RequestStop.
void TCopyFileFrm::CancelButtonClick() {
  ClearAllButtonClick();
  if (lastThread_) lastThread_->RequestStop();
}

// Cancels, then blocks until the sort thread has returned.
void TCopyFileFrm::FormClose() {
  CancelButtonClick();
  WaitForSort();
}

void TCopyFileFrm::WaitForSort() {
  if (lastThread_) lastThread_->WaitFor();
}

void TCopyFileFrm::closeEvent(QCloseEvent* event) {
  platform::Guarded([this] { FormClose(); });
  QDialog::closeEvent(event);
}

void TCopyFileFrm::reject() {
  // Escape and the close box end the dialog as its close does.
  platform::Guarded([this] { FormClose(); });
  QDialog::reject();
}

// A maximum of 0 or less becomes 1, so the range is never empty; ProgressStart(0) gives the range
// 0 to 1.
void TCopyFileFrm::ProgressStart(int maximum) {
  ProgressBar1->setRange(0, std::max(1, maximum));
  ProgressBar1->setValue(0);
}

// Clamped at the maximum, so any step after 4 of 4 keeps the bar at 4.
void TCopyFileFrm::ProgressStep() { ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, ProgressBar1->maximum())); }

// An error puts the dialog back to idle with the list and destination kept, so Sort can be pressed
// again at once.
void TCopyFileFrm::Error(const std::string& text) {
  ErrorText->setText(QString::fromStdString(text));
  ErrorText->show();
  ProgressBar1->setValue(0);
  CancelButton->setEnabled(false);
  CopyButton->setEnabled(true);
  selectFolderButton->setEnabled(true);
  ClearAllButton->setEnabled(true);
  ClearSelectedButton->setEnabled(true);
  outputFolderButton->setEnabled(true);
}

// A finished sort hides the dialog; a later show runs FormShow again.
void TCopyFileFrm::Finished() {
  SetSorting(false);
  hide();
}

void TCopyFileFrm::Report(const std::string& text) { platform::Dialogs().ShowMessage(text); }
