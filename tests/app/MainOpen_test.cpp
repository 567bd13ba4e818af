// Opening generated record pairs in the main window offscreen, and showing a start and channel:
// the lists, the caption, the result edits with their colours, the four charts, the error path,
// the PPS check and the command line.

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "LabeledEdit.h"
#include "Main.h"
#include "NothingShown.h"
#include "DateTime.h"
#include "HrwBuilder.h"
#include "NonRegularFiles.h"
#include "QtTestApplication.h"
#include "RawFiles.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "ShowCore.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

std::vector<std::string> Items(const QComboBox* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
  return items;
}

struct OpenWindowTest : ::testing::Test {
  TempDir appData;
  TempDir settings;
  TempDir files;
  ScopedScriptedDialogs dialogs;

  void SetUp() override {
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settings.path());
  }
  void TearDown() override {
    VelmoraLogger& logger = VelmoraLogger::getInstance();
    while (VelmoraLogger::hasMessages()) logger.popMessage();
  }

  // Writes base.iab and base.vmn.
  fs::path Pair(const recgen::RecordParams& p, const std::string& base = "pair") {
    const fs::path path = files / base;
    recgen::WriteRecordPair(p, path);
    return path;
  }
  static void Open(TMainFrm& form, const fs::path& path, int mode = 0) {
    form.CurrentFileName = path.string();
    form.OpenFile(&form, mode);
  }
  static void OpenPair(TMainFrm& form, const fs::path& base) {
    Open(form, base.string() + ".iab");
    Open(form, base.string() + ".vmn");
  }
};

recgen::RecordParams TwoStarts() {
  recgen::RecordParams p;
  p.timeBaseMs = 2000;
  p.currentMa = 500;
  p.startFrames = {8000, 6000};
  p.channels = {{250, 20, 400, 12, 0, 0.5f}, {120, 10, 300, -4, 0.001f, 0.5f}, {60, 5, 200, 0, 0, 0.5f}};
  p.currentNoiseMa = 1;
  return p;
}

}  // namespace

