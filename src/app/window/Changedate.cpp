/*
 * Implements the modeless Change date window, which corrects the start date-time of one side of
 * the open record. SetDateTime keeps the side's present first date-time in former_ and shows it in
 * a date picker and four masked time fields. Ok rebuilds a date-time from the fields through
 * ShownDateTime and checks against MainFrm's records that the side still starts at former_. It
 * then shifts every frame of the side by the difference and shows the current start again.
 */
#include "Changedate.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Compute.h"
#include "Dialogs.h"
#include "HandlerGuard.h"
#include "Main.h"
#include "SaveCore.h"
#include "ScreenFit.h"

// The destructor resets this pointer only while it still points to that window.
TChangeDateFrm* ChangeDateFrm = nullptr;

namespace {

QDate ToQDate(platform::TDateTime value) {
  int y = 0, m = 0, d = 0;
  platform::DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}

QLineEdit* TimeEdit(const char* name, const char* mask, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setInputMask(mask);
  edit->setAlignment(Qt::AlignCenter);
  edit->setMaximumWidth(44);
  return edit;
}

std::string Text(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

}  // namespace

TChangeDateFrm::~TChangeDateFrm() {
  if (ChangeDateFrm == this) ChangeDateFrm = nullptr;
}

TChangeDateFrm::TChangeDateFrm(QWidget* owner) : QDialog(owner) {
  setObjectName("ChangeDateFrm");
  setWindowTitle("Change date");
  platform::FitToScreen(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  auto* group = new QGroupBox("Start", this);
  date = new QDateEdit(group);
  date->setObjectName("date");
  date->setCalendarPopup(true);
  date->setDisplayFormat("yyyy-MM-dd");
  date->setToolTip(QString::fromUtf8("sélectionner une date"));
  // The first range comes from the record dates. SetDateTime widens it to the value it shows.
  date->setDateRange(ToQDate(EarliestRecordDate()), ToQDate(LatestRecordDate()));
  hour = TimeEdit("hour", "00;_", group);
  min = TimeEdit("min", "00;_", group);
  sec = TimeEdit("sec", "00;_", group);
  // Three digits, so that every millisecond of a frame can be shown and typed.
  millisec = TimeEdit("millisec", "000;_", group);

  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel("Date", group), 0, 0);
  // The date spans the eight columns that the time fields and their captions fill in row 1: hour
  // at column 1, "h" at 2, and so on up to "ms" at 8.
  grid->addWidget(date, 0, 1, 1, 8);
  grid->addWidget(new QLabel("Time", group), 1, 0);
  int column = 1;
  for (auto [edit, caption] : {std::pair{hour, "h"}, {min, "min"}, {sec, "sec"}, {millisec, "ms"}}) {
    grid->addWidget(edit, 1, column++);
    grid->addWidget(new QLabel(caption, group), 1, column++);
  }

  BitBtn1 = new QPushButton("Cancel", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Ok", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  connect(BitBtn1, &QPushButton::clicked, this, platform::Guard(this, &TChangeDateFrm::BitBtn1Click));
  connect(BitBtn2, &QPushButton::clicked, this, platform::Guard(this, &TChangeDateFrm::BitBtn2Click));
}

void TChangeDateFrm::SetDateTime(platform::TDateTime start, bool iab) {
  former_ = start;
  iab_ = iab;
  // The day of the same millisecond-rounded stamp that the time edits show (a floor would show
  // the day before for 23:59:59.9996), inside a range widened to it: a date the picker cannot
  // show would be replaced by its bound, and Ok without a change would move the side.
  const QDate shown = ToQDate(start);
  const QDate first = ToQDate(EarliestRecordDate()), last = ToQDate(LatestRecordDate());
  date->setDateRange(std::min(first, shown), std::max(last, shown));
  date->setDate(shown);
  int h = 0, m = 0, s = 0, ms = 0;
  platform::DecodeTime(start, h, m, s, ms);
  // Each field is zero-padded to its mask width: 7 hours shows as "07" and 5 ms as "005".
  hour->setText(QString("%1").arg(h, 2, 10, QChar('0')));
  min->setText(QString("%1").arg(m, 2, 10, QChar('0')));
  sec->setText(QString("%1").arg(s, 2, 10, QChar('0')));
  millisec->setText(QString("%1").arg(ms, 3, 10, QChar('0')));
}

void TChangeDateFrm::BitBtn1Click() { close(); }

platform::TDateTime TChangeDateFrm::ShownDateTime() const {
  const platform::TDateTime time =
      platform::EncodeTime(TextToInteger(Text(hour)), TextToInteger(Text(min)), TextToInteger(Text(sec)),
                           TextToInteger(Text(millisec)));
  const QDate d = date->date();
  return platform::EncodeDate(d.year(), d.month(), d.day()) + time;
}

void TChangeDateFrm::BitBtn2Click() {
  // A conversion error leaves the window open and the frames as they were.
  const platform::TDateTime wanted = ShownDateTime();
  TMainFrm* form = MainFrm;
  // Without a main window the click does nothing and the window stays open.
  if (!form) return;
  const RecordSide side = iab_ ? RecordSide::Iab : RecordSide::Vmn;
  const std::optional<platform::TDateTime> now = SideFirstTime(*form->Records, side);
  // Because the window is modeless, the record may have changed since SetDateTime. An empty side,
  // or a first stamp that differs by even one millisecond, ends with a warning and no shift.
  if (!now || DateShiftMs(*now, former_) != 0) {
    platform::Dialogs().MessageBox("The record has changed: open Change date again.", "Change date",
                                   platform::MB_OK | platform::MB_ICONWARNING);
    close();
    return;
  }
  // The shift is the millisecond difference between former_ and the wanted stamp. For example,
  // changing only the seconds from 00 to 05 gives a difference of 5000 ms.
  ShiftSideDates(*form->Records, side, DateShiftMs(former_, wanted));
  // The start list is rebuilt only for the Vmn side. Both sides then show the current channel and
  // start again.
  if (side == RecordSide::Vmn) form->RefreshStartList();
  form->ShowStartChannel(form->ChannelList->currentIndex(), form->StartList->currentIndex(), true, 0);
  close();
}
