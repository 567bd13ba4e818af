// The "Batch" action in the main window, offscreen: the batch list dialog hands its lists back,
// a name that is not a Kestrix file asks for one, the run writes the Kestrix file and its log,
// the close box changes nothing, and closing the log window stops a run.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

#include "ApplicationHooks.h"
#include "BatchFrm.h"
#include "Chart.h"
#include "LabeledEdit.h"
#include "BatchLogFrm.h"
#include "BatchText.h"
#include "FileFaults.h"
#include "Main.h"
#include "NothingShown.h"
#include "OldKestrixFile.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "Shell.h"
#include "TempDir.h"

namespace fs = std::filesystem;

// RunningBatch is read only as a null or non-null flag in ClosingTheLogWindowStopsTheRun, so an
// incomplete declaration of its type is enough here.
class TThreadBatch;
extern TThreadBatch* RunningBatch;

namespace {

// Builds an accepted file-dialog answer that names one file; the tests push one of these into
// fileAnswers for each file dialog they expect the action to open.
platform::FileDialogResult Picked(const fs::path& file) {
  platform::FileDialogResult r;
  r.Accepted = true;
  r.Files = {file.string()};
  return r;
}

// Holds temporary folders for application data, settings and records, the scripted dialogs, the
// main window with its batch log window, and the paths of one Iab record and two Vmn records.
struct BatchWindowTest : ::testing::Test {
  TempDir appData, settings, files;
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<TMainFrm> form;
  std::unique_ptr<TBatchLogFrm> log;
  std::string iab, vmn1, vmn2;

  // APPDATA and the settings folder point at temporary folders, so the window's stored settings
  // come from and go to them, and every shell request is answered true.
  void SetUp() override {
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settings.path());
    platform::SetShellForTesting([](const platform::ShellRequest&) { return true; });
    form = std::make_unique<TMainFrm>();
    // The log window is published through the global BatchLogFrm, and its OnStop is wired to
    // StopBatch; that wiring is what lets closing the log window stop a run in
    // ClosingTheLogWindowStopsTheRun.
    log = std::make_unique<TBatchLogFrm>(form.get());
    BatchLogFrm = log.get();
    log->OnStop = [this] { form->StopBatch(); };
    // Both pairs use the same parameters (500 ms time base, one start at frame 2000, two
    // channels); written under IN0001 and VP0002, they give the IN0001.iab, IN0001.vmn and
    // VP0002.vmn files the tests use.
    recgen::RecordParams p;
    p.timeBaseMs = 500;
    p.startFrames = {2000};
    p.channels = std::vector<recgen::ChannelSignal>(2);
    recgen::WriteRecordPair(p, files / "IN0001");
    recgen::WriteRecordPair(p, files / "VP0002");
    iab = (files / "IN0001.iab").string();
    vmn1 = (files / "IN0001.vmn").string();
    vmn2 = (files / "VP0002.vmn").string();
  }
  // The global pointer is cleared before the log window is destroyed, so it never points at a
  // freed window; then the shell hook is removed again.
  void TearDown() override {
    BatchLogFrm = nullptr;
    log.reset();
    form.reset();
    platform::SetShellForTesting({});
  }
  // Runs `inDialog` on the batch list dialog once it shows, then the action.
  void RunBatch(std::function<void(TBatchFrm&)> inDialog) {
    // The zero-delay timer runs on the next turn of the event loop, which the tests rely on being
    // inside the batch list dialog's modal loop; ASSERT_NE there only leaves the lambda, so a
    // missing dialog fails the test without running inDialog.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TBatchFrm*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      inDialog(*dialog);
    });
    form->Batch->trigger();
  }
};

}  // namespace

