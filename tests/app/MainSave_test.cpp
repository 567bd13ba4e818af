// Saving, splitting, clearing, changing dates and synchronising through the main window,
// offscreen, with the scripted dialog service.

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>

#include "Changedate.h"
#include "HandlerGuard.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "MerovanTembraFrm.h"
#include "MainWindowFixture.h"
#include "QtTestApplication.h"
#include "RawFiles.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "SaveCore.h"
#include "SaveFile.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "Timedifference.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

struct SaveWindowTest : MainWindowFixture {
  TempDir files;

  fs::path Pair(int starts = 1) {
    recgen::RecordParams p;
    p.startFrames = std::vector<int32_t>(static_cast<size_t>(starts), 3000);
    p.channels = std::vector<recgen::ChannelSignal>(2);
    const fs::path base = files / "pair";
    recgen::WriteRecordPair(p, base);
    return base;
  }
  void Answer(const fs::path& path, int filterIndex) {
    dialogs->fileAnswers.push_back({true, {path.string()}, filterIndex});
  }
};

}  // namespace

TEST_F(SaveWindowTest, TheNamesExtensionChoosesTheFormatAndFailuresKeepTheOldFile) {
  const fs::path base = Pair();
  TMainFrm& form = *this->form;
  Open(base.string() + ".vmn");
  ASSERT_EQ(form.Records->VmnStarts.StartCount, 1);

  // The block type selected, a raw name typed: a raw file that opens again.
  const fs::path raw = files / "x.vrw";
  Answer(raw, 2);
  platform::Guarded([&] { form.SaveVmnExecute(nullptr); });
  EXPECT_TRUE(dialogs->Texts().empty());
  auto back = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadRawFile(raw, *back, RecordSide::Vmn).ok());
  EXPECT_EQ(back->VmnStarts.FrameCount, form.Records->VmnStarts.FrameCount);

  // A name without extension takes the selected type's.
  Answer(files / "y", 2);
  platform::Guarded([&] { form.SaveVmnExecute(nullptr); });
  EXPECT_TRUE(fs::exists(files / "y.vmn"));

  // A spacing text that is not a number: the error, nothing written (the replace agreed to).
  const std::vector<uint8_t> before = FileBytes(raw);
  form.XCaTxt->setText("abc");
  Answer(raw, 1);
  dialogs->boxAnswers = {platform::IDYES};
  platform::Guarded([&] { form.SaveVmnExecute(nullptr); });
  ASSERT_EQ(dialogs->Texts().size(), 2u);
  EXPECT_EQ(dialogs->Texts()[0], raw.string() + "\nalready exists. Do you want to replace it?");
  EXPECT_NE(dialogs->Texts()[1].find("abc"), std::string::npos);
  EXPECT_EQ(FileBytes(raw), before);
  form.XCaTxt->setText("10");

  // A write that fails part-way: the box, and the old file as it was.
  const int64_t limit = SaveFile::setWriteLimitForTesting(100);
  Answer(raw, 1);
  dialogs->boxAnswers = {platform::IDYES};
  platform::Guarded([&] { form.SaveVmnExecute(nullptr); });
  SaveFile::setWriteLimitForTesting(limit);
  ASSERT_EQ(dialogs->Texts().size(), 4u);
  EXPECT_EQ(dialogs->Texts()[3].rfind("Error saving file : " + raw.string() + "\n", 0), 0u) << dialogs->Texts()[3];
  EXPECT_EQ(FileBytes(raw), before);

  // Save all: any extension becomes .xrw, and the state opens again.
  Answer(files / "state.txt", 1);
  platform::Guarded([&] { form.SaveExecute(nullptr); });
  auto state = std::make_unique<TRecordData>();
  TResultList results;
  TSavedSettings settingsBack;
  ASSERT_TRUE(ReadSavedState(files / "state.xrw", *state, results, settingsBack, false).ok());
  EXPECT_EQ(state->VmnStarts.FrameCount, form.Records->VmnStarts.FrameCount);
}

