/*
 * Builds and drives the Batch list dialog: two file lists side by side, Iab on the left and Vmn on
 * the right, each with add, add-from-folder, clear-selected and clear-all buttons, plus two option
 * check boxes, a time field and a Kestrix file field with a browse button. Every list edit ends in
 * UpdateCounts, so the count labels match the lists. Each picker starts in a folder taken from the
 * first entry of the list being edited, then from the other list, and otherwise from
 * OpenDialogBin.InitialDir. Test and Compute copy both lists back through HandBack before closing
 * with their result code.
 */
#include "BatchFrm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "BatchText.h"
#include "FolderScan.h"
#include "ScreenFit.h"

namespace {

// With auto-default off, a button that takes focus does not become the dialog's default, so Enter
// does not click it.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

// Owner-drawn in the original with fixed items 24 pixels high.
QListWidget* NewList(QWidget* parent, const char* name) {
  auto* l = new QListWidget(parent);
  l->setObjectName(name);
  // Extended selection lets "Clear selected file" remove several rows at once; uniform sizes and
  // the 24 px style keep every row the same height.
  l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  l->setUniformItemSizes(true);
  l->setStyleSheet("QListWidget::item { height: 24px; }");
  return l;
}

// The loop walks a list that selectedItems returned before anything was deleted, and deleting an
// item takes it out of the widget.
void DeleteSelected(QListWidget* list) {
  for (QListWidgetItem* item : list->selectedItems()) delete item;
}

}  // namespace

TBatchFrm::TBatchFrm(QWidget* owner) : QDialog(owner) { Build(); }

// Both pointers must be non-null, because they are dereferenced here. The Iab list is loaded
// first, and each box keeps its vector's order.
TBatchFrm::TBatchFrm(QWidget* owner, std::vector<std::string>* vmnList, std::vector<std::string>* iabList)
    : QDialog(owner), VmnList(vmnList), IabList(iabList) {
  Build();
  for (const std::string& s : *IabList) FileListBoxIab->addItem(QString::fromStdString(s));
  for (const std::string& s : *VmnList) FileListBoxVmn->addItem(QString::fromStdString(s));
  UpdateCounts();
}

TBatchFrm::~TBatchFrm() = default;

