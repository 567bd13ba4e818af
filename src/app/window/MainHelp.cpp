// TMainFrm: the "?" menu (about box, the maker's web pages, help file) and the start of
// Linkscout.

#include <filesystem>

#include "About.h"
#include "Dialogs.h"
#include "Main.h"
#include "Paths.h"
#include "Shell.h"

void TMainFrm::AboutExecute(QObject*) {
  TAboutBoxFrm box(this, WebLinks, false);
  box.exec();
}

void TMainFrm::HomePageExecute(QObject*) { platform::ShellOpenOrSay(WebLinks.HomePage, "Home page"); }

void TMainFrm::ProductSupportExecute(QObject*) { platform::ShellOpenOrSay(WebLinks.SupportPage(), "Product support"); }

void TMainFrm::HelpFileExecute(QObject*) { ShowHelp(-1); }

void TMainFrm::ShowHelp(int /*topic*/) {
  // The desktop's viewer opens the file on its first page; it has no way to be sent to a help
  // context by number.
  const std::filesystem::path file = platform::ProgramFolder() / "Ravelin.chm";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    platform::Dialogs().MessageBox(
        platform::ShellFailureText(file.string(), "The help file is not installed beside the program."), "Help file",
        platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  platform::ShellOpenOrSay(file.string(), "Help file");
}

void TMainFrm::Linkscout1Click(QObject*) {
  namespace fs = std::filesystem;
  const fs::path folder = platform::ProgramFolder();
  // Installed side by side; in a build tree each program has its own folder.
  fs::path program = folder / "linkscout";
  std::error_code ec;
  if (!fs::exists(program, ec)) program = folder.parent_path() / "linkscout" / "linkscout";
  platform::StartProgram(program, {});
}
