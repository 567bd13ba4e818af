/*
 * Builds a modal dialog that shows the first start of the Vmn and Iab records and the current time
 * difference, all read-only, next to one editable requested difference. OK parses that entry,
 * checks it with TimeOffsetRefusal and closes the dialog only when it is accepted or unparsable.
 * ShowModal either centres the dialog on the main window and runs it, or hands it to the hook set
 * by SetShowModalForTesting.
 */
#include "Timedifference.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Compute.h"
#include "Dialogs.h"
#include "SaveCore.h"
#include "ScreenFit.h"

// The shared instance. The destructor resets it to null only when it still points at the dialog
// being destroyed.
TTimeDifferenceFrm* TimeDifferenceFrm = nullptr;

namespace {

// A function-local static, empty until SetShowModalForTesting fills it. When set, it replaces the
// real modal run for every dialog.
std::function<void(TTimeDifferenceFrm&)>& ShowModalHook() {
  static std::function<void(TTimeDifferenceFrm&)> hook;
  return hook;
}

// A labelled edit with its label above.
QLineEdit* AddEdit(QGridLayout* grid, int row, int column, const char* name, const char* caption, bool readOnly,
                   QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  // The captions are longer than half the dialog: they wrap rather than being cut.
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  label->setBuddy(edit);
  if (readOnly) {
    edit->setReadOnly(true);
    // Read-only edits take the button colour as their base, so they read as display fields rather
    // than entries.
    edit->setBackgroundRole(QPalette::Button);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
  }
  grid->addWidget(label, row, column);
  grid->addWidget(edit, row + 1, column);
  return edit;
}

}  // namespace

TTimeDifferenceFrm::~TTimeDifferenceFrm() {
  if (TimeDifferenceFrm == this) TimeDifferenceFrm = nullptr;
}

TTimeDifferenceFrm::TTimeDifferenceFrm(QWidget* owner) : QDialog(owner) {
  setObjectName("TimeDifferenceFrm");
  setWindowTitle("Synchronize Vmn<>Iab");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* grid = new QGridLayout;
  FirstStartVmn = AddEdit(grid, 0, 0, "FirstStartVmn", "Vmn First Start:", true, this);
  FirstStartIab = AddEdit(grid, 0, 1, "FirstStartIab", "Iab FirstStart", true, this);
  TrueTimeDifferenceEdt = AddEdit(grid, 2, 0, "TrueTimeDifferenceEdt",
                                  "Time difference between Vmn and Iab ( in second )", true, this);
  TimeDifferencEdt = AddEdit(grid, 2, 1, "TimeDifferencEdt", "Requested difference (in second )", false, this);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch();
  layout->addLayout(buttons);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  setMinimumSize(408, 156);
  // The width is fixed at 408 and the height comes from the layout; FitToScreen then keeps the
  // window within the screen.
  resize(408, sizeHint().height());
  platform::FitToScreen(this);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TTimeDifferenceFrm::ShowModal() {
  if (ShowModalHook()) {
    ShowModalHook()(*this);
    return;
  }
  if (parentWidget()) {
    // Centred on the main window.
    const QRect owner = parentWidget()->window()->frameGeometry();
    // Moves the dialog's centre onto the centre of the main window's frame.
    move(owner.center() - rect().center());
  }
  exec();
}

void TTimeDifferenceFrm::SetShowModalForTesting(std::function<void(TTimeDifferenceFrm&)> answer) {
  ShowModalHook() = std::move(answer);
}

void TTimeDifferenceFrm::BitBtn1Click() {
  double offset = 0;
  try {
    // TextToFloat throws EConvertError on text that is not a number.
    offset = TextToFloat(TimeDifferencEdt->text().toStdString());
  } catch (const platform::EConvertError&) {
    // Not a number: the caller's conversion reports it.
    accept();
    return;
  }
  // A non-empty refusal keeps the dialog open after the error box, so the user can correct the
  // value.
  const std::string refusal = TimeOffsetRefusal(offset);
  if (!refusal.empty()) {
    platform::Dialogs().MessageBox(refusal, "Synchronize Vmn<>Iab", unsigned{platform::MB_OK} | platform::MB_ICONERROR);
    return;
  }
  accept();
}
