// Linkscout's window offscreen: the log's colours and weights, the bar's fills, a whole check
// with the real hivemend.

#include "Main.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "HiveStore.h"
#include "QtTestApplication.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

using linkscout::LogColour;
using linkscout::TMainFrm;
namespace fs = std::filesystem;

namespace {

// Text, foreground colour and boldness of one log paragraph.
struct LineLook {
  QString text;
  QColor colour;
  bool bold;
};

// Empty blocks, such as those a leading "\n" creates, are skipped; the format is taken from the
// first fragment of each block.
std::vector<LineLook> Lines(const QTextEdit& edit) {
  std::vector<LineLook> out;
  for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
    if (block.text().isEmpty()) continue;
    const QTextCharFormat format = block.begin().fragment().charFormat();
    out.push_back({block.text(), format.foreground().color(), format.fontWeight() >= QFont::Bold});
  }
  return out;
}

// ScopedScriptedDialogs answers the window's boxes; no ProgramFolder is set unless a test adds
// one.
struct WindowTest : ::testing::Test {
  TempDir dir;
  ScopedScriptedDialogs dialogs;
  linkscout::CheckOptions Options() {
    linkscout::CheckOptions options;
    options.Sources = {dir / "HKLM.reg", dir / "sysfs"};
    options.TempFolder = dir.path();
    options.StepMs = 0;
    options.RaiseStepMs = 0;
    return options;
  }
};

}  // namespace

// Timer1 is stopped so the check does not start by itself; only the starting line stays black, and
// grey does not change the bold weight set earlier.
TEST_F(WindowTest, LogLinesTakeTheColourAndWeightSetLast) {
  TMainFrm form(Options());
  form.Timer1->stop();
  EXPECT_EQ(form.windowTitle(), "Linkscout");
  EXPECT_EQ(form.size(), QSize(417, 223));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form.BitBtn1->isEnabled());
  EXPECT_EQ(form.Timer1->interval(), 500);
  form.SetLogColour(LogColour::Blue);
  form.AddLogLine("- blue");
  form.SetLogColour(LogColour::Grey);
  form.AddLogLine("- grey");
  form.SetLogColour(LogColour::Red);
  form.AddLogLine("\n- red");
  const std::vector<LineLook> lines = Lines(*form.RichEditEventsLog);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "- Checking USB configuration...");
  EXPECT_EQ(lines[0].colour, QColor(Qt::black));
  EXPECT_EQ(lines[1].colour, QColor(0, 51, 153));
  EXPECT_TRUE(lines[1].bold);
  EXPECT_EQ(lines[2].colour, QColor(128, 128, 128));
  EXPECT_TRUE(lines[2].bold);  // grey keeps the weight
  EXPECT_EQ(lines[3].text, "- red");
  EXPECT_EQ(lines[3].colour, QColor(153, 51, 0));
  EXPECT_TRUE(lines[3].bold);
  // "\n" starts the line with an empty one.
  EXPECT_EQ(form.RichEditEventsLog->document()->blockCount(), 5);
}

// Enter and Return are each sent to the button and to the window, so 2 targets times 2 keys give 4
// presses.
TEST_F(WindowTest, EnterPressesOkOnceTheCheckHasEnded) {
  TMainFrm form(Options());
  form.Timer1->stop();
  int presses = 0;
  QObject::connect(form.BitBtn1, &QPushButton::clicked, [&] { ++presses; });
  QKeyEvent early(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&form, &early);
  EXPECT_EQ(presses, 0);  // not while the check runs
  form.CheckEnded();
  EXPECT_TRUE(form.BitBtn1->isDefault());
  // On the button that has the focus, and on the window when another control has it.
  for (QWidget* target : {static_cast<QWidget*>(form.BitBtn1), static_cast<QWidget*>(&form)}) {
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
    }
  }
  EXPECT_EQ(presses, 4);
}

// A fill's width is its percentage of the 406-pixel grey background, truncated: 16% gives 64.96,
// so 64, and 23% gives 93; the other fill shrinks to width 1.
TEST_F(WindowTest, TheBarFillsAreAShareOfTheGreyBackground) {
  TMainFrm form(Options());
  form.Timer1->stop();
  EXPECT_EQ(form.ImageGrise->geometry(), QRect(8, 4, 406, 36));
  struct Row {
    bool red;
    int percent;
    int blue, redWidth;
  };
  for (const Row row : {Row{false, 0, 0, 1}, Row{false, 16, 64, 1}, Row{true, 23, 1, 93}, Row{true, 100, 1, 406}}) {
    SCOPED_TRACE(row.percent);
    if (row.red) form.ShowProgressRed(row.percent);
    else form.ShowProgressBlue(row.percent);
    EXPECT_EQ(form.ImageBleue->width(), row.blue);
    EXPECT_EQ(form.ImageRouge->width(), row.redWidth);
  }
}

// The real hivemend is found through ProgramFolder; Timer1Timer runs the check directly, the box
// is answered OK, and 0x14 becomes 0x10.
TEST_F(WindowTest, AWholeCheckRepairsThroughHivemend) {
  const fs::path store = dir / "HKLM.reg";
  std::ofstream(store) << "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\D1\\Device Parameters]\n"
                          "\"ConfigData\"=dword:00000014\n";
  linkscout::CheckOptions options = Options();
  options.ProgramFolder = fs::path(HIVEMEND_PATH).parent_path();
  TMainFrm form(options);
  form.Timer1->stop();
  const QPoint place = form.pos();
  dialogs->boxAnswers = {platform::IDOK};
  form.Timer1Timer();
  EXPECT_EQ(platform::HiveStore::Load(store)
                .Value("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\D1\\Device Parameters", "ConfigData")
                ->Number,
            0x10u);
  EXPECT_EQ(Lines(*form.RichEditEventsLog).back().text, "- Check finished : No error remaining !");
  EXPECT_TRUE(form.BitBtn1->isEnabled());
  EXPECT_EQ(form.pos(), place);
  EXPECT_EQ(form.ImageBleue->width(), 406);
  // No .reg.tmp file is left in the folder, and the store is its only .reg file.
  for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_NE(entry.path().extension(), ".reg.tmp");
  int regFiles = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) regFiles += entry.path().extension() == ".reg";
  EXPECT_EQ(regFiles, 1);  // the store only
}
