// The import, connect and position windows offscreen, with the scripted dialogs and a fake main
// window that opens block files into a record data of its own.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include "Connectionpositions.h"
#include "Importposition.h"
#include "Position.h"
#include "PositionHost.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "ScriptedDialogs.h"
#include "Shell.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Plays the main window for both position windows. It opens block files into its own TRecordData,
// records every path asked for, and counts ClearBothSides calls so a test can check when the
// connect window cleared both sides.
class FakeHost : public TPositionHost {
 public:
  // Held through a unique_ptr so PositionRecords can hand out a reference that stays valid for the
  // host's whole lifetime.
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  std::vector<std::string> opened;
  int clears = 0;

  // The side comes from the extension alone: ".vmn" reads as RecordSide::Vmn, and any other
  // extension as Iab. The path is recorded before the read, so a file that fails to open still
  // appears in opened.
  bool OpenRecordForPositions(const std::string& path) override {
    opened.push_back(path);
    const bool vmn = fs::path(path).extension() == ".vmn";
    return ReadBlockFile(path, *records, vmn ? RecordSide::Vmn : RecordSide::Iab).ok;
  }
  TRecordData& PositionRecords() override { return *records; }
  void ClearBothSides() override { ++clears; }
  std::string MeasurementFolder() const override { return ""; }
};

// Column 0 is read through Key and any other column through Value, giving one text per row, so a
// whole column can be compared in one EXPECT_EQ.
std::vector<std::string> Column(const QTableWidget* list, int column) {
  std::vector<std::string> texts;
  for (int r = 0; r < list->rowCount(); ++r)
    texts.push_back(column == 0 ? TConnectionPositionsFrm::Key(list, r) : TConnectionPositionsFrm::Value(list, r));
  return texts;
}

// Binary mode keeps "\r\n" and the byte-order mark exactly as written, so each table reaches the
// reader byte for byte.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Each test gets fresh input and output folders, scripted dialogs that take their answers from
// queues and record what was shown, and a new FakeHost.
struct WindowsTest : ::testing::Test {
  TempDir in, out;
  ScopedScriptedDialogs dialogs;
  FakeHost host;
  std::unique_ptr<TConnectionPositionsFrm> connect;
  std::unique_ptr<TImportPositionsFrm> import;
  fs::path base;

  void SetUp() override {
    recgen::RecordParams p;
    p.startFrames = {600, 500};
    p.channels = std::vector<recgen::ChannelSignal>(12);
    base = in / "Site@D12_T10";
    recgen::WriteRecordPair(p, base);
    // The connect window is also set as the global ConnectionPositionsFrm before the import window
    // is built. The import's change click fills this same window's lists.
    connect = std::make_unique<TConnectionPositionsFrm>(nullptr, &host);
    ConnectionPositionsFrm = connect.get();
    import = std::make_unique<TImportPositionsFrm>(nullptr, &host);
  }
  // Resets the shell hook with an empty function, so a lambda that captured a test's locals does
  // not outlive that test.
  void TearDown() override { platform::SetShellForTesting({}); }

  // Adds paths straight to the two list boxes without the file dialog, then calls
  // UpdateChangeButton so the Change button's state follows the lists.
  void List(const std::vector<fs::path>& iab, const std::vector<fs::path>& vmn) {
    for (const fs::path& f : iab) import->FileListBoxIab->addItem(QString::fromStdString(f.string()));
    for (const fs::path& f : vmn) import->FileListBoxVmn->addItem(QString::fromStdString(f.string()));
    import->UpdateChangeButton();
  }
};

}  // namespace