// Every save action of the window, a name typed without extension where the file with the
// extension the action adds exists: the question names that file; Return (No, its default) keeps
// it byte for byte and opens the dialog again on the name typed; Yes replaces it.
TEST_F(SaveWindowTest, EverySaveAsksBeforeReplacingTheFileItWritesNotTheNameTyped) {
  const fs::path base = Pair();
  TMainFrm& form = *this->form;
  Open(base.string() + ".vmn");
  ASSERT_GE(form.ChannelList->currentIndex(), 0);
  form.TMinTxt->setText("0");
  form.TMaxTxt->setText("10");
  TMerovanTembraFrm download(&form);
  MerovanTembraFrm = &download;

  const std::string replaceIt = "\nalready exists. Do you want to replace it?";
  struct Case {
    const char* action;
    std::function<void()> run;
    const char* typed;
    int filterIndex;
    const char* written;  // the file the action writes, which exists beforehand
    bool yesWrites;       // Yes goes on to write it here (the download would start a transfer)
  } cases[] = {
      {"Save all", [&] { form.SaveExecute(nullptr); }, "s1", 1, "s1.xrw", true},
      {"Save all, another extension", [&] { form.SaveExecute(nullptr); }, "s2.txt", 1, "s2.xrw", true},
      {"Save Vmn, raw type", [&] { form.SaveVmnExecute(nullptr); }, "line3", 1, "line3.vrw", true},
      {"Save Vmn, block type", [&] { form.SaveVmnExecute(nullptr); }, "line4", 2, "line4.vmn", true},
      {"Save Iab, raw type", [&] { form.SaveIabExecute(nullptr); }, "line5", 1, "line5.irw", true},
      {"Split file", [&] { form.SplitFileExecute(nullptr); }, "cut", 2, "cut.vmn", true},
      {"Export raw data", [&] { form.Rawdataallchannel1Click(nullptr); }, "raw", 1, "raw.txt", true},
      {"Export...", [&] { form.ExportExecute(nullptr); }, "result", 1, "result.txt", true},
      {"Raw chart as text", [&] { form.RawData1Click(nullptr); }, "rawchart", 4, "rawchart.txt", true},
      {"Average chart as text", [&] { form.Stackeddata1Click(nullptr); }, "avg", 4, "avg.txt", true},
      {"Chargeability chart as PNG", [&] { form.Chargeability1Click(nullptr); }, "ip", 1, "ip.png", true},
      {"FFT chart as BMP", [&] { form.FFT1Click(nullptr); }, "fft", 3, "fft.bmp", true},
      {"Download", [&] { form.DownloadExecute(nullptr); }, "rec", 1, "rec.vmn", false},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    const fs::path typed = files / c.typed, written = files / c.written;
    WriteBytes(written, old);
    dialogs->shown.clear();
    dialogs->fileRequests.clear();
    Answer(typed, c.filterIndex);
    dialogs->boxAnswers = {ScriptedDialogs::Return};
    platform::Guarded(c.run);
    const bool download = std::string(c.action) == "Download";
    const std::string question =
        written.string() + (download ? "\nalready exists. Replace it with the downloaded data?" : replaceIt);
    EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{question}) << c.action;
    EXPECT_EQ(FileBytes(written), old) << c.action;
    if (typed != written) {
      EXPECT_FALSE(fs::exists(typed)) << c.action;
    }
    ASSERT_EQ(dialogs->fileRequests.size(), 2u) << c.action;
    EXPECT_FALSE(dialogs->fileRequests[0].ConfirmOverwrite) << c.action;  // the dialog asks nothing itself
    EXPECT_EQ(dialogs->fileRequests[1].FileName, typed.string()) << c.action;
    EXPECT_EQ(dialogs->fileRequests[1].FilterIndex, c.filterIndex) << c.action;
    if (!c.yesWrites) continue;

    dialogs->shown.clear();
    Answer(typed, c.filterIndex);
    dialogs->boxAnswers = {platform::IDYES};
    platform::Guarded(c.run);
    EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{question}) << c.action;
    EXPECT_NE(FileBytes(written), old) << c.action;
    // The chart exports belong to the charts and leave LastSavePath alone.
    if (std::string(c.action).find("chart") == std::string::npos) {
      EXPECT_EQ(form.LastSavePath, written.string()) << c.action;
    }
  }
  MerovanTembraFrm = nullptr;
}

