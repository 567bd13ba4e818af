// The main window offscreen: construction, settings kept between runs, the command line, the
// daily log, and the structure of its menus, actions and fields.

#include "Main.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

#include "About.h"
#include "LabeledEdit.h"
#include "Paths.h"
#include "QtTestApplication.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "Shell.h"
#include "SysInfo.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

// Converts a UTC calendar time to the count of 100 ns ticks since 1970-01-01, the unit
// setClockForTesting takes: 1970-01-01 00:00:00.001 is 1,000,000 ns, hence 10,000.
int64_t Stamp(int year, unsigned month, unsigned day, int hour, int minute, int second, int ms) {
  using namespace std::chrono;
  const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  const auto t = date + hours(hour) + minutes(minute) + seconds(second) + milliseconds(ms);
  return duration_cast<nanoseconds>(t.time_since_epoch()).count() / 100;
}

// Pops every queued log message, so entries of one test never reach another test's log.
void Drain() {
  VelmoraLogger& logger = VelmoraLogger::getInstance();
  while (VelmoraLogger::hasMessages()) logger.popMessage();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets fresh application-data and settings folders, scripted dialogs and a record of
// shell requests, with fixed clocks so log names and stamps are known in advance.
struct MainWindowTest : ::testing::Test {
  TempDir appData;
  TempDir settings;
  ScopedScriptedDialogs dialogs;
  std::vector<platform::ShellRequest> shell;

  // APPDATA places the log folder under appData (see Logs()). TZ=UTC with tzset makes local-time
  // formatting agree with the UTC stamps Stamp builds.
  void SetUp() override {
    setenv("APPDATA", appData.path().c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SetSettingsFolder(settings.path());
    // Shell requests are recorded and reported as successful, so nothing is launched.
    platform::SetShellForTesting([this](const platform::ShellRequest& r) {
      shell.push_back(r);
      return true;
    });
    // Every log entry of a test is stamped 2024-03-05 14:07:09.120 and written that day.
    VelmoraLogger::setClockForTesting(Stamp(2024, 3, 5, 14, 7, 9, 120));
    // The platform clock reads half a day after the start of 5 March 2024; it picks the day whose
    // log file is written, while the logger clock above stamps the entries.
    platform::SetClockForTesting([] { return platform::EncodeDate(2024, 3, 5) + 0.5; });
    // Entries queued before the clocks were set are dropped.
    Drain();
  }
  // The hooks and clocks go back to their real sources, and what the test queued is dropped.
  void TearDown() override {
    platform::SetShellForTesting({});
    platform::SetClockForTesting({});
    VelmoraLogger::setClockForTesting(0);
    Drain();
  }
  fs::path Logs() const { return appData.path() / "Ravelin" / "Logs"; }
  // The day's file is named day_month_year from the platform clock, here 05_03_2024.log.
  std::string DayLog() const { return FileText(Logs() / "05_03_2024.log"); }
  // One event pass lets the work that show queues, such as layout and the first display, run
  // before a test looks.
  static void ShowAndSettle(QWidget& w) {
    w.show();
    QCoreApplication::processEvents();
  }
};

}  // namespace

// MainFrm points at the live window and is null once the window is destroyed. The day log starts
// with the opening entry and holds the system, version and closing entries, all with the fixed
// stamp.
TEST_F(MainWindowTest, BuildsShowsAndClosesWithItsLogEntries) {
  {
    TMainFrm form;
    EXPECT_EQ(MainFrm, &form);
    ShowAndSettle(form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Ravelin");
    EXPECT_TRUE(form.TimerLog->isActive());
    EXPECT_EQ(form.TimerLog->interval(), 250);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
  }
  EXPECT_EQ(MainFrm, nullptr);
  EXPECT_TRUE(dialogs->shown.empty());

  const platform::TProgramVersion v = platform::ProgramVersion();
  const std::string log = DayLog();
  const std::string stamp = "[2024-03-05 14:07:09.120] ";
  // rfind(text, 0) == 0 is a starts-with test: the opening entry is the file's first line.
  EXPECT_EQ(log.rfind(stamp + "event : Open Ravelin\n", 0), 0u) << log;
  const std::string bits = platform::Is64BitSystem() ? " 64 bits\n" : " 32 bits\n";
  EXPECT_TRUE(Contains(log, stamp + "info : " + platform::OsName() + bits)) << log;
  EXPECT_TRUE(Contains(log, stamp + "info : Version : " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                                std::to_string(v.Release) + ".0\n"));
  EXPECT_TRUE(Contains(log, stamp + "event : Close Ravelin\n\n")) << log;
  // The configuration entry is written at start-up and at close.
  size_t count = 0;
  // Each search resumes one character after the last hit, so every occurrence is counted once.
  for (size_t at = log.find("info : Config : "); at != std::string::npos; at = log.find("info : Config : ", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);

  platform::TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
  // Closing stores every one of these settings.
  for (const char* name : {"Top", "Left", "Width", "Height", "ProcessFilter", "Option", "IpMode", "Timing",
                           "FFTGraphLeft", "DataGraphRight", "TopPanelHeight", "SpacingPanelHeight"})
    EXPECT_TRUE(registry.ValueExists(name)) << name;
}

// Without stored settings the window takes its default flags, options and timing, an empty record
// and the log folder under APPDATA, and checks the matching menu items.
TEST_F(MainWindowTest, FirstStartTakesTheDefaults) {
  TMainFrm form;
  EXPECT_EQ(form.FileVersion, 512);
  EXPECT_EQ(form.ProcessFlags, 0u);
  EXPECT_EQ(form.FilterFlags, 0u);
  EXPECT_EQ(form.IpMode, 0);
  EXPECT_EQ(form.Option, 8u);
  EXPECT_EQ(form.Timing, IpTimingPresets[2][0]);
  EXPECT_EQ(form.Results.Count, 0);
  ASSERT_NE(form.Records, nullptr);
  EXPECT_EQ(form.Records->VmnStarts.StartCount, 0);
  EXPECT_EQ(form.LogDirectory, Logs().string());

  EXPECT_TRUE(form.TundilTypeComputation->isChecked());  // "Synchronisation on VMN"
  EXPECT_FALSE(form.SpJumps->isChecked());
  EXPECT_FALSE(form.RejectNoise->isChecked());
  EXPECT_FALSE(form.AbsoluteRho->isChecked());
  EXPECT_TRUE(form.IpArithmetic->isChecked());
  EXPECT_TRUE(form.SearchTimeOnI->isChecked());  // time search on Iab
  EXPECT_FALSE(form.ZoomAuto->isChecked());
  EXPECT_FALSE(form.ISpacingUsed->isChecked());

  // 12 px in, the screen less 24 px; centred once shown.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The size is the available area less 24 px each way, but never below the minimum size hint: an
  // available 1920 x 1040 gives 1896 x 1016 unless the hint is larger.
  EXPECT_EQ(form.size(), QSize(screen.width() - 24, screen.height() - 24).expandedTo(form.minimumSizeHint()));
  ShowAndSettle(form);
  // Within a pixel, as centring on an odd width rounds.
  EXPECT_NEAR(form.frameGeometry().center().x(), screen.center().x(), 1);
}

// Five starts and closes, each frame reading back a pixel off where it was put (what a scale
// factor of 1.5 does to a window's place and size): the stored layout stays as it was left. A
// splitter dragged, or a window resized, is stored as it is then.
TEST_F(MainWindowTest, TheStoredLayoutComesBackAsItWasLeft) {
  // What one run leaves behind: the window layout and the left of the FFT chart and the right of
  // the data chart.
  struct Stored {
    TWindowLayout layout;
    int fftLeft = 0, dataWidth = 0;
  };
  // Each call builds a window, which reads what the last close stored, shows it, lets touch change
  // it, records the layout and closes, which stores it again.
  const auto cycle = [&](const std::function<void(TMainFrm&)>& touch) {
    TMainFrm form;
    ShowAndSettle(form);
    touch(form);
    QCoreApplication::processEvents();
    Stored stored{form.CurrentLayout(), form.CurrentFFTGraphLeft(), form.CurrentDataGraphRight()};
    form.close();
    return stored;
  };
  // The first run sets a known place and splitter sizes. setSizes does not emit splitterMoved, so
  // the signal is sent by hand for the window to treat it as a drag.
  const Stored first = cycle([](TMainFrm& form) {
    form.move(20, 10);
    form.Splitter1->setSizes({300, 250});
    form.BottomPanel->setSizes({150, 200, 250});
    emit form.BottomPanel->splitterMoved(150, 1);
  });
  for (int i = 0; i < 5; ++i) {
    // Each later run moves the frame a pixel up and left and resizes by -1 and +1, the one-pixel
    // drift of a 1.5 scale; the stored layout must not follow it.
    const Stored again = cycle([](TMainFrm& form) {
      const QRect inner = form.geometry();
      form.move(form.frameGeometry().topLeft() - QPoint(1, 1));
      form.resize(inner.width() - 1, inner.height() + 1);
    });
    SCOPED_TRACE(i);
    EXPECT_EQ(again.layout.Window, first.layout.Window);
    EXPECT_EQ(again.layout.TopPanelHeight, first.layout.TopPanelHeight);
    EXPECT_EQ(again.layout.SpacingPanelHeight, first.layout.SpacingPanelHeight);
    EXPECT_EQ(again.fftLeft, first.fftLeft);
    EXPECT_EQ(again.dataWidth, first.dataWidth);
  }
  // A real change of 60 x 40 px is stored exactly, and the narrower window puts the FFT chart
  // further left.
  const Stored resized = cycle([](TMainFrm& form) { form.resize(form.width() - 60, form.height() - 40); });
  EXPECT_EQ(resized.layout.Window.Width, first.layout.Window.Width - 60);
  EXPECT_EQ(resized.layout.Window.Height, first.layout.Window.Height - 40);
  EXPECT_LT(resized.fftLeft, first.fftLeft);
}

// Every flag, option and timing value, the window's place and the splitter sizes set in one run
// come back in the next, and the menu items show the restored options.
TEST_F(MainWindowTest, SettingsSurviveACloseAndANewStart) {
  TWindowLayout before;
  int fftLeft = 0, dataWidth = 0;
  {
    TMainFrm form;
    ShowAndSettle(form);
    // 1 | 8 is 9, as read back below.
    form.ProcessFlags = 1 | 8;
    form.FilterFlags = 2;
    form.ProcessExtra = 0x55;
    // 1 + 4 + 24 = 29.
    form.Option = 1 | 4 | (3 << 3);
    form.IpMode = 2;
    form.Timing.MDelay = 77;
    // Moved within the screen: the whole frame stays on it, so the place is kept as it is.
    form.move(20, 10);
    form.Splitter1->setSizes({300, 250});
    form.BottomPanel->setSizes({150, 200, 250});
    QCoreApplication::processEvents();
    before = form.CurrentLayout();
    fftLeft = form.CurrentFFTGraphLeft();
    dataWidth = form.CurrentDataGraphRight();
    form.close();
  }
  EXPECT_TRUE(dialogs->shown.empty());
  // Read in the constructor, before any show.
  TMainFrm again;
  EXPECT_EQ(again.ProcessFlags, 9u);
  EXPECT_EQ(again.FilterFlags, 2u);
  EXPECT_EQ(again.ProcessExtra, 0x55u);
  EXPECT_EQ(again.Option, 1u | 4u | (3u << 3));
  EXPECT_EQ(again.IpMode, 2);
  EXPECT_EQ(again.Timing.MDelay, 77);
  EXPECT_TRUE(again.SynchronisationonIAB1->isChecked());
  EXPECT_TRUE(again.RejectNoise->isChecked());
  EXPECT_FALSE(again.SpJumps->isChecked());
  EXPECT_TRUE(again.AbsoluteRho->isChecked());
  EXPECT_TRUE(again.IpLogarithmic->isChecked());
  EXPECT_TRUE(again.SearchTimeManual->isChecked());
  EXPECT_TRUE(again.ZoomAuto->isChecked());
  EXPECT_TRUE(again.ISpacingUsed->isChecked());

  ShowAndSettle(again);
  const TWindowLayout after = again.CurrentLayout();
  EXPECT_EQ(after.Window, before.Window);  // at the stored place, not centred
  EXPECT_EQ(after.TopPanelHeight, before.TopPanelHeight);
  EXPECT_EQ(after.SpacingPanelHeight, before.SpacingPanelHeight);
  EXPECT_EQ(again.CurrentFFTGraphLeft(), fftLeft);
  EXPECT_EQ(again.CurrentDataGraphRight(), dataWidth);
}

// Binary values of unexpected sizes (11, 5 and 45 bytes) are skipped silently and the defaults
// kept, while an integer IpMode of 3 is taken and checks Cole-Cole. A value of the wrong type in
// the INI file is reported, and construction goes on.
TEST_F(MainWindowTest, StoredValuesOfAnotherSizeAreIgnoredAndUnreadableOnesReported) {
  {
    platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
    // Only the first bytes are set; the rest of the array is zero.
    const unsigned char eleven[11] = {1, 0, 0, 0, 3};
    registry.WriteBinaryData("ProcessFilter", eleven, sizeof eleven);
    const unsigned char five[5] = {1, 0, 0, 0, 0};
    registry.WriteBinaryData("Option", five, sizeof five);
    const unsigned char timing[45] = {100};
    registry.WriteBinaryData("Timing", timing, sizeof timing);
    registry.WriteInteger("IpMode", 3);
    registry.CloseKey();
  }
  {
    TMainFrm form;
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(form.ProcessFlags, 0u);
    EXPECT_EQ(form.Option, 8u);
    EXPECT_EQ(form.Timing, IpTimingPresets[2][0]);
    EXPECT_EQ(form.IpMode, 3);
    EXPECT_TRUE(form.IpColeCole->isChecked());
  }
  {
    // The INI file in the settings folder, written through QSettings in the same layout the window
    // reads.
    QSettings ini(QString::fromStdString((settings / "Velmora Instruments/Merovan.ini").string()), QSettings::IniFormat);
    // Text where a number is expected.
    ini.setValue("Initialisation/Ravelin/Top", "twelve");
  }
  TMainFrm form;
  ASSERT_EQ(dialogs->Texts(), std::vector<std::string>{"Invalid data type for 'Top'"});
  EXPECT_EQ(form.windowTitle(), "Ravelin");  // construction went on
}

// A file stands where the settings folder must be made, so storing at close fails: one message,
// yet the window closes and the day log already holds the closing entry.
TEST_F(MainWindowTest, ASettingsStoreThatCannotBeWrittenIsReportedAndTheWindowStillCloses) {
  std::ofstream(settings / "Velmora Instruments") << "not a folder";
  TMainFrm form;
  ShowAndSettle(form);
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(dialogs->Texts().size(), 1u);
  EXPECT_TRUE(Contains(dialogs->Texts()[0], "Failed to write the settings file")) << dialogs->Texts()[0];
  EXPECT_TRUE(Contains(DayLog(), "event : Close Ravelin\n"));  // the log was written before
}

// The last file name given becomes the current file, "-s" picks the start entry whose date text
// matches, "-c" picks the channel by number, and the splash is hidden. The opens fail as the files
// do not exist.
TEST_F(MainWindowTest, TheCommandLineSelectsTheStartAndChannelAndEndsTheSplash) {
  TMainFrm form;
  const std::string start = platform::DateTimeToStr(44000.5);
  form.StartList->addItem(QString::fromStdString("Start " + platform::DateTimeToStr(44000.25) + "  >> Data: 10"));
  form.StartList->addItem(QString::fromStdString("Start " + start + "  >> Data: 20"));
  form.ChannelList->addItems({"Channel 1", "Channel 2", "Channel 3"});
  form.StartList->setCurrentIndex(0);
  form.ChannelList->setCurrentIndex(0);
  TAboutBoxFrm splash(nullptr, form.WebLinks, true);
  AboutBoxFrm = &splash;
  splash.show();

  // Files that do not exist: their Iab opens fail and leave the lists as they were.
  form.Arguments = {"a.iab", "b.iab", "-s", "44000.5", "-c", "3"};
  // Called directly, so the arguments are handled before it returns.
  form.FormShow(&form);
  EXPECT_EQ(form.CurrentFileName, "b.iab");
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle);  // no file loaded: the caption names none
  EXPECT_EQ(form.ChannelList->currentText(), "Channel 3");
  EXPECT_EQ(form.StartList->currentIndex(), 1);
  EXPECT_FALSE(splash.isVisible());
  AboutBoxFrm = nullptr;

  // A bare channel: the start selection stays as the open left it.
  form.StartList->setCurrentIndex(0);
  // A number without "-c" is taken as the channel.
  form.Arguments = {"a.iab", "2"};
  form.FormShow(&form);
  EXPECT_EQ(form.CurrentFileName, "a.iab");
  EXPECT_EQ(form.ChannelList->currentText(), "Channel 2");
  EXPECT_EQ(form.StartList->currentIndex(), 0);

  // A channel the record does not have selects nothing.
  form.Arguments = {"a.iab", "-c", "7"};
  // There are three channels, so 7 leaves Channel 2 selected.
  form.FormShow(&form);
  EXPECT_EQ(form.ChannelList->currentText(), "Channel 2");
}

// The first show queues the command-line run for the event loop; a later show does not run it
// again, so a selection changed in between stays.
TEST_F(MainWindowTest, TheFirstDisplayRunsTheCommandLineOnceFromTheEventLoop) {
  TMainFrm form;
  form.ChannelList->addItems({"Channel 1", "Channel 2"});
  form.ChannelList->setCurrentIndex(0);
  form.Arguments = {"x.iab", "2"};
  form.show();
  EXPECT_EQ(form.ChannelList->currentIndex(), 0);  // not before the loop runs
  QCoreApplication::processEvents();
  EXPECT_EQ(form.ChannelList->currentIndex(), 1);
  form.ChannelList->setCurrentIndex(0);
  form.hide();
  ShowAndSettle(form);
  EXPECT_EQ(form.ChannelList->currentIndex(), 0);
}

// FlushLog writes the start-up entries first, so the day's new file holds only what is queued
// below. The entry stamps come from the logger clock and the file name from the platform clock,
// each fixed on its own side of midnight.
TEST_F(MainWindowTest, TheDailyLogIsFedByTheTimerAndNamedByTheDayOfWriting) {
  TMainFrm form;
  form.FlushLog();
  // Queued just before midnight, written just after: the new day's file, the old stamps.
  VelmoraLogger::setClockForTesting(Stamp(2024, 3, 5, 23, 59, 59, 900));
  VelmoraLogger::event() << "Update option" << std::endl;
  // An empty info entry adds the bare newline after the event line.
  VelmoraLogger::info() << std::endl;
  platform::SetClockForTesting([] { return platform::EncodeDate(2024, 3, 6) + platform::EncodeTime(0, 0, 0, 100); });
  QElapsedTimer waited;
  waited.start();
  // TimerLog fires every 250 ms; the 20 ms sleeps let it come due, for at most 5 s.
  while (VelmoraLogger::hasMessages() && waited.elapsed() < 5000) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(VelmoraLogger::hasMessages());
  EXPECT_EQ(FileText(Logs() / "06_03_2024.log"), "[2024-03-05 23:59:59.900] event : Update option\n\n");
  // Entries written to the file are no longer kept in memory.
  EXPECT_TRUE(form.MemoryLog().Lines().empty());
}

// With default settings, the configuration entry reads exactly as below, each line in order.
TEST_F(MainWindowTest, TheConfigurationEntryOfTheDefaultSettings) {
  TMainFrm form;
  form.FlushLog();
  std::string windows;
  // Twenty values of 8, with "; " only before the second and later ones.
  for (int i = 0; i < 20; ++i) windows += (i ? "; " : "") + std::string("8");
  const std::string entry =
      "\n[2024-03-05 14:07:09.120] info : Config : \n"
      "Type of process : Synchronisation on VMN\n"
      "No filter\n"
      "Absolute rho : false\n"
      "Reverse polarity of transmitter : false\n"
      "Compute time auto. on iab wave\n"
      "Not apply Ca and Cb spacings from I-Ondavo\n"
      "Zoom auto : false\n"
      "Chargeability windows : \n\tArithmetic\n"
      "Programmable windows : \n"
      "Time : 200\nV delay : 126\nM delay : 24\nTm : [" + windows + "]\n"
      "\n";
  EXPECT_TRUE(Contains(DayLog(), entry)) << DayLog();
}

// APPDATA names a file, so the log folder cannot be made: one message over two flushes, and the
// entries stay in memory from the opening one to the last.
TEST_F(MainWindowTest, ALogFolderThatCannotBeMadeIsReportedOnceAndTheLogStaysInMemory) {
  const fs::path blocked = appData / "blocked";
  std::ofstream(blocked) << "a file where the folder should be";
  setenv("APPDATA", blocked.c_str(), 1);
  TMainFrm form;
  form.FlushLog();
  VelmoraLogger::event() << "Later" << std::endl;
  form.FlushLog();
  ASSERT_EQ(dialogs->Texts().size(), 1u);
  EXPECT_TRUE(Contains(dialogs->Texts()[0], "cannot be created")) << dialogs->Texts()[0];
  const auto& lines = form.MemoryLog().Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[2024-03-05 14:07:09.120] event : Open Ravelin\n");
  EXPECT_EQ(lines.back(), "[2024-03-05 14:07:09.120] event : Later\n");
}

// A day's file that cannot be written (here a folder stands under its name): the entries stay in
// memory, the user is told once, and no file is left behind.
TEST_F(MainWindowTest, ADailyLogThatCannotBeWrittenIsSaidOnceAndTheLogStaysInMemory) {
  TMainFrm form;
  form.FlushLog();
  // The first flush created the day's file; a folder takes its name.
  ASSERT_TRUE(fs::remove(Logs() / "05_03_2024.log"));
  fs::create_directory(Logs() / "05_03_2024.log");
  VelmoraLogger::event() << "Later" << std::endl;
  // Called directly, twice: the first failure shows the box, the second is silent.
  form.TimerLogTimer(nullptr);
  VelmoraLogger::event() << "Again" << std::endl;
  form.TimerLogTimer(nullptr);
  ASSERT_EQ(dialogs->Texts().size(), 1u);
  EXPECT_TRUE(Contains(dialogs->Texts()[0], "05_03_2024.log cannot be written")) << dialogs->Texts()[0];
  const auto& lines = form.MemoryLog().Lines();
  // Only the two entries queued after the failure are kept, since the earlier ones had reached the
  // file.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "[2024-03-05 14:07:09.120] event : Again\n");
}

// Eleven files for 1 to 11 February: construction removes the oldest and keeps the next.
TEST_F(MainWindowTest, TheStartCleansTheLogFolder) {
  fs::create_directories(Logs());
  for (int day = 1; day <= 11; ++day) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d_02_2024.log", day);
    std::ofstream(Logs() / name) << "x";
  }
  TMainFrm form;
  EXPECT_FALSE(fs::exists(Logs() / "01_02_2024.log"));
  EXPECT_TRUE(fs::exists(Logs() / "02_02_2024.log"));
}

// Activating the window empties the main title and subtitle of all four charts.
TEST_F(MainWindowTest, ActivationClearsTheChartTitles) {
  TMainFrm form;
  for (platform::Chart* chart : {form.RawGraph, form.DataGraph, form.IpGraph, form.FFTGraph}) {
    chart->SetMainTitle("main");
    chart->SetSubTitle("sub");
  }
  form.FormActivate(&form);
  for (platform::Chart* chart : {form.RawGraph, form.DataGraph, form.IpGraph, form.FFTGraph}) {
    EXPECT_EQ(chart->MainTitle(), "");
    EXPECT_EQ(chart->SubTitle(), "");
  }
}

// The desktop's opener is asked for real here (a stand-in program): when it cannot be started, or
// ends without having opened anything, a box says what could not be opened and why.
TEST_F(MainWindowTest, AnAddressThatDoesNotOpenIsReported) {
  // The shell hook is cleared, so requests go to the opener set for each case.
  platform::SetShellForTesting({});
  TMainFrm form;
  const std::string home = "https://www.velmora-instruments.com";
  const struct {
    std::vector<std::string> opener;
    std::string reason;
  } cases[] = {
      {{"/bin/sh", "-c", "echo 'xdg-open: no method available for opening it' >&2; exit 3", "sh"},
       "xdg-open: no method available for opening it"},
      {{"/bin/sh", "-c", "exit 4", "sh"}, "No program of the desktop opens it."},
      {{"/bin/sh", "-c", "exit 0", "sh"}, ""},  // opened: nothing to say
  };
  for (const auto& c : cases) {
    dialogs->shown.clear();
    platform::SetShellOpenerForTesting(c.opener);
    form.HomePage->trigger();
    QElapsedTimer waited;
    waited.start();
    // The opener runs on its own: its end is seen by the event loop.
    while (dialogs->shown.empty() && waited.elapsed() < (c.reason.empty() ? 1000 : 10000))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (c.reason.empty()) {
      EXPECT_TRUE(dialogs->shown.empty());
      continue;
    }
    ASSERT_EQ(dialogs->shown.size(), 1u) << c.reason;
    EXPECT_EQ(dialogs->shown[0].text, "Could not open " + home + ".\n" + c.reason);
  }

  // No opener at all: said at once, under the action's caption.
  dialogs->shown.clear();
  // A program that does not exist: the box comes before trigger returns, under the action's
  // caption.
  platform::SetShellOpenerForTesting({"/nonexistent/opener"});
  form.ProductSupport->trigger();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].caption, "Product support");
  EXPECT_EQ(dialogs->shown[0].text.rfind("Could not open " + home + "/Support/support.html.\n", 0), 0u)
      << dialogs->shown[0].text;
  platform::SetShellOpenerForTesting({});
}