TEST_F(WindowsTest, TheImportListsEveryElectrodeAndFillsNewPositionsFromTheTables) {
  // Nothing is listed yet, so the Change button starts disabled.
  EXPECT_FALSE(import->ChangePositionButton->isEnabled());
  const std::string iabTable = (in / "iab.txt").string(), vmnTable = (in / "vmn.txt").string();
  WriteText(iabTable, "\xEF\xBB\xBFSite@D12_T10_Ca,5,0\r\nnoat_Cb,1,1\r\n");
  WriteText(vmnTable, "Site@D12_T10_P1,1.5,-2.25\nSite@D12_T10_P10,10,10");
  // The answers are used in the order of the three calls below: the .iab record for the open, then
  // the vmn table, then the iab table.
  dialogs->fileAnswers = {{true, {(base.string() + ".iab")}, 1}, {true, {vmnTable}, 1}, {true, {iabTable}, 1}};
  import->OpenIABFileClick(nullptr);
  EXPECT_EQ(import->NumberFileIab->text().toStdString(), "- Number of files : 1");
  EXPECT_TRUE(import->ChangePositionButton->isEnabled());
  import->BrowseVmnPositionsButtonClick(nullptr);
  import->BrowseIabPositionsButtonClick(nullptr);
  List({}, {base.string() + ".vmn"});

  import->ChangePositionButtonClick(nullptr);
  // No dialog was shown, even with the byte-order mark, the CR LF line ends and a row that matches
  // no electrode.
  EXPECT_TRUE(dialogs->Texts().empty());
  EXPECT_EQ(connect->IabFilePaths, std::vector<std::string>{base.string() + ".iab"});
  EXPECT_EQ(Column(connect->NameFileIabList, 0), (std::vector<std::string>{"Site@D12_T10_Ca", "Site@D12_T10_Cb"}));
  // The old positions come from the generated record: Ca at 10,0 and Cb at 0,0.
  EXPECT_EQ(Column(connect->ChangePositionsIabList, 0), (std::vector<std::string>{"10,0", "0,0"}));
  // Cb stays empty because no table key equals Site@D12_T10_Cb. The row "noat_Cb" shares only the
  // suffix.
  EXPECT_EQ(Column(connect->ChangePositionsIabList, 1), (std::vector<std::string>{"5,0", ""}));
  // A 12-channel receiver lists P1 .. P11; the row for P1 reaches P1 only.
  ASSERT_EQ(connect->NameFileVmnList->rowCount(), 11);
  // Row 10 is the eleventh and last row, so it holds P11.
  EXPECT_EQ(TConnectionPositionsFrm::Key(connect->NameFileVmnList, 10), "Site@D12_T10_P11");
  // P10 is row index 9. Every row the table does not name keeps an empty new position.
  std::vector<std::string> news(11);
  news[0] = "1.5,-2.25";
  news[9] = "10,10";
  EXPECT_EQ(Column(connect->ChangePositionsVmnList, 1), news);
  // Every table line stays visible, matched or not.
  EXPECT_EQ(Column(connect->IabFileTxtList, 0), (std::vector<std::string>{"Site@D12_T10_Ca", "noat_Cb"}));
  EXPECT_EQ(connect->VmnFileTxtList->rowCount(), 2);
  // The import closed with its lists kept; the connect window is shown.
  EXPECT_FALSE(import->isVisible());
  EXPECT_TRUE(connect->isVisible());
  EXPECT_EQ(import->FileListBoxIab->count(), 1);
  // The button is disabled again even though the Iab list still holds its file.
  EXPECT_FALSE(import->ChangePositionButton->isEnabled());
  EXPECT_EQ(import->pgrBarOpen->value(), 0);
}

// missing.iab is listed first. Its two electrode rows still appear at 0,0, ahead of the real
// file's rows. The table path names no file.
TEST_F(WindowsTest, AMissingFileIsListedAtZeroAndAnUnreadableTableIsReported) {
  List({in / "missing.iab", base.string() + ".iab"}, {});
  import->PathPositionsIab->setText(QString::fromStdString((in / "none.txt").string()));
  import->ChangePositionButtonClick(nullptr);
  EXPECT_EQ(Column(connect->ChangePositionsIabList, 0), (std::vector<std::string>{"0,0", "0,0", "10,0", "0,0"}));
  // The text is "Cannot read position table : ", then the path, a newline and the system's reason,
  // in one box.
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Cannot read position table : " + (in / "none.txt").string() +
                                                       "\nNo such file or directory"});
  // A table that cannot be read adds no table rows.
  EXPECT_EQ(connect->IabFileTxtList->rowCount(), 0);
}