TEST_F(SaveWindowTest, SplitWithBothSidesAndClearsOfEitherSide) {
  const fs::path base = Pair(2);
  TMainFrm& form = *this->form;
  Open(base.string() + ".iab");
  Open(base.string() + ".vmn");
  ASSERT_EQ(form.StartList->count(), 2);

  form.TMinTxt->setText("0");
  form.TMaxTxt->setText("10");
  Answer(files / "slice.vmn", 2);
  platform::Guarded([&] { form.SplitFileExecute(nullptr); });
  ASSERT_EQ(dialogs->Texts(), std::vector<std::string>{"can't be used with two files open"});
  EXPECT_EQ(dialogs->shown.back().caption, "Open Vmn file alone");
  EXPECT_FALSE(fs::exists(files / "slice.vmn"));

  // Clear Vmn: the Iab side stays, the lists go empty with nothing selected.
  const int32_t iabFrames = form.Records->IabStarts.FrameCount;
  form.ClearVmnFileExecute(nullptr);
  EXPECT_EQ(form.Records->VmnStarts.StartCount, 0);
  EXPECT_EQ(form.Records->IabStarts.FrameCount, iabFrames);
  EXPECT_EQ(form.StartList->count(), 0);
  EXPECT_EQ(form.ChannelList->count(), 0);
  EXPECT_EQ(form.StartList->currentIndex(), -1);
  EXPECT_TRUE(form.VmnFileName.empty());
  EXPECT_FALSE(form.IabFileName.empty());

  // The Iab side alone splits (the display of the Iab record reset the span edits).
  form.TMinTxt->setText("0");
  form.TMaxTxt->setText("10");
  Answer(files / "slice.iab", 1);
  platform::Guarded([&] { form.SplitFileExecute(nullptr); });
  EXPECT_EQ(dialogs->Texts().size(), 1u);
  auto back = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(files / "slice.iab", *back, RecordSide::Iab).ok);
  EXPECT_EQ(back->IabStarts.FrameCount, 1024);  // 16 blocks of 64 frames

  form.ClearIabFileExecute(nullptr);
  EXPECT_EQ(form.Records->IabStarts.FrameCount, 0);
  EXPECT_TRUE(form.IabFileName.empty());
  EXPECT_FALSE(form.ChangedateIabfile1->isEnabled());
}

TEST_F(SaveWindowTest, ChangeDateMovesTheSideAndRefusesWhenTheRecordChanged) {
  const fs::path base = Pair(3);
  TMainFrm& form = *this->form;
  Open(base.string() + ".vmn");
  const double first = form.Records->VmnFrames[0].Time;
  const double third = form.Records->VmnFrames[form.Records->VmnStarts.FirstFrame[2]].Time;
  form.StartList->setCurrentIndex(1);

  form.ChangedateVmnfile1Click(nullptr);
  ASSERT_NE(ChangeDateFrm, nullptr);
  ChangeDateFrm->date->setDate(ChangeDateFrm->date->date().addDays(1));
  ChangeDateFrm->BitBtn2Click();
  EXPECT_NEAR(form.Records->VmnFrames[0].Time, first + 1, 1e-9);
  EXPECT_NEAR(form.Records->VmnFrames[form.Records->VmnStarts.FirstFrame[2]].Time, third + 1, 1e-9);
  // Every start entry shows its new date; the selection stays.
  const std::vector<std::string> texts = StartListTexts(*form.Records, RecordSide::Vmn);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(form.StartList->itemText(i).toStdString(), texts[static_cast<size_t>(i)]);
  EXPECT_EQ(form.StartList->currentIndex(), 1);

  // Ok without a change moves nothing.
  form.ChangedateVmnfile1Click(nullptr);
  ChangeDateFrm->BitBtn2Click();
  EXPECT_NEAR(form.Records->VmnFrames[0].Time, first + 1, 1e-9);

  // The side cleared while the window was open: nothing moves.
  form.ChangedateVmnfile1Click(nullptr);
  form.ClearVmn(nullptr, 0);
  ChangeDateFrm->BitBtn2Click();
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"The record has changed: open Change date again."});
}