// The Vmn list starts with vmn1 alone; the first queued file answer serves the Add Iab button and
// the second the question for a Kestrix file, because "out.txt" is typed into the dialog.
TEST_F(BatchWindowTest, ComputeRunAsksForAKestrixFileAndWritesItWithItsLog) {
  form->VmnFileList = {vmn1};
  dialogs->fileAnswers.push_back(Picked(iab));             // "Add Iab File to list"
  dialogs->fileAnswers.push_back(Picked(files / "out.binx"));  // out.txt is not a Kestrix file
  std::vector<std::string> shownVmn;
  RunBatch([&](TBatchFrm& d) {
    // Read before anything is added, so it shows what the dialog received from the form rather
    // than what it hands back.
    shownVmn = TBatchFrm::Items(d.FileListBoxVmn);
    EXPECT_EQ(d.NumberFileVmn->text().toStdString(), "- Number of files : 1");
    d.FileListBoxVmn->addItem(QString::fromStdString(vmn2));
    d.OpenIABFile->click();
    EXPECT_EQ(d.NumberFileIab->text().toStdString(), "- Number of files : 1");
    d.KestrixLblTxt->setText("out.txt");
    d.BatchCompute->click();
  });
  EXPECT_EQ(shownVmn, std::vector<std::string>{vmn1});
  // The log is written beside the Kestrix file under the same stem, so out.binx gives out.log.
  EXPECT_EQ(form->KestrixFileName, (files / "out.binx").string());
  EXPECT_TRUE(fs::exists(files / "out.binx"));
  const std::string text = FileText(files / "out.log");
  EXPECT_NE(text.find("\r\nPROCESS :\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nFILE Iab : " + iab + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tFILE Vmn : " + vmn2), std::string::npos);
  EXPECT_NE(text.find("Rho(Ohm.m)= "), std::string::npos);
  // The lists were handed back; ClearAll empties the Iab list after the run.
  EXPECT_EQ(form->VmnFileList, (std::vector<std::string>{vmn1, vmn2}));
  EXPECT_TRUE(form->IabFileList.empty());
  EXPECT_NE(log->BatchMemo->toPlainText().toStdString().find("Kestrix file: " + (files / "out.binx").string()),
            std::string::npos);
  // rfind with position 0 can only match at the start, so comparing with 0 checks that the title
  // begins with the text.
  EXPECT_EQ(log->windowTitle().toStdString().rfind("Batch ended, process time : ", 0), 0u);
  EXPECT_TRUE(dialogs->Texts().empty());
}

// A header the disk did not take is said in the log window, which shows all the same, and goes
// into the log with the next block; a Kestrix file added to without a lock is said in the status
// line and the log.
TEST_F(BatchWindowTest, WhatTheRunCouldNotDoToItsLogOrLockIsSaid) {
  // The fault scope ends before the checks, so only the batch's own writes meet the failed flush;
  // the log window must show the message and still be visible.
  form->VmnFileList = {vmn1};
  {
    filefaults::ScopedFileFaults faults;
    filefaults::FailFlush(1, EIO);
    dialogs->fileAnswers.push_back(Picked(files / "test.log"));
    ASSERT_TRUE(form->BatchTest(nullptr));
  }
  EXPECT_TRUE(log->isVisible());
  EXPECT_NE(log->BatchMemo->toPlainText().toStdString().find(
                BatchLogNotWrittenText((files / "test.log").string(), std::strerror(EIO))),
            std::string::npos);
  const std::string text = FileText(files / "test.log");
  // The header that failed to go out must still land in the file, before the first Vmn line.
  EXPECT_LT(text.find("\r\nPROCESS :\r\n"), text.find("FILE Vmn : " + vmn1));

  // With the Kestrix file already set, pressing Compute runs without asking for one; the lock
  // failure must be said in the status line, and that same text must also be in share.log.
  form->VmnFileList = {vmn1};
  form->KestrixFileName = (files / "share.binx").string();
  {
    filefaults::ScopedFileFaults faults;
    filefaults::FailLocks(ENOLCK);
    RunBatch([&](TBatchFrm& d) { d.BatchCompute->click(); });
  }
  const std::string said = form->statusBar()->currentMessage().toStdString();
  EXPECT_NE(said.find("keeps no locks"), std::string::npos) << said;
  EXPECT_NE(FileText(files / "share.log").find(said), std::string::npos);
}

// Closing with the close box must keep the form's list at vmn1 even though vmn2 was added in the
// dialog, and must start no run, so no log is written.
TEST_F(BatchWindowTest, CloseBoxLeavesTheListsAsTheyWere) {
  form->VmnFileList = {vmn1};
  RunBatch([&](TBatchFrm& d) {
    d.FileListBoxVmn->addItem(QString::fromStdString(vmn2));
    d.close();
  });
  EXPECT_EQ(form->VmnFileList, std::vector<std::string>{vmn1});
  EXPECT_FALSE(fs::exists(files / "out.log"));
}

TEST_F(BatchWindowTest, ClosingTheLogWindowStopsTheRun) {
  form->VmnFileList = {vmn1, vmn2};
  form->KestrixFileName = (files / "out.binx").string();
  // The repeating zero-interval timer polls every loop turn until a run exists, then stops itself
  // and closes the log window once; closing it calls OnStop, which is StopBatch.
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!RunningBatch) return;
    closer.stop();
    log->close();
  });
  closer.start();
  RunBatch([&](TBatchFrm& d) { d.BatchCompute->click(); });
  const std::string text = FileText(files / "out.log");
  EXPECT_NE(text.find("PROCESS :"), std::string::npos);
  // The run stopped after the header and before the first Vmn block, so no Kestrix file exists and
  // the memo has no end line.
  EXPECT_EQ(text.find("FILE Vmn"), std::string::npos);
  EXPECT_FALSE(fs::exists(files / "out.binx"));
  EXPECT_TRUE(log->BatchMemo->toPlainText().isEmpty() ||
              log->BatchMemo->toPlainText().indexOf("Batch ended") < 0);
  EXPECT_TRUE(dialogs->Texts().empty());  // a stopped run shows no box
}

