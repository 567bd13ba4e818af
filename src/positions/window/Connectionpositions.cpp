/*
 * Builds and runs the connect window: for each side (iab, vmn) a scrolled pair of row-aligned
 * lists, electrode names and old/new positions, beside a read-only table of position rows, a fill
 * button and a progress bar. The import window fills it through AddIabFile/AddVmnFile and the
 * Apply/Add table-row methods. Each new-position item keeps, in its data roles, the table row that
 * set it and whether that row clashed. "Change Positions" validates, asks for a folder, rebuilds
 * each side's files from the change list by running row index and hands them to SavePositionFiles
 * through WindowSaveSink, then clears the host's two sides and closes. The lists have no scroll
 * bars, so eventFilter turns wheel events into steps of the enclosing scroll box.
 */
#include "Connectionpositions.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Dialogs.h"
#include "HandlerGuard.h"
#include "PositionHost.h"
#include "ScreenFit.h"

// Created on first need by the import window's Connection(); the destructor nulls it only while it
// still points at that window, so Connection() then builds a new one.
TConnectionPositionsFrm* ConnectionPositionsFrm = nullptr;

namespace {

constexpr int kWheelStep = 25;  // pixels per wheel notch
// On a new position's item, beside the table row it came from (Qt::UserRole): true when two
// table rows of that rank gave different positions.
constexpr int ClashRole = Qt::UserRole + 1;

// Two columns, no row numbers, whole-row single selection, and no editing by default; the change
// list turns editing on afterwards, and AppendRow sets each item's own editable flag.
QTableWidget* NewList(QWidget* parent, const char* name, const QString& keyTitle, const QString& valueTitle) {
  auto* list = new QTableWidget(0, 2, parent);
  list->setObjectName(name);
  list->setHorizontalHeaderLabels({keyTitle, valueTitle});
  list->verticalHeader()->hide();
  list->horizontalHeader()->setStretchLastSection(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return list;
}

// A list that its scroll box scrolls: no scroll bars, as high as its rows and title.
void FitRows(QTableWidget* list) {
  // Height is the header, plus the frame on both edges, plus every row; for example a 24-pixel
  // header, a 1-pixel frame and three 30-pixel rows give 24 + 2 + 90 = 116. It is rerun after
  // every add, clear and edit so that the scroll box, not the list, does the scrolling.
  int height = list->horizontalHeader()->sizeHint().height() + 2 * list->frameWidth();
  for (int r = 0; r < list->rowCount(); ++r) height += list->rowHeight(r);
  list->setFixedHeight(height);
}

// The key item is never editable; the value is editable only when asked, as for the new position
// of an electrode row, while table rows stay read-only.
void AppendRow(QTableWidget* list, const std::string& key, const std::string& value, bool editableValue) {
  const int row = list->rowCount();
  list->insertRow(row);
  auto* k = new QTableWidgetItem(QString::fromStdString(key));
  k->setFlags(k->flags() & ~Qt::ItemIsEditable);
  auto* v = new QTableWidgetItem(QString::fromStdString(value));
  if (editableValue)
    v->setFlags(v->flags() | Qt::ItemIsEditable);
  else
    v->setFlags(v->flags() & ~Qt::ItemIsEditable);
  list->setItem(row, 0, k);
  list->setItem(row, 1, v);
}

// A wait cursor for the life of the object.
struct WaitCursor {
  // Override cursors stack in Qt, so the destructor pops exactly the one this object pushed, on
  // every way out of the scope.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The window's save: the main window opens the files, the user answers the questions.
class WindowSaveSink final : public TPositionSaveSink {
 public:
  // The side argument of OpenRecord is not passed on: the host is given only the path and opens it
  // into PositionRecords().
  WindowSaveSink(TConnectionPositionsFrm& form, TPositionHost& host) : f_(form), host_(host) {}
  bool OpenRecord(const std::string& path, RecordSide, std::string& reason) override {
    // The cursor is changed, not pushed, back to waiting, so the single restore done by the
    // click's WaitCursor still balances the stack.
    const bool opened = host_.OpenRecordForPositions(path);
    // The open may have set its own cursor back.
    QApplication::changeOverrideCursor(Qt::WaitCursor);
    if (!opened) reason = "Error opening file : " + path;
    return opened;
  }
  TRecordData& Records() override { return host_.PositionRecords(); }
  // Only Yes, Yes to All and No to All are mapped; every other answer of ConfirmAll counts as No.
  TOverwriteAnswer AskOverwrite(const std::string& output) override {
    switch (platform::Dialogs().ConfirmAll("Do you want overwrite " + output + "?", "Confirm")) {
      case platform::IDYES: return TOverwriteAnswer::Yes;
      case platform::IDYESTOALL: return TOverwriteAnswer::YesToAll;
      case platform::IDNOTOALL: return TOverwriteAnswer::NoToAll;
      default: return TOverwriteAnswer::No;
    }
  }
  // At least 1 is used because a 0..0 range makes a Qt progress bar show a busy indicator; an
  // empty side thus shows an empty bar.
  void SideStarted(RecordSide side, int count) override {
    QProgressBar* bar = side == RecordSide::Vmn ? f_.pgrBarVmn : f_.pgrBarIab;
    bar->setRange(0, std::max(1, count));
    bar->setValue(0);
  }
  void FileDone(RecordSide side) override {
    QProgressBar* bar = side == RecordSide::Vmn ? f_.pgrBarVmn : f_.pgrBarIab;
    // Clamped so that more FileDone calls than the started count leave the bar full rather than
    // out of range.
    bar->setValue(std::min(bar->value() + 1, bar->maximum()));
  }

 private:
  TConnectionPositionsFrm& f_;
  TPositionHost& host_;
};

}  // namespace

// Both sides are built by one lambda that stores its widgets into the member pointers passed by
// reference; the buttons are bound only after every member is set.
TConnectionPositionsFrm::TConnectionPositionsFrm(QWidget* owner, TPositionHost* host) : QDialog(owner), host_(host) {
  setObjectName("ConnectionPositionsFrm");
  setWindowTitle("Connect positions");
  setMinimumSize(1036, 603);
  resize(1020, 564);
  setModal(false);

  // The names list hides its value column and shows only row names; the change list accepts edits
  // on any trigger.
  const auto side = [this](const char* title, const char* tableTitle, const char* scrollName, const char* nameList,
                           const char* changeList, const char* tableList, const char* fillName, const char* barName,
                           QScrollArea*& scroll, QTableWidget*& names, QTableWidget*& changes, QTableWidget*& table,
                           QPushButton*& fill, QProgressBar*& bar) {
    auto* box = new QGroupBox(title, this);
    scroll = new QScrollArea(box);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    auto* pair = new QWidget;
    auto* pairLayout = new QHBoxLayout(pair);
    pairLayout->setSpacing(0);
    pairLayout->setContentsMargins(0, 0, 0, 0);
    names = NewList(pair, nameList, "Name file + Electrodes", "");
    names->setColumnHidden(1, true);
    changes = NewList(pair, changeList, "Old positions (x,y)", "New positions (x,y)");
    changes->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (QTableWidget* list : {names, changes}) {
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // Wheel events reach the viewport, not the table itself, so both are filtered, and
      // eventFilter scrolls the scroll box instead.
      list->viewport()->installEventFilter(this);
      list->installEventFilter(this);
      FitRows(list);
    }
    names->horizontalHeader()->setStretchLastSection(false);
    names->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    changes->setColumnWidth(0, 130);
    pairLayout->addWidget(names, 3, Qt::AlignTop);
    pairLayout->addWidget(changes, 4, Qt::AlignTop);
    scroll->setWidget(pair);

    auto* tableBox = new QGroupBox(tableTitle, box);
    table = NewList(tableBox, tableList, "Name + Electrodes", "Positions");
    table->setColumnWidth(0, 180);
    fill = new QPushButton("Fill new positions by selected position", tableBox);
    fill->setObjectName(fillName);
    fill->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->addWidget(table, 1);
    tableLayout->addWidget(fill);

    bar = new QProgressBar(box);
    bar->setObjectName(barName);
    // A 0..1 range shows an empty bar until SideStarted sets the real count.
    bar->setRange(0, 1);
    bar->setValue(0);
    auto* top = new QHBoxLayout;
    top->addWidget(scroll, 3);
    top->addWidget(tableBox, 2);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(top, 1);
    layout->addWidget(bar);
    return box;
  };
  QGroupBox* iab = side("iab", "iab file positions", "ScrollBox1", "NameFileIabList", "ChangePositionsIabList",
                        "IabFileTxtList", "FillNewPositionsIabButton", "pgrBarIab", ScrollBox1, NameFileIabList,
                        ChangePositionsIabList, IabFileTxtList, FillNewPositionsIabButton, pgrBarIab);
  QGroupBox* vmn = side("vmn", "vmn file positions", "ScrollBox2", "NameFileVmnList", "ChangePositionsVmnList",
                        "VmnFileTxtList", "FillNewPositionsVmnButton", "pgrBarVmn", ScrollBox2, NameFileVmnList,
                        ChangePositionsVmnList, VmnFileTxtList, FillNewPositionsVmnButton, pgrBarVmn);
  ChangePositionsButton = new QPushButton("Change Positions", this);
  ChangePositionsButton->setObjectName("ChangePositionsButton");
  ChangePositionsButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(ChangePositionsButton);
  // The two sides scroll on a short screen; "Change Positions" stays in view.
  auto* body = new QVBoxLayout;
  body->addWidget(iab, 1);
  body->addWidget(vmn, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(platform::ScrollingBody(this, body, "ConnectBody"), 1);
  layout->addLayout(bottom);
  platform::FitToScreen(this);

  // Each click runs its handler inside platform::Guarded and passes the button as sender.
  const auto bind = [this](QPushButton* button, void (TConnectionPositionsFrm::*handler)(QObject*)) {
    connect(button, &QPushButton::clicked, this,
            [this, button, handler] { platform::Guarded([&] { (this->*handler)(button); }); });
  };
  bind(FillNewPositionsIabButton, &TConnectionPositionsFrm::FillNewPositionsIabButtonClick);
  bind(FillNewPositionsVmnButton, &TConnectionPositionsFrm::FillNewPositionsVmnButtonClick);
  bind(ChangePositionsButton, &TConnectionPositionsFrm::ChangePositionsButtonClick);
  // An edited new position keeps the list's height right (a row may grow with its text).
  for (QTableWidget* list : {ChangePositionsIabList, ChangePositionsVmnList})
    connect(list, &QTableWidget::itemChanged, this, [list] { FitRows(list); });
}

TConnectionPositionsFrm::~TConnectionPositionsFrm() {
  if (ConnectionPositionsFrm == this) ConnectionPositionsFrm = nullptr;
}

// An empty string comes back for a row or item that does not exist, as Files relies on when a file
// has more rows than the list.
std::string TConnectionPositionsFrm::Key(const QTableWidget* list, int row) {
  const QTableWidgetItem* item = list->item(row, 0);
  return item ? item->text().toStdString() : std::string();
}

std::string TConnectionPositionsFrm::Value(const QTableWidget* list, int row) {
  const QTableWidgetItem* item = list->item(row, 1);
  return item ? item->text().toStdString() : std::string();
}

// Does nothing when the row has no value item.
void TConnectionPositionsFrm::SetValue(QTableWidget* list, int row, const std::string& value) {
  if (QTableWidgetItem* item = list->item(row, 1)) item->setText(QString::fromStdString(value));
}

// The paths are left alone; the import clears IabFilePaths itself before it lists the files again.
// The same holds for ClearVmnRows.
void TConnectionPositionsFrm::ClearIabRows() {
  NameFileIabList->setRowCount(0);
  ChangePositionsIabList->setRowCount(0);
  IabFileRows.clear();
  FitRows(NameFileIabList);
  FitRows(ChangePositionsIabList);
}

void TConnectionPositionsFrm::ClearVmnRows() {
  NameFileVmnList->setRowCount(0);
  ChangePositionsVmnList->setRowCount(0);
  VmnFileRows.clear();
  FitRows(NameFileVmnList);
  FitRows(ChangePositionsVmnList);
}

// The name and the change row are appended together so that row i of one list stays row i of the
// other; the new position starts empty and editable.
void TConnectionPositionsFrm::AddIabFileRow(const std::string& name, const std::string& oldPosition) {
  AppendRow(NameFileIabList, name, "", false);
  AppendRow(ChangePositionsIabList, oldPosition, "", true);
  FitRows(NameFileIabList);
  FitRows(ChangePositionsIabList);
}

void TConnectionPositionsFrm::AddVmnFileRow(const std::string& name, const std::string& oldPosition) {
  AppendRow(NameFileVmnList, name, "", false);
  AppendRow(ChangePositionsVmnList, oldPosition, "", true);
  FitRows(NameFileVmnList);
  FitRows(ChangePositionsVmnList);
}

// The path and its rows go into parallel vectors, and one list row is added per electrode row, so
// file f's rows start after the sum of the earlier files' row counts.
void TConnectionPositionsFrm::AddIabFile(const std::string& path, const std::vector<TElectrodeRow>& rows) {
  IabFilePaths.push_back(path);
  IabFileRows.push_back(rows);
  for (const TElectrodeRow& r : rows) AddIabFileRow(r.Name, r.OldPosition);
}

void TConnectionPositionsFrm::AddVmnFile(const std::string& path, const std::vector<TElectrodeRow>& rows) {
  VmnFilePaths.push_back(path);
  VmnFileRows.push_back(rows);
  for (const TElectrodeRow& r : rows) AddVmnFileRow(r.Name, r.OldPosition);
}

void TConnectionPositionsFrm::ClearTable(bool isVmn) { (isVmn ? VmnFileTxtList : IabFileTxtList)->setRowCount(0); }

void TConnectionPositionsFrm::AddIabTableRow(const std::string& name, const std::string& position) {
  AppendRow(IabFileTxtList, name, position, false);
}

void TConnectionPositionsFrm::AddVmnTableRow(const std::string& name, const std::string& position) {
  AppendRow(VmnFileTxtList, name, position, false);
}

bool TConnectionPositionsFrm::ApplyIabTableRow(const std::string& name, const std::string& position) {
  return ApplyTableRow(false, name, position);
}

bool TConnectionPositionsFrm::ApplyVmnTableRow(const std::string& name, const std::string& position) {
  return ApplyTableRow(true, name, position);
}

std::vector<size_t> TConnectionPositionsFrm::FindMatchingRows(QTableWidget* list, const std::string& tableRowName) const {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(list->rowCount()));
  for (int r = 0; r < list->rowCount(); ++r) names.push_back(Key(list, r));
  return ::FindMatchingRows(names, tableRowName);
}

// The held state is rebuilt from the change items on each call. An item whose source row
// (Qt::UserRole) is empty has never been set from a table row and is passed as a default hold.
bool TConnectionPositionsFrm::ApplyTableRow(bool isVmn, const std::string& name, const std::string& position) {
  QTableWidget* list = isVmn ? NameFileVmnList : NameFileIabList;
  QTableWidget* changes = isVmn ? ChangePositionsVmnList : ChangePositionsIabList;
  // Each new position remembers the table row it came from (in its item), so that a file's own
  // table row wins over one carried from another file, whatever order the table is read in.
  std::vector<std::string> names;
  std::vector<THeldPosition> held;
  for (int r = 0; r < list->rowCount(); ++r) {
    names.push_back(Key(list, r));
    // Guards against a change list shorter than the name list.
    const QTableWidgetItem* item = r < changes->rowCount() ? changes->item(r, 1) : nullptr;
    THeldPosition h;
    if (item && !item->data(Qt::UserRole).toString().isEmpty()) {
      h.Row = item->data(Qt::UserRole).toString().toStdString();
      h.Position = item->text().toStdString();
      h.Clash = item->data(ClashRole).toBool();
    }
    held.push_back(std::move(h));
  }
  // A name that matches no electrode row returns false before TakeTableRow is called, and nothing
  // is touched.
  const std::vector<size_t> rows = ::FindMatchingRows(names, name);
  if (rows.empty()) return false;
  // TakeTableRow works on held in place; each row it returns gets its text, source row and clash
  // flag written back to its item.
  for (size_t r : TakeTableRow(names, held, name, position)) {
    QTableWidgetItem* item = changes->item(static_cast<int>(r), 1);
    if (!item) continue;
    item->setText(QString::fromStdString(held[r].Position));
    item->setData(Qt::UserRole, QString::fromStdString(held[r].Row));
    item->setData(ClashRole, held[r].Clash);
  }
  // A repaint of the list's viewport, since only item data and text were touched.
  changes->viewport()->update();
  return true;
}

// Scans every new-position item flagged as clashing and collects its source table row once, in
// first-seen order.
std::vector<std::string> TConnectionPositionsFrm::ClashingTableRows(bool isVmn) const {
  QTableWidget* changes = isVmn ? ChangePositionsVmnList : ChangePositionsIabList;
  std::vector<std::string> rows;
  for (int r = 0; r < changes->rowCount(); ++r) {
    const QTableWidgetItem* item = changes->item(r, 1);
    if (!item || !item->data(ClashRole).toBool()) continue;
    const std::string row = item->data(Qt::UserRole).toString().toStdString();
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  return rows;
}

// Only the editable lists and the three buttons are switched; the name lists and tables stay
// enabled.
void TConnectionPositionsFrm::SetControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{ChangePositionsIabList, ChangePositionsVmnList,
                                                    FillNewPositionsIabButton, FillNewPositionsVmnButton,
                                                    ChangePositionsButton})
    w->setEnabled(enabled);
}

// The free ValidateRow gives a refusal text or nothing; a refusal is shown as a message and the
// row counts as invalid.
bool TConnectionPositionsFrm::ValidateRow(const std::string& oldPosition, const std::string& newPosition,
                                          const std::string& rowName) {
  const std::optional<std::string> refusal = ::ValidateRow(oldPosition, newPosition, rowName);
  if (!refusal) return true;
  platform::Dialogs().ShowMessage(*refusal);
  return false;
}

// The iab rows are checked before the vmn rows, and the first refusal ends the check, so at most
// one message is shown. Each row's name comes from the name list at the same index.
bool TConnectionPositionsFrm::ValidateNewPositions() {
  for (const bool vmn : {false, true}) {
    QTableWidget* changes = vmn ? ChangePositionsVmnList : ChangePositionsIabList;
    QTableWidget* names = vmn ? NameFileVmnList : NameFileIabList;
    for (int r = 0; r < changes->rowCount(); ++r)
      if (!ValidateRow(Key(changes, r), Value(changes, r), Key(names, r))) return false;
  }
  return true;
}

// Nothing happens when the table is empty, no table row is selected, or no electrode row is
// current (currentRow gives -1 then).
void TConnectionPositionsFrm::FillNewPositions(QTableWidget*, QTableWidget* changes, QTableWidget* table) {
  // The selected table row's position goes into the current electrode row itself, so that a
  // file listed twice gets it in the row the user chose.
  const int r = changes->currentRow();
  const int t = table->currentRow();
  if (table->rowCount() == 0 || t < 0 || r < 0 || r >= changes->rowCount()) return;
  SetValue(changes, r, Value(table, t));
  changes->viewport()->update();
}

void TConnectionPositionsFrm::FillNewPositionsIabButtonClick(QObject*) {
  FillNewPositions(NameFileIabList, ChangePositionsIabList, IabFileTxtList);
}

void TConnectionPositionsFrm::FillNewPositionsVmnButtonClick(QObject*) {
  FillNewPositions(NameFileVmnList, ChangePositionsVmnList, VmnFileTxtList);
}

// Each file takes as many new positions from the change list as it has rows, read by a running
// index; for example files of 2 and 3 rows get change rows 0 to 1 and 2 to 4. A file without a
// rows entry gets no rows.
std::vector<TPositionFile> TConnectionPositionsFrm::Files(bool isVmn) const {
  const std::vector<std::string>& paths = isVmn ? VmnFilePaths : IabFilePaths;
  const std::vector<std::vector<TElectrodeRow>>& rows = isVmn ? VmnFileRows : IabFileRows;
  const QTableWidget* changes = isVmn ? ChangePositionsVmnList : ChangePositionsIabList;
  std::vector<TPositionFile> files;
  int row = 0;
  for (size_t f = 0; f < paths.size(); ++f) {
    TPositionFile file{paths[f], f < rows.size() ? rows[f] : std::vector<TElectrodeRow>{}, {}};
    for (size_t k = 0; k < file.Rows.size(); ++k) file.NewPositions.push_back(Value(changes, row++));
    files.push_back(std::move(file));
  }
  return files;
}

// The controls stay disabled for the whole save; a failed validation enables them again and leaves
// the window open.
void TConnectionPositionsFrm::ChangePositionsButtonClick(QObject*) {
  SetControlsEnabled(false);
  if (!ValidateNewPositions()) {
    SetControlsEnabled(true);
    return;
  }
  {
    WaitCursor cursor;
    // The folder dialog starts in the host's measurement folder, or with an empty start when there
    // is no host.
    const std::string folder = platform::Dialogs().SelectFolder("Change Positions", host_ ? host_->MeasurementFolder() : "");
    // A cancelled folder dialog (empty result) or a missing host skips the save, but the host's
    // sides are still cleared and the window still closes.
    if (!folder.empty() && host_) {
      WindowSaveSink sink(*this, *host_);
      const TSaveOutcome outcome = SavePositionFiles(Files(false), Files(true), folder, sink);
      const std::string failed = NotWrittenText(outcome);
      if (!failed.empty())
        platform::Dialogs().MessageBox(failed, "Change Positions", platform::MB_OK | platform::MB_ICONERROR);
    }
  }
  // Runs after the wait cursor's scope has ended; closing then goes through closeEvent, whose
  // onClose enables the controls again.
  if (host_) host_->ClearBothSides();
  close();
}

// QScrollBar::setValue clamps to the bar's range, so steps past either end stop there.
void TConnectionPositionsFrm::ScrollIabDown(QObject*) {
  ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->value() + kWheelStep);
}
void TConnectionPositionsFrm::ScrollIabUp(QObject*) {
  ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->value() - kWheelStep);
}
void TConnectionPositionsFrm::ScrollVmnDown(QObject*) {
  ScrollBox2->verticalScrollBar()->setValue(ScrollBox2->verticalScrollBar()->value() + kWheelStep);
}
void TConnectionPositionsFrm::ScrollVmnUp(QObject*) {
  ScrollBox2->verticalScrollBar()->setValue(ScrollBox2->verticalScrollBar()->value() - kWheelStep);
}

