// The "Sort data" dialog offscreen: its button states through a sort, and a sort that leaves the
// main window's record as it was.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "CopyFileFrm.h"
#include "Main.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "Tthreadcopyfile.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

// Writes a record pair at base with one channel and a single start of frames frames; the test
// below finds a .vmn and an .iab from it.
void WritePair(const fs::path& base, int32_t frames = 600) {
  recgen::RecordParams p;
  p.startFrames = {frames};
  p.channels = std::vector<recgen::ChannelSignal>(1);
  recgen::WriteRecordPair(p, base);
}

// Enabled state of Select, Destination, Sort, Clear all, Clear selected, Cancel.
std::string Buttons(const TCopyFileFrm& form) {
  // One character per button in the order named above, '1' when enabled, so "100110" reads Select
  // on, Destination off, Sort off, both Clear buttons on, Cancel off.
  std::string states;
  for (const QPushButton* b : {form.selectFolderButton, form.outputFolderButton, form.CopyButton, form.ClearAllButton,
                               form.ClearSelectedButton, form.CancelButton})
    states += b->isEnabled() ? '1' : '0';
  return states;
}

// Each test gets fresh input and output folders; folder pickers answer from dialogs->folderAnswers
// in order, and messages shown are collected in dialogs->Texts().
struct CopyFileFrmTest : ::testing::Test {
  TempDir in, out;
  ScopedScriptedDialogs dialogs;
};

}  // namespace

TEST_F(CopyFileFrmTest, ButtonsFollowTheListTheDestinationAndTheSort) {
  fs::create_directories(in / "VF0012DAT");
  WritePair(in / "VF0012DAT/1234@230517_101530");
  fs::create_directories(in / "bad/VF1DAT");
  WritePair(in / "bad/VF1DAT/1@230517_101530");

  TCopyFileFrm form;
  form.show();
  // With an empty list and no destination, only Select and the two Clear buttons are enabled.
  EXPECT_EQ(Buttons(form), "100110");
  EXPECT_FALSE(form.ErrorText->isVisible());

  dialogs->folderAnswers = {(in / "VF0012DAT").string()};
  form.selectFolderButtonClick();
  // The folder holds one pair, so both of its files are listed.
  EXPECT_EQ(form.ListBox1->count(), 2);
  // A non-empty list enables Destination; Sort still waits for a destination.
  EXPECT_EQ(Buttons(form), "110110");
  dialogs->folderAnswers = {out.path().string()};
  form.outputFolderButtonClick();
  EXPECT_EQ(form.outputFolder->text().toStdString(), out.path().string());
  EXPECT_EQ(Buttons(form), "111110");

  // While the sort runs, its calls wait for the main thread: only Cancel is enabled.
  form.CopyButtonClick();
  EXPECT_EQ(Buttons(form), "000001");
  form.WaitForSort();
  // A sort with nothing to report hides the form.
  EXPECT_FALSE(form.isVisible());
  // The day folder 23-05-17 comes from 230517, and the inserted 0012 comes from the folder name
  // VF0012DAT.
  EXPECT_TRUE(fs::exists(out / "23-05-17/1234-0012@230517_101530.vmn"));
  EXPECT_TRUE(dialogs->Texts().empty());

  // A folder error stops the sort: the error shows, the list stays, every button but Cancel.
  form.show();
  // The finished sort emptied the list.
  EXPECT_EQ(form.ListBox1->count(), 0);
  // The first answer is taken by the source picker, the second by the destination picker.
  dialogs->folderAnswers = {(in / "bad").string(), out.path().string()};
  form.selectFolderButtonClick();
  form.outputFolderButtonClick();
  form.CopyButtonClick();
  form.WaitForSort();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.ErrorText->isVisible());
  EXPECT_EQ(form.ErrorText->text().toStdString(),
            "Error : Directory name is incorrect : \"VF1DAT\". The directory must be name VF****DAT or IF****DAT "
            "where * are numbers");
  // Both files of the refused folder stay listed, and the progress bar is back at zero.
  EXPECT_EQ(form.ListBox1->count(), 2);
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(Buttons(form), "111110");

  // Clear selected, then the last entry: Sort and Destination go off with the list.
  form.ListBox1->item(0)->setSelected(true);
  // One of the two entries is removed and the list is still not empty, so no button changes.
  form.ClearSelectedButtonClick();
  EXPECT_EQ(Buttons(form), "111110");
  form.ListBox1->item(0)->setSelected(true);
  // Removing the last entry turns Destination and Sort off, although a destination was chosen.
  form.ClearSelectedButtonClick();
  EXPECT_EQ(Buttons(form), "100110");
}

