// The chart events and layout rules through the main window: zoom and fit of the raw chart, the
// right button, the "Get T" button, the marks of the edited inputs and the panel proportions.

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

#include "ChartProbe.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "Paths.h"
#include "MainWindowFixture.h"
#include "QtTestApplication.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace {

struct ChartsTest : MainWindowFixture {
  // 30 s of samples on the raw chart: the channel axis (subset 2) holds 1000 + k outside
  // 9..21 s and -50 .. 200 inside.
  void FillRawGraph() {
    platform::Chart& g = *form->RawGraph;
    g.SetPoints(3000);
    for (int k = 0; k < 3000; ++k) {
      const bool inside = k >= 900 && k < 2100;
      g.SetYData(2, k, inside ? -50.0f + 250.0f * static_cast<float>(k - 900) / 1199.0f : 1000.0f + k);
      g.SetYData(1, k, k % 2 ? 100.0f : -100.0f);
    }
    g.Redraw();
  }

  static void Press(QWidget* edit, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
  }
};

}  // namespace

TEST_F(ChartsTest, ZoomOnTheSpanThenFitAndUnscale) {
  FillRawGraph();
  form->TMinTxt->setText("10");
  form->TMaxTxt->setText("20");
  form->TimeTxt->setText("2000");
  form->zoomRawGraph->click();
  platform::Chart& g = *form->RawGraph;
  EXPECT_EQ(g.ManualScaleControlX(), platform::sgManualMinAndMax);
  EXPECT_DOUBLE_EQ(g.ManualMinX(), 9.0);
  EXPECT_DOUBLE_EQ(g.ManualMaxX(), 21.0);
  EXPECT_DOUBLE_EQ(g.ZoomMinX(), 9.0);
  EXPECT_DOUBLE_EQ(g.ZoomMaxX(), 21.0);

  // The channel axis fitted to the points in view (9 .. 21 s).
  emit g.OnYAxis(2);
  g.SetWorkingAxis(2);
  EXPECT_EQ(g.ManualScaleControlY(), platform::sgManualMinAndMax);
  EXPECT_NEAR(g.ManualMinY(), -52.5, 1e-4);
  EXPECT_NEAR(g.ManualMaxY(), 210.0, 1e-4);
  // The label puts it back on automatic scale; so does the x label for the x axis.
  emit g.OnYAxisLabel(2);
  g.SetWorkingAxis(2);
  EXPECT_EQ(g.ManualScaleControlY(), platform::sgAutoScale);
  emit g.OnXAxisLabel();
  EXPECT_EQ(g.ManualScaleControlX(), platform::sgAutoScale);

  // x automatic: the fit covers every point.
  emit g.OnYAxis(2);
  g.SetWorkingAxis(2);
  EXPECT_NEAR(g.ManualMinY(), -52.5, 1e-4);
  EXPECT_NEAR(g.ManualMaxY(), (1000.0 + 2999) * 1.05, 1e-2);

  // The x axis raises the same zoom as the tool button.
  emit g.OnXAxis();
  EXPECT_DOUBLE_EQ(g.ManualMinX(), 9.0);
  form->unZoomRawGraph->click();
  EXPECT_EQ(g.ManualScaleControlX(), platform::sgAutoScale);
  EXPECT_TRUE(dialogs->Texts().empty());
}

TEST_F(ChartsTest, ZoomWithATextThatIsNotANumberKeepsTheScale) {
  FillRawGraph();
  form->TMinTxt->setText("10");
  form->TMaxTxt->setText("2o");
  form->TimeTxt->setText("2000");
  form->zoomRawGraph->click();
  EXPECT_EQ(form->RawGraph->ManualScaleControlX(), platform::sgAutoScale);
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"T max (s) : '2o' is not a valid floating point value"});
}

TEST_F(ChartsTest, FitWithNoPointInViewLeavesTheAxis) {
  FillRawGraph();
  platform::Chart& g = *form->RawGraph;
  g.SetManualScaleControlX(platform::sgManualMinAndMax);
  g.SetManualMinX(40);
  g.SetManualMaxX(50);
  g.Redraw();
  emit g.OnYAxis(2);
  g.SetWorkingAxis(2);
  EXPECT_EQ(g.ManualScaleControlY(), platform::sgAutoScale);
}

TEST_F(ChartsTest, RightButtonUndoesTheZoomOfEachChartAndGetTFollowsTheRawZoom) {
  EXPECT_TRUE(form->GetTAxisBtn->isHidden());
  for (platform::Chart* chart : {form->RawGraph, form->DataGraph, form->IpGraph, form->FFTGraph}) {
    chart->SetPoints(100);
    for (int k = 0; k < 100; ++k) chart->SetYData(0, k, static_cast<float>(k));
    chart->Redraw();
    chart->ZoomTo(10, 20);
    ASSERT_TRUE(chart->Zoomed());
    emit chart->OnMouseDown(Qt::LeftButton);
    EXPECT_TRUE(chart->Zoomed()) << chart->objectName().toStdString();
    if (chart == form->RawGraph) {
      EXPECT_FALSE(form->GetTAxisBtn->isHidden());
    }
    emit chart->OnMouseDown(Qt::RightButton);
    EXPECT_FALSE(chart->Zoomed()) << chart->objectName().toStdString();
  }
  EXPECT_TRUE(form->GetTAxisBtn->isHidden());
}

