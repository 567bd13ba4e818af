// TMainFrm: the Download action. It asks for the target name, hands it to the download dialog
// and opens what the dialog saved: a record file is opened as the Open action opens it, a Kestrix
// file of an older instrument's measurements is announced.

#include <filesystem>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Main.h"
#include "MerovanTembra.h"
#include "MerovanTembraFrm.h"
#include "VelmoraLogger.h"

void TMainFrm::DownloadExecute(QObject* sender) {
  // Only one download at a time: the dialog's transfer lets window events through.
  if (!MerovanTembraFrm || MerovanTembraFrm->isVisible()) return;

  SaveDialogBin.Filters = OpenDialog.Filters;
  SaveDialogBin.DefaultExt.clear();  // the suffix comes from the kind of record downloaded
  SaveDialogBin.FileMustExist = false;
  // The replace question is asked below on the names the record may be saved under, not by the
  // dialog on the name typed.
  platform::FileDialogRequest request = SaveDialogBin;
  request.ConfirmOverwrite = false;
  const platform::FileDialogResult chosen = platform::Dialogs().SaveDialog(request);
  if (!chosen.Accepted || chosen.Files.empty()) return;
  const std::string target = chosen.Files.front();

  // Asked before the transfer, on every file the record may be saved as (a Vmn or Iab record
  // file, or a Kestrix file of an older instrument's measurements).
  std::vector<std::string> existing;
  for (const uint32_t kind : {TMerovanTembra::kSystemVmn, TMerovanTembra::kSystemIab, 1u}) {
    const std::string path = DownloadPath(target, kind);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) existing.push_back(path);
  }
  if (!existing.empty()) {
    std::string names;
    for (const std::string& path : existing) names += path + "\n";
    if (platform::Dialogs().MessageBox(names + "already exists. Replace it with the downloaded data?", "Download",
                                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
      return;
  }

  MerovanTembraFrm->Target = target;
  MerovanTembraFrm->ReplaceAgreed = existing;
  MerovanTembraFrm->exec();

  using Kind = TMerovanTembraFrm::TSavedKind;
  switch (MerovanTembraFrm->SavedKind) {
    case Kind::Vmn:
    case Kind::Iab:
      CurrentFileName = MerovanTembraFrm->SavedPath;
      OpenFile(sender, 0);
      setWindowTitle(QString::fromStdString(RecordCaption()));
      break;
    case Kind::Binx:
      platform::Dialogs().ShowMessage("Measurements saved in the Kestrix file " + MerovanTembraFrm->SavedPath);
      break;
    case Kind::None:
      break;  // nothing saved: window, caption and current file stay as they were
  }
}
