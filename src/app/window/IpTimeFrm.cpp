/*
 * Edits the programmable chargeability window timings in a modal dialog: the constructor builds an
 * M delay edit and a table with fixed caption rows and cells edited in place, ShowTiming fills
 * both from a TIpTimeView, and the getters read back what was typed. CellTexts and accept first
 * close any open cell editor through CommitCell. ShowModal answers mrOk or mrCancel, or whatever
 * the shared test hook returns.
 */
#include "IpTimeFrm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 21;
constexpr int kColumnWidth = 80;

// A function-local static, made on first use and shared by every dialog, so a hook set by a test
// stays until an empty function replaces it.
std::function<int(TIPTimeFrm&)>& ShowModalHook() {
  static std::function<int(TIPTimeFrm&)> hook;
  return hook;
}

// Uses the string's own length, so the converted text does not stop at the first zero byte.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

TIPTimeFrm::TIPTimeFrm(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("IPTimeFrm");
  setWindowTitle("IP time");
  setFixedSize(362, 302);
  setModal(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 8);

  GroupBox1 = new QGroupBox("IP Timing (ms) ", this);
  GroupBox1->setObjectName("GroupBox1");
  auto* box = new QVBoxLayout(GroupBox1);
  box->setContentsMargins(8, 10, 8, 10);
  box->setSpacing(10);

  auto* delayRow = new QHBoxLayout;
  Label1 = new QLabel("M delay :", GroupBox1);
  Label1->setObjectName("Label1");
  MdlyEdt = new QLineEdit(GroupBox1);
  MdlyEdt->setObjectName("MdlyEdt");
  MdlyEdt->setFixedWidth(kColumnWidth);
  Label1->setBuddy(MdlyEdt);
  delayRow->addWidget(Label1);
  delayRow->addWidget(MdlyEdt);
  delayRow->addStretch(1);
  box->addLayout(delayRow);

  TmStg = new QTableWidget(IpTimeRows, IpTimeColumns, GroupBox1);
  TmStg->setObjectName("TmStg");
  TmStg->horizontalHeader()->hide();
  TmStg->verticalHeader()->hide();
  TmStg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TmStg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The cell under the cursor is always ready for typing.
  TmStg->setEditTriggers(QAbstractItemView::AllEditTriggers | QAbstractItemView::CurrentChanged);
  TmStg->setSelectionMode(QAbstractItemView::SingleSelection);
  TmStg->verticalHeader()->setMinimumSectionSize(0);
  for (int row = 0; row < IpTimeRows; ++row) TmStg->setRowHeight(row, kRowHeight);
  for (int column = 0; column < IpTimeColumns; ++column) TmStg->setColumnWidth(column, kColumnWidth);
  for (int row = 0; row < IpTimeRows; ++row)
    for (int column = 0; column < IpTimeColumns; ++column) {
      auto* item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (row < IpTimeFirstWindowRow) {
        // The captions are not windows: shown like the fixed cells of a grid, not editable.
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(Qt::AlignCenter);
        // The dialog's button colours make the caption cells look like a fixed header.
        item->setBackground(palette().button());
        item->setForeground(palette().buttonText());
      }
      TmStg->setItem(row, column, item);
    }
  // frameWidth counts one side only, so it is doubled for both edges of each direction.
  const int frame = 2 * TmStg->frameWidth();
  // The height leaves out one row because ShowTiming hides row 1; with both scroll bars off, this
  // size is all that is visible.
  TmStg->setFixedSize(IpTimeColumns * kColumnWidth + frame, (IpTimeRows - 1) * kRowHeight + frame);
  box->addWidget(TmStg, 0, Qt::AlignHCenter);
  RefusalLbl = new QLabel(GroupBox1);
  RefusalLbl->setObjectName("RefusalLbl");
  RefusalLbl->setWordWrap(true);
  QPalette refusal = RefusalLbl->palette();
  refusal.setColor(QPalette::WindowText, Qt::red);
  RefusalLbl->setPalette(refusal);
  RefusalLbl->hide();
  box->addWidget(RefusalLbl);
  box->addStretch(1);
  outer->addWidget(GroupBox1, 1);

  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn1->setMinimumWidth(82);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addStretch(1);
  outer->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, &TIPTimeFrm::accept);
}

void TIPTimeFrm::ShowTiming(const TIpTimeView& view) {
  TmStg->setRowHidden(1, true);
  MdlyEdt->setText(Q(view.MDelay));
  for (int column = 0; column < IpTimeColumns; ++column) TmStg->item(0, column)->setText(Q(IpTimeCaption(column)));
  for (int i = 0; i < IpWindowCount; ++i) SetCellText(i, view.Cells[i]);
  QPalette p = TmStg->palette();
  // Overrun paints the text of every cell red, otherwise the dialog's WindowText colour; GridInRed
  // reads this back by comparing with Qt::red.
  p.setColor(QPalette::Text, view.Overrun ? QColor(Qt::red) : palette().color(QPalette::WindowText));
  TmStg->setPalette(p);
}

void TIPTimeFrm::SetCellText(int window, const std::string& text) {
  // IpTimeRow and IpTimeColumn map a window index to its cell, whose item the constructor has
  // already created.
  TmStg->item(IpTimeRow(window), IpTimeColumn(window))->setText(Q(text));
}

void TIPTimeFrm::ShowRefusal(const std::string& text) {
  RefusalLbl->setText(Q(text));
  // Empty text hides the label, so clearing the refusal removes it.
  RefusalLbl->setVisible(!text.empty());
}

// isHidden reports the label's own hide state, so this answers correctly even while the dialog
// itself is not shown, as under the test hook.
std::string TIPTimeFrm::RefusalText() const { return RefusalLbl->isHidden() ? "" : RefusalLbl->text().toStdString(); }

bool TIPTimeFrm::GridInRed() const { return TmStg->palette().color(QPalette::Text) == QColor(Qt::red); }

std::string TIPTimeFrm::MDelayText() const { return MdlyEdt->text().toStdString(); }

std::array<std::string, IpWindowCount> TIPTimeFrm::CellTexts() const {
  // Commits an open cell editor first, so text still being typed is included.
  CommitCell();
  std::array<std::string, IpWindowCount> texts;
  for (int i = 0; i < IpWindowCount; ++i) texts[i] = TmStg->item(IpTimeRow(i), IpTimeColumn(i))->text().toStdString();
  return texts;
}

void TIPTimeFrm::CommitCell() const {
  // Leaving the current cell hands the text of its open editor to the grid.
  if (TmStg->currentIndex().isValid()) TmStg->setCurrentIndex(QModelIndex());
}

void TIPTimeFrm::accept() {
  // Commits the open cell before closing, so pressing OK with the cursor still in a cell keeps its
  // last edit.
  CommitCell();
  QDialog::accept();
}

int TIPTimeFrm::ShowModal() {
  // When a hook is set, its answer is returned as is and the dialog is never executed.
  if (ShowModalHook()) return ShowModalHook()(*this);
  // Any close other than accept, such as Esc or the close box, ends as rejected and so as
  // mrCancel.
  return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TIPTimeFrm::SetShowModalForTesting(std::function<int(TIPTimeFrm&)> answer) {
  ShowModalHook() = std::move(answer);
}