TEST_F(OpenWindowTest, OpeningAPairFillsTheListsAndShowsTheFirstStartAndChannel) {
  const recgen::RecordParams p = TwoStarts();
  const fs::path base = Pair(p);
  TMainFrm form;
  form.resize(1280, 800);
  OpenPair(form, base);

  EXPECT_TRUE(dialogs->shown.empty()) << dialogs->Texts().front();
  EXPECT_EQ(Items(form.StartList), StartListTexts(*form.Records, RecordSide::Vmn));
  EXPECT_EQ(form.StartList->count(), 2);
  EXPECT_EQ(form.StartList->currentIndex(), 0);
  EXPECT_EQ(Items(form.ChannelList), (std::vector<std::string>{"Channel 1", "Channel 2", "Channel 3"}));
  EXPECT_EQ(form.ChannelList->currentIndex(), 0);
  EXPECT_EQ(form.windowTitle().toStdString(), "pair.iab / pair.vmn");
  EXPECT_EQ(form.VmnFilePath, base.string() + ".vmn");
  // Enabled by the open once the change of date is built; disabled until then.
  EXPECT_EQ(form.ChangedateVmnfile1->isEnabled(), form.IsBuilt(form.ChangedateVmnfile1));
  EXPECT_EQ(form.ChangedateIabfile1->isEnabled(), form.IsBuilt(form.ChangedateIabfile1));
  EXPECT_FALSE(form.PleaseWaitPanel->isVisible());

  // The Iab open had no start to show (its result is not stored); the Vmn open emptied the
  // list and computed start 0, channel 0.
  ASSERT_EQ(form.Results.Count, 1);
  const TResultEntry& e = form.Results.Entries[0];
  EXPECT_EQ(e.StartIndex, 0);
  EXPECT_EQ(e.Channel, 0);
  EXPECT_EQ(e.Timing.Time, 200);
  EXPECT_GE(e.Stack, 3);
  EXPECT_NEAR(e.Vp, 250, 2);
  const TResultView v = ResultView(e);
  EXPECT_EQ(Text(form.VpTxt), v.Vp.Text);
  EXPECT_EQ(Text(form.RhoTxt), v.Rho.Text);
  EXPECT_EQ(Text(form.MTxt), v.M.Text);
  EXPECT_EQ(Text(form.SpTxt), v.Sp.Text);
  EXPECT_EQ(Text(form.StackTxt), std::to_string(e.Stack));
  EXPECT_EQ(Text(form.QTxt), v.Q.Text);
  EXPECT_EQ(Text(form.TimeTxt), "2000");
  EXPECT_EQ(Text(form.InTxt), FormatFixed(e.In, 2));
  EXPECT_EQ(Text(form.TMinTxt), FormatGeneral(e.FirstIndex / 100.0));
  EXPECT_EQ(Text(form.TMaxTxt), FormatGeneral(e.LastIndex / 100.0));
  for (int k = 0; k < IpWindowCount; ++k) EXPECT_EQ(Text(form.MiTxt[k]), v.Mi[k].Text) << k;
  EXPECT_EQ(form.MTxt->Hint().toStdString(), v.MHint);
  for (TLabeledEdit* edit : {form.VpTxt, form.RhoTxt, form.MTxt, form.QTxt, form.StackTxt, form.TimeTxt, form.InTxt})
    EXPECT_EQ(edit->FontColor(), FieldColor::Lime) << edit->objectName().toStdString();
  EXPECT_TRUE(form.InTxt->isReadOnly());  // the time base was found on the current

  // Electrodes: Ca, Cb and P1..P4 of three channels; P1 and P2 of channel 1 in lime.
  EXPECT_EQ(Text(form.XCbTxt), FormatFixed(e.Start.Electrode[1].X, 2));
  EXPECT_EQ(Text(form.PositionEdits[2]), FormatFixed(e.Start.Electrode[3].X, 2));
  EXPECT_FALSE(form.PositionEdits[7]->isHidden());
  EXPECT_TRUE(form.PositionEdits[8]->isHidden());
  EXPECT_EQ(form.PositionEdits[3]->FontColor(), FieldColor::Lime);
  EXPECT_EQ(form.PositionEdits[4]->FontColor(), FieldColor::MoneyGreen);

  // The raw chart: PPS, current and channel of the start's 8,000 frames; the three lower charts.
  const platform::Chart& raw = *form.RawGraph;
  EXPECT_FALSE(raw.isHidden());
  EXPECT_EQ(raw.Subsets(), 3);
  ASSERT_EQ(raw.Points(), 8000);
  EXPECT_EQ(raw.YData(0, 0), 1.0f);
  EXPECT_EQ(raw.YData(0, 50), 0.0f);
  EXPECT_EQ(raw.YData(0, 100), 1.0f);
  EXPECT_EQ(raw.YData(2, 1234), form.Records->VmnFrames[1234].Sample.Value[0]);
  EXPECT_EQ(raw.YData(1, 10), form.Records->IabFrames[10].Sample.Current);
  EXPECT_DOUBLE_EQ(raw.XData(2, 1234), 12.34);
  EXPECT_EQ(raw.AxisCount(), 3);
  EXPECT_EQ(form.DataGraph->Points(), e.CurvePoints);
  EXPECT_GT(form.IpGraph->Points(), 0);
  EXPECT_NEAR(form.IpGraph->XData(0, 0), 10.0 * e.Timing.MDelay, 1e-9);
  EXPECT_GT(form.FFTGraph->Points(), 1000);
  EXPECT_EQ(form.FFTGraph->XData(0, 0), 0.0);
  EXPECT_FALSE(form.FFTGraph->isHidden());
}