// The first two actions ask the shell for the two pages. A missing help file gives a box and no
// request; a present one is opened by its path; the last item starts a program with no arguments.
// Four requests in all.
TEST_F(MainWindowTest, TheHelpMenuOpensThePagesTheHelpFileAndLinkscout) {
  TMainFrm form;
  const fs::path help = platform::ProgramFolder() / "Ravelin.chm";
  fs::remove(help);
  form.HomePage->trigger();
  form.ProductSupport->trigger();
  form.HelpFile->trigger();  // no help file: nothing opens, and a box says why
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].caption, "Help file");
  EXPECT_EQ(dialogs->shown[0].text,
            "Could not open " + help.string() + ".\nThe help file is not installed beside the program.");
  dialogs->shown.clear();
  // The file exists for the second trigger only, so the help request is made this time.
  std::ofstream(help) << "help";
  form.HelpFile->trigger();
  fs::remove(help);
  form.Linkscout1Click(&form);
  ASSERT_EQ(shell.size(), 4u);
  EXPECT_EQ(shell[0].target, "https://www.velmora-instruments.com");
  EXPECT_EQ(shell[1].target, "https://www.velmora-instruments.com/Support/support.html");
  EXPECT_EQ(shell[2].kind, "open");
  EXPECT_EQ(shell[2].target, help.string());
  EXPECT_EQ(shell[3].kind, "start");
  EXPECT_EQ(fs::path(shell[3].target).filename(), "linkscout");
  EXPECT_TRUE(shell[3].arguments.empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

// As a splash the box shows the loading text and hides OK, at 506 x 295, and its two labels ask
// the shell for a mail address and the home page. From the menu it is modal with OK shown.
TEST_F(MainWindowTest, TheAboutBoxAsSplashAndAsAbout) {
  const TWebLinks links;
  TAboutBoxFrm splash(nullptr, links, true);
  splash.show();
  EXPECT_TRUE(splash.Label5->isVisible());
  EXPECT_EQ(splash.Label5->text(), "Loading Data Please wait...");
  EXPECT_FALSE(splash.BitBtn1->isVisible());
  const platform::TProgramVersion v = platform::ProgramVersion();
  EXPECT_EQ(splash.Version->text().toStdString(), VersionText(v.Major, v.Minor, v.Release));
  EXPECT_EQ(splash.ProductName->text(), "Ravelin");
  EXPECT_EQ(splash.WindowsLbl->text().toStdString(), platform::OsName());
  EXPECT_EQ(splash.Memo1->document()->blockCount(), 3);
  EXPECT_EQ(splash.size(), QSize(506, 295));
  splash.Label3Click(splash.Label3);
  splash.Label4Click(splash.Label4);
  ASSERT_EQ(shell.size(), 2u);
  EXPECT_EQ(shell[0].target, "mailto:support@velmora-instruments.com");
  EXPECT_EQ(shell[1].target, "https://www.velmora-instruments.com");

  // From the "?" menu: modal, with its OK button, which closes it.
  TMainFrm form;
  // Both start at the value that fails the checks, so a callback that never ran is caught.
  bool okShown = false, loadingShown = true;
  // The zero timer fires inside the modal loop that trigger starts; clicking OK ends that loop, so
  // trigger returns.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<TAboutBoxFrm*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    okShown = box->BitBtn1->isVisible();
    loadingShown = box->Label5->isVisible();
    box->BitBtn1->click();
  });
  form.About->trigger();
  EXPECT_TRUE(okShown);
  EXPECT_FALSE(loadingShown);
}

