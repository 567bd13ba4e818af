// TMainFrm: saving, splitting and clearing records, the change-date window and the Vmn/Iab
// synchronisation. The record work is in SaveCore; these handlers read the controls, ask for
// names and show the outcome.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "Changedate.h"
#include "Compute.h"
#include "Dialogs.h"
#include "Events.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "MainWork.h"
#include "SaveFile.h"
#include "SaveCore.h"
#include "Timedifference.h"

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

void LimeInputs(TMainFrm& f) {
  for (TLabeledEdit* edit : {f.InTxt, f.TMaxTxt, f.TMinTxt, f.TimeTxt}) edit->SetFontColor(FieldColor::Lime);
}

void ShowSaveError(const std::string& path, const std::string& reason) {
  platform::Dialogs().MessageBox("Error saving file : " + path + "\n" + reason, "Error",
                                 platform::MB_OK | platform::MB_ICONERROR);
}

// A save whose file is in place, but whose folder's flush failed: saved, as the file holds it,
// with the caveat that a power cut could still take it back.
void ShowSaveUnconfirmed(const std::string& path, const std::string& reason) {
  platform::Dialogs().MessageBox(UnconfirmedSaveText(path) + "\n" + reason, "Warning",
                                 platform::MB_OK | platform::MB_ICONWARNING);
}

// The upper-cased, trimmed extension of a name.
std::string UpperExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// --- electrode positions ---------------------------------------------------------------------

void TMainFrm::ScrollBoxSpacingPExit(QObject*) {
  // With nothing loaded the edits are empty and there is nothing to store them into.
  if (NothingToCompute()) return;
  // Every text is converted before anything is stored: a typing error changes nothing.
  const TElectrodeInputs values = ReadElectrodeInputs(ElectrodeTexts());
  ApplySpacing(*Records, Results, StartList->currentIndex(), ChannelList->currentIndex(), values);
}

// --- saving --------------------------------------------------------------------------------

namespace {

// Saves one side; its format follows the chosen name's extension, and a name with neither a
// block nor a raw extension gets the selected type's.
void SaveSide(TMainFrm& f, RecordSide side) {
  const bool vmn = side == RecordSide::Vmn;
  platform::FileDialogRequest request = f.SaveDialog;
  request.Filters = vmn ? std::vector<platform::FileFilter>{{"RiRuzUzir file (*.vrw)", "*.vrw"}, {"Ondavo Vmn (*.vmn)", "*.vmn"}}
                        : std::vector<platform::FileFilter>{{"RiRuzUzir file (*.irw)", "*.irw"}, {"Ondavo Iab (*.iab)", "*.iab"}};
  request.FileMustExist = false;
  const platform::SaveChoice chosen =
      platform::ChooseSaveName(request, [&](const std::string& typed, int filterIndex) -> platform::SaveTargets {
        if (FormatOfName(typed) != SideFileFormat::None) return {typed, {}};
        return {typed + platform::TypeExtension(request, filterIndex == 2 ? 2 : 1), {}};
      });
  if (!chosen.Accepted) return;
  f.LastSavePath = chosen.Path;
  TWaitCursor cursor;
  platform::ProcessMessages(true);
  // A spacing text that is not a number stops here: nothing changed, nothing written.
  f.ScrollBoxSpacingPExit(nullptr);
  f.FileVersion = 512;
  const SaveResult result = SaveRecordFile(f.LastSavePath, vmn ? SaveWhat::Vmn : SaveWhat::Iab, *f.Records, f.Results,
                                           f.SavedSettings());
  if (result.ok && result.unconfirmed) ShowSaveUnconfirmed(f.LastSavePath, result.message);
  if (result.ok) return;
  if (result.blockRefused) {
    ShowSaveError(f.LastSavePath, result.message + (vmn ? "\nSave it as a .vrw file." : "\nSave it as a .irw file."));
  } else {
    ShowSaveError(f.LastSavePath, result.message);
  }
}

}  // namespace

TSavedSettings TMainFrm::SavedSettings() const {
  TSavedSettings s;
  s.Timing = Timing;
  s.ProcessFlags = ProcessFlags;
  s.FilterFlags = FilterFlags;
  s.ProcessExtra = ProcessExtra;
  s.IpMode = IpMode;
  s.Option = Option;
  std::copy(std::begin(Reserved), std::end(Reserved), std::begin(s.Reserved));
  return s;
}

void TMainFrm::TakeSavedSettings(const TSavedSettings& s) {
  Timing = s.Timing;
  ProcessFlags = s.ProcessFlags;
  FilterFlags = s.FilterFlags;
  ProcessExtra = s.ProcessExtra;
  IpMode = s.IpMode;
  Option = s.Option;
}