TEST_F(SaveWindowTest, ChangeDateShowsEveryDateTheRecordFormatsHoldAndOkWithoutAChangeMovesNothing) {
  // The picker ran to 2099-12-31 only: a side dated later showed that day, and Ok moved it there.
  // The side's own date-time must come back from the controls to the ms, wherever it lies.
  using platform::EncodeDate;
  using platform::EncodeTime;
  const double rounding = 0.6 / 86400000.0;  // rounds up to the next ms, across midnight below
  const std::pair<const char*, platform::TDateTime> cases[] = {
      {"2110, in a block file", EncodeDate(2110, 6, 1) + EncodeTime(23, 59, 59, 0)},
      {"the last second of a block file", EncodeDate(2126, 2, 7) + EncodeTime(6, 28, 15, 0)},
      {"first day of a block file", EncodeDate(1990, 1, 1) + EncodeTime(0, 0, 0, 10)},
      {"a raw side past 2126", EncodeDate(2200, 3, 4) + EncodeTime(5, 6, 7, 80)},
      {"a raw side before 1990", EncodeDate(1985, 3, 2) + EncodeTime(1, 2, 3, 40)},
      {"a millisecond that rounds into the next day", EncodeDate(2024, 5, 14) + EncodeTime(23, 59, 59, 999) + rounding},
  };
  TChangeDateFrm window(form.get());
  for (const auto& [name, start] : cases) {
    SCOPED_TRACE(name);
    window.SetDateTime(start, false);
    EXPECT_EQ(DateShiftMs(start, window.ShownDateTime()), 0);
  }
  EXPECT_EQ(window.date->minimumDate(), QDate(1990, 1, 1));
  EXPECT_EQ(window.date->maximumDate(), QDate(2126, 2, 7));

  // Through the window on a record dated 2110: Ok without a change leaves every frame as it was.
  recgen::RecordParams p;
  p.startFrames = {3000, 3000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  p.startTime = EncodeDate(2110, 6, 1) + EncodeTime(12, 0, 0, 0);
  recgen::WriteRecordPair(p, files / "late");
  Open(files / "late.vmn");
  TMainFrm& f = *form;
  std::vector<double> before;
  for (int32_t k = 0; k < f.Records->VmnStarts.FrameCount; ++k) before.push_back(f.Records->VmnFrames[k].Time);
  f.ChangedateVmnfile1Click(nullptr);
  ASSERT_NE(ChangeDateFrm, nullptr);
  EXPECT_EQ(ChangeDateFrm->date->date(), QDate(2110, 6, 1));
  ChangeDateFrm->BitBtn2Click();
  for (size_t k = 0; k < before.size(); ++k) ASSERT_EQ(f.Records->VmnFrames[k].Time, before[k]) << "frame " << k;

  // Moved past the last second a block file holds: the block save says so, and nothing is written.
  f.ChangedateVmnfile1Click(nullptr);
  ChangeDateFrm->date->setDate(QDate(2126, 2, 7));
  ChangeDateFrm->hour->setText("07");
  ChangeDateFrm->BitBtn2Click();
  dialogs->shown.clear();
  const fs::path block = files / "moved.vmn";
  Answer(block, 2);
  platform::Guarded([&] { f.SaveVmnExecute(nullptr); });
  ASSERT_EQ(dialogs->Texts().size(), 1u);
  const std::string box = dialogs->Texts()[0];
  EXPECT_NE(box.find("frame 0 of start 0 is dated 07/02/2126 07:00:00, after 2126-02-07 06:28:15, the last second a "
                     "block file can hold"),
            std::string::npos)
      << box;
  EXPECT_FALSE(fs::exists(block));
}

TEST_F(SaveWindowTest, TheSynchronisationDialogShowsAndTakesTheOffset) {
  const fs::path base = Pair();
  TMainFrm& form = *this->form;
  Open(base.string() + ".iab");
  Open(base.string() + ".vmn");
  form.Results.TimeOffset = 0.5;
  std::string shownDifference, shownOffset;
  std::string typed = "2";
  TTimeDifferenceFrm::SetShowModalForTesting([&](TTimeDifferenceFrm& d) {
    shownDifference = d.TrueTimeDifferenceEdt->text().toStdString();
    shownOffset = d.TimeDifferencEdt->text().toStdString();
    d.TimeDifferencEdt->setText(QString::fromStdString(typed));
  });
  platform::Guarded([&] { form.SynchronizeExecute(nullptr); });
  EXPECT_EQ(shownDifference, "0");
  EXPECT_EQ(shownOffset, "0.5");
  EXPECT_EQ(form.Results.TimeOffset, 2);

  typed = "abc";
  platform::Guarded([&] { form.SynchronizeExecute(nullptr); });
  EXPECT_EQ(form.Results.TimeOffset, 2);
  EXPECT_EQ(dialogs->Texts().size(), 1u);

  // An offset that the saved state could not hold (its reader would refuse the file): refused
  // with a message, the offset in force kept; one it can hold is taken.
  for (const char* text : {"1e12", "-1e300"}) {
    typed = text;
    dialogs->shown.clear();
    platform::Guarded([&] { form.SynchronizeExecute(nullptr); });
    EXPECT_EQ(form.Results.TimeOffset, 2) << text;
    ASSERT_EQ(dialogs->Texts().size(), 1u) << text;
    EXPECT_EQ(dialogs->Texts()[0].rfind("Requested difference ", 0), 0u) << dialogs->Texts()[0];
    EXPECT_NE(dialogs->Texts()[0].find("out of range"), std::string::npos) << dialogs->Texts()[0];
  }
  // OK with such an offset keeps the dialog open after the message.
  dialogs->shown.clear();
  bool closedByOk = true;
  TTimeDifferenceFrm::SetShowModalForTesting([&](TTimeDifferenceFrm& d) {
    d.setResult(0);
    d.TimeDifferencEdt->setText("1e12");
    d.BitBtn1Click();
    closedByOk = d.result() == QDialog::Accepted;
    d.TimeDifferencEdt->setText("3");
    d.BitBtn1Click();
  });
  platform::Guarded([&] { form.SynchronizeExecute(nullptr); });
  EXPECT_FALSE(closedByOk);
  ASSERT_EQ(dialogs->Texts().size(), 1u);
  EXPECT_EQ(dialogs->Texts()[0].rfind("Requested difference 1000000000000 s out of range", 0), 0u) << dialogs->Texts()[0];
  EXPECT_EQ(form.Results.TimeOffset, 3);
  TTimeDifferenceFrm::SetShowModalForTesting([&](TTimeDifferenceFrm& d) { d.TimeDifferencEdt->setText(QString::fromStdString(typed)); });

  typed = "5e11";
  dialogs->shown.clear();
  platform::Guarded([&] { form.SynchronizeExecute(nullptr); });
  EXPECT_EQ(form.Results.TimeOffset, 5e11);
  EXPECT_TRUE(dialogs->Texts().empty());
  const fs::path state = files / "offset.xrw";
  Answer(state, 1);
  platform::Guarded([&] { form.SaveExecute(nullptr); });
  auto back = std::make_unique<TRecordData>();
  TResultList results;
  TSavedSettings settings;
  ASSERT_TRUE(ReadSavedState(state, *back, results, settings, false).ok());
  EXPECT_EQ(results.TimeOffset, 5e11);
  TTimeDifferenceFrm::SetShowModalForTesting(nullptr);
}

TEST_F(SaveWindowTest, SynchronizeSaysWhyItDoesNothing) {
  const fs::path base = Pair();
  TMainFrm& form = *this->form;
  bool shown = false;
  TTimeDifferenceFrm::SetShowModalForTesting([&](TTimeDifferenceFrm&) { shown = true; });
  Open(base.string() + ".vmn");  // no Iab record
  platform::Guarded([&] { form.SynchronizeExecute(nullptr); });
  EXPECT_FALSE(shown);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].caption, "Synchronize Vmn<>Iab");
  EXPECT_EQ(dialogs->shown[0].text,
            "No Iab record is loaded: open the Iab file of this measurement to synchronize it with the Vmn record.");
  TTimeDifferenceFrm::SetShowModalForTesting(nullptr);
}