void TBatchFrm::Build() {
  setObjectName("BatchFrm");
  setWindowTitle("Batch list");
  // The minimum size equals the start size, so the dialog cannot be shrunk below 814 by 601.
  setMinimumSize(814, 601);
  resize(814, 601);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  Label2 = new QLabel("I Ondavo files list (*.iab, *.irw)", this);
  Label2->setObjectName("Label2");
  NumberFileIab = new QLabel(this);
  NumberFileIab->setObjectName("NumberFileIab");
  FileListBoxIab = NewList(this, "FileListBoxIab");
  OpenIABFile = NewButton(this, "OpenIABFile", "Add Iab File to list");
  iabFromFolderButton = NewButton(this, "iabFromFolderButton", "Add Iab File from folder");
  ClearFileListIab = NewButton(this, "ClearFileListIab", "Clear selected file");
  ClearAllIab = NewButton(this, "ClearAllIab", "Clear all");

  Label1 = new QLabel("V Ondavo files list (*.vmn, *.vrw)", this);
  Label1->setObjectName("Label1");
  NumberFileVmn = new QLabel(this);
  NumberFileVmn->setObjectName("NumberFileVmn");
  FileListBoxVmn = NewList(this, "FileListBoxVmn");
  OpenVmnFile = NewButton(this, "OpenVmnFile", "Add Vmn File to list");
  vmnFromFolderButton = NewButton(this, "vmnFromFolderButton", "Add Vmn File from folder");
  ClearFileListVmn = NewButton(this, "ClearFileListVmn", "Clear selected file");
  ClearAllVmn = NewButton(this, "ClearAllVmn", "Clear all");

  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox2 = new QCheckBox(this);
  CheckBox2->setObjectName("CheckBox2");
  TimeLabel = new QLabel("Time (ms):", this);
  TimeTxt = new QLineEdit("0", this);
  TimeTxt->setObjectName("TimeTxt");
  TimeLabel->setBuddy(TimeTxt);
  KestrixLabel = new QLabel("Kestrix filename :", this);
  KestrixLblTxt = new QLineEdit(this);
  KestrixLblTxt->setObjectName("KestrixLblTxt");
  KestrixLabel->setBuddy(KestrixLblTxt);
  BitBtn1 = NewButton(this, "BitBtn1", "Browse...");
  TestButton = NewButton(this, "TestButton", "Test");
  BatchCompute = NewButton(this, "BatchCompute", "Compute list to Kestrix file ");

  // The Kestrix picker allows several files, but BitBtn1Click keeps only the first one picked.
  OpenDialogBin.Filters = {{"Kestrix file (*.binx)", "*.binx"}, {"Old Kestrix file (*.bin)", "*.bin"}};
  OpenDialogBin.DefaultExt = "binx";
  OpenDialogBin.AllowMultiSelect = true;
  OpenDialogBin.FileMustExist = false;  // a new Kestrix file may be named
  OpenDialogIab.Filters = {{"Iab file *.iab, *irw", "*.iab;*.irw"}};
  OpenDialogIab.DefaultExt = "IAB";
  OpenDialogIab.AllowMultiSelect = true;
  OpenDialogVmn.Filters = {{"Vmn file *.vmn, *.vrw, *.hrw", "*.vmn;*.vrw;*.hrw"}};
  OpenDialogVmn.DefaultExt = "VMN";
  OpenDialogVmn.AllowMultiSelect = true;

  // Lays out one list column: title and count on a header row, the list taking all extra height,
  // then the four buttons in a 2 by 2 grid (add and folder on top, clear and clear all below).
  const auto side = [this](QLabel* title, QLabel* count, QListWidget* list, QPushButton* add, QPushButton* folder,
                           QPushButton* clear, QPushButton* all) {
    auto* box = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    head->addWidget(title);
    head->addWidget(count);
    head->addStretch();
    box->addLayout(head);
    box->addWidget(list, 1);
    auto* buttons = new QGridLayout;
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(folder, 0, 1);
    buttons->addWidget(clear, 1, 0);
    buttons->addWidget(all, 1, 1);
    box->addLayout(buttons);
    return box;
  };
  auto* lists = new QHBoxLayout;
  // Both columns get stretch 1, so they share the width evenly.
  lists->addLayout(side(Label2, NumberFileIab, FileListBoxIab, OpenIABFile, iabFromFolderButton, ClearFileListIab,
                        ClearAllIab),
                   1);
  lists->addLayout(side(Label1, NumberFileVmn, FileListBoxVmn, OpenVmnFile, vmnFromFolderButton, ClearFileListVmn,
                        ClearAllVmn),
                   1);
  auto* options = new QGridLayout;
  options->addWidget(CheckBox1, 0, 0, 1, 2);
  options->addWidget(CheckBox2, 1, 0, 1, 2);
  options->addWidget(TimeLabel, 2, 0);
  options->addWidget(TimeTxt, 2, 1);
  options->addWidget(KestrixLabel, 3, 0);
  options->addWidget(KestrixLblTxt, 3, 1);
  options->addWidget(BitBtn1, 3, 2);
  options->setColumnStretch(1, 1);
  auto* run = new QHBoxLayout;
  run->addStretch();
  run->addWidget(TestButton);
  run->addWidget(BatchCompute);
  // The lists and options scroll on a short screen; "Test" and "Compute" stay in view.
  auto* body = new QVBoxLayout;
  body->addLayout(lists, 1);
  body->addLayout(options);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(platform::ScrollingBody(this, body, "BatchBody"), 1);
  layout->addLayout(run);
  platform::FitToScreen(this);

  connect(OpenIABFile, &QPushButton::clicked, this, [this] { OpenIABFileClick(); });
  connect(OpenVmnFile, &QPushButton::clicked, this, [this] { OpenVMNFileClick(); });
  connect(iabFromFolderButton, &QPushButton::clicked, this, [this] { iabFromFolderButtonClick(); });
  connect(vmnFromFolderButton, &QPushButton::clicked, this, [this] { vmnFromFolderButtonClick(); });
  connect(ClearFileListIab, &QPushButton::clicked, this, [this] { ClearFileListIabClick(); });
  connect(ClearFileListVmn, &QPushButton::clicked, this, [this] { ClearFileListVmnClick(); });
  connect(ClearAllIab, &QPushButton::clicked, this, [this] { ClearAllIabClick(); });
  connect(ClearAllVmn, &QPushButton::clicked, this, [this] { ClearAllVmnClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(TestButton, &QPushButton::clicked, this, [this] { TestButtonClick(); });
  connect(BatchCompute, &QPushButton::clicked, this, [this] { BatchComputeClick(); });
  // For the default constructor this sets both counts to 0; the list-taking constructor calls
  // UpdateCounts again after filling the boxes.
  UpdateCounts();
}

// Walks rows 0 to count-1, so the result keeps the order shown on screen; an empty box gives an
// empty vector.
std::vector<std::string> TBatchFrm::Items(const QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

// For example, 3 Iab entries make the Iab label read "- Number of files : 3".
void TBatchFrm::UpdateCounts() {
  NumberFileIab->setText("- Number of files : " + QString::number(FileListBoxIab->count()));
  NumberFileVmn->setText("- Number of files : " + QString::number(FileListBoxVmn->count()));
}

// Only the first item of each list is looked at. If the first list is empty, the second list's
// first entry goes to BatchStartFolder; if both are empty, fallback is returned unchanged.
std::string TBatchFrm::FolderOf(const QListWidget* first, const QListWidget* second,
                                const std::string& fallback) const {
  if (first->count() > 0) return BatchStartFolder(first->item(0)->text().toStdString());
  if (second->count() > 0) return BatchStartFolder(second->item(0)->text().toStdString());
  return fallback;
}

// The request is taken by reference, so the InitialDir set here stays in OpenDialogIab or
// OpenDialogVmn. Picked files are appended after the existing entries, with no check for
// duplicates.
void TBatchFrm::AddPicked(QListWidget* list, platform::FileDialogRequest& dialog, QListWidget* other) {
  dialog.InitialDir = FolderOf(list, other, OpenDialogBin.InitialDir);
  const platform::FileDialogResult answer = platform::Dialogs().OpenDialog(dialog);
  if (answer.Accepted)
    for (const std::string& f : answer.Files) list->addItem(QString::fromStdString(f));
  UpdateCounts();
}

// The box is copied out, AddFilesFromFolder adds to that copy, and the box is rebuilt from the
// result, so any change it makes to the whole list shows up. A cancelled folder pick, which gives
// an empty string, leaves the list as it was.
void TBatchFrm::AddFolder(QListWidget* list, QListWidget* other, const std::vector<std::string>& extensions,
                          bool isVmn) {
  OpenFolderInitialDir = FolderOf(list, other, OpenDialogBin.InitialDir);
  const std::string folder = platform::Dialogs().SelectFolder("", OpenFolderInitialDir);
  if (!folder.empty()) {
    std::vector<std::string> items = Items(list);
    AddFilesFromFolder(items, folder, extensions, isVmn);
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& s : items) texts.push_back(QString::fromStdString(s));
    list->clear();
    list->addItems(texts);
  }
  UpdateCounts();
}

// The other list is passed so that an empty target list still opens the picker near files already
// listed on the other side.
void TBatchFrm::OpenIABFileClick() { AddPicked(FileListBoxIab, OpenDialogIab, FileListBoxVmn); }
void TBatchFrm::OpenVMNFileClick() { AddPicked(FileListBoxVmn, OpenDialogVmn, FileListBoxIab); }
void TBatchFrm::iabFromFolderButtonClick() { AddFolder(FileListBoxIab, FileListBoxVmn, IabListExtensions, false); }
void TBatchFrm::vmnFromFolderButtonClick() { AddFolder(FileListBoxVmn, FileListBoxIab, VmnListExtensions, true); }

void TBatchFrm::ClearFileListIabClick() {
  DeleteSelected(FileListBoxIab);
  UpdateCounts();
}
void TBatchFrm::ClearFileListVmnClick() {
  DeleteSelected(FileListBoxVmn);
  UpdateCounts();
}
// Selects every row and reuses the clear-selected path, so the removal and the count update stay
// in one place.
void TBatchFrm::ClearAllIabClick() {
  FileListBoxIab->selectAll();
  ClearFileListIabClick();
}
void TBatchFrm::ClearAllVmnClick() {
  FileListBoxVmn->selectAll();
  ClearFileListVmnClick();
}

// A typed Kestrix name decides the start folder; otherwise the lists do. The request is a copy of
// OpenDialogBin, so the InitialDir chosen here is not kept. A cancel, or an answer with no file,
// leaves the field unchanged.
void TBatchFrm::BitBtn1Click() {
  const std::string typed = KestrixLblTxt->text().toStdString();
  platform::FileDialogRequest dialog = OpenDialogBin;
  dialog.InitialDir = !typed.empty() ? BatchStartFolder(typed) : FolderOf(FileListBoxIab, FileListBoxVmn, OpenDialogBin.InitialDir);
  const platform::FileDialogResult answer = platform::Dialogs().OpenDialog(dialog);
  if (answer.Accepted && !answer.Files.empty()) KestrixLblTxt->setText(QString::fromStdString(answer.Files.front()));
}

// With null pointers, as left by the default constructor, nothing is handed back; otherwise the
// caller's vectors are replaced whole by the box contents.
void TBatchFrm::HandBack() {
  if (VmnList) *VmnList = Items(FileListBoxVmn);
  if (IabList) *IabList = Items(FileListBoxIab);
}

// HandBack runs before done, so the caller's lists are already updated when the dialog returns
// ComputeResult.
void TBatchFrm::BatchComputeClick() {
  HandBack();
  done(ComputeResult);
}

void TBatchFrm::TestButtonClick() {
  HandBack();
  done(TestResult);
}
