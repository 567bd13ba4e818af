// The frequency-effect window with the main window: its fundamental follows every computation,
// the double click asks for the highest frequency and fills the list and the charts, and the
// tabs, column clicks and right button act on them.

#include <QAction>
#include <QComboBox>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "DebugFrm.h"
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

struct FreqEffectTest : MainWindowFixture {
  std::unique_ptr<TDebugFrm> debug;

  void SetUp() override {
    MainWindowFixture::SetUp();
    debug = std::make_unique<TDebugFrm>(form.get());
  }
  void TearDown() override {
    debug.reset();
    MainWindowFixture::TearDown();
  }

  // One start of 120 s, time base 2000 ms, two channels with a chargeable decay.
  void ShowRecord() {
    recgen::RecordParams p;
    p.timeBaseMs = 2000;
    p.startFrames = {12000};
    p.channels.assign(2, recgen::ChannelSignal{});
    for (auto& c : p.channels) {
      c.vpMv = 150;
      c.chargeabilityMvV = 40;
      c.decayMs = 600;
    }
    recgen::FillRecordData(p, *form->Records);
    form->StartList->addItem("Start 0");
    for (int c = 1; c <= 2; ++c) form->ChannelList->addItem(QString("Channel %1").arg(c));
    form->StartList->setCurrentIndex(0);
    form->ChannelList->setCurrentIndex(0);
    form->ShowStartChannel(0, 0, true, 0);
  }

  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = debug->ListView->item(row, column);
    return item ? item->text() : QString("(none)");
  }
};

}  // namespace

TEST_F(FreqEffectTest, TheFundamentalFollowsTheComputationWhileHidden) {
  EXPECT_EQ(debug->F0, 0.0f);
  ShowRecord();
  EXPECT_FLOAT_EQ(debug->F0, 0.125f);
  EXPECT_EQ(debug->HarmonicCount, 0);  // no highest frequency yet
  EXPECT_EQ(debug->ListView->rowCount(), 0);
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(FreqEffectTest, DoubleClickAsksAndFillsTheWindow) {
  ShowRecord();
  dialogs->inputAnswers = {"20"};
  form->ScrollBox2DblClick(form->ScrollBox2);
  ASSERT_TRUE(debug->isVisible());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "input");
  EXPECT_EQ(dialogs->shown[0].caption, "DFT computing");
  EXPECT_EQ(dialogs->shown[0].text, "Enter Frequency max (Hz)");
  EXPECT_FLOAT_EQ(debug->FreqMax, 20.0f);
  EXPECT_EQ(debug->HarmonicCount, 80);
  ASSERT_EQ(debug->ListView->rowCount(), 80);
  EXPECT_EQ(Cell(0, 0), "F1");
  EXPECT_EQ(Cell(79, 0), "F159");
  EXPECT_EQ(Cell(0, 1), "0.12500");
  EXPECT_EQ(Cell(79, 1), "19.87500");
  // The Rho tab is on show: its resistivity at f0 is positive.
  EXPECT_EQ(debug->TabControl->currentIndex(), 2);
  EXPECT_GT(debug->Tables[2][3][0], 0.0f);
  EXPECT_EQ(debug->FeGraph->SubTitle(), "Rho");
  EXPECT_EQ(debug->FeGraph->Points(), 80);
  EXPECT_EQ(debug->FeGraph->YAxisLabel(), "Ampl. (Ohm.m)");
  EXPECT_EQ(debug->PESGraph1->Points(), 80);
  EXPECT_FLOAT_EQ(static_cast<float>(debug->PESGraph1->XData(0, 3)), debug->Tables[2][1][3]);
  EXPECT_FLOAT_EQ(debug->PESGraph1->YData(0, 3), debug->Tables[2][2][3]);

  // A recomputation while the window is visible fills it again.
  debug->Tables[2][0][0] = -1;
  form->RecomputeAct->trigger();
  EXPECT_FLOAT_EQ(debug->Tables[2][0][0], 0.125f);

  // Tabs: the third column's caption and the chart's colour follow.
  debug->TabControl->setCurrentIndex(1);
  EXPECT_EQ(debug->ColumnCaption(2), "Amplitude (mA)");
  EXPECT_EQ(debug->FeGraph->SubsetColor(0), QColor(255, 0, 0));
  EXPECT_EQ(debug->FeGraph->SubTitle(), "In");
  EXPECT_EQ(Cell(0, 4).toStdString(), QString::number(debug->Tables[1][3][0], 'f', 4).toStdString());
  debug->TabControl->setCurrentIndex(0);
  EXPECT_EQ(debug->ColumnCaption(2), "Amplitude (mV)");
  EXPECT_EQ(debug->FeGraph->SubsetColor(0), QColor(0, 0, 128));

  // Column clicks: "Title" changes nothing, "Amp" plots the amplitude.
  debug->ListViewColumnClick(debug->ListView, 0);
  EXPECT_EQ(debug->Tag(), 2);
  debug->ListViewColumnClick(debug->ListView, 4);
  EXPECT_EQ(debug->Tag(), 4);
  EXPECT_EQ(debug->FeGraph->YAxisLabel(), "Amp");
  EXPECT_FLOAT_EQ(debug->FeGraph->YData(0, 2), debug->Tables[0][3][2]);
  EXPECT_FLOAT_EQ(static_cast<float>(debug->FeGraph->XData(0, 2)), 0.625f);

  // The right button undoes the zoom of the frequency chart.
  debug->FeGraph->ZoomTo(1, 5);
  ASSERT_TRUE(debug->FeGraph->Zoomed());
  emit debug->FeGraph->OnMouseDown(Qt::LeftButton);
  EXPECT_TRUE(debug->FeGraph->Zoomed());
  emit debug->FeGraph->OnMouseDown(Qt::RightButton);
  EXPECT_FALSE(debug->FeGraph->Zoomed());
}

TEST_F(FreqEffectTest, TheHighestFrequencyAsked) {
  ShowRecord();
  struct Case {
    std::vector<std::string> answers;  // empty: cancelled
    float freqMax;
    int rows;
    bool error;
  } cases[] = {
      {{"100"}, 50, 200, false},
      {{}, 20, 80, false},  // cancelled: the default "20"
      {{"abc"}, 20, 80, true},
      {{"-3"}, 20, 80, true},
  };
  for (const Case& c : cases) {
    debug->hide();
    dialogs->shown.clear();
    dialogs->inputAnswers.assign(c.answers.begin(), c.answers.end());
    form->ScrollBox2DblClick(form->ScrollBox2);
    EXPECT_FLOAT_EQ(debug->FreqMax, c.freqMax);
    EXPECT_EQ(debug->HarmonicCount, c.rows);
    EXPECT_EQ(dialogs->Texts().size(), c.error ? 1u : 0u);
  }
  // Rows once added stay; only HarmonicCount of them are rewritten.
  EXPECT_EQ(debug->ListView->rowCount(), 200);
}
