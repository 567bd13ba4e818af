// The processing options, the navigation and the "IP time" dialog through the main window: a
// synthetic record pair is shown, the menus and buttons are triggered as the user would, and
// the result list, the controls and the log say what was recomputed.

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <gtest/gtest.h>
#include <memory>

#include "BlockFile.h"
#include "Chart.h"
#include "Fft.h"
#include "IpTimeFrm.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "Paths.h"
#include "MainWindowFixture.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "ShowCore.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace {

// Severity name and text of one logged message. The defaulted equality compares both fields, so
// Has and Count match only exact entries, trailing newlines included.
struct LogEntry {
  std::string severity;
  std::string text;
  bool operator==(const LogEntry&) const = default;
};

// Lets gtest print a LogEntry in failure messages, such as the one after the config log check.
std::ostream& operator<<(std::ostream& out, const LogEntry& e) { return out << e.severity << " : " << e.text; }

// Drains the logger singleton, so each call returns only what was logged since the last call.
// ShowRecord and TearDown call it to throw away messages that no check reads.
std::vector<LogEntry> TakeLog() {
  std::vector<LogEntry> entries;
  VelmoraLogger& logger = VelmoraLogger::getInstance();
  while (VelmoraLogger::hasMessages()) {
    const VelmoraLogger::LogMessage m = logger.popMessage();
    // The severity is stored by its name, such as "event", "info" or "error", which is what the
    // tests compare against.
    entries.push_back({VelmoraLogger::severityName(m.severity), m.text});
  }
  return entries;
}