TEST_F(OpenWindowTest, TheResultEditsTakeTheirWarningColours) {
  using Colours = std::vector<QColor>;  // Vp, Stack, Time, In, M, Q
  const QColor L = FieldColor::Lime, R = FieldColor::Red, Y = FieldColor::Yellow, O = FieldColor::Orange;
  struct Case {
    const char* name;
    void (*change)(recgen::RecordParams&);
    Colours colours;
    uint32_t processFlags = 0;  // synchronisation on the voltage
  } cases[] = {
      // Stacked at the current's edges (manual processing), a short start gives few half-periods.
      {"few stacks", [](recgen::RecordParams& p) { p.startFrames = {2500}; }, {Y, R, L, L, Y, Y}, 2},
      {"failure", [](recgen::RecordParams& p) { p.startFrames = {1200}; }, {R, R, R, R, R, R}},
      {"overload", [](recgen::RecordParams& p) {
         p.channels = {{3000, 0, 0, -2000, 0, 0}};
         p.inputRange = 0;
       },
       {O, L, L, L, L, L}},
      {"time base 250 ms", [](recgen::RecordParams& p) { p.timeBaseMs = 250; }, {L, L, O, L, L, L}},
      {"small current", [](recgen::RecordParams& p) { p.currentMa = 0.004f; }, {L, L, L, O, L, L}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recgen::RecordParams p;
    p.startFrames = {6000};
    p.channels = {{250, 20, 400, 12, 0, 0}};
    c.change(p);
    const fs::path base = Pair(p, c.name);
    TMainFrm form;
    form.ProcessFlags = c.processFlags;
    OpenPair(form, base);
    ASSERT_EQ(form.Results.Count, 1);
    const TResultEntry& e = form.Results.Entries[0];
    const Colours shown = {form.VpTxt->FontColor(), form.StackTxt->FontColor(), form.TimeTxt->FontColor(),
                           form.InTxt->FontColor(),  form.MTxt->FontColor(),     form.QTxt->FontColor()};
    EXPECT_EQ(shown, c.colours) << "Stack " << e.Stack << " Vp " << e.Vp << " In " << e.In << " Time "
                                << e.Timing.Time << " M " << e.M << " Q " << e.Q;
    EXPECT_EQ(Text(form.VpTxt), FormatFixed(e.Vp, 3));
    EXPECT_EQ(Text(form.StackTxt), std::to_string(e.Stack));
  }
}

TEST_F(OpenWindowTest, AFileOfAnotherKindTakesTheErrorPathAndChangesNothing) {
  const fs::path base = Pair(TwoStarts());
  TMainFrm form;
  OpenPair(form, base);
  const int frames = form.Records->VmnStarts.FrameCount;
  const fs::path text = files / "notes.txt";
  Open(form, text);
  EXPECT_EQ(form.windowTitle().toStdString(), "Error opening last file");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text,
            "Error opening file : " + text.string() + "\nno reader for this extension (.hrw .vmn .iab .vrw .irw .xrw .srw)");
  EXPECT_EQ(dialogs->shown[0].caption, "Error");
  EXPECT_EQ(dialogs->shown[0].flags, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  EXPECT_EQ(form.Records->VmnStarts.FrameCount, frames);
  EXPECT_EQ(form.VmnFileName, "pair.vmn");
  EXPECT_EQ(form.StartList->count(), 2);
  EXPECT_EQ(form.Results.Count, 1);

  // A block file that cannot be read empties its side's names and lists first.
  dialogs->shown.clear();
  Open(form, files / "missing.vmn");
  EXPECT_EQ(form.windowTitle().toStdString(), "Error opening last file");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(form.VmnFileName, "");
  EXPECT_EQ(form.StartList->count(), 0);
  EXPECT_EQ(form.ChannelList->count(), 0);

  // An instrument record that does not open: the same path.
  dialogs->shown.clear();
  Open(form, files / "record.hrw");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "Error opening file : " + (files / "record.hrw").string() + "\nNo such file or directory");
}

TEST_F(OpenWindowTest, WhatIsNotARegularFileIsRefusedAtOnceWithWhatItIs) {
  // A FIFO named .irw froze the window: every reader refuses it, a folder and a device at once,
  // and the box says why on its second line.
  TMainFrm form;
  for (const char* ext : {".irw", ".vrw", ".xrw", ".hrw", ".vmn"}) {
    TempDir here;
    const auto bad = MakeNonRegularFiles(here.path(), ext);
    for (const NonRegularFile& f : bad) {
      SCOPED_TRACE(f.path.filename().string());
      dialogs->shown.clear();
      {
        FifoReleaser releaser(bad[0].path, 5);
        Open(form, f.path);
        EXPECT_FALSE(releaser.Released());
      }
      EXPECT_EQ(form.windowTitle().toStdString(), "Error opening last file");
      ASSERT_FALSE(dialogs->shown.empty());
      EXPECT_EQ(dialogs->shown.back().text, "Error opening file : " + f.path.string() + "\n" + f.reason);
    }
  }
}

