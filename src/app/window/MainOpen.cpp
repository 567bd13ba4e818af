// TMainFrm: opening record files (Open action, OpenFile), the block-file reader and writer, and
// the PPS check.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <exception>

#include "Events.h"
#include "Hrw.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "MainWork.h"
#include "OpenCore.h"
#include "RawFiles.h"
#include "Tthreadopenfile.h"
#include "VelmoraLogger.h"

namespace {

// The main window as the open sequence sees it.
class TMainOpenWindow final : public TOpenWindow {
 public:
  // Adapter through which OpenRecordFile drives the window's lists, fields, menus and readers; it
  // holds a reference to the window and lives only for one OpenFile call.
  explicit TMainOpenWindow(TMainFrm& form) : f_(form) {}

  void ClearLists() override {
    f_.ChannelList->clear();
    f_.StartList->clear();
  }
  void FillStartList(const std::vector<std::string>& texts) override {
    for (const std::string& text : texts) f_.StartList->addItem(QString::fromStdString(text));
    // Selects the first start only when one was added; an empty list keeps no selection.
    if (f_.StartList->count() > 0) f_.StartList->setCurrentIndex(0);
  }
  void FillChannelList(int n) override {
    // Captions count from 1, e.g. n = 3 adds "Channel 1" to "Channel 3"; n of 0 or less adds none.
    for (int c = 1; c <= n; ++c) f_.ChannelList->addItem(QString("Channel %1").arg(c));
    if (f_.ChannelList->count() > 0) f_.ChannelList->setCurrentIndex(0);
  }
  // Zero-based combo index, which is -1 when the list is empty.
  int SelectedChannel() const override { return f_.ChannelList->currentIndex(); }
  int SelectedStart() const override { return f_.StartList->currentIndex(); }
  void HideBatchOK() override { f_.BatchOKLbl->hide(); }
  void SetInputsLime() override {
    for (TLabeledEdit* edit : {f_.InTxt, f_.TMaxTxt, f_.TMinTxt, f_.TimeTxt}) edit->SetFontColor(FieldColor::Lime);
  }
  void SetCaption(const std::string& caption) override { f_.setWindowTitle(QString::fromStdString(caption)); }
  void ErrorBox(const std::string& text) override {
    platform::Dialogs().MessageBox(text, "Error", unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  }
  void ClearDisplay() override { f_.ClearShownRecord(); }
  void FocusStartList() override { f_.StartList->setFocus(); }
  void EnableChangeDate(bool iab, bool vmn) override {
    if (iab && f_.IsBuilt(f_.ChangedateIabfile1)) f_.ChangedateIabfile1->setEnabled(true);
    if (vmn && f_.IsBuilt(f_.ChangedateVmnfile1)) f_.ChangedateVmnfile1->setEnabled(true);
  }
  void CheckMenus() override {
    f_.CheckProcessMenu();
    f_.CheckIpModeMenu();
    f_.CheckOptionActions();
  }
  bool ReadBlockFile(bool isVmn) override {
    // Each reader sets LastReadReason; copying it right after the read makes ReadFailureReason
    // report this read.
    const bool read = f_.ReadBlockFile(isVmn ? 1 : 0);
    reason_ = f_.LastReadReason;
    return read;
  }
  ReadOutcome ReadHrwFile() override {
    const bool read = f_.ReadHrwFile(f_.CurrentFileName);
    reason_ = f_.LastReadReason;
    return read ? ReadOutcome::Read : ReadOutcome::Failed;
  }
  std::string ReadFailureReason() const override { return reason_; }
  ReadOutcome ReadRawFile(bool isVmn) override {
    const RawReadResult r = ::ReadRawFile(f_.CurrentFileName, *f_.Records, isVmn ? RecordSide::Vmn : RecordSide::Iab);
    // The side was emptied: no result of the record before may be recalled for it.
    if (r.status == RawReadResult::Failed) f_.Results.Reset();
    return Outcome(r, true);
  }
  ReadOutcome ReadSavedStateFile(bool older) override {
    TSavedSettings s = f_.SavedSettings();
    // The reader works on a copy of the settings; only a successful read hands it back, so a
    // failed read leaves the window's settings as they were.
    const RawReadResult r = ::ReadSavedState(f_.CurrentFileName, *f_.Records, f_.Results, s, older);
    if (r.ok()) f_.TakeSavedSettings(s);
    return Outcome(r, false);
  }
  void CheckPpsLost() override { f_.CheckPpsLost(); }
  void ShowStartChannel(int channel, int start, bool reset, int mode) override {
    f_.ShowStartChannel(channel, start, reset, mode);
  }

 private:
  // Maps a reader status to the sequence's outcome; Refused also logs and shows a box, while
  // Failed leaves the switch to log its message.
  ReadOutcome Outcome(const RawReadResult& r, bool raw) {
    reason_ = r.reason;
    switch (r.status) {
      case RawReadResult::Read:
        return ReadOutcome::Read;
      case RawReadResult::Refused:
        VelmoraLogger::error() << r.message << std::endl;
        ErrorBox("Error opening file : " + f_.CurrentFileName + "\nVersion not compatible");
        return ReadOutcome::Refused;
      case RawReadResult::CannotOpen:
        // Only raw files log a file that cannot be opened; saved-state files pass raw as false.
        if (raw) VelmoraLogger::error() << "Cannot open file : " << f_.CurrentFileName << "\n" << r.reason << std::endl;
        return ReadOutcome::Failed;
      case RawReadResult::Failed:
        break;
    }
    VelmoraLogger::error() << r.message << std::endl;
    return ReadOutcome::Failed;
  }
  TMainFrm& f_;
  std::string reason_;
};

}  // namespace

void TMainFrm::OpenFile(QObject*, int mode) {
  TMainOpenWindow window(*this);
  // The mode is passed through unchanged, along with the window's file names and paths.
  OpenRecordFile(CurrentFileName, mode, *Records, Results,
                 {VmnFileName, VmnFilePath, IabFileName, IabFilePath, ExtraFileName}, window);
}

void TMainFrm::OpenExecute(QObject* sender) {
  OpenDialog.Filters = {{"All files", "*.hrw;*.vmn;*.iab;*.xrw;*.vrw;*.irw;*.srw"},
                        {"Merovan file (*.hrw)", "*.hrw"},
                        {"Ondavo Vmn (*.vmn)", "*.vmn"},
                        {"Ondavo Iab (*.iab)", "*.iab"},
                        {"RiRuzUzir file *.xrw", "*.xrw"},
                        {"Vmn file (*.vrw)", "*.vrw"},
                        {"Iab file (*.irw)", "*.irw"},
                        {"RiRuzUzir old file *.srw", "*.srw"}};
  OpenDialog.AllowMultiSelect = false;
  // With single selection only the first file is used; a cancelled dialog or an empty choice
  // changes nothing.
  const platform::FileDialogResult chosen = platform::Dialogs().OpenDialog(OpenDialog);
  if (!chosen.Accepted || chosen.Files.empty()) return;

  TWaitCursor cursor;
  // The please-wait panel is shown and messages pumped so it paints before the long read starts.
  ShowPleaseWait(*this);
  platform::ProcessMessages(true);
  CurrentFileName = chosen.Files.front();
  // Its destructor hides the panel even if OpenFile throws; declared after the cursor, it is
  // destroyed before the cursor goes.
  struct PanelOff {
    TMainFrm& form;
    ~PanelOff() { HidePleaseWait(form); }
  } panelOff{*this};
  OpenFile(sender, 0);
  setWindowTitle(QString::fromStdString(RecordCaption()));
}

void TMainFrm::CheckPpsLost() {
  // Uses the selected start, which is -1 when the start list is empty.
  const TPpsState pps = ::CheckPpsLost(*Records, StartList->currentIndex());
  IabPpsLost = pps.IabPpsLost;
  VmnPpsLost = pps.VmnPpsLost;
}

bool TMainFrm::ReadBlockFile(int IsVmn) {
  LastReadReason.clear();
  // The callback fills StartList with the start texts the reader supplies and selects the first.
  TThreadOpenFile thread(false, IsVmn, *Records, CurrentFileName, [this](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) StartList->addItem(QString::fromStdString(text));
    if (StartList->count() > 0) StartList->setCurrentIndex(0);
  });
  // No open, clear or option change may run while the reader fills the record data.
  platform::ProcessMessages(true);
  thread.WaitFor();
  platform::ProcessMessages(true);
  // An exception in the reader is kept and rethrown here only to turn it into a reason text; it
  // does not leave this method.
  if (thread.FatalException) {
    try {
      std::rethrow_exception(thread.FatalException);
    } catch (const std::exception& e) {
      LastReadReason = e.what();
    } catch (...) {
      LastReadReason = "unknown error";
    }
    VelmoraLogger::error() << CurrentFileName << " : " << LastReadReason << std::endl;
    return false;
  }
  // A ReturnValue of zero means the read failed; the reason then comes from the thread's result.
  if (thread.ReturnValue == 0) LastReadReason = thread.Result.reason;
  if (thread.ReturnValue == 0 && !thread.Result.message.empty())
    VelmoraLogger::error() << thread.Result.message << std::endl;
  return thread.ReturnValue != 0;
}

