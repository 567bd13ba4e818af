// A logout (SIGTERM) while the batch's end box waits for the user: the box closes and the program
// ends by the signal, as it does during the run, once the run's log and results are saved.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#include "BatchFrm.h"
#include "BatchLogFrm.h"
#include "Main.h"
#include "QtDialogs.h"
#include "QtTestApplication.h"
#include "Registry.h"
#include "Shell.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// A compute run over a file that does not open writes no Kestrix file: it ends with the box.
// `atBox` runs once the box is up; after 3 s the box is answered, as a user would.
void RunBatchToItsEndBox(const std::function<void()>& atBox) {
  TempDir appData, settings, files;
  setenv("APPDATA", appData.path().c_str(), 1);
  platform::SetSettingsFolder(settings.path());
  platform::SetShellForTesting([](const platform::ShellRequest&) { return true; });
  platform::SetDialogs(std::make_shared<platform::QtDialogs>());
  TMainFrm form;
  TBatchLogFrm log(&form);
  BatchLogFrm = &log;
  form.VmnFileList = {(files / "missing.vmn").string()};
  form.KestrixFileName = (files / "out.binx").string();
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<TBatchFrm*>(QApplication::activeModalWidget())) dialog->BatchCompute->click();
  });
  QTimer watch;
  int ticks = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (ticks++ == 0) atBox();
    if (ticks > 300) box->accept();
  });
  watch.start(10);
  form.Batch->trigger();
  BatchLogFrm = nullptr;
  platform::SetShellForTesting({});
}

}  // namespace

TEST(BatchEndBoxDeathTest, ASignalWhileTheEndBoxIsUpEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          RunBatchToItsEndBox([signal] { std::raise(signal); });
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
  }
}

// The box answered by the user ends the batch as before: the window goes on.
TEST(BatchEndBoxDeathTest, TheEndBoxAnsweredLeavesTheProgramRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RunBatchToItsEndBox([] {
          if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
        });
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}