// Both uses get a dialog frame with title and close button only.
TEST_F(MainWindowTest, TheSplashAndTheAboutBoxHaveThePlainDialogFrame) {
  const TWebLinks links;
  for (bool asSplash : {true, false}) {
    SCOPED_TRACE(asSplash);
    TAboutBoxFrm box(nullptr, links, asSplash);
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_EQ(box.windowType(), Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  }
  // Shown painted: on screen before the call returns.
  TAboutBoxFrm splash(nullptr, links, true);
  // The window is exposed before the call returns.
  splash.ShowPainted();
  ASSERT_NE(splash.windowHandle(), nullptr);
  EXPECT_TRUE(splash.windowHandle()->isExposed());
}

// --- structure ------------------------------------------------------------------------------

namespace {

// A caption as the user reads it: the mnemonic's mark left out.
std::string Caption(const QAction* item) {
  // A doubled "&&" is first turned into a private-use character, so removing the single marks
  // keeps it, then turned back into one "&": "Save && &Exit" reads "Save & Exit".
  QString text = item->text();
  text.replace("&&", QChar(0xE000));
  text.remove('&');
  text.replace(QChar(0xE000), "&");
  return text.toStdString();
}

// "name|caption|binding" for items, "-" for separators, "name>caption" for sub-menus.
std::vector<std::string> Describe(const TMainFrm& form, const QMenu* menu) {
  // The binding is looked up as objectName + ".triggered"; without one the last field stays empty,
  // as in "ActiveChannel1|--- Active Channel ---|".
  std::vector<std::string> items;
  for (const QAction* item : menu->actions()) {
    if (item->isSeparator()) {
      items.push_back("-");
    } else if (item->menu()) {
      items.push_back(item->menu()->objectName().toStdString() + ">" + Caption(item));
    } else {
      const auto bound = form.BoundHandlers.find(item->objectName().toStdString() + ".triggered");
      items.push_back(item->objectName().toStdString() + "|" + Caption(item) + "|" +
                      (bound == form.BoundHandlers.end() ? std::string() : bound->second));
    }
  }
  return items;
}

// A missing Tag property reads as 0.
int Tag(const QObject* object) { return object->property("Tag").toInt(); }

}  // namespace

// The keyboard reaches every menu and item: each carries a mnemonic of its own within its menu
// (the headings excepted), and the captions read as before.
TEST_F(MainWindowTest, MenusAndItemsHaveMnemonicsOfTheirOwn) {
  // The first list is the menu bar's headings; findChildren reaches every sub-menu too. Items
  // whose text starts with '-' are skipped.
  TMainFrm form;
  std::vector<QList<QAction*>> menus{form.menuBar()->actions()};
  for (QMenu* menu : form.menuBar()->findChildren<QMenu*>()) menus.push_back(menu->actions());
  for (const QList<QAction*>& items : menus) {
    std::set<QChar> keys;
    for (const QAction* item : items) {
      if (item->isSeparator() || item->text().startsWith('-')) continue;
      const QString text = item->text();
      // The first '&' is the mark, and a character must follow it.
      const qsizetype mark = text.indexOf('&');
      ASSERT_TRUE(mark >= 0 && mark + 1 < text.size()) << text.toStdString();
      // Keys are compared in lower case, so 'S' and 's' in one menu collide.
      EXPECT_TRUE(keys.insert(text.at(mark + 1).toLower()).second) << "taken twice: " << text.toStdString();
    }
  }
  EXPECT_EQ(form.File1->menuAction()->text(), "&File");
  EXPECT_EQ(form.HelpFile->shortcut(), QKeySequence(Qt::Key_F1));
}

// Every control that offers an action is enabled exactly when what it runs is built, every control
// listed as unbuilt is disabled, and the listed actions are built and enabled.
TEST_F(MainWindowTest, WhatIsNotBuiltIsDisabledEverywhereItIsOffered) {
  TMainFrm form;
  ShowAndSettle(form);
  // Empty when every handler is built: then every offered action must be enabled.
  const std::vector<QObject*> unbuilt = form.UnbuiltControls();
  // Every menu item, tool bar button and push button that offers an action.
  std::vector<std::pair<QObject*, QObject*>> offers;  // control, what it runs
  // Only items bound as "action:<name>" offer an action; the name after the seven-character prefix
  // finds it in ActionList1.
  for (QAction* item : form.menuBar()->findChildren<QAction*>()) {
    const auto bound = form.BoundHandlers.find(item->objectName().toStdString() + ".triggered");
    if (bound == form.BoundHandlers.end() || bound->second.rfind("action:", 0) != 0) continue;
    offers.emplace_back(item, form.ActionList1->findChild<QAction*>(QString::fromStdString(bound->second.substr(7))));
  }
  // Buttons are bound through ".clicked", their bound value naming the action after the same
  // prefix.
  for (QPushButton* button : form.findChildren<QPushButton*>()) {
    const auto bound = form.BoundHandlers.find(button->objectName().toStdString() + ".clicked");
    if (bound != form.BoundHandlers.end())
      offers.emplace_back(button, form.ActionList1->findChild<QAction*>(QString::fromStdString(bound->second.substr(7))));
  }
  // Tool bar entries count only for actions owned by ActionList1; widgetForAction gives the button
  // shown for each.
  for (QAction* action : form.ToolBar1->actions())
    if (action->parent() == form.ActionList1) offers.emplace_back(form.ToolBar1->widgetForAction(action), action);

  // An action and a widget each report their own enabled state.
  auto enabled = [](const QObject* o) {
    if (auto* a = qobject_cast<const QAction*>(o)) return a->isEnabled();
    return qobject_cast<const QWidget*>(o)->isEnabled();
  };
  for (QObject* control : unbuilt) {
    ASSERT_NE(control, nullptr);
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_FALSE(form.IsBuilt(control));
    EXPECT_FALSE(enabled(control));
  }
  ASSERT_FALSE(offers.empty());
  for (const auto& [control, runs] : offers) {
    SCOPED_TRACE(control->objectName().toStdString());
    ASSERT_NE(runs, nullptr);
    EXPECT_EQ(enabled(control), form.IsBuilt(runs));
  }
  // What is built stays offered.
  for (QObject* control : std::initializer_list<QObject*>{form.Open, form.AddToBin, form.AddAllToBin, form.RecomputeAct,
                                                          form.ResetAct, form.NextStart, form.GetTAxis,
                                                          form.IpWindowProg, form.About, form.HelpFile, form.Batch,
                                                          form.Save, form.Download, form.PositionAct})
    EXPECT_TRUE(form.IsBuilt(control) && enabled(control)) << control->objectName().toStdString();
}

// Each set of exclusive choices shares one exclusive group, and each member is checkable. The time
// search has one group for its menu items and one for its actions, and each side follows the
// other.
TEST_F(MainWindowTest, TheExclusiveChoicesAreRadioItems) {
  TMainFrm form;
  const std::vector<std::vector<QAction*>> choices = {
      {form.SynchronisationonIAB1, form.TundilTypeComputation, form.NoisySignalComputation},
      {form.IpArithmetic, form.IpSemilogarithmic, form.IpLogarithmic, form.IpColeCole, form.ProgrammableWindows1},
      {form.findChild<QAction*>("SearchTimeOnI1"), form.findChild<QAction*>("SearchTimeOnV1"),
       form.findChild<QAction*>("SearchTimeManual1")},
      {form.SearchTimeOnI, form.SearchTimeOnV, form.SearchTimeManual},
  };
  for (const auto& group : choices) {
    ASSERT_NE(group[0], nullptr);
    SCOPED_TRACE(group[0]->objectName().toStdString());
    const QActionGroup* shared = group[0]->actionGroup();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isExclusive());  // drawn as radio items
    for (QAction* item : group) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->actionGroup(), shared);
      EXPECT_TRUE(item->isCheckable());
    }
  }
  // The menu items follow the option word, one checked at a time.
  form.SearchTimeManual->trigger();
  EXPECT_TRUE(form.findChild<QAction*>("SearchTimeManual1")->isChecked());
  EXPECT_FALSE(form.findChild<QAction*>("SearchTimeOnI1")->isChecked());
  form.findChild<QAction*>("SearchTimeOnV1")->trigger();
  EXPECT_TRUE(form.SearchTimeOnV->isChecked());
  EXPECT_FALSE(form.findChild<QAction*>("SearchTimeManual1")->isChecked());
  EXPECT_TRUE(form.findChild<QAction*>("SearchTimeOnV1")->isChecked());
}

