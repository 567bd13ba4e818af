// The windows on a small screen at a large scale factor: 1366 x 768 pixels at 1.5, which leaves
// 910 x 512 for a window. Its own program: the screen and the scale are set before the
// application starts.

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "About.h"
#include "BatchFrm.h"
#include "BatchLogFrm.h"
#include "Changedate.h"
#include "Connectionpositions.h"
#include "CopyFileFrm.h"
#include "DebugFrm.h"
#include "Importposition.h"
#include "IpTimeFrm.h"
#include "Main.h"
#include "MerovanTembraFrm.h"
#include "Position.h"
#include "QtTestApplication.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "Timedifference.h"
#include "VelmoraLogger.h"

namespace {

// Runs before main(), so before the application reads the environment.
const bool screenSet = [] {
  static TempDir folder;
  const std::filesystem::path config = folder / "screen.json";
  std::ofstream(config) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}], "windowFrameMargins": true})";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
  setenv("QT_SCALE_FACTOR", "1.5", 1);
  return true;
}();

struct SmallScreenTest : ::testing::Test {
  TempDir appData;
  TempDir settings;
  ScopedScriptedDialogs dialogs;

  void SetUp() override {
    ASSERT_TRUE(screenSet);
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settings.path());
  }
  void TearDown() override {
    while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
  }
};

}  // namespace

// The window's frame stays within the available area, the bottom charts on it; the right column
// scrolls instead of holding the window taller than the screen. Closed and started again, five
// times, it comes back as it was.
TEST_F(SmallScreenTest, TheWindowFitsTheScreenAndComesBackAsLeft) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LE(area.height(), 512) << "the test's screen";
  TWindowLayout stored;
  int fftLeft = 0, dataWidth = 0;
  for (int run = 0; run < 5; ++run) {
    TMainFrm form;
    form.TimerLog->stop();
    form.show();
    QCoreApplication::processEvents();
    SCOPED_TRACE(run);
    EXPECT_TRUE(area.contains(form.frameGeometry())) << form.frameGeometry().height();
    const QRect bottom(form.BottomPanel->mapToGlobal(QPoint(0, 0)), form.BottomPanel->size());
    EXPECT_TRUE(area.contains(bottom)) << bottom.bottom();
    EXPECT_GE(form.BottomPanel->height(), BottomPanelDesignHeight / 2);
    const auto* column = form.findChild<QScrollArea*>("RightScroll");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->widget(), form.RightPanel);
    if (run > 0) {
      EXPECT_EQ(form.CurrentLayout().Window, stored.Window);
      EXPECT_EQ(form.CurrentLayout().TopPanelHeight, stored.TopPanelHeight);
      EXPECT_EQ(form.CurrentFFTGraphLeft(), fftLeft);
      EXPECT_EQ(form.CurrentDataGraphRight(), dataWidth);
    }
    stored = form.CurrentLayout();
    fftLeft = form.CurrentFFTGraphLeft();
    dataWidth = form.CurrentDataGraphRight();
    form.close();
  }
}

// Every other window opens within the available area, its layout given at least the room it
// needs (nothing squeezed over anything else), and every button in view: on the window itself,
// or in the part of it that scrolls. The batch list, Import positions and Connect positions were
// designed taller (and wider) than the screen and could not be made smaller.
TEST_F(SmallScreenTest, EveryWindowOpensWithinTheScreenWithItsButtonsReachable) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TMainFrm main;
  main.TimerLog->stop();
  main.show();
  QCoreApplication::processEvents();
  std::vector<std::unique_ptr<QWidget>> windows;
  windows.emplace_back(new TBatchFrm(&main));
  windows.emplace_back(new TBatchLogFrm(&main));
  windows.emplace_back(new TCopyFileFrm(&main));
  windows.emplace_back(new TImportPositionsFrm(&main, &main));
  windows.emplace_back(new TConnectionPositionsFrm(&main, &main));
  windows.emplace_back(new TPositionFrm(&main));
  windows.emplace_back(new TDebugFrm(&main));
  windows.emplace_back(new TMerovanTembraFrm(&main));
  windows.emplace_back(new TTimeDifferenceFrm(&main));
  windows.emplace_back(new TChangeDateFrm(&main));
  windows.emplace_back(new TIPTimeFrm(&main));
  windows.emplace_back(new TAboutBoxFrm(&main, TWebLinks{}, false));
  for (const auto& window : windows) {
    SCOPED_TRACE(window->objectName().toStdString());
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().width() << " x "
                                                         << window->frameGeometry().height();
    if (window->layout()) {
      const QSize needed = window->layout()->minimumSize();
      EXPECT_LE(needed.width(), window->width());
      EXPECT_LE(needed.height(), window->height());
    }
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(window.get())) continue;
      QWidget* view = button->parentWidget();
      while (view && view != window.get() && !qobject_cast<QScrollArea*>(view)) view = view->parentWidget();
      if (view != window.get()) continue;  // in a part that scrolls to it
      const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(inside.contains(shown) && area.contains(shown)) << button->text().toStdString();
    }
    window->hide();
  }
}
