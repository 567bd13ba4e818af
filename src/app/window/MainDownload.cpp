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
  // Asked before the transfer, on every file the record may be saved as (a Vmn or Iab record
  // file, or a Kestrix file of an older instrument's measurements), never on the name typed.
  const platform::SaveChoice chosen = platform::ChooseSaveName(
      SaveDialogBin,
      [](const std::string& typed, int) {
        platform::SaveTargets targets{typed, {}};
        for (const uint32_t kind : {TMerovanTembra::kSystemVmn, TMerovanTembra::kSystemIab, 1u})
          targets.Writes.push_back(DownloadPath(typed, kind));
        return targets;
      },
      "Download", DownloadReplaceQuestion);
  if (!chosen.Accepted) return;
  const std::string& target = chosen.Path;
  const std::vector<std::string>& existing = chosen.Replaced;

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
      platform::Dialogs().ShowMessage("Measurements saved in the Kestrix file " + MerovanTembraFrm->SavedPath +
                                      (MerovanTembraFrm->MissingStores.empty() ? std::string()
                                                                              : "\n" + MerovanTembraFrm->MissingStores));
      break;
    case Kind::None:
      break;  // nothing saved: window, caption and current file stay as they were
  }
}