TEST_F(ChartsTest, KeysThatTypeMarkTheInputAqua) {
  struct Case {
    TLabeledEdit* edit;
    Qt::Key key;
    QString text;
    bool marked;
  } cases[] = {
      {form->InTxt, Qt::Key_5, "5", true},
      {form->TMinTxt, Qt::Key_Backspace, "\b", true},
      {form->TMaxTxt, Qt::Key_Comma, ",", true},
      {form->InTxt, Qt::Key_Left, "", false},
      {form->TMaxTxt, Qt::Key_Shift, "", false},
  };
  for (const Case& c : cases) {
    c.edit->SetFontColor(FieldColor::Lime);
    Press(c.edit, c.key, c.text);
    EXPECT_EQ(c.edit->FontColor(), c.marked ? FieldColor::Aqua : FieldColor::Lime) << c.edit->objectName().toStdString();
  }

  // The period also switches to the typed time base at once; the option word waits.
  form->SearchTimeOnI->setChecked(true);
  const TOptionWord option = form->Option;
  Press(form->TimeTxt, Qt::Key_Left, "");
  EXPECT_FALSE(form->SearchTimeManual->isChecked());
  Press(form->TimeTxt, Qt::Key_1, "1");
  EXPECT_EQ(form->TimeTxt->FontColor(), FieldColor::Aqua);
  EXPECT_TRUE(form->SearchTimeManual->isChecked());
  EXPECT_FALSE(form->SearchTimeOnI->isChecked());
  EXPECT_EQ(form->Option, option);
}

TEST_F(ChartsTest, PanelsKeepTheirProportions) {
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  const int W = form->width();

  // IpGraph squeezed below a sixth of the window: the two other charts give way.
  const QList<int> before = form->BottomPanel->sizes();
  const int total = before[0] + before[1] + before[2];
  form->BottomPanel->setSizes({total / 2 - 60, 120, total - total / 2 - 60});
  form->FormResize(form.get());
  const QList<int> after = form->BottomPanel->sizes();
  EXPECT_GE(after[0], W / 5);
  EXPECT_GE(after[2], W / 5);
  EXPECT_GT(after[1], W / 6);

  // The top panel is kept at a fifth of the window at least.
  const QList<int> rows = form->Splitter1->sizes();
  form->Splitter1->setSizes({10, rows[0] + rows[1] - 10});
  QApplication::processEvents();
  form->TopPanelResize(form->TopPanel);
  EXPECT_GE(form->Splitter1->sizes()[0], form->height() / 5);

  // The spacing panel keeps at least a third of PanelCenter, the result box at most 185 px.
  const QList<int> center = form->PanelCenter->sizes();
  form->PanelCenter->setSizes({center[0] + center[1] - 20, 20});
  form->RightPanelResize(form->RightPanel);
  const QList<int> shared = form->PanelCenter->sizes();
  EXPECT_GE(shared[1], form->PanelCenter->height() / 3 - 1);
  EXPECT_LE(shared[0], 185);
}

// The example pair's current (+-500 mA) drawn at its labels before and after the window is made
// larger and smaller again, as a maximise and a restore do.
TEST_F(ChartsTest, TheRawCurvesStayOnTheirLabelsAcrossAResize) {
  Open(std::filesystem::path(RAVELIN_EXAMPLES_DIR) / "example.iab");
  Open(std::filesystem::path(RAVELIN_EXAMPLES_DIR) / "example.vmn");
  const platform::Chart& raw = *form->RawGraph;
  const QColor current = raw.SubsetColor(1);
  const auto settle = [&](QSize size) {
    form->resize(size);
    for (int k = 0; k < 5; ++k) QApplication::processEvents();
  };
  form->resize(1200, 740);
  form->show();
  const QSize sizes[] = {{1200, 740}, {1900, 1040}, {1800, 960}, {1900, 1040}, {1200, 740}};
  for (const QSize& size : sizes) {
    settle(size);
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    for (const auto& [value, pixel] : chartprobe::YLabels(raw, 1))
      EXPECT_NEAR(chartprobe::SeriesPixelY(raw, 1, value), pixel, 2) << at << " label " << value;
    const std::vector<int> rows = chartprobe::LevelRows(raw, 1, current);
    ASSERT_FALSE(rows.empty()) << at;
    EXPECT_NEAR(rows.front(), chartprobe::SeriesPixelY(raw, 1, 500), 2) << at;
    EXPECT_NEAR(rows.back(), chartprobe::SeriesPixelY(raw, 1, -500), 2) << at;
  }
}
