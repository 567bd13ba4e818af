#include "Chart.h"

#include <QChartView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <tuple>

#include "ChartProbe.h"
#include "QtDialogs.h"
#include "QtTestApplication.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

using platform::Chart;
using platform::ChartXData;
using platform::DecimateMinMax;
using chartprobe::LevelRows;
using chartprobe::SeriesPixelY;
using chartprobe::YLabels;

namespace {

// Brute force: the lowest and highest y of the points whose x falls in each column.
void ColumnExtremes(const ChartXData& x, const std::vector<float>& y, double xmin, double xmax, int columns,
                    std::vector<double>& lo, std::vector<double>& hi) {
  lo.assign(columns, INFINITY);
  hi.assign(columns, -INFINITY);
  for (size_t i = 0; i < y.size(); ++i) {
    const double xi = x.At(i);
    if (xi < xmin || xi > xmax) continue;
    const int c = std::min(columns - 1, static_cast<int>((xi - xmin) * (columns / (xmax - xmin))));
    lo[c] = std::min<double>(lo[c], y[i]);
    hi[c] = std::max<double>(hi[c], y[i]);
  }
}

QChartView* BandView(Chart& chart, int band) {
  const auto views = chart.findChildren<QChartView*>();
  return band < views.size() ? views[band] : nullptr;
}

void Press(Chart& chart, int band, QPoint inChart, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
  QWidget* viewport = BandView(chart, band)->viewport();
  const QPointF local = viewport->mapFrom(&chart, inChart);
  QMouseEvent event(type, local, viewport->mapToGlobal(local), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &event);
}

// What a chart raised.
struct Events {
  int xAxis = 0, xLabel = 0, zoomIn = 0, zoomOut = 0;
  std::vector<int> yAxis, yLabel;
  std::vector<Qt::MouseButton> down;
  explicit Events(Chart& chart) {
    QObject::connect(&chart, &Chart::OnXAxis, [this] { ++xAxis; });
    QObject::connect(&chart, &Chart::OnXAxisLabel, [this] { ++xLabel; });
    QObject::connect(&chart, &Chart::OnYAxis, [this](int a) { yAxis.push_back(a); });
    QObject::connect(&chart, &Chart::OnYAxisLabel, [this](int a) { yLabel.push_back(a); });
    QObject::connect(&chart, &Chart::OnZoomIn, [this] { ++zoomIn; });
    QObject::connect(&chart, &Chart::OnZoomOut, [this] { ++zoomOut; });
    QObject::connect(&chart, &Chart::OnMouseDown, [this](Qt::MouseButton b) { down.push_back(b); });
  }
};

// A chart on screen with three stacked axes, as the raw chart is drawn.
struct StackedChart : ::testing::Test {
  Chart chart;
  void SetUp() override {
    chart.resize(900, 600);
    chart.SetSubsets(3);
    chart.SetAxesSubsets({1, 1, 1});
    chart.SetAxisProportion(0, 0.05);
    chart.SetAxisProportion(1, 0.95 / 3);
    chart.SetAxisProportion(2, 0.95 * 2 / 3);
    chart.SetPoints(1000);
    for (int s = 0; s < 3; ++s) chart.SetXPointsPerUnit(s, 100.0);
    for (int i = 0; i < 1000; ++i) {
      chart.SetYData(0, i, i % 100 == 0 ? 1.0f : 0.0f);
      chart.SetYData(1, i, std::sin(i / 50.0f) * 100);
      chart.SetYData(2, i, i * 0.5f - 50);
    }
    chart.SetAllowAxisHotSpots(true);
    chart.show();
    chart.Redraw();
    QCoreApplication::processEvents();
    chart.Redraw();
  }
};

}  // namespace