TEST_F(SaveWindowTest, ASideReDatedByAFractionOfASecondIsSavedOnlyInItsRawFormat) {
  // A block file dates frames in whole seconds plus counters: the shifted frames would read back
  // on the second below. The block save is refused; the raw file keeps every date-time to the ms.
  const fs::path base = Pair(2);
  TMainFrm& form = *this->form;
  for (const bool vmn : {true, false}) {
    SCOPED_TRACE(vmn ? "Vmn" : "Iab");
    Open(base.string() + (vmn ? ".vmn" : ".iab"));
    const TStartTable& t = vmn ? form.Records->VmnStarts : form.Records->IabStarts;
    const auto time = [&](const TRecordData& r, int32_t k) { return vmn ? r.VmnFrames[k].Time : r.IabFrames[k].Time; };
    std::vector<double> before;
    for (int32_t k = 0; k < t.FrameCount; ++k) before.push_back(time(*form.Records, k));
    vmn ? form.ChangedateVmnfile1Click(nullptr) : form.ChangedateIabfile1Click(nullptr);
    ASSERT_NE(ChangeDateFrm, nullptr);
    ChangeDateFrm->millisec->setText("350");
    ChangeDateFrm->BitBtn2Click();

    dialogs->shown.clear();
    const fs::path block = files / (vmn ? "shifted.vmn" : "shifted.iab");
    Answer(block, 2);
    platform::Guarded([&] { vmn ? form.SaveVmnExecute(nullptr) : form.SaveIabExecute(nullptr); });
    ASSERT_EQ(dialogs->Texts().size(), 1u);
    const std::string box = dialogs->Texts()[0];
    EXPECT_EQ(box.rfind("Error saving file : " + block.string() + "\n", 0), 0u) << box;
    EXPECT_NE(box.find("s off the whole second"), std::string::npos) << box;
    EXPECT_NE(box.find(vmn ? "\nSave it as a .vrw file." : "\nSave it as a .irw file."), std::string::npos) << box;
    EXPECT_FALSE(fs::exists(block));

    const fs::path raw = files / (vmn ? "shifted.vrw" : "shifted.irw");
    Answer(raw, 1);
    platform::Guarded([&] { vmn ? form.SaveVmnExecute(nullptr) : form.SaveIabExecute(nullptr); });
    auto back = std::make_unique<TRecordData>();
    ASSERT_TRUE(ReadRawFile(raw, *back, vmn ? RecordSide::Vmn : RecordSide::Iab).ok());
    ASSERT_EQ((vmn ? back->VmnStarts : back->IabStarts).FrameCount, static_cast<int32_t>(before.size()));
    // Each start of the generated pair begins on a whole second, so every frame moved 0.35 s.
    for (size_t k = 0; k < before.size(); ++k)
      ASSERT_EQ(std::llround(time(*back, static_cast<int32_t>(k)) * 86400000.0), std::llround(before[k] * 86400000.0) + 350)
          << "frame " << k;
  }
}
