// TMainFrm: the processing options of the Process and Option menus (with the family of
// chargeability windows), the computation inputs ("Compute", "Next", "Reset", "Get T") and the
// start and channel lists. Every handler ends by redrawing the shown start and channel or by
// recomputing it.

#include <QAction>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "Events.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "OptionsCore.h"
#include "ShowCore.h"
#include "VelmoraLogger.h"

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The four computation edits show an untouched value again.
void ResetColours(TMainFrm& f) {
  for (TLabeledEdit* edit : {f.InTxt, f.TMaxTxt, f.TMinTxt, f.TimeTxt}) edit->SetFontColor(FieldColor::Lime);
}

TSpanInputs ReadInputs(const TMainFrm& f) {
  return ReadSpanInputs(Text(f.TimeTxt), Text(f.InTxt), Text(f.TMinTxt), Text(f.TMaxTxt));
}

// Recomputes the selected start and channel from the sample buffers of the last display,
// overwriting its entry, as a user action.
void Recompute(TMainFrm& f, const TSpanInputs& in, int mode) {
  f.ComputeAndDisplay(f.Samples->Voltage(), in.PeriodMs, in.In, f.Samples->Current(), in.First, in.Last,
                      f.ChannelList->currentIndex(), f.StartList->currentIndex(), 1, 1, mode);
}

void Redraw(TMainFrm& f, bool reset) {
  f.ShowStartChannel(f.ChannelList->currentIndex(), f.StartList->currentIndex(), reset, 0);
}

// After a recompute in mode 2 (which stores the new entry and leaves the display alone), the
// stored entry is shown as a display shows it, so that the edits and charts never show a result
// that is no longer stored (and a Kestrix add writes what is seen).
void RecomputeAndShow(TMainFrm& f, const TSpanInputs& in) {
  Recompute(f, in, 2);
  f.ComputeAndDisplay(f.Samples->Voltage(), in.PeriodMs, in.In, f.Samples->Current(), in.First, in.Last,
                      f.ChannelList->currentIndex(), f.StartList->currentIndex(), 0, 1, 0);
}

// The handlers that change how a start is computed.
void RecomputeOptions(TMainFrm& f) {
  ResetColours(f);
  if (f.NothingToCompute()) return;
  platform::ProcessMessages();
  RecomputeAndShow(f, ReadInputs(f));
}

int Tag(const QObject* sender) { return sender ? sender->property("Tag").toInt() : 0; }

void SetTypeOfProcess(TMainFrm& f, QObject* sender, bool log) {
  auto* item = qobject_cast<QAction*>(sender);
  if (!item) return;
  item->setChecked(true);
  f.ProcessFlags = WithTypeOfProcess(f.ProcessFlags, static_cast<uint32_t>(Tag(item)));
  if (log) {
    VelmoraLogger::event() << "Change Type of process" << std::endl;
    VelmoraLogger::info() << TypeOfProcessText(f.ProcessFlags) << std::endl;
  }
  RecomputeOptions(f);
}

}  // namespace

void TMainFrm::UpdateOption() {
  TOptionChecks checks;
  checks.SearchTimeOnV = SearchTimeOnV->isChecked();
  checks.SearchTimeOnI = SearchTimeOnI->isChecked();
  checks.SearchTimeManual = SearchTimeManual->isChecked();
  checks.ZoomAuto = ZoomAuto->isChecked();
  checks.ISpacingUsed = ISpacingUsed->isChecked();
  Option = OptionFromChecks(Option, checks);
  VelmoraLogger::event() << "Update option" << std::endl;
  VelmoraLogger::info() << std::endl;
  VelmoraLogger::info() << OptionText(Option) << std::endl;
  VelmoraLogger::info() << std::endl;
}

void TMainFrm::ChannelListChange(QObject*) {
  ResetColours(*this);
  Redraw(*this, false);
}

void TMainFrm::StartListChange(QObject*) {
  ResetColours(*this);
  const int remembered = ChannelList->currentIndex();
  ChannelList->clear();
  const int start = StartList->currentIndex();
  int channels = 0;
  if (Records && start >= 0 && start < Records->VmnStarts.StartCount)
    channels = Records->VmnStarts.Starts[start].ChannelCount;
  // The count comes from the file: a frame never carries more values than this.
  channels = std::clamp(channels, 0, MaxVmnChannels);
  for (int k = 1; k <= channels; ++k) ChannelList->addItem(QString("Channel %1").arg(k));
  ChannelList->setCurrentIndex(ChannelAfterRebuild(remembered, ChannelList->count()));
  Redraw(*this, false);
}

TElectrodeTexts TMainFrm::ElectrodeTexts() const {
  TElectrodeTexts texts;
  texts.XCa = Text(XCaTxt);
  texts.YCa = Text(YCaTxt);
  texts.XCb = Text(XCbTxt);
  texts.YCb = Text(YCbTxt);
  for (size_t k = 0; k < texts.XP.size(); ++k) {
    texts.XP[k] = Text(PositionEdits[2 * k]);
    texts.YP[k] = Text(PositionEdits[2 * k + 1]);
  }
  return texts;
}