TEST(ChartDecimation, KeepsEveryColumnsExtremesOfMillionsOfPoints) {
  const size_t n = 4400000;
  std::vector<float> y(n);
  for (size_t i = 0; i < n; ++i) y[i] = static_cast<float>(std::sin(i * 0.001) * 10);
  y[1234567] = 5000;  // one spike
  y[3000001] = -7000;
  struct Case {
    const char* name;
    double xmin, xmax;
    int columns;
  } cases[] = {{"whole range", 0, (n - 1) / 100.0, 800}, {"zoomed", 12000.0, 12345.6, 640}, {"one column", 0, 44000, 1}};
  ChartXData x;
  x.PointsPerUnit = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QPointF> out;
    DecimateMinMax(x, y.data(), 0, n, c.xmin, c.xmax, c.columns, false, out);
    ASSERT_LE(out.size(), 4u * c.columns + 2);
    std::vector<double> lo, hi;
    ColumnExtremes(x, y, c.xmin, c.xmax, c.columns, lo, hi);
    // Every column's lowest and highest point is among the points drawn.
    for (int col = 0; col < c.columns; ++col) {
      if (lo[col] > hi[col]) continue;
      const bool hasLo = std::any_of(out.begin(), out.end(), [&](const QPointF& p) { return p.y() == lo[col]; });
      const bool hasHi = std::any_of(out.begin(), out.end(), [&](const QPointF& p) { return p.y() == hi[col]; });
      ASSERT_TRUE(hasLo && hasHi) << "column " << col;
    }
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
  }
  std::vector<QPointF> all;
  DecimateMinMax(x, y.data(), 0, n, 0, 44000, 1000, false, all);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const QPointF& p) { return p.y() == 5000; }));
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const QPointF& p) { return p.y() == -7000; }));
  EXPECT_EQ(all.front().x(), 0.0);
  EXPECT_EQ(all.back().x(), (n - 1) / 100.0);
}

// Long ranges of a fixed rate are decimated in parts side by side: the parts must give the
// points of the one general pass.
TEST(ChartDecimation, AFixedRateGivesThePointsOfStoredX) {
  const size_t n = 1500000;
  std::vector<float> y(n);
  for (size_t i = 0; i < n; ++i) y[i] = static_cast<float>(std::sin(i * 0.01) * 100 + (i % 7));
  y[1000] = NAN;
  y[2000] = -INFINITY;
  ChartXData rate;
  rate.PointsPerUnit = 100;
  ChartXData stored;
  for (size_t i = 0; i < n; ++i) stored.Values.push_back(i / 100.0);
  for (const auto& [xmin, xmax, columns] :
       {std::tuple{0.0, 14999.99, 700}, std::tuple{5.0, 20.0, 333}, std::tuple{-10.0, 25000.0, 97},
        std::tuple{0.0, 14999.99, 3}, std::tuple{1000.0, 13000.0, 501}}) {
    std::vector<QPointF> fast, general;
    DecimateMinMax(rate, y.data(), 0, n, xmin, xmax, columns, false, fast);
    DecimateMinMax(stored, y.data(), 0, n, xmin, xmax, columns, false, general);
    EXPECT_EQ(fast, general) << xmin << " " << xmax;
  }
}

TEST(ChartDecimation, SmallRangesStayWholeAndReachTheEdges) {
  std::vector<float> y = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ChartXData x;  // x = index
  std::vector<QPointF> out;
  DecimateMinMax(x, y.data(), 0, y.size(), 2.5, 6.5, 100, false, out);
  // Points 2 .. 7: the range plus one point on each side.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out.front(), QPointF(2, 3));
  EXPECT_EQ(out.back(), QPointF(7, 8));
}

TEST(ChartDecimation, SkipsWhatCannotBeDrawnAndReducesUnorderedPoints) {
  ChartXData x;
  x.Values = {3, 1, 2, 0.5, -1, 4};
  std::vector<float> y = {1, NAN, 5, INFINITY, 7, -2};
  std::vector<QPointF> out;
  DecimateMinMax(x, y.data(), 0, y.size(), 0.1, 10, 100, true, out);
  // Not ordered by x: taken as they come; non-finite y and x <= 0 on a log axis left out.
  EXPECT_EQ(out, (std::vector<QPointF>{{3, 1}, {2, 5}, {4, -2}}));

  // Many unordered points: reduced by index groups, extremes kept.
  const size_t n = 100000;
  x.Values.resize(n);
  y.resize(n);
  for (size_t i = 0; i < n; ++i) {
    x.Values[i] = static_cast<double>((i * 7919) % n);
    y[i] = static_cast<float>(i % 1000);
  }
  y[77777] = 1e6f;
  out.clear();
  DecimateMinMax(x, y.data(), 0, n, 0, n, 100, false, out);
  EXPECT_LE(out.size(), 4u * 100 + 4);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const QPointF& p) { return p.y() == 1e6; }));
}