bool TConnectionPositionsFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // Only the lists and their viewports are filtered, so any watched object that is not one of
    // the four iab widgets belongs to the vmn side.
    const bool iab = watched == NameFileIabList || watched == ChangePositionsIabList ||
                     watched == NameFileIabList->viewport() || watched == ChangePositionsIabList->viewport();
    // A negative vertical delta means the wheel turned toward the user, which scrolls down. Each
    // event moves one fixed step whatever the size of its delta.
    const bool down = wheel->angleDelta().y() < 0;
    platform::Guarded([&] {
      if (iab)
        down ? ScrollIabDown(watched) : ScrollIabUp(watched);
      else
        down ? ScrollVmnDown(watched) : ScrollVmnUp(watched);
    });
    // Consumed so that the list itself never scrolls.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The base show runs first, then the bars are reset and the change button is enabled for this
// showing.
void TConnectionPositionsFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  platform::Guarded([this] { onShow(this); });
}

// onClose runs before the base close, so the controls are enabled and the bars reset for the next
// showing.
void TConnectionPositionsFrm::closeEvent(QCloseEvent* event) {
  platform::Guarded([this] { onClose(this); });
  QDialog::closeEvent(event);
}

void TConnectionPositionsFrm::onShow(QObject*) {
  pgrBarIab->setValue(0);
  pgrBarVmn->setValue(0);
  ChangePositionsButton->setEnabled(true);
}

void TConnectionPositionsFrm::onClose(QObject*) {
  SetControlsEnabled(true);
  ChangePositionsButton->setEnabled(true);
  pgrBarIab->setValue(0);
  pgrBarVmn->setValue(0);
}