// ActionList1 holds exactly the 32 actions listed, as direct children, each with its caption and
// handler; only HelpFile has a shortcut, F1.
TEST_F(MainWindowTest, ActionsCarryTheirCaptionsShortcutsChecksAndHandlers) {
  TMainFrm form;
  struct Row {
    const char* name;
    const char* caption;
    const char* handler;
  } rows[] = {
      {"Open", "Open...", "OpenExecute"},
      {"Download", "Download...", "DownloadExecute"},
      {"Save", "Save all...", "SaveExecute"},
      {"SaveIab", "Save Iab...", "SaveIabExecute"},
      {"SaveVmn", "Save Vmn...", "SaveVmnExecute"},
      {"SplitFile", "Split file", "SplitFileExecute"},
      {"ClearIabFile", "Clear Iab file", "ClearIabFileExecute"},
      {"ClearVmnFile", "Clear Vmn file", "ClearVmnFileExecute"},
      {"Export", "Export...", "ExportExecute"},
      {"ExportRawdataallchannel", "Export Raw data for all channels", "Rawdataallchannel1Click"},
      {"AddToBin", "Add to bin", "AddToBinExecute"},
      {"AddAllToBin", "Add all channels to Kestrix file", "AddAllToBinExecute"},
      {"ResetAct", "Reset", "ReInitBtnClick"},
      {"RecomputeAct", "Compute", "Manual"},
      {"SearchTimeOnV", "Compute Time auto. on Vmn wave", "Manual"},
      {"SearchTimeOnI", "Compute Time auto. on Iab wave", "Manual"},
      {"SearchTimeManual", "Enter Time manualy", "Manual"},
      {"ZoomAuto", "Zoom auto. on T Min/Max", "Manual"},
      {"ISpacingUsed", "Apply Ca and Cb spacings from I Ondavo", "ISpacingUsedExecute"},
      {"NextStart", "Next", "NextStartExecute"},
      {"GetTAxis", "Get T", "GetTAxisExecute"},
      {"Synchronize", "Synchronize...", "SynchronizeExecute"},
      {"IpWindowProg", "Programmable Windows...", "IpWindowProgExecute"},
      {"Batch", "Batch", "BatchExecute"},
      {"PositionAct", "Position", "ViewPositionClick"},
      {"About", "About", "AboutExecute"},
      {"HomePage", "Home page", "HomePageExecute"},
      {"ProductSupport", "Product support", "ProductSupportExecute"},
      {"HelpFile", "Help file", "HelpFileExecute"},
      {"Action1", "Compute Time auto. on Iab wave", "Manual"},
      {"Action3", "Compute Time auto. on Iab wave", "Manual"},
      {"Action4", "Compute Time auto. on Iab wave", "Manual"},
  };
  const auto actions = form.ActionList1->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
  // The count guards against actions the table does not cover.
  EXPECT_EQ(actions.size(), static_cast<qsizetype>(std::size(rows)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* action = form.ActionList1->findChild<QAction*>(row.name, Qt::FindDirectChildrenOnly);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().toStdString(), row.caption);
    // The binding is keyed by the action's name plus ".triggered".
    EXPECT_EQ(form.BoundHandlers[std::string(row.name) + ".triggered"], row.handler);
    const bool f1 = std::string(row.name) == "HelpFile";
    EXPECT_EQ(action->shortcut(), f1 ? QKeySequence(Qt::Key_F1) : QKeySequence());
  }
  // Self-checking actions; the time search is one radio group; three checked spares.
  for (QAction* a : {form.SearchTimeOnV, form.SearchTimeOnI, form.SearchTimeManual, form.ZoomAuto, form.ISpacingUsed})
    EXPECT_TRUE(a->isCheckable()) << a->objectName().toStdString();
  EXPECT_EQ(form.SearchTimeOnV->actionGroup(), form.SearchTimeManual->actionGroup());
  EXPECT_TRUE(form.SearchTimeOnV->actionGroup()->isExclusive());
  for (QAction* a : {form.Action1, form.Action3, form.Action4}) EXPECT_TRUE(a->isChecked());
  EXPECT_EQ(form.NextStart->toolTip(), "Search next start");
  EXPECT_EQ(form.GetTAxis->toolTip(), "Get TMin, TMax from display axis");
}