TEST_F(OpenWindowTest, AFailedOpenLeavesNothingOfTheRecordBeforeOnScreen) {
  const fs::path base = Pair(TwoStarts());
  TMainFrm form;
  OpenPair(form, base);
  ASSERT_GT(form.RawGraph->Points(), 0);
  ASSERT_GT(form.DataGraph->Points(), 0);
  ASSERT_FALSE(form.VpTxt->text().isEmpty());

  // A file of no known kind replaces nothing: the record stays on screen.
  Open(form, files / "notes.txt");
  EXPECT_GT(form.RawGraph->Points(), 0);
  EXPECT_FALSE(form.VpTxt->text().isEmpty());

  // Files that hold no start fail as the others do, with the reason on the box's second line:
  // random bytes named .vmn (no block a reader takes) and an empty .iab.
  std::vector<uint8_t> noise(20000);
  std::mt19937 engine(33);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(engine());
  WriteBytes(files / "random.vmn", noise);
  WriteBytes(files / "empty.iab", {});
  const std::pair<const char*, const char*> bad[] = {
      {"random.vmn", "no start found in random.vmn"}, {"empty.iab", "no start found in empty.iab"},
      {"missing.vmn", "No such file or directory"}, {"missing.iab", "No such file or directory"}};
  for (const auto& [name, reason] : bad) {
    SCOPED_TRACE(name);
    OpenPair(form, base);
    dialogs->shown.clear();
    Open(form, files / name);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, "Error opening file : " + (files / name).string() + "\n" + reason);
    EXPECT_EQ(form.windowTitle().toStdString(), "Error opening last file");
    for (const platform::Chart* chart : {form.RawGraph, form.DataGraph, form.IpGraph, form.FFTGraph})
      EXPECT_EQ(chart->Points(), 0);
    for (const TLabeledEdit* edit : {form.VpTxt, form.RhoTxt, form.MTxt, form.SpTxt, form.StackTxt, form.QTxt})
      EXPECT_TRUE(edit->text().isEmpty());
    for (const TLabeledEdit* edit : form.MiTxt) EXPECT_TRUE(edit->text().isEmpty());
    // The inputs and the electrode positions of the record before go as well.
    for (const TLabeledEdit* edit : {form.TimeTxt, form.InTxt, form.TMinTxt, form.TMaxTxt, form.XCaTxt, form.YCaTxt,
                                     form.XCbTxt, form.YCbTxt})
      EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    for (const TLabeledEdit* edit : form.PositionEdits)
      if (edit) {
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
      }
    EXPECT_EQ(form.Samples->Count(), 0);
  }
  // A Compute after it brings nothing of the record before back.
  form.RecomputeAct->trigger();
  EXPECT_EQ(form.RawGraph->Points(), 0);
  EXPECT_TRUE(form.VpTxt->text().isEmpty() || form.VpTxt->text() == "0" || form.VpTxt->text() == "0.00")
      << form.VpTxt->text().toStdString();
}

TEST_F(OpenWindowTest, EveryOpenOfASideEmptiesTheResultList) {
  const fs::path base = Pair(TwoStarts());
  TMainFrm form;
  OpenPair(form, base);
  form.ShowStartChannel(1, 1, false, 0);
  form.ShowStartChannel(1, 1, false, 0);  // recalled
  EXPECT_EQ(form.Results.Count, 2);

  // The Iab side again, PPS check only: the lists stay, the results go, and with them what the
  // window showed of them (nothing is shown of the file read).
  Open(form, base.string() + ".iab", 1);
  EXPECT_EQ(form.Results.Count, 0);
  EXPECT_EQ(form.StartList->count(), 2);
  EXPECT_EQ(form.ChannelList->count(), 3);
  ExpectNothingShown(form);
  EXPECT_FALSE(form.IabPpsLost);
  EXPECT_FALSE(form.VmnPpsLost);

  // A record without PPS marks.
  recgen::RecordParams p = TwoStarts();
  p.iabPps = false;
  p.vmnPps = false;
  const fs::path quiet = Pair(p, "quiet");
  Open(form, quiet.string() + ".vmn", 1);
  Open(form, quiet.string() + ".iab", 1);
  EXPECT_TRUE(form.IabPpsLost);
  EXPECT_TRUE(form.VmnPpsLost);
}

