// TMainFrm: adding computed results to a Kestrix measurement file ("Add to Kestrix file" and
// "Add all channels to Kestrix file"); the batch adds through AddToKestrixBinFile too.

#include <QComboBox>
#include <filesystem>
#include <memory>

#include "KestrixAddCore.h"
#include "LabeledEdit.h"
#include "Main.h"

namespace {

constexpr const char* kWriteErrorText = "Error when writing data on Kestrix file";

void ShowWriteError() {
  platform::Dialogs().MessageBox(kWriteErrorText, ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
}

}  // namespace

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
  if (!KestrixSet) KestrixSet = std::make_shared<TKestrixSet>();
  const TKestrixAddOutcome outcome = AddResultToKestrixFile(*KestrixSet, add, *entry, WorkingDirectory);
  if (rhoOut) *rhoOut = entry->Rho;
  return outcome.Overload;
}

void TMainFrm::UpdateWorkingDirectory(const std::string& path) {
  WorkingDirectory = UpdatedWorkingDirectory(WorkingDirectory, path);
}

void TMainFrm::AddToBinExecute(QObject*) {
  try {
    AddToKestrixBinFile("", StartList->currentIndex(), ChannelList->currentIndex(), nullptr, IabFileName, VmnFileName);
  } catch (...) {
    ShowWriteError();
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
  if (!KestrixSet) KestrixSet = std::make_shared<TKestrixSet>();
  TKestrixSet& set = *KestrixSet;
  bool failed = false;
  try {
    if (!set.IsOpen() || set.FileName() != KestrixFileName) set.Open(KestrixFileName);
  } catch (...) {
    failed = true;
  }
  std::string directory = WorkingDirectory;
  for (int i = 0; i < ChannelList->count(); ++i) {
    ChannelList->setCurrentIndex(i);
    for (TLabeledEdit* edit : {InTxt, TMaxTxt, TMinTxt, TimeTxt}) edit->SetFontColor(FieldColor::Lime);
    ShowStartChannel(i, StartList->currentIndex(), false, 0);
    const TResultEntry* found = FindResultEntry(*Records, Results, StartList->currentIndex(), i);
    if (!found) continue;
    try {
      set.Add({KestrixFileName, IabFileName, VmnFileName, IabFilePath, VmnFilePath}, *found, directory);
    } catch (...) {
      failed = true;
    }
  }
  try {
    set.Save();
    WorkingDirectory = directory;
  } catch (...) {
    set.Close();  // the channels not written are not written by a later add either
    failed = true;
  }
  if (failed) ShowWriteError();
}