TEST(ChartData, SubsetsPointsAndXFollowTheControlsRules) {
  Chart chart;
  chart.SetSubsets(2);
  chart.SetPoints(5);
  chart.SetXPointsPerUnit(0, 100);
  chart.SetYData(0, 4, 2.5f);
  chart.SetYData(0, 5, 9.0f);   // beyond Points: ignored
  chart.SetYData(7, 0, 9.0f);   // no such subset: ignored
  EXPECT_EQ(chart.YData(0, 4), 2.5f);
  EXPECT_EQ(chart.YData(0, 5), 0.0f);
  EXPECT_EQ(chart.XData(0, 3), 0.03);
  EXPECT_EQ(chart.XData(1, 3), 3.0);
  chart.SetXData(0, 2, 2 / 100.0);  // the same x: stays a fixed rate
  chart.SetXData(1, 2, 7.5);        // another x: stored
  EXPECT_EQ(chart.XData(1, 2), 7.5);
  EXPECT_EQ(chart.XData(1, 3), 3.0);
  chart.SetPoints(8);
  EXPECT_EQ(chart.YData(0, 7), 0.0f);
  EXPECT_EQ(chart.XData(0, 7), 0.07);
  chart.Empty();
  EXPECT_EQ(chart.Points(), 0);
  EXPECT_EQ(chart.Subsets(), 2);
}

TEST(ChartData, ASourceIsReadInPlaceUntilTheChartMustKeepItsOwnPoints) {
  std::vector<float> v = {1, 2, 3, 4};
  Chart chart;
  chart.SetSubsets(2);
  chart.SetPoints(0);
  chart.SetYSource(0, v.data(), 4);
  chart.SetPoints(4);
  v[2] = 30;
  EXPECT_EQ(chart.YData(0, 2), 30.0f);  // read where the caller keeps it
  EXPECT_EQ(chart.YData(1, 2), 0.0f);

  // A point written by the chart: its own copy, the caller's values untouched.
  chart.SetYData(0, 1, -5);
  v[3] = 40;
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(chart.YData(0, 1), -5.0f);
  EXPECT_EQ(chart.YData(0, 3), 4.0f);

  // More points than the source holds: the points it had, then zeros.
  chart.SetYSource(0, v.data(), 4);
  chart.SetPoints(6);
  v[0] = 10;
  EXPECT_EQ(chart.YData(0, 0), 1.0f);
  EXPECT_EQ(chart.YData(0, 3), 40.0f);
  EXPECT_EQ(chart.YData(0, 5), 0.0f);

  // Fewer values than points: copied at once, the rest zero.
  chart.SetYSource(1, v.data(), 2);
  v[1] = 20;
  EXPECT_EQ(chart.YData(1, 1), 2.0f);
  EXPECT_EQ(chart.YData(1, 2), 0.0f);

  // KeepYValues copies; SetPoints(0) and Empty let go.
  chart.SetPoints(0);
  chart.SetYSource(0, v.data(), 4);
  chart.SetPoints(4);
  chart.KeepYValues();
  v[0] = 11;
  EXPECT_EQ(chart.YData(0, 0), 10.0f);
  chart.SetPoints(0);
  chart.SetYSource(1, v.data(), 4);
  chart.Empty();
  chart.SetPoints(2);
  EXPECT_EQ(chart.YData(1, 0), 0.0f);
}