TEST_F(OpenWindowTest, AnIabRecordAloneIsShownWithItsCurrent) {
  recgen::RecordParams p = TwoStarts();
  p.startFrames = {6000};
  const fs::path base = Pair(p);
  TMainFrm form;
  Open(form, base.string() + ".iab");
  EXPECT_EQ(form.StartList->count(), 0);
  EXPECT_EQ(form.Results.Count, 0);  // a result without a start is not stored
  ASSERT_EQ(form.RawGraph->Points(), 6000);
  EXPECT_EQ(form.RawGraph->YData(1, 123), form.Records->IabFrames[123].Sample.Current);
  EXPECT_EQ(form.RawGraph->YData(0, 100), 1.0f);
  EXPECT_EQ(Text(form.TimeTxt), "2000");
  EXPECT_NE(Text(form.InTxt), "0");
  EXPECT_EQ(Text(form.VpTxt), "0.000");
  EXPECT_EQ(Text(form.XCaTxt), FormatFixed(form.Records->IabStarts.Starts[0].Electrode[0].X, 2));
  EXPECT_EQ(Text(form.PositionEdits[0]), "0.00");
  EXPECT_EQ(form.windowTitle().toStdString(), "pair.iab");
}

TEST_F(OpenWindowTest, ShowingAStartAndChannelInEachMode) {
  const fs::path base = Pair(TwoStarts());
  TMainFrm form;
  OpenPair(form, base);
  const float channel3 = form.Records->VmnFrames[8000 + 1500].Sample.Value[2];
  const float shown = form.RawGraph->YData(2, 1500);
  ASSERT_NE(shown, channel3);

  // Mode 1: the buffers and the PPS flags only.
  form.ShowStartChannel(2, 1, false, 1);
  EXPECT_EQ(form.RawGraph->Points(), 8000);
  EXPECT_EQ(form.Samples->Voltage()[1500], channel3);
  EXPECT_EQ(form.Results.Count, 1);
  // Mode 3: computed, nothing drawn.
  form.ShowStartChannel(2, 1, false, 3);
  EXPECT_EQ(form.Results.Count, 2);
  EXPECT_EQ(form.RawGraph->Points(), 8000);
  EXPECT_NE(Text(form.VpTxt), FormatFixed(form.Results.Entries[1].Vp, 3));
  // The raw chart still shows the start it drew, though the buffers now hold another.
  EXPECT_EQ(form.RawGraph->YData(2, 1500), shown);
  // Mode 0 with the transmitter's polarity reversed: the chart shows the current negated.
  form.ProcessFlags |= ReverseIabBit;
  form.ShowStartChannel(2, 1, false, 0);
  EXPECT_EQ(form.Results.Count, 2);  // recalled
  ASSERT_EQ(form.RawGraph->Points(), 6000);
  const float current = form.Samples->Current()[250];
  EXPECT_NE(current, 0.0f);
  EXPECT_EQ(form.RawGraph->YData(1, 250), -current);
  EXPECT_EQ(form.RawGraph->YData(2, 1500), channel3);
  EXPECT_EQ(Text(form.VpTxt), FormatFixed(form.Results.Entries[1].Vp, 3));
  EXPECT_EQ(form.PositionEdits[5]->FontColor(), FieldColor::MoneyGreen);  // the list still selects channel 1
  EXPECT_EQ(form.windowTitle().toStdString(), "pair.iab / pair.vmn");
}

TEST_F(OpenWindowTest, TheCommandLineOpensThePairAndSelectsTheChannel) {
  const fs::path base = Pair(TwoStarts(), "a");
  TMainFrm form;
  form.Arguments = {base.string() + ".iab", base.string() + ".vmn", "-c", "2"};
  form.FormShow(&form);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(form.ChannelList->currentText().toStdString(), "Channel 2");
  EXPECT_EQ(form.StartList->currentIndex(), 0);
  ASSERT_EQ(form.Results.Count, 2);
  EXPECT_EQ(form.Results.Entries[1].Channel, 1);
  EXPECT_EQ(Text(form.VpTxt), FormatFixed(form.Results.Entries[1].Vp, 3));
  EXPECT_EQ(form.RawGraph->YData(2, 700), form.Records->VmnFrames[700].Sample.Value[1]);
  EXPECT_EQ(form.windowTitle().toStdString(), "a.iab / a.vmn");
}

