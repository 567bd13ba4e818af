// The text exports through the main window: the save dialog, LastSavePath, the labelled edits of
// the channel on view, and the message of a failed write.

#include <QAction>
#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "LabeledEdit.h"
#include "Main.h"
#include "Paths.h"
#include "MainWindowFixture.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace {

// Reads the whole file and splits it on CRLF, so each returned string is one line without its
// terminator; text after the last CRLF is dropped, and an empty file gives no lines.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  size_t from = 0;
  // `from` moves past the two-character separator, so the next search starts at the following
  // line.
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  return lines;
}

// Each export in these tests writes into the temporary folder `out`.
struct MainExportTest : MainWindowFixture {
  TempDir out;


  // One start of 60 s, time base 2000 ms, five channels; channel `channel` shown.
  void ShowRecord(int channel) {
    // A start of 6000 frames at this time base is what makes the raw export below hold 6000 data
    // rows.
    recgen::RecordParams p;
    p.timeBaseMs = 2000;
    p.startFrames = {6000};
    p.channels.assign(5, recgen::ChannelSignal{});
    recgen::FillRecordData(p, *form->Records);
    // The start and channel lists are filled and selected before ShowStartChannel so that the main
    // window's current start and channel match what is computed and shown.
    form->StartList->addItem("Start 0");
    for (int c = 1; c <= 5; ++c) form->ChannelList->addItem(QString("Channel %1").arg(c));
    form->StartList->setCurrentIndex(0);
    form->ChannelList->setCurrentIndex(channel);
    form->ShowStartChannel(channel, 0, true, 0);
  }

  // Queues one accepted answer for the next file dialog; each action that asks for a file consumes
  // one, and an empty queue leaves the dialog cancelled.
  void Answer(const std::filesystem::path& path) { dialogs->fileAnswers.push_back({true, {path.string()}, 1}); }
};

}  // namespace

// The heading names follow the channel: channel 0 gives XP1/XP2 and YP1/YP2, and channel 4 gives
// XP5/XP6 and YP5/YP6, since n = channel + 1 and m = channel + 2.
TEST_F(MainExportTest, ResultExportTakesTheEditsOfTheChannelOnView) {
  struct Case {
    int channel;
    const char* x1;
    const char* x2;
  } cases[] = {{0, "XP1 (m):", "XP2 (m):"}, {4, "XP5 (m):", "XP6 (m):"}};
  for (const Case& c : cases) {
    ShowRecord(c.channel);
    const std::filesystem::path path = out / ("result" + std::to_string(c.channel) + ".txt");
    Answer(path);
    form->Export->trigger();
    EXPECT_EQ(form->LastSavePath, path.string());
    const auto lines = Lines(path);
    // Five leading lines, then 800 rows of values; the fourth line holds the row count.
    ASSERT_EQ(lines.size(), 5u + 800u);
    const std::string n = std::to_string(c.channel + 1), m = std::to_string(c.channel + 2);
    EXPECT_EQ(lines[0], "Vp (mv):;Rho (Ohm.m):;Sp (mv):;M (mV/V):;Q (mV/V):;Stack:;Time (ms):;In (mA):;T (s) : Min;/ "
                        "Max;XCa (m):;XCb (m):;" + std::string(c.x1) + ";" + c.x2 + ";YCa (m):;YCb (m):;YP" + n +
                            " (m):;YP" + m + " (m):");
    // The position edits are read with X and Y interleaved, so for channel 4 (pc = 8) the row
    // takes X from edits 8 and 10 and Y from edits 9 and 11.
    const int pc = 2 * c.channel;
    const std::string values = form->VpTxt->text().toStdString() + ";" + form->RhoTxt->text().toStdString() + ";" +
                               form->SpTxt->text().toStdString() + ";" + form->MTxt->text().toStdString() + ";" +
                               form->QTxt->text().toStdString() + ";" + form->StackTxt->text().toStdString() + ";" +
                               form->TimeTxt->text().toStdString() + ";" + form->InTxt->text().toStdString() + ";" +
                               form->TMinTxt->text().toStdString() + ";" + form->TMaxTxt->text().toStdString() + ";" +
                               form->XCaTxt->text().toStdString() + ";" + form->XCbTxt->text().toStdString() + ";" +
                               form->PositionEdits[pc]->text().toStdString() + ";" +
                               form->PositionEdits[pc + 2]->text().toStdString() + ";" +
                               form->YCaTxt->text().toStdString() + ";" + form->YCbTxt->text().toStdString() + ";" +
                               form->PositionEdits[pc + 1]->text().toStdString() + ";" +
                               form->PositionEdits[pc + 3]->text().toStdString();
    EXPECT_EQ(lines[1], values);
    // The time field shows the 2000 ms time base set in ShowRecord.
    EXPECT_EQ(form->TimeTxt->text(), "2000");
    EXPECT_EQ(lines[3], "800");
    // The last of the 800 rows begins with 7.990.
    EXPECT_EQ(lines[804].substr(0, 6), "7.990;");
  }
  // Neither case may show a message box.
  EXPECT_TRUE(dialogs->Texts().empty());
}

// With no computed result, Export returns before it opens a file dialog or shows any box.
TEST_F(MainExportTest, ResultExportWithoutAResultAsksNothing) {
  form->Export->trigger();
  EXPECT_TRUE(dialogs->fileRequests.empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

// Raw export writes one header line plus one line per frame of the start on view.
TEST_F(MainExportTest, RawExportOfTheStartOnViewAndItsFailures) {
  ShowRecord(0);
  const std::filesystem::path path = out / "raw.txt";
  Answer(path);
  form->ExportRawdataallchannel->trigger();
  EXPECT_EQ(form->LastSavePath, path.string());
  ASSERT_EQ(dialogs->fileRequests.size(), 1u);
  // The text type is offered; the extension of a bare name is added by the save-name rule.
  ASSERT_EQ(dialogs->fileRequests[0].Filters.size(), 1u);
  EXPECT_EQ(dialogs->fileRequests[0].Filters[0].Patterns, "*.txt");
  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 6001u);
  // The last 27 characters of the header are its last two columns, ";PPS channel;Channel 5 (mV)".
  EXPECT_EQ(lines[0].substr(lines[0].size() - 27), ";PPS channel;Channel 5 (mV)");

  // Cancelled: nothing written, nothing shown.
  form->ExportRawdataallchannel->trigger();
  EXPECT_TRUE(dialogs->Texts().empty());

  // A folder that does not exist.
  const std::filesystem::path missing = out / "gone" / "raw.txt";
  Answer(missing);
  form->ExportRawdataallchannel->trigger();
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Cannot write " + missing.string()});
  EXPECT_FALSE(std::filesystem::exists(missing));
}
