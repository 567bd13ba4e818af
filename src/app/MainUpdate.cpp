// TMainFrm: the update check, from "?" > "Check update" and at the end of the constructor.

#include "Main.h"
#include "Paths.h"
#include "Shell.h"
#include "UpdateCheckCore.h"
#include "UrlDownload.h"

bool TMainFrm::CheckUpdate() {
  TUpdateSettings settings;
  settings.Server = UpdateServer;
  settings.KeyFile = UpdateKeyFile;
  // Not the private temporary folder: that goes at exit while the setup may still read its file.
  settings.UpdatesFolder = platform::AppDataFolder() / "Ravelin" / "Updates";
  int major = 0, minor = 0, release = 0, build = 0;
  GetProgramVersion(major, minor, release, build);

  const TUpdateOutcome outcome = RunUpdateCheck(
      settings, {major, minor, release},
      [](const std::string& text, const std::string& caption, unsigned flags) {
        return platform::Dialogs().MessageBox(text, caption, flags);
      },
      [](const std::filesystem::path& file) { return platform::ShellOpen(file.string()); },
      [](const std::string& url, const platform::DownloadOptions& options, const platform::DownloadSink& sink) {
        return platform::UrlDownload(url, options, sink);
      });
  if (!outcome.Failure.empty()) throw EUpdateCheck(outcome.Failure, outcome.AfterConsent);
  return outcome.Result;
}

void TMainFrm::Checkupdate1Click(QObject*) {
  try {
    if (!CheckUpdate()) platform::Dialogs().ShowMessage(UpToDateText);
  } catch (const std::exception& e) {
    platform::Dialogs().MessageBox(e.what(), ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  }
}