// One electrode named twice with different positions: it keeps its position in either order of
// the rows, and the import names the row; the same position twice is simply taken.
TEST_F(WindowsTest, AnElectrodeNamedTwiceInATableKeepsItsPositionAndIsNamed) {
  List({base.string() + ".iab"}, {});
  const std::string table = (in / "iab.txt").string();
  import->PathPositionsIab->setText(QString::fromStdString(table));
  // In the first text, Ca is given 5,0 then 6,0 and Cb is given 1,1 twice. In the second, Ca's two
  // rows are split by a Cb row and come in the other order.
  for (const char* text : {"Site@D12_T10_Ca,5,0\nSite@D12_T10_Ca,6,0\nSite@D12_T10_Cb,1,1\nSite@D12_T10_Cb,1,1\n",
                           "Site@D12_T10_Ca,6,0\nSite@D12_T10_Cb,1,1\nSite@D12_T10_Ca,5,0\n"}) {
    SCOPED_TRACE(text);
    WriteText(table, text);
    // Cleared on each pass so each text's messages are checked on their own.
    dialogs->shown.clear();
    import->ChangePositionButtonClick(nullptr);
    // Ca's new position stays empty, so it keeps its old one. Cb takes 1,1 because both of its
    // rows agree.
    EXPECT_EQ(Column(connect->ChangePositionsIabList, 1), (std::vector<std::string>{"", "1,1"}));
    // Exactly one clash message, for Ca only. The identical Cb rows raise none.
    EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{ClashText("Site@D12_T10_Ca")});
  }
}