// A curve read in place is drawn, scaled and exported as its copy is.
TEST(ChartData, ASourceIsDrawnAndExportedAsACopy) {
  constexpr int n = 300000;
  std::vector<float> y(n);
  for (int i = 0; i < n; ++i) y[i] = static_cast<float>(std::sin(i * 0.002) * 40 + (i == 1234 ? 900 : 0));
  TempDir dir;
  std::string texts[2];
  std::vector<QPointF> drawn[2];
  double top[2] = {0, 0};
  for (int source = 0; source < 2; ++source) {
    Chart chart;
    chart.resize(900, 400);
    chart.SetSubsets(1);
    chart.SetXPointsPerUnit(0, 100.0);
    if (source) {
      chart.SetYSource(0, y.data(), n);
      chart.SetPoints(n);
    } else {
      chart.SetPoints(n);
      chart.SetYValues(0, y.data(), n);
    }
    chart.show();
    chart.Redraw();
    QCoreApplication::processEvents();
    drawn[source] = chart.DrawnPoints(0);
    top[source] = chart.ShownMaxY(0);
    const std::filesystem::path file = dir / ("curve" + std::to_string(source) + ".txt");
    ASSERT_TRUE(chart.ExportText(file.string()));
    texts[source] = FileText(file);
  }
  EXPECT_EQ(drawn[1], drawn[0]);
  EXPECT_EQ(top[1], top[0]);
  EXPECT_GE(top[1], 900.0);
  EXPECT_EQ(texts[1], texts[0]);
}

TEST_F(StackedChart, AxesAreStackedInTheirSharesAndAligned) {
  EXPECT_EQ(chart.AxisOfSubset(0), 0);
  EXPECT_EQ(chart.AxisOfSubset(2), 2);
  const QRect pps = chart.PlotRect(0), current = chart.PlotRect(1), channel = chart.PlotRect(2);
  EXPECT_LT(pps.bottom(), current.top());
  EXPECT_LT(current.bottom(), channel.top());
  EXPECT_GT(channel.height(), current.height());
  EXPECT_GT(current.height(), pps.height());
  EXPECT_EQ(pps.left(), channel.left());
  EXPECT_EQ(current.right(), channel.right());
}

TEST_F(StackedChart, ScalesAreAutomaticUntilSetByHand) {
  // Automatic: every point in view, on round numbers.
  EXPECT_LE(chart.ShownMinY(2), -50);
  EXPECT_GE(chart.ShownMaxY(2), 449.5);
  EXPECT_EQ(chart.ZoomMinX(), 0);
  EXPECT_EQ(chart.ZoomMaxX(), 9.99);

  chart.SetWorkingAxis(1);
  chart.SetManualMinY(-52.5);
  chart.SetManualMaxY(210);
  chart.SetManualScaleControlY(platform::sgManualMinAndMax);
  chart.SetManualMinX(2);
  chart.SetManualMaxX(4);
  chart.SetManualScaleControlX(platform::sgManualMinAndMax);
  chart.PEactions(platform::sgReinitAndReset);
  EXPECT_EQ(chart.ShownMinY(1), -52.5);
  EXPECT_EQ(chart.ShownMaxY(1), 210);
  EXPECT_EQ(chart.ZoomMinX(), 2);
  EXPECT_EQ(chart.ZoomMaxX(), 4);
  EXPECT_EQ(chart.ManualScaleControlY(), platform::sgManualMinAndMax);
  chart.SetWorkingAxis(2);
  EXPECT_EQ(chart.ManualScaleControlY(), platform::sgAutoScale);  // each axis has its own scale

  chart.SetManualScaleControlX(platform::sgAutoScale);
  chart.Redraw();
  EXPECT_EQ(chart.ZoomMaxX(), 9.99);
}

TEST_F(StackedChart, ZoomGoesBackOneStepAtATimeAndAScaleChangeDropsIt) {
  Events events(chart);
  chart.ZoomTo(2, 6, 2, 0, 100);
  chart.ZoomTo(3, 4);
  EXPECT_EQ(events.zoomIn, 2);
  EXPECT_EQ(chart.ZoomMinX(), 3);
  EXPECT_EQ(chart.ShownMaxY(2), 100);
  chart.PEactions(platform::sgUndoZoom);
  EXPECT_EQ(chart.ZoomMinX(), 2);
  EXPECT_EQ(chart.ZoomMaxX(), 6);
  EXPECT_EQ(events.zoomOut, 0);  // still zoomed
  chart.PEactions(platform::sgUndoZoom);
  EXPECT_EQ(chart.ZoomMaxX(), 9.99);
  EXPECT_EQ(events.zoomOut, 1);
  chart.PEactions(platform::sgUndoZoom);  // nothing left to undo
  EXPECT_EQ(events.zoomOut, 1);

  // A redraw keeps the user's zoom; a scale set by the program replaces it.
  chart.ZoomTo(1, 2);
  chart.PEactions(platform::sgReinitAndReset);
  EXPECT_TRUE(chart.Zoomed());
  chart.SetManualScaleControlX(platform::sgAutoScale);
  chart.PEactions(platform::sgReinitAndReset);
  EXPECT_FALSE(chart.Zoomed());
  EXPECT_EQ(events.zoomOut, 2);
}