bool TMainFrm::ReadHrwFile(const std::string& fileName) {
  HrwReadResult r;
  LastReadReason.clear();
  try {
    r = ::ReadHrwFile(fileName, *Records);
  } catch (const std::bad_alloc&) {
    r.status = HrwReadResult::Failed;
    r.reason = "not enough memory";
  }
  LastReadReason = r.reason;
  // Warnings are logged whatever the status.
  for (const std::string& warning : r.warnings) VelmoraLogger::warning() << fileName << " : " << warning << std::endl;
  switch (r.status) {
    case HrwReadResult::Read:
      break;
    // A file that cannot be opened is only logged; malformed and failed reads show a message
    // instead.
    case HrwReadResult::CannotOpen:
      VelmoraLogger::error() << r.message << std::endl;
      return false;
    case HrwReadResult::Malformed:
      platform::Dialogs().ShowMessage("Error : file malformed : " + r.message);
      return false;
    case HrwReadResult::Failed:
      platform::Dialogs().ShowMessage("error read file");
      return false;
  }
  // Only after a successful read is the start list rebuilt, from the Vmn side of the records.
  StartList->clear();
  for (const std::string& text : StartListTexts(*Records, RecordSide::Vmn)) StartList->addItem(QString::fromStdString(text));
  if (StartList->count() > 0) StartList->setCurrentIndex(0);
  return true;
}

bool TMainFrm::IsBlockTag(const unsigned char* tag) { return ::IsBlockTag(tag); }

// The flag chooses the side to write; the shared writer's result is returned unchanged.
BlockWriteResult TMainFrm::WriteBlockFile(bool IsVmn, FILE* stream) {
  return ::WriteBlockFile(*Records, IsVmn ? RecordSide::Vmn : RecordSide::Iab, stream);
}