TEST_F(WindowsTest, ChangePositionsValidatesFirstAndShowsTheFirstRefusalOnly) {
  List({base.string() + ".iab"}, {});
  import->ChangePositionButtonClick(nullptr);
  // "12.5" has no comma and "a,3" has a part that is not a number. Only row 0 (Ca) is reported.
  TConnectionPositionsFrm::SetValue(connect->ChangePositionsIabList, 0, "12.5");
  TConnectionPositionsFrm::SetValue(connect->ChangePositionsIabList, 1, "a,3");
  connect->ChangePositionsButtonClick(nullptr);
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Site@D12_T10_Ca : Positions must be in the form: x,y"});
  EXPECT_TRUE(connect->isVisible());
  EXPECT_TRUE(connect->ChangePositionsButton->isEnabled());
  // The refusal comes before any save, so ClearBothSides is not called and nothing reaches the
  // output folder.
  EXPECT_EQ(host.clears, 0);
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(WindowsTest, ChangePositionsWritesIntoTheChosenFolderAndAsksBeforeReplacing) {
  List({base.string() + ".iab"}, {base.string() + ".vmn"});
  import->ChangePositionButtonClick(nullptr);
  // The fill button copies the selected table row into the current electrode row.
  connect->AddIabTableRow("x", "7,8");
  // Table row 0 is the source. The target is electrode row 1 (Cb), column 1, which holds the new
  // position.
  connect->IabFileTxtList->setCurrentCell(0, 0);
  connect->ChangePositionsIabList->setCurrentCell(1, 1);
  connect->FillNewPositionsIabButtonClick(nullptr);
  EXPECT_EQ(TConnectionPositionsFrm::Value(connect->ChangePositionsIabList, 1), "7,8");

  // Only the .vmn already exists in the output folder, so only it brings a confirm question.
  WriteText(out / "Site@D12_T10.vmn", "old");
  dialogs->folderAnswers = {out.path().string()};
  // IDNO declines the .vmn only. The .iab, which had no question, is still written.
  dialogs->confirmAnswers = {platform::IDNO};
  connect->ChangePositionsButtonClick(nullptr);
  // Two dialogs were shown, and the second is the overwrite question.
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[1].kind, "confirm");
  EXPECT_EQ(dialogs->shown[1].text, "Do you want overwrite " + (out / "Site@D12_T10.vmn").string() + "?");
  auto back = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(out / "Site@D12_T10.iab", *back, RecordSide::Iab).ok);
  // Electrode 1 of the second start is Cb, now at 7,8, as filled above.
  EXPECT_EQ(back->IabStarts.Starts[1].Electrode[1].X, 7);
  EXPECT_EQ(back->IabStarts.Starts[1].Electrode[1].Y, 8);
  EXPECT_EQ(FileBytes(out / "Site@D12_T10.vmn"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The save clears both sides once and hides the window.
  EXPECT_EQ(host.clears, 1);
  EXPECT_FALSE(connect->isVisible());
}

TEST_F(WindowsTest, NoToAllAndACancelledFolderWriteNothingAndClearBothSides) {
  List({base.string() + ".iab"}, {base.string() + ".vmn"});
  import->ChangePositionButtonClick(nullptr);
  // With no folder answer queued, the folder dialog is cancelled. The window still clears both
  // sides and hides.
  connect->ChangePositionsButtonClick(nullptr);  // folder dialog cancelled
  EXPECT_EQ(host.clears, 1);
  EXPECT_FALSE(connect->isVisible());

  // Only the .iab exists. IDNOTOALL at its question ends the save, so the .vmn, which would need
  // no question, is not written either.
  WriteText(out / "Site@D12_T10.iab", "old");
  dialogs->folderAnswers = {out.path().string()};
  dialogs->confirmAnswers = {platform::IDNOTOALL};
  // Shown again, because the cancelled click hid it.
  connect->show();
  connect->ChangePositionsButtonClick(nullptr);
  EXPECT_EQ(host.clears, 2);
  EXPECT_FALSE(fs::exists(out / "Site@D12_T10.vmn"));
  EXPECT_EQ(FileBytes(out / "Site@D12_T10.iab"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// The real file is written and the missing one is not. The last box names the output path together
// with the opening error for the input path.
TEST_F(WindowsTest, AFileThatFailsIsNamedInALastBox) {
  List({in / "missing.iab", base.string() + ".iab"}, {});
  import->ChangePositionButtonClick(nullptr);
  dialogs->folderAnswers = {out.path().string()};
  connect->ChangePositionsButtonClick(nullptr);
  EXPECT_TRUE(fs::exists(out / "Site@D12_T10.iab"));
  EXPECT_FALSE(fs::exists(out / "missing.iab"));
  ASSERT_FALSE(dialogs->Texts().empty());
  EXPECT_EQ(dialogs->Texts().back(), "The positions were not written to these files:\n" + (out / "missing.iab").string() +
                                         " : Error opening file : " + (in / "missing.iab").string());
}

TEST_F(WindowsTest, ThePositionWindowExportsItsGpsFieldsAndOpensTheFile) {
  TempDir appData;
  // APPDATA points at a temporary folder. The KML is written to APPDATA/Ravelin/ under the name in
  // FileLbl.
  setenv("APPDATA", appData.path().c_str(), 1);
  std::vector<platform::ShellRequest> requests;
  // The hook records each open request and reports success without launching anything.
  platform::SetShellForTesting([&](const platform::ShellRequest& r) {
    requests.push_back(r);
    return true;
  });
  TPositionFrm form;
  // These two checks fit X then Y for each point: PEdits[2k] is XPTxt[k] and PEdits[2k+1] is
  // YPTxt[k]. The labels count from 1, so YPTxt[20] is YP21.
  ASSERT_EQ(form.PEdits[2], form.XPTxt[1]);
  ASSERT_EQ(form.PEdits[41], form.YPTxt[20]);
  EXPECT_EQ(form.LabelOf(form.YPTxt[20])->text().toStdString(), "YP21 (m):");
  form.setWindowTitle("AB12 CD34");
  form.FormShow(&form);
  const std::string name = form.FileLbl->text().toStdString();
  // The file name is the title, six more characters and ".kml". Only its length and prefix are
  // checked, since those six characters vary.
  ASSERT_EQ(name.size(), std::string("AB12 CD34hhmmss.kml").size());
  EXPECT_EQ(name.rfind("AB12 CD34", 0), 0u);
  // Latitude 4830.5 reads as 48 degrees 30.5 minutes, which is 48.508333. Longitude -130.25 reads
  // as minus 1 degree 30.25 minutes, which is -1.504167, as in the expected coordinates.
  form.LatitudeI->setText("4830.5000");
  form.LongitudeI->setText("-130.2500");
  form.AltitudeI->setText("152.3");
  form.LatitudeV->setText("0.0000");
  form.LongitudeV->setText("2.5");
  form.GoogleEarthBtnClick(nullptr);
  const fs::path path = appData / "Ravelin" / name;
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, path.string());
  const std::vector<uint8_t> bytes = FileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("<name>AB12</name>"), std::string::npos);
  EXPECT_NE(text.find("<coordinates>-1.504167,48.508333,152.300000</coordinates>"), std::string::npos);
  EXPECT_EQ(text.find("CD34</name>"), std::string::npos);  // latitude 0: no placemark

  // A text that is not a position writes nothing; a desktop that cannot open the file names it.
  fs::remove(path);
  // "6070.0" would read as 60 degrees 70 minutes. The export throws and writes no file.
  form.LatitudeV->setText("6070.0");
  form.LongitudeV->setText("1.0");
  EXPECT_THROW(form.GoogleEarthBtnClick(nullptr), std::exception);
  EXPECT_FALSE(fs::exists(path));
  form.LatitudeV->setText("0");
  // The shell now reports failure. The file is written, but a message names it.
  platform::SetShellForTesting([](const platform::ShellRequest&) { return false; });
  form.GoogleEarthBtnClick(nullptr);
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"No program opened the file : " + path.string()});
  // Removed so later tests do not see the temporary APPDATA.
  unsetenv("APPDATA");
}

