// The main window's side of the position windows: the position window filled from the pair on
// show and copied back, the import dialog opened, files opened for the position tools.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "Connectionpositions.h"
#include "Importposition.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "NothingShown.h"
#include "Position.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "ShowCore.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

// Fixture giving each test its own app-data, settings and files folders, scripted dialogs, and a
// generated record pair at base whose position is known, so the position fields can be checked
// against the numbers written.
struct MainPositionsTest : ::testing::Test {
  TempDir appData, settings, files;
  ScopedScriptedDialogs dialogs;
  fs::path base;

  void SetUp() override {
    // APPDATA is pointed at a temporary folder before any window reads it; the third argument 1
    // makes setenv overwrite a value already set.
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settings.path());
    recgen::RecordParams p;
    // One start of 4000 frames over three channels; the position-window test relies on three
    // channels leaving PEdits 0 to 7 visible and hiding the eighth on.
    p.startFrames = {4000};
    p.channels = std::vector<recgen::ChannelSignal>(3);
    // The latitude and longitude must come back in the position window with four decimals, the
    // altitude as "152.5".
    p.latitudeNmea = 4830.5f;
    p.longitudeNmea = -130.25f;
    p.altitudeM = 152.5f;
    // WriteRecordPair writes base plus ".iab" and ".vmn", the two names the tests open.
    base = files / "Site@D12_T10";
    recgen::WriteRecordPair(p, base);
  }
  // Drains the logger singleton so that messages from one test cannot satisfy a check in the next.
  void TearDown() override {
    VelmoraLogger& logger = VelmoraLogger::getInstance();
    while (VelmoraLogger::hasMessages()) logger.popMessage();
  }
};

}  // namespace

TEST_F(MainPositionsTest, FilesOpenForThePositionToolsOnTheirSide) {
  TMainFrm form;
  EXPECT_TRUE(form.OpenRecordForPositions(base.string() + ".iab"));
  EXPECT_TRUE(form.OpenRecordForPositions(base.string() + ".vmn"));
  // The Vmn side holds the single start the generator wrote.
  EXPECT_EQ(form.Records->VmnStarts.StartCount, 1);
  // A missing file fails, and the only dialog text is the error followed by the system's reason.
  EXPECT_FALSE(form.OpenRecordForPositions((files / "missing.vmn").string()));
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Error opening file : " + (files / "missing.vmn").string() +
                                                       "\nNo such file or directory"});
  form.ClearBothSides();
  EXPECT_EQ(form.Records->IabStarts.StartCount, 0);
  EXPECT_EQ(form.Records->VmnStarts.StartCount, 0);
}

TEST_F(MainPositionsTest, OpeningForThePositionToolsAndTheirClearLeaveNothingOfTheRecordShownBefore) {
  TMainFrm form;
  recgen::RecordParams p;
  p.startFrames = {3000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  recgen::WriteRecordPair(p, files / "Before");
  for (const char* ext : {".iab", ".vmn"}) {
    form.CurrentFileName = (files / "Before").string() + ext;
    // OpenFile takes its name from CurrentFileName, so the name is set before each call; this
    // shows an earlier pair so the next steps can prove that nothing of it stays on screen.
    form.OpenFile(&form, 0);
  }
  // Preconditions: the earlier pair really is shown, in the fields and in the raw chart.
  ASSERT_FALSE(form.VpTxt->text().isEmpty());
  ASSERT_GT(form.RawGraph->Points(), 0);

  // "Import positions" opens the files without showing them: the lists hold the imported pair,
  // and neither the fields nor the charts keep the pair shown before; the caption names the
  // files loaded.
  EXPECT_TRUE(form.OpenRecordForPositions(base.string() + ".iab"));
  EXPECT_TRUE(form.OpenRecordForPositions(base.string() + ".vmn"));
  EXPECT_EQ(form.StartList->count(), 1);
  ExpectNothingShown(form);
  EXPECT_EQ(form.windowTitle().toStdString(), "Site@D12_T10.iab / Site@D12_T10.vmn");

  // "Change Positions" ends with both sides cleared: nothing shown, and a caption that names
  // nothing.
  form.ClearBothSides();
  ExpectNothingShown(form);
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle);
}

