// The main window's panels, fields, charts and tool bar.

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "LabeledEdit.h"
#include "Main.h"

namespace {

// Width of the scroll area holding the right column; the raw chart, added with stretch 1, takes
// all the width beyond it.
constexpr int kRightPanelWidth = 328;
// Height of every edit and of its label; the grids set vertical spacing to kRowPitch -
// kFieldHeight = 2 px, so rows sit kRowPitch apart.
constexpr int kFieldHeight = 21;
constexpr int kRowPitch = 23;  // rows of the spacing box are this far apart (the scroll step per channel)

QString Q(const char* text) { return QString::fromUtf8(text); }

// A scroll box whose content is a grid of label/edit pairs, rows kRowPitch apart.
QScrollArea* NewFieldBox(const char* name, QWidget* parent, QWidget*& content, QGridLayout*& grid) {
  // Content and grid go back through the reference parameters so that the caller can add fields to
  // the new box. The content follows the box's width and the horizontal bar stays off, so a narrow
  // box squeezes its edits instead of scrolling sideways. Columns 1 and 3, the edit columns, take
  // the spare width.
  auto* box = new QScrollArea(parent);
  box->setObjectName(name);
  box->setWidgetResizable(true);
  box->setFrameShape(QFrame::StyledPanel);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content = new QWidget(box);
  content->setObjectName(QString(name) + "Content");
  grid = new QGridLayout(content);
  grid->setContentsMargins(2, 0, 2, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(kRowPitch - kFieldHeight);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  box->setWidget(content);
  return box;
}

// Pair 0 puts label and edit in columns 0 and 1, and pair 1 puts them in columns 2 and 3. The
// label gets the edit's fixed height so that both cells of a row line up.
TLabeledEdit* AddField(QGridLayout* grid, QWidget* parent, const QString& name, const QString& caption, int row,
                       int pair, bool readOnly, const char* text) {
  auto* edit = new TLabeledEdit(name, caption, parent);
  edit->setFixedHeight(kFieldHeight);
  edit->setMinimumWidth(56);
  edit->setReadOnly(readOnly);
  edit->setText(Q(text));
  edit->EditLabel()->setFixedHeight(kFieldHeight);
  grid->addWidget(edit->EditLabel(), row, pair * 2);
  grid->addWidget(edit, row, pair * 2 + 1);
  return edit;
}

// The grid keeps its rows at the top of the box.
void CloseGrid(QGridLayout* grid, int rows) { grid->setRowStretch(rows, 1); }

// A one-subset chart; axis 0 is made the working axis before the Y label is set, so the label goes
// to that axis.
platform::Chart* NewChart(const char* name, QWidget* parent, const char* xLabel, const char* yLabel) {
  auto* chart = new platform::Chart(parent);
  chart->setObjectName(name);
  chart->SetSubsets(1);
  chart->SetXAxisLabel(xLabel);
  chart->SetWorkingAxis(0);
  chart->SetYAxisLabel(yLabel);
  return chart;
}

}  // namespace

// Builds every widget the window's other code reads: the vertical Splitter1 holds TopPanel (raw
// chart and a fixed-width right column) over BottomPanel (three charts). The constructor calls it
// before the actions, menus and tool bar are built.
void TMainFrm::BuildLayout() {
  QFont formFont = font();
  // Set on the window, so the widgets below inherit 8 points unless they set their own font, as
  // the wait label does.
  formFont.setPointSize(8);
  setFont(formFont);

  auto* central = new QWidget(this);
  central->setObjectName("ClientArea");
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(2, 2, 2, 2);
  setCentralWidget(central);

  Splitter1 = new QSplitter(Qt::Vertical, central);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  centralLayout->addWidget(Splitter1);

  // --- top: raw chart and right column ---
  TopPanel = new QWidget(Splitter1);
  TopPanel->setObjectName("TopPanel");
  auto* topLayout = new QHBoxLayout(TopPanel);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(4);

  RawGraph = new platform::Chart(TopPanel);
  RawGraph->setObjectName("RawGraph");
  RawGraph->SetAllowAxisHotSpots(true);
  // Three subsets, each on its own axis; the three proportions set next add up to 1 (0.05 + 0.3167
  // + 0.6333).
  RawGraph->SetSubsets(3);
  RawGraph->SetAxesSubsets({1, 1, 1});
  RawGraph->SetXAxisLabel("Recording duration (s)");
  RawGraph->SetAxisProportion(0, 0.05);
  RawGraph->SetAxisProportion(1, 0.95 / 3.0);
  RawGraph->SetAxisProportion(2, 0.95 * 2.0 / 3.0);
  // SetWorkingAxis picks the axis that the following label and plotting calls change, so each such
  // call must come after its axis is selected: the step plotting and "PPS" go to axis 0.
  RawGraph->SetWorkingAxis(0);
  RawGraph->SetPlottingMethod(platform::PlotMethod::Step);
  RawGraph->SetYAxisLabel("PPS");
  RawGraph->SetWorkingAxis(1);
  RawGraph->SetYAxisLabel("Current (mA)");
  RawGraph->SetWorkingAxis(2);
  RawGraph->SetYAxisLabel("Channel (mV)");
  RawGraph->SetSubsetColor(0, QColor(64, 64, 64));
  RawGraph->SetSubsetColor(1, QColor(200, 0, 0));
  RawGraph->SetSubsetColor(2, QColor(0, 0, 160));
  for (int s = 0; s < 3; ++s) RawGraph->SetXPointsPerUnit(s, 100.0);
  topLayout->addWidget(RawGraph, 1);

  // The right column scrolls where the window is too low for its fields (a small screen, a large
  // scale factor), so that its height never holds the window beyond the screen.
  auto* rightScroll = new QScrollArea(TopPanel);
  rightScroll->setObjectName("RightScroll");
  rightScroll->setFrameShape(QFrame::NoFrame);
  rightScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rightScroll->setWidgetResizable(true);
  // Fixed width, and the panel inside resizes with the area, so only vertical scrolling can
  // appear.
  rightScroll->setFixedWidth(kRightPanelWidth);
  RightPanel = new QWidget(rightScroll);
  RightPanel->setObjectName("RightPanel");
  auto* rightLayout = new QVBoxLayout(RightPanel);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(4);
  topLayout->addWidget(rightScroll);

  // PanelTop: lists, buttons, results.
  PanelTop = new QWidget(RightPanel);
  PanelTop->setObjectName("PanelTop");
  auto* panelTopLayout = new QVBoxLayout(PanelTop);
  panelTopLayout->setContentsMargins(0, 0, 0, 0);
  panelTopLayout->setSpacing(3);
  // While the list is empty its index is -1 and the placeholder shows; the handlers take a
  // negative index as no start. Its width is held near 20 characters however long the items are.
  StartList = new QComboBox(PanelTop);
  StartList->setObjectName("StartList");
  StartList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  StartList->setMinimumContentsLength(20);
  StartList->setToolTip("Start");
  StartList->setPlaceholderText("No start");
  panelTopLayout->addWidget(StartList);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(3);
  ChannelList = new QComboBox(PanelTop);
  ChannelList->setObjectName("ChannelList");
  ChannelList->setMinimumContentsLength(10);
  ChannelList->setToolTip("Channel");
  ChannelList->setPlaceholderText("No channel");
  AddToBinBtn = new QPushButton("Add to Kestrix file", PanelTop);
  AddToBinBtn->setObjectName("AddToBinBtn");
  ExportBtn = new QPushButton("Export...", PanelTop);
  ExportBtn->setObjectName("ExportBtn");
  buttonRow->addWidget(ChannelList, 1);
  buttonRow->addWidget(AddToBinBtn);
  buttonRow->addWidget(ExportBtn);
  panelTopLayout->addLayout(buttonRow);

  // Each NewFieldBox call overwrites these two with the new box's content and grid, so a box's
  // fields must be added before the next box is made.
  QWidget* content = nullptr;
  QGridLayout* grid = nullptr;
  ScrollBox2 = NewFieldBox("ScrollBox2", PanelTop, content, grid);
  VpTxt = AddField(grid, content, "VpTxt", "Vp (mv):", 0, 0, true, "0.000");
  RhoTxt = AddField(grid, content, "RhoTxt", "Rho (Ohm.m):", 0, 1, true, "0.000");
  MTxt = AddField(grid, content, "MTxt", "M (mV/V):", 1, 0, true, "0.00");
  SpTxt = AddField(grid, content, "SpTxt", "Sp (mv):", 1, 1, true, "0.0");
  StackTxt = AddField(grid, content, "StackTxt", "Stack:", 2, 0, true, "0");
  QTxt = AddField(grid, content, "QTxt", "Q (mV/V):", 2, 1, true, "0.00");
  grid->setContentsMargins(2, 3, 2, 3);
  CloseGrid(grid, 3);
  // Fixed at 3 * 23 + 10 = 79 px: the three result rows plus 10 px, of which the 3 px top and
  // bottom margins set above take 6.
  ScrollBox2->setFixedHeight(3 * kRowPitch + 10);
  panelTopLayout->addWidget(ScrollBox2);
  rightLayout->addWidget(PanelTop);

  // PanelCenter: chargeability windows above the electrode positions.
  PanelCenter = new QSplitter(Qt::Vertical, RightPanel);
  PanelCenter->setObjectName("PanelCenter");
  PanelCenter->setChildrenCollapsible(false);
  ScrollBoxChannelValue = NewFieldBox("ScrollBoxChannelValue", PanelCenter, content, grid);
  // Twenty read-only fields in two columns of ten: row k % 10, pair k / 10, so M13 (k = 12) sits
  // in row 2 of the right pair.
  for (int k = 0; k < 20; ++k) {
    const QString name = QString("M%1Txt").arg(k + 1);
    const QString caption = QString("M%1 (mV/V):").arg(k + 1);
    MiTxt[k] = AddField(grid, content, name, caption, k % 10, k / 10, true, "0.00");
  }
  CloseGrid(grid, 10);
  // Shows at least three rows (69 px); the other rows are reached by scrolling.
  ScrollBoxChannelValue->setMinimumHeight(3 * kRowPitch);

  SpacingPanel = new QWidget(PanelCenter);
  SpacingPanel->setObjectName("SpacingPanel");
  auto* spacingLayout = new QVBoxLayout(SpacingPanel);
  spacingLayout->setContentsMargins(0, 0, 0, 0);
  spacingLayout->setSpacing(2);
  ScrollBoxSpacingC = NewFieldBox("ScrollBoxSpacingC", SpacingPanel, content, grid);
  XCaTxt = AddField(grid, content, "XCaTxt", "XCa (m):", 0, 0, false, "0.00");
  YCaTxt = AddField(grid, content, "YCaTxt", "YCa (m):", 0, 1, false, "0.00");
  XCbTxt = AddField(grid, content, "XCbTxt", "XCb (m):", 1, 0, false, "0.00");
  YCbTxt = AddField(grid, content, "YCbTxt", "YCb (m):", 1, 1, false, "0.00");
  grid->setContentsMargins(2, 2, 2, 2);
  CloseGrid(grid, 2);
  // Two rows of electrode positions: 2 * 23 + 6 = 52 px fixed, the 2 px margins top and bottom
  // taking 4 of the 6.
  ScrollBoxSpacingC->setFixedHeight(2 * kRowPitch + 6);
  spacingLayout->addWidget(ScrollBoxSpacingC);
  ScrollBoxSpacingP = NewFieldBox("ScrollBoxSpacingP", SpacingPanel, content, grid);
  // Editable X and Y of 21 electrodes, one per row: XP in the left pair, YP in the right.
  for (int k = 0; k < 21; ++k) {
    XPTxt[k] = AddField(grid, content, QString("XP%1Txt").arg(k + 1), QString("XP%1 (m):").arg(k + 1), k, 0, false, "0.00");
    YPTxt[k] = AddField(grid, content, QString("YP%1Txt").arg(k + 1), QString("YP%1 (m):").arg(k + 1), k, 1, false, "0.00");
  }
  CloseGrid(grid, 21);
  ScrollBoxSpacingP->setMinimumHeight(2 * kRowPitch);
  spacingLayout->addWidget(ScrollBoxSpacingP, 1);
  PanelCenter->addWidget(ScrollBoxChannelValue);
  PanelCenter->addWidget(SpacingPanel);
  PanelCenter->setStretchFactor(0, 1);
  PanelCenter->setStretchFactor(1, 1);
  rightLayout->addWidget(PanelCenter, 1);

  // GroupBox1: computation inputs and commands.
  GroupBox1 = new QGroupBox(RightPanel);
  GroupBox1->setObjectName("GroupBox1");
  // Rows 0 and 1 hold the four editable inputs in two pairs; the command buttons take row 2 and
  // the progress label row 3, both spanning all four columns.
  auto* groupLayout = new QGridLayout(GroupBox1);
  groupLayout->setContentsMargins(4, 4, 4, 4);
  groupLayout->setHorizontalSpacing(4);
  groupLayout->setVerticalSpacing(3);
  groupLayout->setColumnStretch(1, 1);
  groupLayout->setColumnStretch(3, 1);
  TimeTxt = AddField(groupLayout, GroupBox1, "TimeTxt", "Time (ms):", 0, 0, false, "0");
  InTxt = AddField(groupLayout, GroupBox1, "InTxt", "In (mA):", 0, 1, false, "0");
  TMinTxt = AddField(groupLayout, GroupBox1, "TMinTxt", "T (s) : Min", 1, 0, false, "0");
  TMaxTxt = AddField(groupLayout, GroupBox1, "TMaxTxt", "/ Max", 1, 1, false, "0");
  auto* commands = new QHBoxLayout;
  commands->setSpacing(3);
  auto newButton = [&](const char* name, const char* caption) {
    auto* button = new QPushButton(caption, GroupBox1);
    button->setObjectName(name);
    button->setMinimumWidth(52);
    commands->addWidget(button);
    return button;
  };
  ResetBtn = newButton("ResetBtn", "Reset");
  ComputeBtn = newButton("ComputeBtn", "Compute");
  NextBtn = newButton("NextBtn", "Next");
  BatchBtn = newButton("BatchBtn", "Batch");
  GetTAxisBtn = newButton("GetTAxisBtn", "Get T");
  GetTAxisBtn->setVisible(false);  // shown while the raw chart is zoomed
  groupLayout->addLayout(commands, 2, 0, 1, 4);
  BatchOKLbl = new QLabel("Batch progress", GroupBox1);
  BatchOKLbl->setObjectName("BatchOKLbl");
  BatchOKLbl->setVisible(false);
  groupLayout->addWidget(BatchOKLbl, 3, 0, 1, 4);
  rightLayout->addWidget(GroupBox1);
  rightScroll->setWidget(RightPanel);

  // --- bottom: the three small charts ---
  BottomPanel = new QSplitter(Qt::Horizontal, Splitter1);
  BottomPanel->setObjectName("BottomPanel");
  BottomPanel->setChildrenCollapsible(false);
  DataGraph = NewChart("DataGraph", BottomPanel, "Period  (s)", "Average value (mV)");
  DataGraph->SetPlottingMethod(platform::PlotMethod::Line);  // 4 x T points: a curve, not markers
  IpGraph = NewChart("IpGraph", BottomPanel, "chargeability decay curve (ms)", "chargeability  (mV/V)");
  IpGraph->SetPlottingMethod(platform::PlotMethod::PointsAndLines);
  FFTGraph = NewChart("FFTGraph", BottomPanel, "Frequency (Hz)", "FFT (mV)");
  FFTGraph->SetRightAxisLabel("Phase");
  BottomPanel->addWidget(DataGraph);
  BottomPanel->addWidget(IpGraph);
  BottomPanel->addWidget(FFTGraph);

  Splitter1->addWidget(TopPanel);
  Splitter1->addWidget(BottomPanel);
  // Stretch 1 and 0: when the window's height changes, the top panel takes the whole change and
  // the charts keep their height.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  BottomPanel->setMinimumHeight(BottomPanelDesignHeight / 2);
  // Starting sizes of 600 px for the top and the design height for the charts; the splitter scales
  // them when its own height differs.
  Splitter1->setSizes({600, BottomPanelDesignHeight});

  // Shown over the raw chart while a file is read or a start computed.
  PleaseWaitPanel = new QFrame(TopPanel);
  PleaseWaitPanel->setObjectName("PleaseWaitPanel");
  PleaseWaitPanel->setFrameShape(QFrame::Panel);
  PleaseWaitPanel->setFrameShadow(QFrame::Raised);
  PleaseWaitPanel->setAutoFillBackground(true);
  auto* waitLayout = new QVBoxLayout(PleaseWaitPanel);
  auto* waitText = new QLabel("Process file can take a long time ...", PleaseWaitPanel);
  waitText->setObjectName("PleaseWaitLabel");
  waitText->setAlignment(Qt::AlignCenter);
  QFont waitFont = waitText->font();
  waitFont.setPointSize(11);
  waitFont.setBold(true);
  waitText->setFont(waitFont);
  waitLayout->addWidget(waitText);
  PleaseWaitPanel->resize(320, 64);
  PleaseWaitPanel->setVisible(false);

  // PositionEdits interleaves the position fields: entry 2k is XP(k+1) and entry 2k+1 is YP(k+1),
  // so k = 3 puts XP4 at 6 and YP4 at 7. The export indexes it by channel.
  for (int k = 0; k < 21; ++k) {
    PositionEdits[2 * k] = XPTxt[k];
    PositionEdits[2 * k + 1] = YPTxt[k];
  }
}

// Sets icons on the Open, Save, Download, PositionAct and ExportRawdataallchannel actions, so it
// must run after BuildActions has made them, as the constructor does.
void TMainFrm::BuildToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  QStyle* s = style();
  Open->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
  Save->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
  Download->setIcon(s->standardIcon(QStyle::SP_ArrowDown));
  PositionAct->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
  ExportRawdataallchannel->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
  ExportRawdataallchannel->setIconText("Export raw data");
  for (QAction* action : {Open, Save, Download, PositionAct, ExportRawdataallchannel}) {
    ToolBar1->addAction(action);
    ToolBar1->widgetForAction(action)->setObjectName(action->objectName() + "Button");
  }
  ToolBar1->addSeparator();

  // Plain tool buttons not tied to an action, with text beside the icon like the action buttons;
  // each is appended after the separator in call order.
  auto newButton = [&](const char* name, const char* caption, const char* hint, QStyle::StandardPixmap icon) {
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(s->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->addWidget(button);
    return button;
  };
  unZoomRawGraph = newButton("unZoomRawGraph", "Unzoom", "Unzoom", QStyle::SP_TitleBarNormalButton);
  zoomRawGraph = newButton("zoomRawGraph", "Zoom on Tmin Tmax", "Zoom on Tmin Tmax", QStyle::SP_TitleBarMaxButton);
}