// The connect window over every order of four files of a site and of their table: each file's
// row shows its own table row's position, none carried from another file.
TEST_F(WindowsTest, EachFileShowsItsOwnTableRowWhateverTheOrders) {
  // Every order of the four file rows against every order of the table rows: 24 times 24
  // combinations. All the keys share the suffix _Ca, so a match has to use the full name.
  const std::vector<std::string> files = {"Site@D12_T10", "Site@D12_T11", "Site@D13_T10", "Site@D13_T11"};
  std::vector<size_t> list = {0, 1, 2, 3};
  do {
    std::vector<size_t> table = {0, 1, 2, 3};
    do {
      // Each combination starts from an empty list.
      connect->ClearIabRows();
      for (size_t f : list) connect->AddIabFileRow(files[f] + "_Ca", "0,0");
      // Each table key matches exactly one file row, so every apply reports true.
      for (size_t f : table) EXPECT_TRUE(connect->ApplyIabTableRow(files[f] + "_Ca", std::to_string(f) + ",1"));
      for (size_t k = 0; k < list.size(); ++k)
        ASSERT_EQ(TConnectionPositionsFrm::Value(connect->ChangePositionsIabList, static_cast<int>(k)),
                  std::to_string(list[k]) + ",1")
            << files[list[k]];
    } while (std::next_permutation(table.begin(), table.end()));
  } while (std::next_permutation(list.begin(), list.end()));
}

// The window opens within the available area of its screen, its buttons in view: a window
// taller than the screen (the designed 729 px on a 1080-px screen at 150 % are 1094 px on 1080)
// is made as tall as the screen allows and its fields scroll.
TEST_F(WindowsTest, ThePositionWindowOpensWithinItsScreen) {
  TPositionFrm form;
  const QRect screen = form.screen()->availableGeometry();
  // 100 px taller than the available area, so the window has to be shrunk to fit.
  form.resize(535, screen.height() + 100);
  form.show();
  // Lets the show and any resize settle before the geometry is read.
  QCoreApplication::processEvents();
  const QRect area = form.screen()->availableGeometry();
  // frameGeometry includes the window frame, not only the client area.
  EXPECT_TRUE(area.contains(form.frameGeometry())) << form.frameGeometry().height() << " in " << area.height();
  // Both buttons must lie inside the area and be visible, not just reachable by scrolling.
  for (QWidget* button : {static_cast<QWidget*>(form.GoogleEarthBtn), static_cast<QWidget*>(form.BitBtn1)}) {
    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(area.contains(onScreen)) << button->objectName().toStdString();
    EXPECT_TRUE(button->isVisible());
  }
  form.hide();
}