TEST_F(StackedChart, StepPlotDrawsLevelsThenEdges) {
  chart.SetPoints(4);
  for (int i = 0; i < 4; ++i) chart.SetYData(0, i, i == 2 ? 1.0f : 0.0f);
  chart.SetWorkingAxis(0);
  chart.SetPlottingMethod(platform::PlotMethod::Step);
  chart.Redraw();
  EXPECT_EQ(chart.DrawnPoints(0), (std::vector<QPointF>{{0, 0}, {0.01, 0}, {0.01, 0}, {0.02, 0}, {0.02, 1},
                                                         {0.03, 1}, {0.03, 0}}));
}

TEST_F(StackedChart, MouseRaisesTheAxisAndZoomEvents) {
  Events events(chart);

  const QRect current = chart.PlotRect(1);
  const QRect channel = chart.PlotRect(2);
  Press(chart, 1, QPoint(current.left() - 12, current.center().y()), Qt::LeftButton);  // numbers of y axis 1
  Press(chart, 2, QPoint(4, channel.center().y()), Qt::LeftButton);                   // title of y axis 2
  Press(chart, 2, QPoint(channel.center().x(), channel.bottom() + 6), Qt::LeftButton);  // numbers of the x axis
  Press(chart, 2, QPoint(channel.center().x(), chart.height() - 6), Qt::LeftButton);   // title of the x axis
  EXPECT_EQ(events.yAxis, std::vector<int>{1});
  EXPECT_EQ(events.yLabel, std::vector<int>{2});
  EXPECT_EQ(events.xAxis, 1);
  EXPECT_EQ(events.xLabel, 1);

  // A framed rubber band in the channel band zooms x and that band's y.
  const QPoint from(channel.left() + channel.width() / 4, channel.top() + 10);
  const QPoint to(channel.left() + channel.width() / 2, channel.bottom() - 10);
  Press(chart, 2, from, Qt::LeftButton);
  Press(chart, 2, to, Qt::LeftButton, QEvent::MouseMove);
  Press(chart, 2, to, Qt::LeftButton, QEvent::MouseButtonRelease);
  ASSERT_EQ(events.zoomIn, 1);
  EXPECT_NEAR(chart.ZoomMinX(), 9.99 / 4, 0.05);
  EXPECT_NEAR(chart.ZoomMaxX(), 9.99 / 2, 0.05);

  Press(chart, 0, chart.PlotRect(0).center(), Qt::RightButton);
  ASSERT_FALSE(events.down.empty());
  EXPECT_EQ(events.down.back(), Qt::RightButton);
  EXPECT_TRUE(chart.Zoomed());  // undoing on a right click is the window's choice

  // Without hot spots the axes raise nothing.
  chart.SetAllowAxisHotSpots(false);
  Press(chart, 1, QPoint(current.left() - 12, current.center().y()), Qt::LeftButton);
  EXPECT_EQ(events.yAxis.size(), 1u);
}