// The menu bar's headings, then each menu's items in order as Describe gives them, followed by
// tags, groups, disabled items and the shortcut.
TEST_F(MainWindowTest, MenusHoldTheirItemsInOrder) {
  TMainFrm form;
  std::vector<std::string> titles;
  for (const QAction* a : form.menuBar()->actions()) titles.push_back(Caption(a));
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Export", "Process", "Option", "?"}));

  using V = std::vector<std::string>;
  EXPECT_EQ(Describe(form, form.File1),
            (V{"Open1|Open...|action:Open", "Save1>Save", "Splitfile1|Split file...|action:SplitFile",
               "Download1|Download...|action:Download", "Copy1|Sort data|Copy1Click",
               "ClearIabfile1|Clear Iab file|action:ClearIabFile", "ClearVmnfile1|Clear Vmn file|action:ClearVmnFile",
               "ViewPosition1|View Position|action:PositionAct", "-", "Synchronize1|Synchronize...|action:Synchronize",
               "ChangedateIabfile1|Change date Iab file|ChangedateIabfile1Click",
               "ChangedateVmnfile1|Change date Vmn file|ChangedateVmnfile1Click"}));
  EXPECT_EQ(Describe(form, form.Save1), (V{"Saveall1|Save all...|action:Save", "SaveVmn1|Save Vmn...|action:SaveVmn",
                                           "SaveIab1|Save Iab...|action:SaveIab"}));
  EXPECT_EQ(Describe(form, form.Export1),
            (V{"Batch1|Batch|action:Batch", "-",
               "AddallchannelstoKestrixfile1|Add all channels to Kestrix file|action:AddAllToBin",
               "ExportRawdataforallchannels1|Export Raw data for all channels|action:ExportRawdataallchannel",
               "ActiveChannel1|--- Active Channel ---|", "RawData1|Raw data|RawData1Click",
               "Stackeddata1|Average value|Stackeddata1Click", "Chargeability1|Chargeability |Chargeability1Click",
               "FFT1|FFT|FFT1Click"}));
  EXPECT_EQ(Describe(form, form.Process1),
            (V{"Typeofprocess1>Type of process", "Filter1>Filter", "IpWindowMode>Chargeability windows",
               "AbsoluteRho|Absolute Rho value|AbsoluteRhoClick",
               "ReverseIab|Reverse polarity of transmitter|ReverseIabClick", "-",
               "Importpositions1|Import positions|Importpositions1Click"}));
  EXPECT_EQ(Describe(form, form.Typeofprocess1),
            (V{"SynchronisationonIAB1|Synchronisation on IAB|TypeOfProcessClick",
               "TundilTypeComputation|Synchronisation on VMN|TypeOfProcessClick",
               "NoisySignalComputation|Manual processing|TypeOfProcessClick"}));
  EXPECT_EQ(Describe(form, form.Filter1),
            (V{"SpJumps|Sp jumps|FilterClick", "RejectNoise|Reject noise|FilterClick"}));
  EXPECT_EQ(Describe(form, form.IpWindowMode),
            (V{"IpArithmetic|Arithmetic|IpModeClick", "IpSemilogarithmic|Semi logarithmic|IpModeClick",
               "IpLogarithmic|Logarithmic|IpModeClick", "IpColeCole|Cole-Cole|IpModeClick",
               "ProgrammableWindows1|Programmable Windows...|IpWindowProgExecute"}));
  EXPECT_EQ(Describe(form, form.Option1),
            (V{"SearchTimeOnI1|Compute Time auto. on Iab wave|action:SearchTimeOnI",
               "SearchTimeOnV1|Compute Time auto. on Vmn wave|action:SearchTimeOnV",
               "SearchTimeManual1|Enter Time manualy|action:SearchTimeManual", "-",
               "ISpacingUsed1|Apply Ca and Cb spacings from I-Ondavo|action:ISpacingUsed",
               "ZoomAuto1|Zoom auto. on T Min/Max|action:ZoomAuto"}));
  EXPECT_EQ(Describe(form, form.Help1),
            (V{"About1|About|action:About", "-", "VelmoraInstruments1>Velmora Instruments", "-",
               "Helpfile1|Help file|action:HelpFile", "-", "Checkupdate1|Check update|Checkupdate1Click"}));
  EXPECT_EQ(Describe(form, form.VelmoraInstruments1),
            (V{"Homepage1|Home page|action:HomePage", "Productsupport1|Product support|action:ProductSupport"}));

  // Tags, radio groups, disabled items, and the shortcut shown in the menu.
  EXPECT_EQ(Tag(form.SynchronisationonIAB1), 1);
  EXPECT_EQ(Tag(form.TundilTypeComputation), 0);
  EXPECT_EQ(Tag(form.NoisySignalComputation), 2);
  EXPECT_EQ(Tag(form.SpJumps), 0);
  EXPECT_EQ(Tag(form.RejectNoise), 1);
  const QAction* modes[] = {form.IpArithmetic, form.IpSemilogarithmic, form.IpLogarithmic, form.IpColeCole,
                            form.ProgrammableWindows1};
  const int modeTags[] = {0, 1, 2, 3, 99};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Tag(modes[i]), modeTags[i]);
  EXPECT_TRUE(form.TundilTypeComputation->actionGroup()->isExclusive());
  EXPECT_TRUE(form.IpArithmetic->actionGroup()->isExclusive());
  EXPECT_TRUE(form.AbsoluteRho->isCheckable());
  EXPECT_TRUE(form.ReverseIab->isCheckable());
  EXPECT_FALSE(form.ChangedateIabfile1->isEnabled());
  EXPECT_FALSE(form.ChangedateVmnfile1->isEnabled());
  EXPECT_FALSE(form.ActiveChannel1->isEnabled());
  EXPECT_EQ(form.findChild<QAction*>("Helpfile1")->shortcut(), QKeySequence(Qt::Key_F1));

  // A menu item that runs an action shows the action's state.
  auto* zoomItem = form.findChild<QAction*>("ZoomAuto1");
  zoomItem->trigger();
  EXPECT_TRUE(form.ZoomAuto->isChecked());
  EXPECT_TRUE(zoomItem->isChecked());
  auto* manualItem = form.findChild<QAction*>("SearchTimeManual1");
  manualItem->trigger();
  EXPECT_TRUE(form.SearchTimeManual->isChecked());
  EXPECT_FALSE(form.SearchTimeOnI->isChecked());
  EXPECT_FALSE(form.findChild<QAction*>("SearchTimeOnI1")->isChecked());
  // A second trigger of a checked radio item leaves it checked.
  manualItem->trigger();  // a radio item clicked again stays checked
  EXPECT_TRUE(manualItem->isChecked());
}