TEST_F(MainPositionsTest, ThePositionWindowFollowsThePairOnShowAndCopiesBackWhatWasTyped) {
  TMainFrm form;
  // PositionFrm is a global; the display fills it on OpenFile even while it is hidden.
  PositionFrm = new TPositionFrm(&form);
  form.CurrentFileName = base.string() + ".iab";
  form.OpenFile(&form, 0);
  form.CurrentFileName = base.string() + ".vmn";
  form.OpenFile(&form, 0);
  // Filled by the display, shown or not.
  EXPECT_EQ(PositionFrm->LatitudeV->text().toStdString(), FormatFixed(4830.5f, 4));
  EXPECT_EQ(PositionFrm->LongitudeI->text().toStdString(), FormatFixed(-130.25f, 4));
  EXPECT_EQ(PositionFrm->AltitudeI->text().toStdString(), "152.5");
  EXPECT_EQ(PositionFrm->PEdits[2]->text(), form.PositionEdits[2]->text());
  EXPECT_EQ(PositionFrm->XCaTxt->text(), form.XCaTxt->text());

  // The zero-delay timer runs inside the window's event loop once ViewPositionClick shows it,
  // typing values and pressing OK; the checks after it show those values copied back to the main
  // form and into start 0, where the first edit lands in Electrode[2].X.
  QTimer::singleShot(0, PositionFrm, [] {
    PositionFrm->PEdits[0]->setText("12.5");
    PositionFrm->XCbTxt->setText("-3");
    PositionFrm->BitBtn1Click(nullptr);
  });
  form.ViewPositionClick(&form);
  EXPECT_EQ(PositionFrm->windowTitle().toStdString(), "Site@D12 Site@D12");
  // Three channels: P1 .. P4 shown.
  EXPECT_FALSE(PositionFrm->PEdits[7]->isHidden());
  EXPECT_TRUE(PositionFrm->PEdits[8]->isHidden());
  EXPECT_TRUE(PositionFrm->LabelOf(PositionFrm->PEdits[8])->isHidden());
  EXPECT_EQ(form.PositionEdits[0]->text().toStdString(), "12.5");
  EXPECT_EQ(form.XCbTxt->text().toStdString(), "-3");
  EXPECT_EQ(form.Records->VmnStarts.Starts[0].Electrode[2].X, 12.5f);
  // Deleting the window must reset the global pointer to null.
  delete PositionFrm;
  EXPECT_EQ(PositionFrm, nullptr);
}

TEST_F(MainPositionsTest, ImportPositionsIsLoggedAndShowsTheDialog) {
  TMainFrm form;
  VelmoraLogger& logger = VelmoraLogger::getInstance();
  while (VelmoraLogger::hasMessages()) logger.popMessage();
  // Importpositions1Click creates both global dialogs and shows the import one.
  form.Importpositions1Click(&form);
  ASSERT_NE(ImportPositionsFrm, nullptr);
  ASSERT_NE(ConnectionPositionsFrm, nullptr);
  EXPECT_TRUE(ImportPositionsFrm->isVisible());
  bool logged = false;
  // rfind with position 0 is a prefix test: only an Event message starting with "Import positions"
  // counts.
  while (VelmoraLogger::hasMessages()) {
    const VelmoraLogger::LogMessage m = logger.popMessage();
    if (m.severity == VelmoraLogger::Event && m.text.rfind("Import positions", 0) == 0) logged = true;
  }
  EXPECT_TRUE(logged);
  // Both globals are deleted here; the import dialog must clear its own pointer when destroyed.
  delete ImportPositionsFrm;
  delete ConnectionPositionsFrm;
  EXPECT_EQ(ImportPositionsFrm, nullptr);
}