void TMainFrm::SaveExecute(QObject*) {
  platform::FileDialogRequest request = SaveDialog;
  request.Filters = {{"RiRuzUzir file (*.xrw)", "*.xrw"}};
  request.FileMustExist = false;
  // Whatever extension is typed, the saved state is written as .xrw.
  const platform::SaveChoice chosen = platform::ChooseSaveName(request, [](const std::string& typed, int) {
    return platform::SaveTargets{std::filesystem::path(typed).replace_extension(".xrw").string(), {}};
  });
  if (!chosen.Accepted) return;
  LastSavePath = chosen.Path;
  TWaitCursor cursor;
  platform::ProcessMessages(true);
  ScrollBoxSpacingPExit(nullptr);
  FileVersion = 512;
  const SaveResult result = SaveRecordFile(LastSavePath, SaveWhat::State, *Records, Results, SavedSettings());
  if (result.ok && result.unconfirmed) ShowSaveUnconfirmed(LastSavePath, result.message);
  if (!result.ok) ShowSaveError(LastSavePath, result.message);
}

void TMainFrm::SaveIabExecute(QObject*) { SaveSide(*this, RecordSide::Iab); }

void TMainFrm::SaveVmnExecute(QObject*) { SaveSide(*this, RecordSide::Vmn); }

// --- split -----------------------------------------------------------------------------------

void TMainFrm::SplitFileExecute(QObject*) {
  if (NothingToCompute()) return;
  const auto sample = [](const std::string& text) { return SecondsToSampleIndex(TextToFloat(text)); };
  const int32_t a = ReadField(TMinFieldName, Text(TMinTxt), sample);
  const int32_t b = ReadField(TMaxFieldName, Text(TMaxTxt), sample);
  platform::FileDialogRequest request = SaveDialog;
  request.Filters = {{"Ondavo Iab (*.iab)", "*.iab"}, {"Ondavo Vmn (*.vmn)", "*.vmn"}};
  const bool vmnLoaded = Records->VmnStarts.StartCount > 0;
  request.FilterIndex = vmnLoaded ? 2 : 1;
  // A name with neither a block extension takes the selected type's.
  const platform::SaveChoice chosen =
      platform::ChooseSaveName(request, [](const std::string& typed, int filterIndex) -> platform::SaveTargets {
        const std::string ext = UpperExtension(typed);
        if (ext == ".IAB" || ext == ".VMN") return {typed, {}};
        return {typed + (filterIndex == 2 ? ".vmn" : ".iab"), {}};
      });
  if (!chosen.Accepted) return;
  LastSavePath = chosen.Path;
  const std::string ext = UpperExtension(LastSavePath);

  RecordSide side = RecordSide::Iab;
  int start = 0;
  if (ext == ".IAB") {
    if (Records->VmnStarts.StartCount > 0) {
      platform::Dialogs().MessageBox("can't be used with two files open", "Open Iab file alone",
                                     platform::MB_OK | platform::MB_ICONERROR);
      return;
    }
    // StartList lists no Iab starts: start 0 unless a valid one is selected.
    const int selected = StartList->currentIndex();
    if (Records->IabStarts.StartCount > 1 && selected >= 0 && selected < Records->IabStarts.StartCount) start = selected;
  } else {
    if (Records->IabStarts.StartCount > 0) {
      platform::Dialogs().MessageBox("can't be used with two files open", "Open Vmn file alone",
                                     platform::MB_OK | platform::MB_ICONERROR);
      return;
    }
    side = RecordSide::Vmn;
    start = StartList->currentIndex();
  }

  TWaitCursor cursor;
  const SplitResult result = SplitStart(*Records, side, start, a, b, LastSavePath);
  if (result.ok && result.unconfirmed) ShowSaveUnconfirmed(LastSavePath, result.message);
  if (result.ok) return;
  if (result.message == NothingToSplitText) {
    platform::Dialogs().MessageBox(result.message, "Split file", platform::MB_OK | platform::MB_ICONWARNING);
  } else {
    ShowSaveError(LastSavePath, result.message);
  }
}

// --- clears ----------------------------------------------------------------------------------

void TMainFrm::ClearIabFileExecute(QObject*) { ClearIab(); }

void TMainFrm::ClearVmnFileExecute(QObject* sender) { ClearVmn(sender, 0); }

namespace {

void EmptyIabSide(TMainFrm& f) {
  ClearSide(*f.Records, f.Results, RecordSide::Iab);
  f.IabFileName.clear();
  f.IabFilePath.clear();
  f.IabFileList.clear();
}

void EmptyVmnSide(TMainFrm& f) {
  f.ChannelList->setCurrentIndex(-1);
  f.StartList->setCurrentIndex(-1);
  f.ChannelList->clear();
  f.StartList->clear();
  ClearSide(*f.Records, f.Results, RecordSide::Vmn);
  f.VmnFileName.clear();
  f.VmnFilePath.clear();
  for (platform::Chart* chart : {f.DataGraph, f.IpGraph, f.FFTGraph}) {
    chart->Empty();
    chart->Redraw();
  }
}

}  // namespace