TEST_F(CopyFileFrmTest, ACancelledSortShowsItsReportAndClosingWaitsForIt) {
  fs::create_directories(in / "VF0012DAT");
  // There are ten files in all, so the sort is far from done when Cancel comes.
  for (int i = 0; i < 5; ++i) WritePair(in / ("VF0012DAT/" + std::to_string(i) + "@230517_101530"));
  TCopyFileFrm form;
  form.show();
  dialogs->folderAnswers = {(in / "VF0012DAT").string(), out.path().string()};
  form.selectFolderButtonClick();
  form.outputFolderButtonClick();
  form.CopyButtonClick();
  // The thread cannot pass its first synchronised call before the main thread serves it.
  form.CancelButtonClick();
  EXPECT_EQ(form.ListBox1->count(), 0);
  // Closing waits for the sort thread, so by the next lines it has finished with the end
  // Cancelled.
  form.close();
  ASSERT_NE(form.LastThread(), nullptr);
  EXPECT_TRUE(form.LastThread()->Finished());
  EXPECT_EQ(form.LastThread()->End, SortEnd::Cancelled);
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Sort cancelled.\n"});
  // There is no day folder: nothing was copied before the cancel.
  EXPECT_FALSE(fs::exists(out / "23-05-17"));
}

TEST_F(CopyFileFrmTest, ASortLeavesTheMainWindowsIabRecordAsItWas) {
  TempDir appData, settings, files;
  // APPDATA and the settings folder point at temporary folders, so the main window's setup touches
  // no files outside them.
  setenv("APPDATA", appData.path().c_str(), 1);
  platform::SetSettingsFolder(settings.path());
  recgen::RecordParams p;
  // Two starts and two channels, unlike the single-start pair to sort, so a sort that wrote into
  // the main window's record would change the values checked below.
  p.startFrames = {2000, 1500};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  recgen::WriteRecordPair(p, files / "loaded");
  fs::create_directories(in / "IF0003DAT");
  WritePair(in / "IF0003DAT/7@230517_101530", 900);

  {
    TMainFrm main;
    main.CurrentFileName = (files / "loaded.iab").string();
    main.OpenFile(&main, 0);
    const TRecordData& records = *main.Records;
    ASSERT_EQ(records.IabStarts.StartCount, 2);
    const int32_t frames = records.IabStarts.FrameCount;
    const float value = records.IabFrames[1700].Sample.Current;
    const std::string current = main.CurrentFileName;

    // Copy1Click makes the global CopyFileFrm that the sort below runs in.
    main.Copy1Click(&main);
    ASSERT_NE(CopyFileFrm, nullptr);
    dialogs->folderAnswers = {(in / "IF0003DAT").string(), out.path().string()};
    CopyFileFrm->selectFolderButtonClick();
    CopyFileFrm->outputFolderButtonClick();
    CopyFileFrm->CopyButtonClick();
    CopyFileFrm->WaitForSort();

    EXPECT_TRUE(fs::exists(out / "23-05-17/7-0003@230517_101530.iab"));
    EXPECT_EQ(records.IabStarts.StartCount, 2);
    EXPECT_EQ(records.IabStarts.FrameCount, frames);
    EXPECT_EQ(records.IabFrames[1700].Sample.Current, value);
    EXPECT_EQ(main.CurrentFileName, current);
  }
  // Destroying the main window clears the global form pointer.
  EXPECT_EQ(CopyFileFrm, nullptr);
  // The logger's queued messages are drained so they do not reach later tests.
  VelmoraLogger& logger = VelmoraLogger::getInstance();
  while (VelmoraLogger::hasMessages()) logger.popMessage();
}