// Fields, panels, buttons, charts, tool bar and event bindings as the window builds them.
TEST_F(MainWindowTest, FieldsChartsAndToolBarAreInPlace) {
  TMainFrm form;
  ShowAndSettle(form);
  struct Field {
    const char* name;
    const char* label;
    bool readOnly;
  };
  // The fourteen fields listed by hand; the twenty M fields (read-only) and the forty-two position
  // fields (editable) are added below.
  std::vector<Field> fields = {{"VpTxt", "Vp (mv):", true},       {"RhoTxt", "Rho (Ohm.m):", true},
                               {"MTxt", "M (mV/V):", true},       {"SpTxt", "Sp (mv):", true},
                               {"StackTxt", "Stack:", true},      {"QTxt", "Q (mV/V):", true},
                               {"TimeTxt", "Time (ms):", false},  {"InTxt", "In (mA):", false},
                               {"TMinTxt", "T (s) : Min", false}, {"TMaxTxt", "/ Max", false},
                               {"XCaTxt", "XCa (m):", false},     {"YCaTxt", "YCa (m):", false},
                               {"XCbTxt", "XCb (m):", false},     {"YCbTxt", "YCb (m):", false}};
  std::vector<std::string> names, labels;
  for (int k = 1; k <= 20; ++k) {
    names.push_back("M" + std::to_string(k) + "Txt");
    labels.push_back("M" + std::to_string(k) + " (mV/V):");
  }
  for (int k = 1; k <= 21; ++k)
    for (const char* axis : {"X", "Y"}) {
      names.push_back(axis + std::string("P") + std::to_string(k) + "Txt");
      labels.push_back(axis + std::string("P") + std::to_string(k) + " (m):");
    }
  // Field keeps c_str pointers into names and labels, so both vectors are complete before this
  // loop and are not changed afterwards. The first 20 names are the M fields, hence read-only.
  for (size_t i = 0; i < names.size(); ++i) fields.push_back({names[i].c_str(), labels[i].c_str(), i < 20});
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    const auto* edit = form.findChild<TLabeledEdit*>(f.name);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->EditLabel()->text().toStdString(), f.label);
    EXPECT_EQ(edit->isReadOnly(), f.readOnly);
    // Each field has a black base, lime text and a bold font, with its label to its left on the
    // same row.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(edit->palette().color(QPalette::Text), FieldColor::Lime);
    EXPECT_TRUE(edit->font().bold());
    const QPoint label = edit->EditLabel()->mapTo(&form, QPoint(0, 0));
    const QPoint box = edit->mapTo(&form, QPoint(0, 0));
    EXPECT_LT(label.x(), box.x());  // the label on the left
    EXPECT_EQ(label.y(), box.y());
  }
  // PositionEdits: XP1, YP1, XP2, ..., YP21, then two free places.
  for (int k = 0; k < 21; ++k) {
    EXPECT_EQ(form.PositionEdits[2 * k]->objectName().toStdString(), "XP" + std::to_string(k + 1) + "Txt");
    EXPECT_EQ(form.PositionEdits[2 * k + 1]->objectName().toStdString(), "YP" + std::to_string(k + 1) + "Txt");
  }
  EXPECT_EQ(form.PositionEdits[42], nullptr);
  // Index 9 is YP5.
  form.PositionEdits[9]->setVisible(false);  // a hidden field takes its label with it
  EXPECT_FALSE(form.PositionEdits[9]->EditLabel()->isVisible());
  form.PositionEdits[9]->setVisible(true);
  EXPECT_TRUE(form.PositionEdits[9]->EditLabel()->isVisible());
  // Rows of the spacing box are 23 px apart: scrolling 23 x c brings channel c's row to the top.
  EXPECT_EQ(form.XPTxt[1]->y() - form.XPTxt[0]->y(), 23);
  EXPECT_EQ(form.XPTxt[20]->y() - form.XPTxt[0]->y(), 20 * 23);

  // Panels and the other controls.
  for (const char* name : {"ToolBar1", "TopPanel", "RawGraph", "RightPanel", "PanelTop", "StartList", "ChannelList",
                           "ScrollBox2", "PanelCenter", "ScrollBoxChannelValue", "SpacingPanel", "ScrollBoxSpacingC",
                           "ScrollBoxSpacingP", "GroupBox1", "BottomPanel", "DataGraph", "IpGraph", "FFTGraph",
                           "PleaseWaitPanel", "unZoomRawGraph", "zoomRawGraph", "GetTAxisBtn", "BatchOKLbl"})
    EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
  // The right column's fixed width, 328 px.
  EXPECT_EQ(form.RightPanel->width(), 328);
  EXPECT_FALSE(form.PleaseWaitPanel->isVisible());
  EXPECT_FALSE(form.BatchOKLbl->isVisible());
  EXPECT_EQ(form.BatchOKLbl->text(), "Batch progress");
  EXPECT_TRUE(Contains(form.PleaseWaitPanel->findChild<QLabel*>()->text().toStdString(),
                       "Process file can take a long time ..."));
  struct Button {
    QPushButton* button;
    const char* caption;
    const char* action;
  } buttons[] = {{form.AddToBinBtn, "Add to Kestrix file", "AddToBin"}, {form.ExportBtn, "Export...", "Export"},
                 {form.ResetBtn, "Reset", "ResetAct"},                  {form.ComputeBtn, "Compute", "RecomputeAct"},
                 {form.NextBtn, "Next", "NextStart"},                   {form.BatchBtn, "Batch", "Batch"},
                 {form.GetTAxisBtn, "Get T", "GetTAxis"}};
  // Each button shows its caption and is bound through ".clicked" to "action:" plus its action's
  // name.
  for (const Button& b : buttons) {
    EXPECT_EQ(b.button->text().toStdString(), b.caption);
    EXPECT_EQ(form.BoundHandlers[b.button->objectName().toStdString() + ".clicked"], std::string("action:") + b.action);
  }

  // Charts: axis titles, the raw chart's three stacked axes.
  EXPECT_EQ(form.RawGraph->XAxisLabel(), "Recording duration (s)");
  EXPECT_EQ(form.RawGraph->AxisCount(), 3);
  // The raw chart's axes 0, 1 and 2, chosen one at a time with SetWorkingAxis.
  const char* rawLabels[] = {"PPS", "Current (mA)", "Channel (mV)"};
  for (int a = 0; a < 3; ++a) {
    form.RawGraph->SetWorkingAxis(a);
    EXPECT_EQ(form.RawGraph->YAxisLabel(), rawLabels[a]);
  }
  EXPECT_TRUE(form.RawGraph->AllowAxisHotSpots());
  struct ChartLabels {
    platform::Chart* chart;
    const char* x;
    const char* y;
  } charts[] = {{form.DataGraph, "Period  (s)", "Average value (mV)"},
                {form.IpGraph, "chargeability decay curve (ms)", "chargeability  (mV/V)"},
                {form.FFTGraph, "Frequency (Hz)", "FFT (mV)"}};
  for (const ChartLabels& c : charts) {
    EXPECT_EQ(c.chart->XAxisLabel(), c.x);
    c.chart->SetWorkingAxis(0);
    EXPECT_EQ(c.chart->YAxisLabel(), c.y);
    EXPECT_FALSE(c.chart->AllowAxisHotSpots());
  }
  EXPECT_EQ(form.FFTGraph->RightAxisLabel(), "Phase");
  EXPECT_LT(form.DataGraph->x(), form.IpGraph->x());
  EXPECT_LT(form.IpGraph->x(), form.FFTGraph->x());

  // Tool bar: five actions, then the two zoom buttons with their hints.
  std::vector<std::string> bar;
  // Separators and unnamed entries are left out, so only the five named actions are compared.
  for (const QAction* a : form.ToolBar1->actions())
    if (!a->isSeparator() && !a->objectName().isEmpty()) bar.push_back(a->objectName().toStdString());
  EXPECT_EQ(bar, (std::vector<std::string>{"Open", "Save", "Download", "PositionAct", "ExportRawdataallchannel"}));
  EXPECT_EQ(form.unZoomRawGraph->toolTip(), "Unzoom");
  EXPECT_EQ(form.zoomRawGraph->toolTip(), "Zoom on Tmin Tmax");

  // Events bound to their handlers.
  const std::pair<const char*, const char*> events[] = {
      {"StartList.OnChange", "StartListChange"},          {"ChannelList.OnChange", "ChannelListChange"},
      {"unZoomRawGraph.OnClick", "unZoomRawGraphClick"},  {"zoomRawGraph.OnClick", "zoomRawGraphClick"},
      {"RawGraph.OnXAxis", "RawGraphXAxis"},              {"RawGraph.OnXAxisLabel", "RawGraphXAxisLabel"},
      {"RawGraph.OnYAxis", "RawGraphYAxis"},              {"RawGraph.OnYAxisLabel", "RawGraphYAxisLabel"},
      {"RawGraph.OnZoomIn", "RawGraphZoomIn"},            {"RawGraph.OnZoomOut", "RawGraphZoomOut"},
      {"RawGraph.OnMouseDown", "RawGraphMouseDown"},      {"DataGraph.OnMouseDown", "DataGraphMouseDown"},
      {"IpGraph.OnMouseDown", "IpGraphMouseDown"},        {"FFTGraph.OnMouseDown", "FFTGraphMouseDown"},
      {"TimerLog.OnTimer", "TimerLogTimer"},              {"ScrollBox2.OnDblClick", "ScrollBox2DblClick"},
      {"GroupBox1.OnDblClick", "ScrollBox2DblClick"},     {"TimeTxt.OnKeyPress", "TimeTxtKeyPress"},
      {"InTxt.OnKeyPress", "InTxtKeyPress"},              {"TMinTxt.OnKeyPress", "TMinTxtKeyPress"},
      {"TMaxTxt.OnKeyPress", "TMaxTxtKeyPress"},          {"TopPanel.OnResize", "TopPanelResize"},
      {"RightPanel.OnResize", "RightPanelResize"},        {"MainFrm.OnResize", "FormResize"},
      {"MainFrm.OnShow", "FormShow"},                     {"MainFrm.OnActivate", "FormActivate"},
      {"MainFrm.OnCloseQuery", "FormCloseQuery"},         {"ScrollBoxSpacingC.OnExit", "ScrollBoxSpacingPExit"},
      {"ScrollBoxSpacingP.OnExit", "ScrollBoxSpacingPExit"}};
  // Keys are "control.event". GroupBox1 shares ScrollBox2's double-click handler, and both spacing
  // scroll boxes share one exit handler.
  for (const auto& [event, handler] : events) EXPECT_EQ(form.BoundHandlers[event], handler) << event;
}
