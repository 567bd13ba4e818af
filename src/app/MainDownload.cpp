// TMainFrm: the Download action. It asks for the target name, hands it to the download dialog
// and opens what the dialog saved: a record file is opened as the Open action opens it, a Kestrix
// file of an older instrument's measurements is announced.

#include <filesystem>

#include "Dialogs.h"
#include "Main.h"
#include "MerovanTembraFrm.h"
#include "VelmoraLogger.h"

void TMainFrm::DownloadExecute(QObject* sender) {
  // Only one download at a time: the dialog's transfer lets window events through.
  if (!MerovanTembraFrm || MerovanTembraFrm->isVisible()) return;

  SaveDialogBin.Filters = OpenDialog.Filters;
  SaveDialogBin.DefaultExt.clear();  // the suffix comes from the kind of record downloaded
  SaveDialogBin.FileMustExist = false;
  const platform::FileDialogResult chosen = platform::Dialogs().SaveDialog(SaveDialogBin);
  if (!chosen.Accepted || chosen.Files.empty()) return;
  const std::string target = chosen.Files.front();

  std::string existing;
  for (const char* suffix : {".vmn", ".iab", ".binx"}) {
    std::error_code ec;
    if (std::filesystem::exists(target + suffix, ec)) existing += target + suffix + "\n";
  }
  if (!existing.empty() &&
      platform::Dialogs().MessageBox(existing + "already exists. Replace it with the downloaded data?", "Download",
                                     platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
    return;

  MerovanTembraFrm->Target = target;
  MerovanTembraFrm->exec();

  using Kind = TMerovanTembraFrm::TSavedKind;
  switch (MerovanTembraFrm->SavedKind) {
    case Kind::Vmn:
    case Kind::Iab:
      CurrentFileName = MerovanTembraFrm->SavedPath;
      OpenFile(sender, 0);
      setWindowTitle(QString::fromStdString(IabFileName + " / " + VmnFileName + " / " + ExtraFileName));
      break;
    case Kind::Binx:
      platform::Dialogs().ShowMessage("Measurements saved in the Kestrix file " + MerovanTembraFrm->SavedPath);
      break;
    case Kind::None:
      break;  // nothing saved: window, caption and current file stay as they were
  }
}