// True only when some entry has both the same severity and the same text.
bool Has(const std::vector<LogEntry>& log, const LogEntry& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

// Used where one action logs the same entry more than once, such as two filter toggles giving two
// "Change filter" events.
int Count(const std::vector<LogEntry>& log, const LogEntry& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// Answers of the "IP time" dialog for one test; each pass sees the dialog as filled.
struct IpTimeScript {
  // One callable for each showing of the dialog, in order. Each can inspect or fill the dialog and
  // returns the modal result it ends with.
  std::vector<std::function<int(TIPTimeFrm&)>> passes;
  // Number of showings so far, which is also the index of the next pass to run.
  size_t shown = 0;
  IpTimeScript() {
    // Installs a hook that replaces the modal run of every TIPTimeFrm. The lambda captures this,
    // so the script must stay alive while any dialog can be shown.
    TIPTimeFrm::SetShowModalForTesting([this](TIPTimeFrm& dialog) {
      // More showings than passes: a failure is recorded and Cancel is returned, so the handler is
      // stopped rather than reading past the end of passes.
      if (shown >= passes.size()) {
        ADD_FAILURE() << "dialog shown " << shown + 1 << " times";
        return TIPTimeFrm::mrCancel;
      }
      return passes[shown++](dialog);
    });
  }
  // Removes the hook by installing an empty function when the script leaves scope.
  ~IpTimeScript() { TIPTimeFrm::SetShowModalForTesting({}); }
};

// The window (form) and the scripted dialogs come from MainWindowFixture.
struct OptionsTest : MainWindowFixture {
  void TearDown() override {
    // The window is destroyed before the log is drained, so messages logged while it is torn down
    // are drained as well.
    form.reset();
    TakeLog();
  }

  // Two starts of 120 s, time base 2000 ms (Time 200), three channels, current on the Iab
  // side; start 0, channel 0 shown.
  void ShowRecord() {
    recgen::RecordParams p;
    p.timeBaseMs = 2000;
    p.startFrames = {12000, 12000};
    // Three identical channel signals, which the loop below then sets to Vp 150, chargeability 40
    // and decay 600.
    p.channels.assign(3, recgen::ChannelSignal{});
    for (auto& c : p.channels) {
      c.vpMv = 150;
      c.chargeabilityMvV = 40;
      c.decayMs = 600;
    }
    // The record is filled in memory with no file opened, so the start and channel lists are
    // filled by hand on the next two lines.
    recgen::FillRecordData(p, *form->Records);
    for (int s = 0; s < form->Records->VmnStarts.StartCount; ++s) form->StartList->addItem(QString("Start %1").arg(s));
    for (int c = 1; c <= 3; ++c) form->ChannelList->addItem(QString("Channel %1").arg(c));
    form->StartList->setCurrentIndex(0);
    form->ChannelList->setCurrentIndex(0);
    // Draws start 0, channel 0 in mode 0, the mode that computes and draws, so that each test
    // begins with a stored entry and filled edits.
    form->ShowStartChannel(0, 0, true, 0);
    // An ASSERT in a helper returns only from the helper; the calling test goes on after a failure
    // here.
    ASSERT_GE(Index(), 0);
    // Discards what the first showing logged, so that each test sees only the log of its own
    // actions.
    TakeLog();
  }

  // Results are looked up by the start's first frame and the channel, not by the start's position
  // in the list. A negative value means no entry is stored.
  int Index(int start = 0, int channel = 0) const {
    return form->Results.Find(form->Records->VmnStarts.FirstFrame[start], channel);
  }
  const TResultEntry& Entry(int start = 0, int channel = 0) const {
    const int index = Index(start, channel);
    // Records a failure when the entry is missing, then falls back to index 0 so that a reference
    // can still be returned.
    EXPECT_GE(index, 0);
    return form->Results.Entries[std::max(index, 0)];
  }
  // Sets the text only. The value is read by the next action that parses the edits.
  void Type(TLabeledEdit* edit, const char* text) { edit->setText(text); }
  std::vector<std::string> Boxes() { return dialogs->Texts(); }
  // The scripted dialogs record each beep as a shown item of kind "beep", beside the message
  // boxes.
  int Beeps() {
    return static_cast<int>(std::count_if(dialogs->shown.begin(), dialogs->shown.end(),
                                          [](const auto& s) { return s.kind == "beep"; }));
  }
};

}  // namespace

TEST_F(OptionsTest, TypeOfProcessFilterAndAbsoluteRhoRecomputeAndShowTheNewEntry) {
  ShowRecord();
  Type(form->TMinTxt, "10");
  Type(form->TMaxTxt, "60");
  // Aqua is set on T Min by hand before the trigger, so the edit starts this step already coloured
  // aqua.
  form->TMinTxt->SetFontColor(FieldColor::Aqua);

  form->NoisySignalComputation->trigger();
  // The two low bits of ProcessFlags hold the type of process. After the trigger they read 2,
  // which is logged as "Manual processing", and the entry stores the same bits.
  EXPECT_EQ(form->ProcessFlags & 3u, 2u);
  EXPECT_TRUE(form->NoisySignalComputation->isChecked());
  EXPECT_EQ(Entry().ProcessFlags & 3u, 2u);
  // Computed on the typed span (whole cycles of 800 samples from 10 s), then the stored entry
  // is shown as a display shows it: the edits never show a result that is no longer stored.
  EXPECT_GE(Entry().FirstIndex, 1000);
  // T Min 10 s is sample 1000, and the stack starts within one 800-sample cycle after it, so the
  // first index is from 1000 up to 1799. Likewise T Max 60 s bounds the last index below 6000 +
  // 800.
  EXPECT_LT(Entry().FirstIndex, 1800);
  EXPECT_LT(Entry().LastIndex, 6800);
  const TResultView shown = ResultView(Entry());
  EXPECT_EQ(form->VpTxt->text().toStdString(), shown.Vp.Text);
  EXPECT_EQ(form->StackTxt->text().toStdString(), shown.Stack.Text);
  EXPECT_EQ(form->TMinTxt->text().toStdString(), shown.TMin.Text);
  EXPECT_EQ(form->TMaxTxt->text().toStdString(), "60");  // the end typed, not the stack's
  auto log = TakeLog();
  EXPECT_TRUE(Has(log, {"event", "Change Type of process\n"}));
  EXPECT_TRUE(Has(log, {"info", "Type of process : \n\tManual processing\n"}));

  // Each trigger flips bit 0 of FilterFlags and recomputes the shown entry, so the entry's
  // FilterFlags follow both the switch on and the switch off.
  form->SpJumps->trigger();
  EXPECT_EQ(form->FilterFlags, 1u);
  EXPECT_EQ(Entry().FilterFlags, 1u);
  form->SpJumps->trigger();
  EXPECT_EQ(form->FilterFlags, 0u);
  EXPECT_FALSE(form->SpJumps->isChecked());
  EXPECT_EQ(Entry().FilterFlags, 0u);
  log = TakeLog();
  EXPECT_EQ(Count(log, {"event", "Change filter\n"}), 2);
  EXPECT_TRUE(Has(log, {"info", "Filter : \n\tSp jumps\n\n"}));
  EXPECT_TRUE(Has(log, {"info", "No filter\n"}));

  // Bit 8 of ProcessFlags holds absolute rho. The shown Rho is checked against the stored entry
  // after the recompute.
  form->AbsoluteRho->trigger();
  EXPECT_EQ(form->ProcessFlags & 8u, 8u);
  EXPECT_EQ(Entry().ProcessFlags & 8u, 8u);
  EXPECT_EQ(form->RhoTxt->text().toStdString(), ResultView(Entry()).Rho.Text);
  log = TakeLog();
  EXPECT_TRUE(Has(log, {"event", "Change absolute rho\n"}));
  EXPECT_TRUE(Has(log, {"info", "Absolute rho : true\n"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OptionsTest, ReversePolarityRedrawsWithReset) {
  ShowRecord();
  const float vp = Entry().Vp;
  // A Vp near zero would make the sign check below say little, so the test first requires at least
  // 1 in magnitude.
  ASSERT_GT(std::fabs(vp), 1.0f);
  form->ReverseIab->trigger();
  // Bit 16 of ProcessFlags is the reversed transmitter polarity. Reversing it negates Vp exactly.
  EXPECT_EQ(form->ProcessFlags & 16u, 16u);
  EXPECT_FLOAT_EQ(Entry().Vp, -vp);
  const auto log = TakeLog();
  EXPECT_TRUE(Has(log, {"event", "Change reverse polarity of transmitter\n"}));
  EXPECT_TRUE(Has(log, {"info", "Reverse polarity of transmitter : true\n"}));
}

TEST_F(OptionsTest, ChargeabilityFamilyRecomputesTheEntryAndShowsItsWindows) {
  ShowRecord();
  // The M1..M20 texts from before are kept so that the test can prove the new windows changed at
  // least one of them.
  std::array<QString, IpWindowCount> before;
  for (int k = 0; k < IpWindowCount; ++k) before[k] = form->MiTxt[k]->text();
  form->IpLogarithmic->trigger();
  EXPECT_EQ(form->IpMode, 2);
  EXPECT_TRUE(form->IpLogarithmic->isChecked());
  EXPECT_EQ(Entry().IpMode, 2);
  // With IpMode 2 the entry's timing is taken from row 2, column 2 of IpTimingPresets, both the
  // delay and the window widths.
  EXPECT_EQ(Entry().Timing.MDelay, IpTimingPresets[2][2].MDelay);
  EXPECT_EQ(Entry().Timing.Tm[3], IpTimingPresets[2][2].Tm[3]);
  // M1..M20 of the new windows are on screen, not those of the arithmetic ones.
  const TResultView shown = ResultView(Entry());
  int changed = 0;
  for (int k = 0; k < IpWindowCount; ++k) {
    EXPECT_EQ(form->MiTxt[k]->text().toStdString(), shown.Mi[k].Text) << k;
    changed += form->MiTxt[k]->text() != before[k];
  }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(form->MTxt->text().toStdString(), shown.M.Text);
  VelmoraLogger::info() << std::endl;  // ends the mode's text, which heads the next info entry
  const auto log = TakeLog();
  EXPECT_TRUE(Has(log, {"event", "Change chargeability windows\n"}));
  EXPECT_TRUE(Has(log, {"info", "Chargeability windows : \n\tLogarithmic\n"}));

  // A period that is not a whole number stops the handler: nothing is recomputed.
  Type(form->TimeTxt, "abc");
  // The Time edit is parsed before anything else, so the refused "abc" leaves the entry with the
  // mode it had, 2.
  form->IpColeCole->trigger();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Time (ms) : 'abc' is not a valid integer value"});
  EXPECT_EQ(Entry().IpMode, 2);
  VelmoraLogger::info() << std::endl;
}

TEST_F(OptionsTest, ComputeStoresElectrodesAndTakesTheTypedPeriod) {
  ShowRecord();
  Type(form->TimeTxt, "4000");
  form->SearchTimeManual->trigger();
  // Bits 3 and 4 of Option select how the period is found; the value 3 is manual entry, as the
  // option check test near the end also shows.
  EXPECT_EQ((form->Option >> 3) & 3u, 3u);
  // The typed period of 4000 ms is stored as 400, in tens of ms; 2000 ms gives the 200 seen
  // elsewhere.
  EXPECT_EQ(Entry().Timing.Time, 400);
  auto log = TakeLog();
  EXPECT_TRUE(Has(log, {"event", "Change compute time\n"}));
  EXPECT_TRUE(Has(log, {"event", "Update option\n"}));
  EXPECT_TRUE(Has(log, {"info", "Enter time manualy\nNot apply Ca and Cb spacings from I-Ondavo\nZoom auto : false\n"}));

  // "Reset" empties the period, so even a typed time base is searched again.
  form->ResetAct->trigger();
  // After Reset the period is searched for again and comes back as 200, and the Time edit shows
  // the 2000 ms found.
  EXPECT_EQ(Entry().Timing.Time, 200);
  EXPECT_EQ(form->TimeTxt->text(), "2000");

  TStartRecord& record = form->Records->VmnStarts.Starts[0];
  // The first P edit maps to electrode 2, after Ca (electrode 0) and Cb (electrode 1); its Y goes
  // to Cb's electrode 1.
  Type(form->XPTxt[0], "123.5");
  Type(form->YCbTxt, "-7");
  form->RecomputeAct->trigger();
  EXPECT_FLOAT_EQ(record.Electrode[2].X, 123.5f);
  EXPECT_FLOAT_EQ(record.Electrode[1].Y, -7.0f);

  // One bad value among the 46: none is stored, nothing is recomputed.
  const int count = form->Results.Count;
  Type(form->XCaTxt, "77");
  Type(form->YPTxt[20], "1,2,3");
  form->RecomputeAct->trigger();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"YP21 (m) : '1,2,3' is not a valid floating point value"});
  EXPECT_NE(record.Electrode[0].X, 77.0f);
  EXPECT_EQ(form->Results.Count, count);
}

// Compute over unchanged edits shows the result it showed. On the example pair the search
// from the shown first sample (itself an edge) finds the next edge a few samples off a
// half-period, which once moved the span on by a half-period, one stack fewer, per Compute.
TEST_F(OptionsTest, ComputeOverUnchangedEditsShowsOneResult) {
  TRecordData& r = *form->Records;
  // Both sides of the example pair are read straight into the window's record data, with no open.
  for (const auto& [name, side] : {std::pair{"example.iab", RecordSide::Iab}, std::pair{"example.vmn", RecordSide::Vmn}})
    ASSERT_TRUE(ReadBlockFile(std::string(RAVELIN_EXAMPLES_DIR) + "/" + name, r, side).ok) << name;
  for (int s = 0; s < r.VmnStarts.StartCount; ++s) form->StartList->addItem(QString("Start %1").arg(s + 1));
  for (int c = 1; c <= r.VmnStarts.Starts[1].ChannelCount; ++c) form->ChannelList->addItem(QString("Channel %1").arg(c));
  // List index 1 and channel index 3 are start 2, channel 4, the case the comment above describes.
  form->StartList->setCurrentIndex(1);
  form->ChannelList->setCurrentIndex(3);
  form->ResetAct->trigger();
  auto shown = [&] {
    std::vector<std::string> texts;
    for (const TLabeledEdit* edit : {form->TMinTxt, form->TMaxTxt, form->StackTxt, form->VpTxt, form->MTxt, form->SpTxt})
      texts.push_back(edit->text().toStdString());
    return texts;
  };
  // The display after Reset is the reference: first sample 3.98 s and 16 stacks. Each of three
  // Computes must reproduce it exactly.
  const std::vector<std::string> first = shown();
  EXPECT_EQ(first[0], "3.98");
  EXPECT_EQ(first[2], "16");
  for (int press = 1; press <= 3; ++press) {
    form->RecomputeAct->trigger();
    EXPECT_EQ(shown(), first) << "Compute " << press;
  }
  EXPECT_TRUE(Boxes().empty());
}

// Compute over a span the user typed: the analysis may stack past the end typed so that the
// last cycle finishes, but T Max keeps the end typed, so every further Compute repeats the
// result instead of stretching the span.
TEST_F(OptionsTest, ComputeOverATypedSpanRepeatsTheResult) {
  struct Case {
    const char* what;
    bool example;  // the example pair, start 2 channel 4; else a 2-s record of one start
    const char* tmin;
    const char* tmax;
  };
  for (const Case& c : {Case{"example pair", true, "20", "40"}, Case{"2-s record", false, "100", "200"}}) {
    SCOPED_TRACE(c.what);
    // Each case gets a new window, so nothing computed in the first case carries into the second.
    form = std::make_unique<TMainFrm>();
    // The window's log timer is stopped here, before the record is loaded.
    form->TimerLog->stop();
    TRecordData& r = *form->Records;
    int start = 0, channel = 0;
    if (c.example) {
      for (const auto& [name, side] :
           {std::pair{"example.iab", RecordSide::Iab}, std::pair{"example.vmn", RecordSide::Vmn}})
        ASSERT_TRUE(ReadBlockFile(std::string(RAVELIN_EXAMPLES_DIR) + "/" + name, r, side).ok) << name;
      start = 1;
      channel = 3;
    } else {
      recgen::RecordParams p;
      p.timeBaseMs = 2000;
      // 30,000 frames at 100 per second make a 300-s start, so the typed 100 to 200 s lies inside
      // it.
      p.startFrames = {30000};
      p.channels.assign(1, recgen::ChannelSignal{});
      recgen::FillRecordData(p, r);
    }
    for (int s = 0; s < r.VmnStarts.StartCount; ++s) form->StartList->addItem(QString("Start %1").arg(s + 1));
    for (int k = 1; k <= r.VmnStarts.Starts[start].ChannelCount; ++k)
      form->ChannelList->addItem(QString("Channel %1").arg(k));
    form->StartList->setCurrentIndex(start);
    form->ChannelList->setCurrentIndex(channel);
    form->ResetAct->trigger();
    Type(form->TMinTxt, c.tmin);
    Type(form->TMaxTxt, c.tmax);
    auto shown = [&] {
      std::vector<std::string> texts;
      for (const TLabeledEdit* edit : {form->TMinTxt, form->TMaxTxt, form->StackTxt, form->VpTxt, form->MTxt})
        texts.push_back(edit->text().toStdString());
      return texts;
    };
    form->RecomputeAct->trigger();
    const std::vector<std::string> first = shown();
    EXPECT_EQ(first[1], c.tmax);
    // A copy, not a reference: each Compute rewrites the stored entry, and the first result must
    // stay as it was for the comparisons below.
    const TResultEntry firstEntry = form->Results.Entries[form->Results.Find(r.VmnStarts.FirstFrame[start], channel)];
    for (int press = 2; press <= 3; ++press) {
      form->RecomputeAct->trigger();
      EXPECT_EQ(shown(), first) << "Compute " << press;
      const TResultEntry& e = form->Results.Entries[form->Results.Find(r.VmnStarts.FirstFrame[start], channel)];
      // The same last sample and stack count on each press show that the span is not stretched
      // from one Compute to the next.
      EXPECT_EQ(e.LastIndex, firstEntry.LastIndex) << "Compute " << press;
      EXPECT_EQ(e.Stack, firstEntry.Stack) << "Compute " << press;
    }
    // Reset shows the result's own end again.
    form->ResetAct->trigger();
    // Reset writes the entry's own last sample over 100 back into T Max; for example, last index
    // 12345 would show as 123.45.
    EXPECT_EQ(form->TMaxTxt->text().toStdString(),
              FormatGeneral(form->Results.Entries[form->Results.Find(r.VmnStarts.FirstFrame[start], channel)].LastIndex /
                            100.0));
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST_F(OptionsTest, ComputeShowsTheElectrodesOfTheChannel) {
  ShowRecord();
  // A 40-pixel scroll box, shown on screen, is too short for every position edit, so selecting a
  // channel has to scroll it.
  form->ScrollBoxSpacingP->setFixedHeight(40);
  form->show();
  form->ChannelList->setCurrentIndex(1);
  form->RecomputeAct->trigger();
  for (int i = 0; i < 44; ++i) {
    TLabeledEdit* edit = form->PositionEdits[i];
    if (!edit) continue;
    // Eight position edits are shown for the three channels. Channel index 1 colours edits 2 to 5
    // lime and every other edit money green.
    EXPECT_EQ(!edit->isHidden(), i < 8) << i;  // P1 .. P4 for three channels
    EXPECT_EQ(edit->FontColor(), i >= 2 && i <= 5 ? FieldColor::Lime : FieldColor::MoneyGreen) << i;
  }
  EXPECT_EQ(form->ScrollBoxSpacingP->verticalScrollBar()->value(), 23);
  EXPECT_GE(Index(0, 1), 0);
}

TEST_F(OptionsTest, NextComputesFromTheEndOfTheSpan) {
  ShowRecord();
  // T Min 0 and T Max 12.5 s: Next starts from the end of the span, sample 1250, and stacks up to
  // the end of the start.
  Type(form->TMinTxt, "0");
  Type(form->TMaxTxt, "12.5");
  form->NextStart->trigger();
  // First sample 1250; the last (7,199,900) is cut to the start's 12,000 samples.
  EXPECT_GE(Entry().FirstIndex, 1250);
  // The first index lies within one 800-sample cycle after 1250. The last index is limited by the
  // start's 12,000 samples and still lies past 11,000.
  EXPECT_LT(Entry().FirstIndex, 1250 + 800);
  EXPECT_LE(Entry().LastIndex, 12000);
  EXPECT_GT(Entry().LastIndex, 11000);
  EXPECT_TRUE(Has(TakeLog(), {"event", "Change compute time\n"}));
  EXPECT_TRUE(Boxes().empty());
}

// Clear Iab file and Clear Vmn file empty the inputs: with nothing loaded, the actions that read
// them do nothing and show no box; an option change is still taken.
TEST_F(OptionsTest, ActionsOnAnEmptiedWindowDoNothing) {
  ShowRecord();
  // Clearing both sides empties the Time and In edits, which the checks below require before the
  // actions are tried.
  form->ClearIabFile->trigger();
  form->ClearVmnFile->trigger();
  ASSERT_TRUE(form->TimeTxt->text().isEmpty());
  ASSERT_TRUE(form->InTxt->text().isEmpty());
  dialogs->shown.clear();
  for (QAction* action : {form->RecomputeAct, form->NextStart, form->GetTAxis, form->SpJumps, form->IpSemilogarithmic,
                          form->SplitFile}) {
    SCOPED_TRACE(action->text().toStdString());
    action->trigger();
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_TRUE(dialogs->fileRequests.empty());
  }
  form->zoomRawGraph->click();
  // Called directly with no sender, the way the scroll box's exit event would run it.
  form->ScrollBoxSpacingPExit(nullptr);
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  EXPECT_EQ(form->Results.Count, 0);
  // The SpJumps trigger in the loop was still taken: its filter bit is set, and IpSemilogarithmic
  // left IpMode at 1.
  EXPECT_NE(form->FilterFlags & SpJumpsBit, 0u);
  EXPECT_EQ(form->IpMode, 1);
}

// With a record loaded, a field that is not a number is named in the box.
TEST_F(OptionsTest, ComputeNamesTheFieldItRefuses) {
  // Called once before the table because the cases take the form's edit pointers. Each case then
  // shows the record again, so only its own edit holds a bad value.
  ShowRecord();
  const struct {
    TLabeledEdit* edit;
    const char* text;
    std::string box;
  } cases[] = {
      {form->TimeTxt, "", "Time (ms) : '' is not a valid integer value"},
      {form->InTxt, "x", "In (mA) : 'x' is not a valid floating point value"},
      {form->TMaxTxt, "", "T max (s) : '' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    ShowRecord();
    dialogs->shown.clear();
    Type(c.edit, c.text);
    form->RecomputeAct->trigger();
    ASSERT_EQ(Boxes().size(), 1u) << c.box;
    EXPECT_EQ(Boxes().front(), c.box);
  }
}

TEST_F(OptionsTest, GetTTakesTheSpanOfTheRawChart) {
  ShowRecord();
  // The raw chart is zoomed to 10 to 50 s. GetTAxis copies that span into T Min and T Max and
  // computes over it.
  form->RawGraph->ZoomTo(10.0, 50.0);
  form->GetTAxis->trigger();
  EXPECT_EQ(form->TMaxTxt->text(), "50");
  EXPECT_GE(Entry().FirstIndex, 1000);
  // Bounds as for a typed span: the first index within one 800-sample cycle after sample 1000, and
  // the last index below 5000 + 800.
  EXPECT_LT(Entry().FirstIndex, 1800);
  EXPECT_LT(Entry().LastIndex, 5800);
  // The panel shows the entry just computed, which a Kestrix add would write.
  const TResultView view = ResultView(Entry());
  EXPECT_EQ(form->StackTxt->text().toStdString(), view.Stack.Text);
  EXPECT_EQ(form->VpTxt->text().toStdString(), view.Vp.Text);
  EXPECT_EQ(form->MTxt->text().toStdString(), view.M.Text);
  EXPECT_EQ(form->TMinTxt->text().toStdString(), view.TMin.Text);
}

TEST_F(OptionsTest, StartAndChannelListsFollowTheSelection) {
  ShowRecord();
  // Start 1 is given two channels while channel index 2 is selected, so the rebuilt list has no
  // item at that index.
  form->Records->VmnStarts.Starts[1].ChannelCount = 2;
  form->ChannelList->setCurrentIndex(2);
  form->StartList->setCurrentIndex(1);
  emit form->StartList->activated(1);
  ASSERT_EQ(form->ChannelList->count(), 2);
  EXPECT_EQ(form->ChannelList->itemText(1), "Channel 2");
  // Index 2 does not fit the two new items, so the selection falls to 0, and that start and
  // channel are computed.
  EXPECT_EQ(form->ChannelList->currentIndex(), 0);
  EXPECT_GE(Index(1, 0), 0);

  form->ChannelList->setCurrentIndex(1);
  emit form->ChannelList->activated(1);
  EXPECT_GE(Index(1, 1), 0);

  // A start record claiming more channels than a frame holds lists 20.
  form->Records->VmnStarts.Starts[0].ChannelCount = 1000000;
  form->StartList->setCurrentIndex(0);
  emit form->StartList->activated(0);
  EXPECT_EQ(form->ChannelList->count(), 20);
  // Here the previous index 1 fits the new list, and it stays selected.
  EXPECT_EQ(form->ChannelList->currentIndex(), 1);
}

TEST_F(OptionsTest, CaAndCbSpacingsOptionRedraws) {
  ShowRecord();
  const int count = form->Results.Count;
  form->ISpacingUsed->trigger();
  // Bit 0 of Option applies the Ca and Cb spacings. The entry is recomputed where it is stored, so
  // the count is unchanged.
  EXPECT_EQ(form->Option & 1u, 1u);
  EXPECT_EQ(form->Results.Count, count);  // the entry was computed again in place
  const auto log = TakeLog();
  EXPECT_TRUE(Has(log, {"event", "Change Ca and Cb spacings from I-Ondavo\n"}));
  EXPECT_TRUE(Has(log, {"info", "Apply Ca and Cb spacings from I-Ondavo\n"}));
}

TEST_F(OptionsTest, IpTimeRefusesWindowsPastTheTimeBase) {
  ShowRecord();
  Type(form->TimeTxt, "2000");
  IpTimeScript script;
  std::vector<std::string> secondCells;
  bool secondRed = true;
  script.passes.push_back([](TIPTimeFrm& d) {
    // On the first showing, row 1 of the grid is hidden and cell (0, 1) reads "TM 6 / 10".
    EXPECT_EQ(d.windowTitle(), "IP time");
    EXPECT_TRUE(d.TmStg->isRowHidden(1));
    EXPECT_EQ(d.TmStg->item(0, 1)->text(), "TM 6 / 10");
    // A delay of 240 ms and twenty widths of 100 ms, which are 24 and 10 in tens of ms.
    d.MdlyEdt->setText("240");
    for (int i = 0; i < IpWindowCount; ++i) d.SetCellText(i, "100");
    return TIPTimeFrm::mrOk;
  });
  script.passes.push_back([&](TIPTimeFrm& d) {
    const auto cells = d.CellTexts();
    secondCells.assign(cells.begin(), cells.end());
    secondRed = d.GridInRed();
    EXPECT_EQ(d.MdlyEdt->text(), "240");
    return TIPTimeFrm::mrOk;
  });
  form->ProgrammableWindows1->trigger();

  EXPECT_EQ(script.shown, 2u);
  ASSERT_EQ(secondCells.size(), 20u);
  EXPECT_EQ(secondCells[15], "100");
  // Windows 17 to 20 end past the 200 time base, so on the second showing their cells are zeroed,
  // while the first 16 keep 100 and the grid is not red.
  EXPECT_EQ(secondCells[16], "0");
  EXPECT_EQ(secondCells[19], "0");
  EXPECT_FALSE(secondRed);

  // Only the first 16 widths are set to 10 because the four refused windows are stored as 0.
  TIpTiming expected;
  expected.Time = 200;
  expected.VDelay = 126;
  expected.MDelay = 24;
  for (int i = 0; i < 16; ++i) expected.Tm[i] = 10;
  EXPECT_EQ(form->Timing, expected);
  EXPECT_EQ(form->IpMode, 99);
  EXPECT_TRUE(form->ProgrammableWindows1->isChecked());
  EXPECT_EQ(Entry().IpMode, 99);
  EXPECT_EQ(Entry().Timing.MDelay, 24);
  EXPECT_EQ(Entry().Timing.Tm[15], 10);
  EXPECT_EQ(Entry().Timing.Tm[16], 0);

  VelmoraLogger::info() << std::endl;
  const auto log = TakeLog();
  // One error entry for each refused window end; the four refusals also give the four beeps
  // checked below.
  for (const char* e : {"202 > 200\n", "212 > 200\n", "222 > 200\n", "232 > 200\n"})
    EXPECT_TRUE(Has(log, {"error", e})) << e;
  // One event for each of the two passes that ended with OK.
  EXPECT_EQ(Count(log, {"event", "Change programmable windows\n"}), 2);
  std::ostringstream text;
  text << expected << "\n";
  EXPECT_TRUE(Has(log, {"info", text.str()}));
  EXPECT_EQ(Beeps(), 4);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OptionsTest, IpTimeCancelLeavesTheSetAsItWas) {
  // With the time base at 4000 ms, and again at 0, a cancel stores nothing, not even the typed
  // time base.
  for (const char* time : {"4000", "0"}) {
    SCOPED_TRACE(time);
    Type(form->TimeTxt, time);
    const TIpTiming before = form->Timing;
    IpTimeScript script;
    script.passes.push_back([](TIPTimeFrm& d) {
      d.MdlyEdt->setText("10");
      return TIPTimeFrm::mrCancel;
    });
    form->IpWindowProg->trigger();
    EXPECT_EQ(script.shown, 1u);
    EXPECT_EQ(form->Timing, before);  // the time base too: a cancel stores nothing
  }
  // After both cancelled passes the mode reads 99 and the programmable windows action is checked.
  EXPECT_EQ(form->IpMode, 99);
  EXPECT_TRUE(form->ProgrammableWindows1->isChecked());
  VelmoraLogger::info() << std::endl;
  EXPECT_TRUE(Has(TakeLog(), {"info", "Programmable windows not changed\n"}));
}

TEST_F(OptionsTest, IpTimeWithoutATimeBaseChecksNoEnd) {
  // Time 0 (no record yet): there is no time base to check the windows against, nor to take a
  // delay from: the set keeps its own.
  Type(form->TimeTxt, "0");
  form->Timing.VDelay = 126;
  IpTimeScript script;
  script.passes.push_back([](TIPTimeFrm& d) {
    EXPECT_FALSE(d.GridInRed());
    EXPECT_EQ(d.RefusalText(), "");
    d.MdlyEdt->setText("100");
    for (int i = 0; i < IpWindowCount; ++i) d.SetCellText(i, "200");
    return TIPTimeFrm::mrOk;
  });
  form->IpWindowProg->trigger();
  EXPECT_EQ(script.shown, 1u);
  EXPECT_EQ(form->Timing.Time, 0);
  // Without a time base, 100 ms is stored as 10 and 200 ms as 20 with no end check, and VDelay
  // keeps the 126 set above.
  EXPECT_EQ(form->Timing.MDelay, 10);
  EXPECT_EQ(form->Timing.Tm[19], 20);
  EXPECT_EQ(form->Timing.VDelay, 126);
  EXPECT_EQ(Beeps(), 0);
  VelmoraLogger::info() << std::endl;
  const auto log = TakeLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogEntry& e) { return e.severity == "error"; }), 0);
}

TEST_F(OptionsTest, IpTimeShowsWhyItRefusedInTheDialog) {
  Type(form->TimeTxt, "2000");
  IpTimeScript script;
  std::string firstRefusal = "x", refusal;
  script.passes.push_back([&](TIPTimeFrm& d) {
    firstRefusal = d.RefusalText();
    d.MdlyEdt->setText("240");
    for (int i = 0; i < IpWindowCount; ++i) d.SetCellText(i, "100");
    return TIPTimeFrm::mrOk;
  });
  script.passes.push_back([&](TIPTimeFrm& d) {
    refusal = d.RefusalText();
    return TIPTimeFrm::mrCancel;
  });
  form->IpWindowProg->trigger();
  EXPECT_EQ(firstRefusal, "");
  // Four refusals: the text names the first three and counts the remaining one as "and 1 more".
  EXPECT_EQ(refusal, "Refused (tens of ms): 202 > 200, 212 > 200, 222 > 200 and 1 more");
}

TEST_F(OptionsTest, IpTimeSaysWhenItReplacesANumberThatIsNotWhole) {
  ShowRecord();
  IpTimeScript script;
  script.passes.push_back([](TIPTimeFrm& d) {
    // A decimal comma makes the delay not a whole number. The dialog is shown again with the
    // 120-ms default in its place, and the stored delay is 12.
    d.MdlyEdt->setText("250,5");
    for (int i = 0; i < IpWindowCount; ++i) d.SetCellText(i, "");
    // The first window also gets a value that is not whole, so the refusal text below names both
    // replaced values.
    d.SetCellText(0, "100,5");
    return TIPTimeFrm::mrOk;
  });
  script.passes.push_back([](TIPTimeFrm& d) {
    // Shown again with the defaults in place and the reason.
    EXPECT_EQ(d.MDelayText(), "120");
    EXPECT_EQ(d.CellTexts()[0], "0");
    EXPECT_EQ(d.RefusalText(),
              "Refused (tens of ms): '250,5' is not a whole number (120 ms taken), '100,5' is not a whole number (0 ms taken)");
    return TIPTimeFrm::mrOk;
  });
  form->IpWindowProg->trigger();
  EXPECT_EQ(script.shown, 2u);
  EXPECT_EQ(form->Timing.MDelay, 12);
  EXPECT_EQ(form->Timing.Tm[0], 0);
}

TEST_F(OptionsTest, IpTimeRefusesANegativeWidth) {
  Type(form->TimeTxt, "8000");
  const TIpTiming before = form->Timing;
  IpTimeScript script;
  script.passes.push_back([](TIPTimeFrm& d) {
    d.MdlyEdt->setText("100");
    // A width of -100 ms is -10 in tens of ms. It is logged as "-10 < 0" with one beep, and its
    // cell is shown again as 0.
    for (int i = 0; i < IpWindowCount; ++i) d.SetCellText(i, i == 0 ? "-100" : "50");
    return TIPTimeFrm::mrOk;
  });
  std::string shownAgain;
  script.passes.push_back([&](TIPTimeFrm& d) {
    shownAgain = d.CellTexts()[0];
    return TIPTimeFrm::mrCancel;
  });
  form->IpWindowProg->trigger();
  EXPECT_EQ(script.shown, 2u);
  EXPECT_EQ(shownAgain, "0");
  EXPECT_EQ(form->Timing, before);  // cancelled: neither the refused set nor the time base is kept
  VelmoraLogger::info() << std::endl;
  EXPECT_TRUE(Has(TakeLog(), {"error", "-10 < 0\n"}));
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(OptionsTest, IpTimeRefusesATimeBaseThatDoesNotFit) {
  // A time base outside the range in the box is refused before the dialog is built, so the script
  // sees no showing and the timing is unchanged.
  Type(form->TimeTxt, "-100");
  const TIpTiming before = form->Timing;
  IpTimeScript script;
  form->IpWindowProg->trigger();
  EXPECT_EQ(script.shown, 0u);
  EXPECT_EQ(form->Timing, before);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "'-100' is not a valid time base (0 to 655359 ms)");
}

TEST_F(OptionsTest, IpTimeDialogCommitsTheOpenCell) {
  // The dialog is built by itself, with no action involved, to check that OK commits a cell that
  // is still being edited.
  TIPTimeFrm dialog(form.get());
  dialog.ShowTiming(IpTimeView(IpTimingPresets[0][0]));
  EXPECT_EQ(dialog.size(), QSize(362, 302));
  dialog.show();
  // The cell for window 7 is made current; its editor is found as the cell's index widget or, if
  // there is none, as the focused widget.
  dialog.TmStg->setCurrentCell(IpTimeRow(7), IpTimeColumn(7));
  QWidget* editor = dialog.TmStg->indexWidget(dialog.TmStg->currentIndex());
  if (!editor) editor = QApplication::focusWidget();
  auto* line = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(line, nullptr);
  line->setText("450");
  // The text is typed but not yet committed when OK is clicked; the cell must still read 450
  // afterwards.
  dialog.BitBtn1->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.CellTexts()[7], "450");
}

TEST_F(OptionsTest, OptionActionsAndConfigLogFollowTheWord) {
  // Bits 3 and 4 at 2 check none of the three period actions.
  form->Option = 2 << 3;
  form->CheckOptionActions();
  EXPECT_FALSE(form->SearchTimeOnV->isChecked());
  EXPECT_FALSE(form->SearchTimeOnI->isChecked());
  EXPECT_FALSE(form->SearchTimeManual->isChecked());
  // Bit 0 (Ca and Cb spacings), bit 2 (zoom auto) and 3 in bits 3 and 4 (manual time) check their
  // three actions.
  form->Option = 1 | 4 | (3 << 3);
  form->CheckOptionActions();
  EXPECT_TRUE(form->SearchTimeManual->isChecked());
  EXPECT_TRUE(form->ZoomAuto->isChecked());
  EXPECT_TRUE(form->ISpacingUsed->isChecked());

  TakeLog();
  form->WriteConfigLog();
  const auto log = TakeLog();
  ASSERT_GE(log.size(), 2u);
  // The config log's second entry must hold these option lines in this order.
  EXPECT_NE(log[1].text.find("Reverse polarity of transmitter : false\n"
                             "Enter time manualy\nApply Ca and Cb spacings from I-Ondavo\nZoom auto : true\n"
                             "Chargeability windows : \n\tArithmetic\nProgrammable windows : \n"),
            std::string::npos)
      << log[1];
}

// The spectrum chart reads the spectrum where the computation leaves it: a recompute over another
// span rewrites it, and the chart then shows the new spectrum, never the old one or a mix. Each
// display is checked against the spectrum of its span computed apart.
TEST_F(OptionsTest, RecomputedSpectrumIsShownNotTheOneBefore) {
  ShowRecord();
  const auto spectrumOf = [this](const TResultEntry& e) {
    // The span runs from the first sample to the last, cut to the samples held. N is the next
    // power of two at least that long; for example, 5000 samples give N = 8192.
    const int32_t span = std::min(e.LastIndex, form->Samples->Count()) - e.FirstIndex;
    unsigned N = 1;
    while (N < static_cast<unsigned>(span)) N *= 2;
    std::vector<std::complex<float>> work(N);
    std::vector<float> m(std::max(N / 2, 1u));
    // The magnitudes are scaled by 2N over the span, which is the scale the chart is compared
    // against.
    FFTMagnitudes(work.data(), form->Samples->Voltage() + e.FirstIndex, static_cast<unsigned>(span), m.data(),
                  2.0f * static_cast<float>(N) / static_cast<float>(span));
    // At 100 samples per second, bin i is i/(N·0.01) Hz. Bins up to 0.025 Hz are zeroed: with N =
    // 8192, bins 0 to 2 (2/81.92 ≈ 0.024 Hz).
    for (unsigned i = 0; i < N / 2 && i / (N * 0.01) <= 0.025; ++i) m[i] = 0.0f;
    m.resize(N / 2);
    return m;
  };
  const auto shown = [this] {
    const platform::Chart& g = *form->FFTGraph;
    std::vector<float> y(static_cast<size_t>(g.Points()));
    // Subset 0 of the spectrum chart, one value for each point.
    for (int i = 0; i < g.Points(); ++i) y[i] = g.YData(0, i);
    return y;
  };
  std::vector<float> before;
  for (const auto& [tMin, tMax] : {std::pair{"10", "60"}, {"5", "110"}, {"20", "100"}}) {
    SCOPED_TRACE(tMin);
    Type(form->TMinTxt, tMin);
    Type(form->TMaxTxt, tMax);
    form->RecomputeAct->trigger();
    const std::vector<float> now = shown();
    ASSERT_GT(now.size(), 100u);
    // Each display must match the spectrum of its own span, computed apart, and must differ from
    // the display before it.
    EXPECT_EQ(now, spectrumOf(Entry()));
    EXPECT_NE(now, before);
    before = now;
  }
}