void TMainFrm::Manual(QObject*) {
  if (NothingToCompute()) return;
  VelmoraLogger::event() << "Change compute time" << std::endl;
  ResetColours(*this);

  const int start = StartList->currentIndex();
  if (start >= 0) {
    // Everything is converted before anything is stored: a typing error leaves the record as
    // it was.
    const TElectrodeInputs values = ReadElectrodeInputs(ElectrodeTexts());
    if (Records && start < Records->VmnStarts.StartCount) {
      TStartRecord& record = Records->VmnStarts.Starts[start];
      record.Electrode[0] = {values.XCa, values.YCa};
      record.Electrode[1] = {values.XCb, values.YCb};
      for (size_t k = 0; k < values.XP.size(); ++k) record.Electrode[2 + k] = {values.XP[k], values.YP[k]};
    }
  }

  const int channel = ChannelList->currentIndex();
  const auto looks = PositionEditLooks(ChannelList->count(), channel);
  for (int i = 0; i < PositionEditCount; ++i) {
    TLabeledEdit* edit = PositionEdits[i];
    if (!edit) continue;
    edit->SetFontColor(looks[i].Colour == FieldColour::Lime ? FieldColor::Lime : FieldColor::MoneyGreen);
    edit->setVisible(looks[i].Visible);
  }
  ScrollBoxSpacingP->verticalScrollBar()->setValue(SpacingScroll(channel));

  const TSpanInputs inputs = ReadInputs(*this);
  UpdateOption();
  Recompute(*this, inputs, 0);
}

void TMainFrm::ISpacingUsedExecute(QObject*) {
  ResetColours(*this);
  Option = WithBit(Option, ISpacingUsedOption, ISpacingUsed->isChecked());
  VelmoraLogger::event() << "Change Ca and Cb spacings from I-Ondavo" << std::endl;
  VelmoraLogger::info() << ISpacingText(Option) << std::endl;
  Redraw(*this, true);
}

void TMainFrm::NextStartExecute(QObject* sender) {
  if (NothingToCompute()) return;
  const TSpanTexts span = NextStartSpan(Text(TMaxTxt));
  TMinTxt->setText(QString::fromStdString(span.TMin));
  TMaxTxt->setText(QString::fromStdString(span.TMax));
  Manual(sender);
}

void TMainFrm::ReInitBtnClick(QObject*) {
  ResetColours(*this);
  TimeTxt->setText("0");
  Redraw(*this, true);
}

void TMainFrm::GetTAxisExecute(QObject*) {
  if (NothingToCompute()) return;
  const int32_t first = SecondsToSampleIndex(RawGraph->ZoomMinX());
  const int32_t last = SecondsToSampleIndex(RawGraph->ZoomMaxX());
  TMinTxt->setText(QString::fromStdString(FormatGeneral(first / 100.0)));
  TMaxTxt->setText(QString::fromStdString(FormatGeneral(last / 100.0)));
  platform::ProcessMessages();
  TSpanInputs inputs = ReadInputs(*this);
  // The span is the axis's, not its text read back.
  inputs.First = first;
  inputs.Last = last;
  RecomputeAndShow(*this, inputs);
}

void TMainFrm::TypeOfProcessClick(QObject* sender) { SetTypeOfProcess(*this, sender, true); }

void TMainFrm::Averagednoisysignalwithautomaticsynchro1Click(QObject* sender) {
  SetTypeOfProcess(*this, sender, false);
}

void TMainFrm::FilterClick(QObject* sender) {
  auto* item = qobject_cast<QAction*>(sender);
  if (!item) return;
  // The item has toggled its own check mark; the bit toggles with it.
  switch (Tag(item)) {
    case 0: FilterFlags ^= SpJumpsBit; break;
    case 1: FilterFlags ^= RejectNoiseBit; break;
    default: break;
  }
  VelmoraLogger::event() << "Change filter" << std::endl;
  VelmoraLogger::info() << FilterText(FilterFlags) << std::endl;
  RecomputeOptions(*this);
}

void TMainFrm::AbsoluteRhoClick(QObject*) {
  VelmoraLogger::event() << "Change absolute rho" << std::endl;
  ProcessFlags = WithBit(ProcessFlags, AbsoluteRhoBit, AbsoluteRho->isChecked());
  VelmoraLogger::info() << "Absolute rho : " << BoolText(ProcessFlags & AbsoluteRhoBit) << std::endl;
  RecomputeOptions(*this);
}

void TMainFrm::ReverseIabClick(QObject*) {
  VelmoraLogger::event() << "Change reverse polarity of transmitter" << std::endl;
  ProcessFlags = WithBit(ProcessFlags, ReverseIabBit, ReverseIab->isChecked());
  VelmoraLogger::info() << "Reverse polarity of transmitter : " << BoolText(ProcessFlags & ReverseIabBit)
                        << std::endl;
  platform::ProcessMessages();
  Redraw(*this, true);
}

void TMainFrm::IpModeClick(QObject* sender) {
  VelmoraLogger::event() << "Change chargeability windows" << std::endl;
  if (auto* item = qobject_cast<QAction*>(sender)) {
    item->setChecked(true);
    IpMode = Tag(item);
  }
  LogIpMode(IpMode);
  if (NothingToCompute()) return;
  platform::ProcessMessages();
  RecomputeAndShow(*this, ReadInputs(*this));
}