TEST_F(OpenWindowTest, TheOpenActionAsksForOneFileOfTheEightKinds) {
  const fs::path base = Pair(TwoStarts());
  TMainFrm form;
  dialogs->fileAnswers.push_back({true, {base.string() + ".vmn"}, 1});
  form.Open->trigger();
  ASSERT_EQ(dialogs->fileRequests.size(), 1u);
  const platform::FileDialogRequest& r = dialogs->fileRequests[0];
  EXPECT_FALSE(r.AllowMultiSelect);
  ASSERT_EQ(r.Filters.size(), 8u);
  EXPECT_EQ(r.Filters[0].Patterns, "*.hrw;*.vmn;*.iab;*.xrw;*.vrw;*.irw;*.srw");
  EXPECT_EQ(r.Filters[4].Description, "RiRuzUzir file *.xrw");
  EXPECT_EQ(r.Filters[7].Patterns, "*.srw");
  EXPECT_EQ(form.CurrentFileName, base.string() + ".vmn");
  EXPECT_EQ(form.windowTitle().toStdString(), "pair.vmn");
  EXPECT_EQ(form.Results.Count, 1);
  EXPECT_FALSE(form.PleaseWaitPanel->isVisible());

  // Cancelled: nothing happens.
  form.Open->trigger();
  EXPECT_EQ(dialogs->fileRequests.size(), 2u);
  EXPECT_EQ(form.Results.Count, 1);
}

TEST_F(OpenWindowTest, TheBlockFileMembersWorkOnTheWindowsRecordData) {
  const fs::path base = Pair(TwoStarts());
  TMainFrm form;
  OpenPair(form, base);
  const fs::path copy = files / "copy.vmn";
  FILE* stream = std::fopen(copy.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  const BlockWriteResult written = form.WriteBlockFile(true, stream);  // closes the stream
  ASSERT_TRUE(written.ok) << written.message;

  form.StartList->clear();
  form.Records->VmnStarts.Clear();
  form.CurrentFileName = copy.string();
  ASSERT_TRUE(form.ReadBlockFile(1));
  EXPECT_EQ(form.Records->VmnStarts.StartCount, 2);
  EXPECT_EQ(form.Records->VmnStarts.FrameCount, 14000);
  EXPECT_EQ(Items(form.StartList), StartListTexts(*form.Records, RecordSide::Vmn));
  EXPECT_EQ(form.StartList->currentIndex(), 0);

  form.CurrentFileName = (files / "missing.iab").string();
  EXPECT_FALSE(form.ReadBlockFile(0));
  EXPECT_EQ(form.Records->IabStarts.FrameCount, 14000);  // a file that does not open leaves the side

  const unsigned char raw[11] = {'R', 'A', 'W', 0, 'C', 'O', 'N', 'F', 'I', 'G', 0};
  const unsigned char brace[11] = {'R', 'A', '}', 0};
  EXPECT_FALSE(form.IsBlockTag(raw));  // bytes after the first zero: only the reader's "RAW" rule accepts it
  EXPECT_FALSE(form.IsBlockTag(brace));
  const unsigned char custom[11] = {'D', 'A', 'T', 'A', 0};
  EXPECT_TRUE(form.IsBlockTag(custom));
}

TEST_F(OpenWindowTest, ASavedStateBringsBothSidesTheResultsAndTheSettings) {
  auto records = std::make_unique<TRecordData>();
  recgen::FillRecordData(TwoStarts(), *records);
  TResultList results;
  const int32_t k = results.Append();
  results.Entries[static_cast<size_t>(k)].StartIndex = 12345;  // a start the open does not compute
  results.Entries[static_cast<size_t>(k)].Channel = 2;
  results.Entries[static_cast<size_t>(k)].Vp = 42.0f;
  TSavedSettings settings;
  settings.IpMode = 2;
  settings.ProcessFlags = 2 | 8;
  settings.FilterFlags = 1;
  settings.Option = 8 | 1;
  const fs::path state = files / "work.xrw";
  ASSERT_TRUE(WriteSavedState(*records, results, settings, state).ok);

  TMainFrm form;
  Open(form, state);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(form.ExtraFileName, "work.xrw");
  EXPECT_EQ(form.StartList->count(), 2);
  EXPECT_EQ(form.ChannelList->count(), 3);
  EXPECT_EQ(form.Records->IabStarts.FrameCount, records->IabStarts.FrameCount);
  EXPECT_EQ(form.IpMode, 2);
  EXPECT_TRUE(form.IpLogarithmic->isChecked());
  EXPECT_TRUE(form.NoisySignalComputation->isChecked());
  EXPECT_TRUE(form.AbsoluteRho->isChecked());
  EXPECT_TRUE(form.SpJumps->isChecked());
  EXPECT_TRUE(form.ISpacingUsed->isChecked());
  const int32_t kept = form.Results.Find(12345, 2);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(form.Results.Entries[static_cast<size_t>(kept)].Vp, 42.0f);

  // A damaged state: the open's error box, both sides empty, the settings kept.
  std::vector<uint8_t> bytes = FileBytes(state);
  bytes.resize(bytes.size() / 2);
  const fs::path damaged = files / "damaged.xrw";
  WriteBytes(damaged, bytes);
  Open(form, damaged);
  EXPECT_EQ(form.windowTitle().toStdString(), "Error opening last file");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "Error opening file : " + damaged.string() +
                                        "\nthe file ends early: 2 starts and 14000 frames need 336392 bytes, 64575 remain");
  EXPECT_EQ(form.Records->VmnStarts.FrameCount, 0);
  EXPECT_EQ(form.Records->IabStarts.FrameCount, 0);
  EXPECT_EQ(form.Results.Count, 0);
  EXPECT_EQ(form.IpMode, 2);

  // Another version word: the box of its own, nothing more.
  dialogs->shown.clear();
  bytes = FileBytes(state);
  bytes[1] = 1;
  WriteBytes(damaged, bytes);
  Open(form, damaged);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "Error opening file : " + damaged.string() + "\nVersion not compatible");
  EXPECT_EQ(dialogs->shown[0].caption, "Error");
}

