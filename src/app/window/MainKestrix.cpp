// TMainFrm: adding computed results to a Kestrix measurement file ("Add to Kestrix file" and
// "Add all channels to Kestrix file"); the batch adds through AddToKestrixBinFile too.

#include <QComboBox>
#include <QStatusBar>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "KestrixAddCore.h"
#include "LabeledEdit.h"
#include "LibraryError.h"
#include "Main.h"

namespace {

constexpr const char* kWriteErrorText = "Error when writing data on Kestrix file";

// The system's text, with the reason under it when there is one (a full disk, a lock, a file
// that cannot be read or may not be written).
void ShowWriteError(const std::string& reason) {
  std::string text = kWriteErrorText;
  if (!reason.empty()) text += "\n\n" + reason;
  platform::Dialogs().MessageBox(text, ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
}

std::string ReasonOf(const std::exception& e) { return e.what(); }

// Runs step; while another program keeps the file locked, asks the user whether to try again
// (OK) or to give up (Cancel), so that the window never waits for the lock itself. False when
// the user gave up.
template <typename Step>
bool WhileInUse(Step step) {
  for (;;) {
    try {
      step();
      return true;
    } catch (const FileBusyError& e) {
      const std::string text = std::string(e.what()) + ".\n\nOK: try again when it is free. Cancel: do not add.";
      if (platform::Dialogs().MessageBox(text, ApplicationTitle, platform::MB_OKCANCEL | platform::MB_ICONWARNING) !=
          platform::IDOK)
        return false;
    }
  }
}

std::shared_ptr<TKestrixSet> NewKestrixSet() {
  auto set = std::make_shared<TKestrixSet>();
  set->SetLockWait(std::chrono::milliseconds(0));
  return set;
}

}  // namespace

void TMainFrm::ShowKestrixLockWarning() {
  if (!KestrixSet) return;
  const std::string warning = KestrixSet->TakeLockWarning();
  if (!warning.empty()) statusBar()->showMessage(QString::fromStdString(warning));
}

int32_t TMainFrm::AddToKestrixBinFile(const std::string& fileName, int32_t start, int32_t channel, float* rhoOut,
                                      const std::string& iabName, const std::string& vmnName) {
  const TResultEntry* found = FindResultEntry(*Records, Results, start, channel);
  if (!found) return 0;
  // A copy: the file dialog and the reader let window events run.
  const auto entry = std::make_unique<TResultEntry>(*found);

  if (!KestrixFileName.empty()) OpenDialogBin.InitialDir = std::filesystem::path(KestrixFileName).parent_path().string();
  if (fileName.empty()) {
    const platform::FileDialogResult answer = platform::Dialogs().OpenDialog(OpenDialogBin);
    if (!answer.Accepted || answer.Files.empty()) return 0;
    KestrixFileName = answer.Files.front();
  } else {
    KestrixFileName = fileName;
  }

  const TKestrixAdd add{KestrixFileName, iabName, vmnName, IabFilePath, VmnFilePath};
  if (!KestrixSet) KestrixSet = NewKestrixSet();
  TKestrixAddOutcome outcome;
  const bool done = WhileInUse([&] { outcome = AddResultToKestrixFile(*KestrixSet, add, *entry, WorkingDirectory); });
  ShowKestrixLockWarning();
  if (!done) return 0;
  if (rhoOut) *rhoOut = entry->Rho;
  return outcome.Overload;
}

void TMainFrm::UpdateWorkingDirectory(const std::string& path) {
  WorkingDirectory = UpdatedWorkingDirectory(WorkingDirectory, path);
}

void TMainFrm::AddToBinExecute(QObject*) {
  try {
    AddToKestrixBinFile("", StartList->currentIndex(), ChannelList->currentIndex(), nullptr, IabFileName, VmnFileName);
  } catch (const std::exception& e) {
    ShowWriteError(ReasonOf(e));
  } catch (...) {
    ShowWriteError({});
  }
}

void TMainFrm::AddAllToBinExecute(QObject*) {
  if (ChannelList->currentIndex() < 0) return;
  const platform::FileDialogResult answer = platform::Dialogs().OpenDialog(OpenDialogBin);
  if (!answer.Accepted || answer.Files.empty()) return;
  KestrixFileName = answer.Files.front();
  const std::string ext = UpperFileExt(KestrixFileName);
  if (ext != ".BINX" && ext != ".BIN") return;

  // The set kept since the last add (read again only when the file changed), every channel
  // added in memory, and the file written once. A file that cannot be read is never written:
  // every channel is still shown, and refused.
  if (!KestrixSet) KestrixSet = NewKestrixSet();
  TKestrixSet& set = *KestrixSet;
  // The reasons of the failures, each once, in the order met.
  std::vector<std::string> reasons;
  auto fail = [&](const std::string& reason) {
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
  };
  auto failed = [&](auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      fail(ReasonOf(e));
    } catch (...) {
      fail({});
    }
  };
  bool givenUp = false;
  failed([&] {
    if (!set.IsOpen() || set.FileName() != KestrixFileName)
      givenUp = !WhileInUse([&] { set.Open(KestrixFileName); });
  });
  if (givenUp) return;
  std::string directory = WorkingDirectory;
  for (int i = 0; i < ChannelList->count(); ++i) {
    ChannelList->setCurrentIndex(i);
    for (TLabeledEdit* edit : {InTxt, TMaxTxt, TMinTxt, TimeTxt}) edit->SetFontColor(FieldColor::Lime);
    ShowStartChannel(i, StartList->currentIndex(), false, 0);
    const TResultEntry* found = FindResultEntry(*Records, Results, StartList->currentIndex(), i);
    if (!found || !set.IsOpen()) continue;  // a file that did not open was told once
    failed([&] { set.Add({KestrixFileName, IabFileName, VmnFileName, IabFilePath, VmnFilePath}, *found, directory); });
  }
  bool saved = false;
  failed([&] {
    givenUp = !WhileInUse([&] { set.Save(); });
    saved = !givenUp;
  });
  ShowKestrixLockWarning();
  if (saved) {
    WorkingDirectory = directory;
  } else {
    set.Close();  // the channels not written are not written by a later add either
  }
  if (givenUp || reasons.empty()) return;
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() || reason.empty() ? "" : "\n") + reason;
  ShowWriteError(text);
}