TEST(ChartExport, TextAndPicturesAreWrittenOrRefused) {
  TempDir dir;
  Chart chart;
  chart.SetSubsets(2);
  chart.SetPoints(3);
  chart.SetXAxisLabel("Frequency (Hz)");
  chart.SetYAxisLabel("FFT (mV)");
  for (int i = 0; i < 3; ++i) {
    chart.SetXData(0, i, 0.125 * (2 * i + 1));
    chart.SetXData(1, i, 0.125 * (2 * i + 1));
    chart.SetYData(0, i, 1.5f * i);
    chart.SetYData(1, i, -0.25f);
  }
  ASSERT_TRUE(chart.ExportText((dir / "shared.txt").string()));
  EXPECT_EQ(FileText(dir / "shared.txt"),
            "Frequency (Hz);FFT (mV);FFT (mV)\r\n0.125;0;-0.25\r\n0.375;1.5;-0.25\r\n0.625;3;-0.25\r\n");

  chart.SetXData(1, 0, 9);
  ASSERT_TRUE(chart.ExportText((dir / "own.txt").string()));
  EXPECT_EQ(FileText(dir / "own.txt").substr(0, 58),
            "Frequency (Hz);FFT (mV);Frequency (Hz);FFT (mV)\r\n0.125;0;9");

  chart.resize(400, 300);
  ASSERT_TRUE(chart.ExportImage((dir / "chart.png").string()));
  const QImage image(QString::fromStdString((dir / "chart.png").string()));
  EXPECT_EQ(image.size(), QSize(400, 300));

  EXPECT_FALSE(chart.ExportText((dir / "no such folder" / "x.txt").string()));
  EXPECT_FALSE(chart.ExportImage((dir / "no such folder" / "x.png").string()));

  // The export dialog: the file type chosen gives the extension; a failure is reported.
  ScopedScriptedDialogs dialogs;
  platform::FileDialogResult answer;
  answer.Accepted = true;
  answer.Files = {(dir / "data").string()};
  answer.FilterIndex = 4;
  dialogs->fileAnswers.push_back(answer);
  answer.Files = {(dir / "no such folder" / "picture").string()};
  answer.FilterIndex = 1;
  dialogs->fileAnswers.push_back(answer);
  chart.PEactions(platform::sgExportDialog);
  chart.PEactions(platform::sgExportDialog);
  EXPECT_TRUE(std::filesystem::exists(dir / "data.txt"));
  ASSERT_EQ(dialogs->Texts().size(), 1u);
  EXPECT_EQ(dialogs->Texts()[0], "Cannot write " + (dir / "no such folder" / "picture.png").string());
}

// Long subsets are decimated side by side; a redraw reuses the points drawn only while the data,
// the x range and the width are unchanged.
TEST(ChartRedraw, DrawsLongSubsetsAsAloneAndRedecimatesAfterAnyChange) {
  constexpr int n = 300000;
  Chart chart;
  chart.resize(900, 600);
  chart.SetSubsets(3);
  chart.SetAxesSubsets({1, 1, 1});
  chart.SetPoints(n);
  std::vector<float> y[3];
  for (int s = 0; s < 3; ++s) {
    chart.SetXPointsPerUnit(s, 100.0);
    y[s].resize(n);
    for (int i = 0; i < n; ++i) y[s][i] = static_cast<float>(std::sin(i * 0.001 * (s + 1)) * (s + 1));
    chart.SetYValues(s, y[s].data(), n);
  }
  chart.show();
  chart.Redraw();
  QCoreApplication::processEvents();
  chart.Redraw();
  ChartXData x;
  x.PointsPerUnit = 100;
  const auto alone = [&](int s) {
    std::vector<QPointF> out;
    DecimateMinMax(x, y[s].data(), 0, n, chart.ZoomMinX(), chart.ZoomMaxX(), chart.PlotRect(0).width(), false, out);
    return out;
  };
  for (int s = 0; s < 3; ++s) EXPECT_EQ(chart.DrawnPoints(s), alone(s)) << s;

  const auto hasY = [&](int s, float v) {
    const auto& drawn = chart.DrawnPoints(s);
    return std::any_of(drawn.begin(), drawn.end(), [v](const QPointF& p) { return p.y() == v; });
  };
  chart.SetYData(2, 1000, 500.0f);
  chart.Redraw();
  EXPECT_TRUE(hasY(2, 500.0f));
  const float spike[] = {-800.0f};
  chart.SetYValues(1, spike, 1, 2000);
  chart.Redraw();
  EXPECT_TRUE(hasY(1, -800.0f));

  chart.SetManualScaleControlX(platform::sgManualMinAndMax);
  chart.SetManualMinX(100);
  chart.SetManualMaxX(200);
  chart.Redraw();
  EXPECT_GE(chart.DrawnPoints(0).front().x(), 99.0);
  EXPECT_LE(chart.DrawnPoints(0).back().x(), 201.0);
}

