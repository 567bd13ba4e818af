/*
 * Builds and drives the frequency-effect window: a tab bar picks the quantity, a read-only table
 * lists odd harmonics, and two charts plot them. FillFrequencyTables gathers the inputs of a
 * computed entry, including its geometric factor, and lets the free FillFrequencyTables fill
 * Tables. FillFrequencyEffect then copies the current tab's table into the list and both charts.
 * The list's "Tag" property names the column plotted against frequency; column clicks and tab
 * changes update it or the colours and refill. FormShow runs on each show, resets the charts and
 * asks for FreqMax, and nothing is filled until F0 is positive.
 */
#include "DebugFrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "Dialogs.h"
#include "HandlerGuard.h"
#include "ScreenFit.h"
#include "Tundil.h"

// Set by the constructor and cleared by the destructor only while it still points at that window.
TDebugFrm* DebugFrm = nullptr;

namespace {

// These three arrays are indexed by tab index, so their order must match the tabs added in the
// constructor.
const char* const TabCaptions[FrequencyTabs] = {"Vp", "In", "Rho"};
const QColor TabColors[FrequencyTabs] = {QColor(0, 0, 128), QColor(255, 0, 0), QColor(0, 128, 0)};
const char* const AmplitudeCaptions[FrequencyTabs] = {"Amplitude (mV)", "Amplitude (mA)", "Ampl. (Ohm.m)"};
// Column c (1..6) shows table[c - 1] of the current tab, so column 1 holds table[0], the
// harmonic's frequency.
const char* const ColumnCaptions[] = {"Title", "Value Hz", "real", "imag", "Amp", "Phase", "M=(FE/1+FE)(‰)"};
constexpr int Columns = 7;

// A number as FormatFloat("0.000...") shows it, "." as decimal mark.
QString Fixed(float value, int decimals) {
  char text[64];
  // The text is not null-terminated, so its length comes from r.ptr; the decimal mark is "."
  // whatever the locale.
  const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, decimals);
  return QString::fromLatin1(text, static_cast<int>(r.ptr - text));
}

void PrepareChart(platform::Chart& chart) {
  chart.SetMainTitle("");
  chart.SetSubsets(1);
  chart.Empty();  // no point, no zoom
  chart.show();
}

}  // namespace

TDebugFrm::TDebugFrm(QWidget* owner) : QWidget(owner, Qt::Window) {
  DebugFrm = this;
  setObjectName("DebugFrm");
  setWindowTitle("Frequency effect");
  resize(1149, 570);
  platform::FitToScreen(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  TabControl = new QTabBar(this);
  TabControl->setObjectName("TabControl");
  TabControl->setDocumentMode(true);
  TabControl->setDrawBase(false);
  for (const char* caption : TabCaptions) TabControl->addTab(caption);
  // The window opens on the "Rho" tab.
  TabControl->setCurrentIndex(2);
  layout->addWidget(TabControl);

  auto* body = new QHBoxLayout;
  layout->addLayout(body, 1);
  ListView = new QTableWidget(0, Columns, this);
  ListView->setObjectName("ListView");
  ListView->setShowGrid(true);
  ListView->verticalHeader()->hide();
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int c = 0; c < Columns; ++c)
    ListView->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(ColumnCaptions[c])));
  ListView->horizontalHeader()->setSectionsClickable(true);
  ListView->verticalHeader()->setDefaultSectionSize(18);
  // With column c showing table[c - 1], the starting Tag of 2 plots table[1] on FeGraph.
  ListView->setProperty("Tag", 2);
  body->addWidget(ListView, 0);

  auto* charts = new QVBoxLayout;
  body->addLayout(charts, 1);
  FeGraph = new platform::Chart(this);
  FeGraph->setObjectName("FeGraph");
  FeGraph->SetXAxisLabel("Frequency (Hz)");
  FeGraph->SetLogScaleX(true);
  FeGraph->SetPlottingMethod(platform::PlotMethod::PointsAndLines);
  PESGraph1 = new platform::Chart(this);
  PESGraph1->setObjectName("PESGraph1");
  PESGraph1->SetXAxisLabel("Real");
  PESGraph1->SetYAxisLabel("Imag");
  PESGraph1->SetPlottingMethod(platform::PlotMethod::PointsAndLines);
  charts->addWidget(FeGraph, 1);
  charts->addWidget(PESGraph1, 1);
  // Runs before the signals are connected, so the header text, column widths and curve colour are
  // set once without a signal.
  TabControlChange(TabControl);

  connect(TabControl, &QTabBar::currentChanged, this,
          [this] { platform::Guarded([&] { TabControlChange(TabControl); }); });
  connect(ListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { platform::Guarded([&] { ListViewColumnClick(ListView, column); }); });
  connect(FeGraph, &platform::Chart::OnMouseDown, this,
          [this](Qt::MouseButton button) { platform::Guarded([&] { FeGraphMouseDown(FeGraph, button); }); });
}