void TMainFrm::ClearIab() {
  EmptyIabSide(*this);
  LimeInputs(*this);
  RawGraph->SetManualScaleControlX(platform::sgAutoScale);
  ShowStartChannel(ChannelList->currentIndex(), StartList->currentIndex(), true, 0);
  ChangedateIabfile1->setEnabled(false);
}

void TMainFrm::ClearVmn(QObject*, int mode) {
  EmptyVmnSide(*this);
  LimeInputs(*this);
  RawGraph->SetManualScaleControlX(platform::sgAutoScale);
  ShowStartChannel(-1, -1, true, mode);
  ChangedateVmnfile1->setEnabled(false);
}

void TMainFrm::ClearAll() {
  EmptyIabSide(*this);
  EmptyVmnSide(*this);
  LimeInputs(*this);
  RawGraph->SetManualScaleControlX(platform::sgAutoScale);
  ShowStartChannel(-1, -1, true, 3);
  ChangedateIabfile1->setEnabled(false);
  ChangedateVmnfile1->setEnabled(false);
}

// --- change date -----------------------------------------------------------------------------

void TMainFrm::RefreshStartList() {
  const std::vector<std::string> texts = StartListTexts(*Records, RecordSide::Vmn);
  const int count = std::min(StartList->count(), static_cast<int>(texts.size()));
  for (int i = 0; i < count; ++i) StartList->setItemText(i, QString::fromStdString(texts[static_cast<size_t>(i)]));
}

namespace {

void ShowChangeDate(TMainFrm& form, RecordSide side) {
  const std::optional<platform::TDateTime> first = SideFirstTime(*form.Records, side);
  if (!first) return;
  if (!ChangeDateFrm) ChangeDateFrm = new TChangeDateFrm(&form);
  ChangeDateFrm->SetDateTime(*first, side == RecordSide::Iab);
  ChangeDateFrm->show();
  ChangeDateFrm->raise();
  ChangeDateFrm->activateWindow();
}

}  // namespace

void TMainFrm::ChangedateIabfile1Click(QObject*) { ShowChangeDate(*this, RecordSide::Iab); }

void TMainFrm::ChangedateVmnfile1Click(QObject*) { ShowChangeDate(*this, RecordSide::Vmn); }

// --- Vmn/Iab synchronisation -----------------------------------------------------------------

void TMainFrm::SynchronizeExecute(QObject*) {
  const int start = StartList->currentIndex();
  // A selection outside the Vmn starts counts as none.
  if (start >= 0 && start < Records->VmnStarts.StartCount && Records->IabStarts.FrameCount > 0) {
    if (!TimeDifferenceFrm) TimeDifferenceFrm = new TTimeDifferenceFrm(this);
    TTimeDifferenceFrm& dialog = *TimeDifferenceFrm;
    const platform::TDateTime vmn = Records->VmnFrames[Records->VmnStarts.FirstFrame[start]].Time;
    const platform::TDateTime iab = Records->IabFrames[0].Time;
    dialog.FirstStartVmn->setText(QString::fromStdString(platform::DateTimeToStr(vmn)));
    dialog.FirstStartIab->setText(QString::fromStdString(platform::DateTimeToStr(iab)));
    dialog.TrueTimeDifferenceEdt->setText(QString::fromStdString(GeneralNumberText(VmnIabDifference(vmn, iab))));
    dialog.TimeDifferencEdt->setText(QString::fromStdString(GeneralNumberText(Results.TimeOffset)));
    dialog.ShowModal();
    // However the dialog was closed, the typed offset applies; a text that is not a number
    // raises the conversion error, keeps the offset and skips the refresh.
    const double offset = TextToFloat(Text(dialog.TimeDifferencEdt));
    // An offset that a saved state could not hold is refused like a text that is not a number:
    // the offset in force stays and nothing is refreshed.
    const std::string refusal = TimeOffsetRefusal(offset);
    if (!refusal.empty()) {
      platform::Dialogs().MessageBox(refusal, "Synchronize Vmn<>Iab", unsigned{platform::MB_OK} | platform::MB_ICONERROR);
      return;
    }
    Results.TimeOffset = offset;
  } else {
    // Nothing to line up: say why before the display is refreshed as usual.
    const std::string why = Records->IabStarts.FrameCount <= 0
                                ? "No Iab record is loaded: open the Iab file of this measurement to synchronize it "
                                  "with the Vmn record."
                                : "No start is selected: select a start of the Vmn record to synchronize.";
    platform::Dialogs().MessageBox(why, "Synchronize Vmn<>Iab", platform::MB_OK | platform::MB_ICONINFORMATION);
  }
  ShowStartChannel(ChannelList->currentIndex(), StartList->currentIndex(), true, 0);
}