// A resize must move the labels and the curves alike: a value is drawn where its label stands,
// at the first size, at another and back again (the raw chart of the main window, maximised and
// restored).
TEST(ChartResize, ValuesAreDrawnAtTheirLabelsAtEverySize) {
  Chart chart;
  chart.SetSubsets(3);
  chart.SetAxesSubsets({1, 1, 1});
  chart.SetAxisProportion(0, 0.05);
  chart.SetAxisProportion(1, 0.95 / 3);
  chart.SetAxisProportion(2, 0.95 * 2 / 3);
  constexpr int n = 8000;
  chart.SetPoints(n);
  for (int s = 0; s < 3; ++s) chart.SetXPointsPerUnit(s, 100.0);
  for (int i = 0; i < n; ++i) {
    const int phase = i / 200 % 4;  // +500, 0, -500, 0 mA, 2 s each
    chart.SetYData(0, i, i % 100 == 0 ? 1.0f : 0.0f);
    chart.SetYData(1, i, phase == 0 ? 500.0f : phase == 2 ? -500.0f : 0.0f);
    chart.SetYData(2, i, phase == 0 ? 262.0f : phase == 2 ? -238.0f : 12.0f);
  }
  const QColor current(200, 0, 0);
  chart.SetSubsetColor(1, current);
  const auto settle = [&](QSize size) {
    chart.resize(size);
    for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
  };
  chart.resize(1560, 790);
  chart.show();
  chart.Redraw();
  const QSize sizes[] = {{1560, 790}, {1600, 900}, {1560, 790}, {780, 370}, {1560, 790}, {700, 330}};
  for (const QSize& size : sizes) {
    settle(size);
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    for (int band : {1, 2}) {
      const auto labels = YLabels(chart, band);
      EXPECT_FALSE(labels.empty()) << at << " band " << band;
      for (const auto& [value, pixel] : labels)
        EXPECT_NEAR(SeriesPixelY(chart, band, value), pixel, 2) << at << " band " << band << " label " << value;
    }
    const auto times = chartprobe::XLabels(chart, 2);
    EXPECT_GE(times.size(), 3u) << at;
    for (const auto& [value, pixel] : times)
      EXPECT_NEAR(chartprobe::SeriesPixelX(chart, 2, value), pixel, 2) << at << " time label " << value;
    // What is painted: the current's plateaus at +500 and -500 mA, where the labels put them.
    const std::vector<int> rows = LevelRows(chart, 1, current);
    ASSERT_FALSE(rows.empty()) << at;
    EXPECT_NEAR(rows.front(), SeriesPixelY(chart, 1, 500), 2) << at;
    EXPECT_NEAR(rows.back(), SeriesPixelY(chart, 1, -500), 2) << at;
  }
}

// Through the desktop's save dialog as a user fills it: a name typed without an extension takes
// the extension of the file type chosen in the dialog, not that of the first type.
TEST(ChartExport, TheTypeChosenInTheDialogGivesTheExtension) {
  TempDir dir;
  Chart chart;
  chart.SetSubsets(1);
  chart.SetPoints(2);
  const auto previous = platform::SetDialogs(std::make_shared<platform::QtDialogs>());
  const auto exportAs = [&](const QString& type, const QString& name) {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      auto* file = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(types && file);
      types->setCurrentIndex(types->findText(type));
      file->setText(QString::fromStdString((dir / name.toStdString()).string()));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    chart.PEactions(platform::sgExportDialog);
  };
  exportAs("Data as text (*.txt)", "data");
  exportAs("BMP picture (*.bmp)", "picture");
  exportAs("Data as text (*.txt)", "named.csv");  // an extension of the user's own stays; the type decides the content
  platform::SetDialogs(previous);
  EXPECT_TRUE(std::filesystem::exists(dir / "data.txt"));
  EXPECT_EQ(FileText(dir / "data.txt").substr(0, 10), "X;Subset 1");
  EXPECT_TRUE(std::filesystem::exists(dir / "picture.bmp"));
  EXPECT_EQ(FileText(dir / "named.csv").substr(0, 10), "X;Subset 1");
  EXPECT_FALSE(std::filesystem::exists(dir / "data.png"));
}