TDebugFrm::~TDebugFrm() {
  // Clearing only on a match keeps a newer window that has replaced the global.
  if (DebugFrm == this) DebugFrm = nullptr;
}

void TDebugFrm::FitColumns() {
  // 70 px for the frequency, 90 for the others, wider where the caption needs it.
  QHeaderView* header = ListView->horizontalHeader();
  int width = 0;
  for (int c = 0; c < Columns; ++c) {
    // Column 0 gets 50 px.
    const int designed = c == 0 ? 50 : c == 1 ? 70 : 90;
    ListView->setColumnWidth(c, std::max(designed, header->sectionSizeHint(c)));
    width += ListView->columnWidth(c);
  }
  // The list is fixed to the columns plus a vertical scroll bar and both frames, so its columns
  // never need a horizontal scroll bar.
  ListView->setFixedWidth(width + ListView->verticalScrollBar()->sizeHint().width() + 2 * ListView->frameWidth());
}

int TDebugFrm::Tag() const { return ListView->property("Tag").toInt(); }

std::string TDebugFrm::ColumnCaption(int column) const {
  const QTableWidgetItem* item = ListView->horizontalHeaderItem(column);
  return item ? item->text().toStdString() : std::string();
}

void TDebugFrm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (const QWidget* owner = parentWidget()) {
    // The window's centre is placed on the owner's frame centre.
    move(owner->frameGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
  platform::Guarded([&] { FormShow(this); });
}

void TDebugFrm::FormShow(QObject*) {
  for (platform::Chart* chart : {PESGraph1, FeGraph}) PrepareChart(*chart);
  const std::string tab = TabCaptions[TabControl->currentIndex()];
  FeGraph->SetSubTitle(tab);
  FeGraph->SetYAxisLabel(ColumnCaption(Tag()));
  FeGraph->Redraw();
  PESGraph1->Redraw();
  TabControlDrawTab();

  std::string answer = "20";
  // A cancelled dialog also gives 20 Hz.
  if (!platform::Dialogs().InputQuery("DFT computing", "Enter Frequency max (Hz)", answer)) answer = "20";
  FreqMax = ReadFreqMax(answer);
}

void TDebugFrm::UpdateCount() { HarmonicCount = HarmonicCountFor(FreqMax, F0); }

void TDebugFrm::FillFrequencyTables(const TResultEntry& entry, const float* current, int32_t first, int32_t last,
                                    bool iabHasFrames, float* work) {
  TFrequencyInputs in;
  in.Current = current;
  in.First = first;
  in.Last = last;
  in.IabHasFrames = iabHasFrames;
  in.GeometricFactor = GeometricFactor(entry.Start.Electrode, entry.Channel);
  // The count is capped at MaxHarmonics before the tables are computed.
  in.HarmonicCount = std::min(HarmonicCount, MaxHarmonics);
  // On a false return, the tables and the window stay as they were.
  if (!::FillFrequencyTables(entry, in, work, Tables)) return;
  FillFrequencyEffect();
}

void TDebugFrm::FillFrequencyEffect() {
  // The negated test also stops on a NaN F0.
  if (!(F0 > 0)) return;
  // FreqMax may have changed since the last fill, so the row count is derived again.
  UpdateCount();
  const int tab = TabControl->currentIndex();
  const auto& table = Tables[tab];
  // Rows are only added, each with items in every column, so item(i, q + 1) below always exists
  // for i < HarmonicCount.
  if (ListView->rowCount() < HarmonicCount) {
    const int from = ListView->rowCount();
    ListView->setRowCount(HarmonicCount);
    for (int i = from; i < HarmonicCount; ++i) {
      // Row i is harmonic 2i + 1: row 0 is F1 and row 2 is F5.
      ListView->setItem(i, 0, new QTableWidgetItem(QString("F%1").arg(2 * i + 1)));
      for (int c = 1; c < Columns; ++c) ListView->setItem(i, c, new QTableWidgetItem(QString()));
    }
  }
  // The decimals for table quantities 0..5, which appear in list columns 1..6.
  static constexpr int Decimals[FrequencyQuantities] = {5, 3, 3, 4, 3, 3};
  for (int i = 0; i < HarmonicCount; ++i)
    for (int q = 0; q < FrequencyQuantities; ++q) ListView->item(i, q + 1)->setText(Fixed(table[q][i], Decimals[q]));

  const int tag = Tag();
  FeGraph->Empty();
  FeGraph->SetSubTitle(TabCaptions[tab]);
  FeGraph->SetWorkingAxis(0);
  FeGraph->SetYAxisLabel(ColumnCaption(tag));
  FeGraph->SetPoints(HarmonicCount);
  for (int i = 0; i < HarmonicCount; ++i) {
    FeGraph->SetXData(0, i, table[0][i]);
    // Y is the quantity of the plotted column: Tag 4 plots table[3].
    FeGraph->SetYData(0, i, table[tag - 1][i]);
  }
  FeGraph->Redraw();

  PESGraph1->Empty();  // the zoom goes with the points
  PESGraph1->SetSubTitle(TabCaptions[tab]);
  PESGraph1->SetPoints(HarmonicCount);
  for (int i = 0; i < HarmonicCount; ++i) {
    // PESGraph1 plots table[1] on x against table[2] on y.
    PESGraph1->SetXData(0, i, table[1][i]);
    PESGraph1->SetYData(0, i, table[2][i]);
  }
  PESGraph1->Redraw();
}

void TDebugFrm::TabControlDrawTab() {
  for (int t = 0; t < TabControl->count(); ++t) TabControl->setTabTextColor(t, TabColors[t]);
  TabControl->setStyleSheet("QTabBar::tab { padding: 3px 14px; font-weight: bold; }"
                            "QTabBar::tab:selected { background: white; }");
}

void TDebugFrm::TabControlChange(QObject*) {
  const int tab = TabControl->currentIndex();
  // currentIndex is -1 when the bar has no tab.
  if (tab < 0 || tab >= FrequencyTabs) return;
  ListView->horizontalHeaderItem(2)->setText(AmplitudeCaptions[tab]);
  FitColumns();
  FeGraph->SetSubsetColor(0, TabColors[tab]);
  // The chart gives a curve its colour when it builds it: the curve is built again.
  FeGraph->SetSubsets(0);
  FeGraph->Redraw();
  FeGraph->SetSubsets(1);
  FeGraph->Redraw();
  FillFrequencyEffect();
}

void TDebugFrm::ListViewColumnClick(QObject*, int column) {
  // Only columns 2..6 can be plotted; column 1 is the x axis and column 0 holds the row titles.
  if (column < 2 || column >= Columns) return;
  ListView->setProperty("Tag", column);
  FillFrequencyEffect();
}

void TDebugFrm::FeGraphMouseDown(QObject*, Qt::MouseButton button) {
  // A right click undoes the chart's zoom.
  if (button == Qt::RightButton) FeGraph->PEactions(platform::sgUndoZoom);
}