// Unchecking CheckBox2 with 500 typed must move the form to manual time search, with exactly one
// of the three search items checked, and must log the manual time line.
TEST_F(BatchWindowTest, UncheckingTheIabTimeSearchChoosesTheTypedTimeAndKeepsOneItemChecked) {
  form->VmnFileList = {vmn1};
  form->KestrixFileName = (files / "out.binx").string();
  ASSERT_TRUE(form->SearchTimeOnI->isChecked());
  RunBatch([&](TBatchFrm& d) {
    d.CheckBox2->setChecked(false);
    d.TimeTxt->setText("500");
    d.BatchCompute->click();
  });
  EXPECT_TRUE(form->SearchTimeManual->isChecked());
  EXPECT_FALSE(form->SearchTimeOnI->isChecked());
  EXPECT_FALSE(form->SearchTimeOnV->isChecked());
  EXPECT_EQ(form->TimeTxt->text().toStdString(), "500");
  EXPECT_NE(FileText(files / "out.log").find("\tTime : Enter Time manualy\r\n"), std::string::npos);
}

TEST_F(BatchWindowTest, AfterARunTheWindowIsAsAfterClearAll) {
  // A record is opened first so the charts and the Vp field hold values that the run must clear.
  form->CurrentFileName = vmn1;
  form->OpenFile(form.get(), 0);
  ASSERT_GT(form->RawGraph->Points(), 0);
  ASSERT_FALSE(form->VpTxt->text().isEmpty());
  form->VmnFileList = {vmn1};
  form->KestrixFileName = (files / "out.binx").string();
  RunBatch([&](TBatchFrm& d) { d.BatchCompute->click(); });
  EXPECT_EQ(form->windowTitle().toStdString(), ApplicationTitle);
  EXPECT_TRUE(form->BatchOKLbl->isHidden());
  EXPECT_EQ(form->StartList->count(), 0);
  // The results of the record shown before the run go with it.
  ExpectNothingShown(*form);
}

TEST_F(BatchWindowTest, TheEndBoxComesUpOverAWindowThatShowsNothingOfTheRecordBefore) {
  form->CurrentFileName = vmn1;
  form->OpenFile(form.get(), 0);
  ASSERT_FALSE(form->VpTxt->text().isEmpty());
  // A run that writes no Kestrix file ends with a box.
  form->VmnFileList = {(files / "missing.vmn").string()};
  form->KestrixFileName = (files / "out.binx").string();
  // The probe replaces the scripted dialogs for this run only, and onBox checks the window at the
  // moment the box comes up; the previous service is put back before the asserts.
  auto probe = std::make_shared<ScriptedDialogs>();
  std::vector<std::string> captions;
  probe->onBox = [&] {
    captions.push_back(form->windowTitle().toStdString());
    ExpectNothingShown(*form);
  };
  const std::shared_ptr<platform::DialogService> previous = platform::SetDialogs(probe);
  RunBatch([&](TBatchFrm& d) { d.BatchCompute->click(); });
  platform::SetDialogs(previous);
  ASSERT_EQ(probe->Texts().size(), 1u);
  EXPECT_EQ(captions, std::vector<std::string>{ApplicationTitle});
}

TEST_F(BatchWindowTest, AnOldKestrixFileCutShortEndsWithItsErrorInTheLogAndNoWarningBox) {
  // The application's warning hook, as the program installs it: a box.
  const library::WarningHook previous = library::SetWarningHook([](const std::string& text, const std::string& caption) {
    platform::Dialogs().MessageBox(text, caption, platform::MB_OK | platform::MB_ICONWARNING);
  });
  WriteOldKestrixFile(files / "big.bin", 64001);
  form->VmnFileList = {vmn1};
  RunBatch([&](TBatchFrm& d) {
    d.KestrixLblTxt->setText(QString::fromStdString((files / "big.bin").string()));
    d.BatchCompute->click();
  });
  library::SetWarningHook(previous);
  for (const std::string& text : dialogs->Texts()) EXPECT_EQ(text.find("64000 data points"), std::string::npos) << text;
  const std::string log = FileText(files / "big.log");
  EXPECT_NE(log.find("\r\nErrors :\r\n\t" + (files / "big.bin").string() + " holds 64000 records"), std::string::npos)
      << log;
}