TEST_F(OpenWindowTest, AnInstrumentRecordFillsTheListsOrShowsWhyItIsMalformed) {
  HrwBlockSpec spec;
  HrwBuilder good;
  good.header(spec).result(1057046400, 0, {1, 2}).result(1057046400, 1, {3, 4}).header(spec).result(1057046410, 0, {5, 6});
  const fs::path record = files / "record.hrw";
  WriteBytes(record, good.bytes());
  TMainFrm form;
  Open(form, record);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(form.VmnFileName, "record.hrw");
  EXPECT_EQ(Items(form.StartList), (std::vector<std::string>{"Start 01/07/2023 08:00:00  >> Data: 2",
                                                             "Start 01/07/2023 08:00:10  >> Data: 1"}));
  EXPECT_EQ(form.ChannelList->count(), 2);

  HrwBuilder bad;
  bad.header(spec).resultWithCount(1057046400, 0, 21, std::vector<double>(21, 0.0));
  WriteBytes(record, bad.bytes());
  Open(form, record);
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[0].text, "Error : file malformed : result with 21 values (at most 20)");
  EXPECT_EQ(dialogs->shown[1].text, "Error opening file : " + record.string() + "\nresult with 21 values (at most 20)");
  EXPECT_EQ(form.Records->VmnStarts.StartCount, 0);
  EXPECT_EQ(form.StartList->count(), 0);
}

// Iab 10:00:00-10:10:00 and a 120-s Vmn start of which it covers the first 64 or 8 s: the start
// is computed over that span and the raw chart says so, with the reason when there is no result.
TEST_F(OpenWindowTest, AStartTheIabRecordCoversInPartIsComputedOverThatSpan) {
  const TDateTime day = platform::EncodeDate(2024, 5, 14);
  recgen::RecordParams iab;
  iab.startFrames = {60000};
  iab.channels = std::vector<recgen::ChannelSignal>(1);
  iab.startTime = day + platform::EncodeTime(10, 0, 0, 0);
  const fs::path iabBase = Pair(iab, "iab");
  struct Case {
    int overlapS;
    const char* note;
    const char* rho;
  };
  for (const Case& c : {Case{64, "computed over 10:08:56-10:10:00, the span the Iab record covers", "188.496"},
                        Case{8, "computed over 10:09:52-10:10:00, the span the Iab record covers: No result, it "
                                "holds less than the 16.16 s the computation needs", "0.000"}}) {
    SCOPED_TRACE(c.overlapS);
    recgen::RecordParams vmn = iab;
    vmn.startFrames = {12000};
    vmn.startTime = day + platform::EncodeTime(10, 10, 0, 0) - c.overlapS / 86400.0;
    const fs::path vmnBase = Pair(vmn, "vmn" + std::to_string(c.overlapS));
    TMainFrm form;
    form.resize(1280, 800);
    Open(form, iabBase.string() + ".iab");
    Open(form, vmnBase.string() + ".vmn");
    EXPECT_EQ(form.RawGraph->SubTitle(), c.note);
    EXPECT_EQ(Text(form.RhoTxt), c.rho);
  }
}
