// TMainFrm::ShowStartChannel: the raw chart of one channel of one start (PPS marks, current,
// channel voltage on three stacked axes), the fill of the sample buffers, and the computation.

#include <QAction>
#include <QComboBox>
#include <algorithm>
#include <functional>
#include <vector>

#include "Events.h"
#include "KestrixAddCore.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "MainWork.h"
#include "OpenCore.h"
#include "SampleFill.h"
#include "ShowCore.h"

namespace {

constexpr int PpsSubset = 0, CurrentSubset = 1, ChannelSubset = 2;
constexpr int PpsAxis = 0, CurrentAxis = 1, ChannelAxis = 2;

// The three stacked axes: PPS 5 % of the height, the channel two thirds of the rest, the
// current one third.
void SetUpRawGraph(platform::Chart& g) {
  g.SetSubsets(3);
  g.SetAxesSubsets({1, 1, 1});
  g.SetXAxisLabel("Recording duration (s)");
  // Emptied: the zoom goes now; the points are set to the count that is drawn once the buffers
  // are filled (the chart stays hidden until then).
  if (g.Zoomed()) EmptyChart(g);
  for (int s = 0; s < 3; ++s) g.SetXPointsPerUnit(s, 100.0);
  g.SetWorkingAxis(PpsAxis);
  g.SetAxisProportion(PpsAxis, 0.05);
  g.SetPlottingMethod(platform::PlotMethod::Step);
  g.SetYAxisLabel("PPS");
  g.SetWorkingAxis(ChannelAxis);
  g.SetAxisProportion(ChannelAxis, 0.95 * 2.0 / 3.0);
  g.SetYAxisLabel("Channel (mV)");
  g.SetWorkingAxis(CurrentAxis);
  g.SetAxisProportion(CurrentAxis, 0.95 / 3.0);
  g.SetYAxisLabel("Current (mA)");
}

// The raw chart's curves of `count` samples. The chart reads them where the window keeps them
// (the PPS marks and the sample buffers) instead of copying millions of points; the current is
// negated when the transmitter's polarity is reversed (the buffer keeps its sign), and that curve
// alone is the chart's own copy.
void DrawRawCurves(platform::Chart& g, const float* marks, const float* current, const float* voltage, int count,
                   bool reverse) {
  g.SetPoints(0);  // no points: the sources below are taken whatever the count was
  g.SetYSource(PpsSubset, marks, count);
  g.SetYSource(CurrentSubset, current, count);
  g.SetYSource(ChannelSubset, voltage, count);
  g.SetPoints(count);
  if (reverse)
    for (int i = 0; i < count; ++i) g.SetYData(CurrentSubset, i, -current[i]);
}

// The PPS marks (0 or 1) of frames first .. first + count - 1, into a buffer kept for the whole
// run. It is reserved for the longest start at once, so that its memory never moves while the
// raw chart reads it (and is committed by the system only as it is written).
std::vector<float>& PpsMarks() {
  static std::vector<float> marks = [] {
    std::vector<float> m;
    m.reserve(SampleBufferSize);
    return m;
  }();
  return marks;
}

template <typename Frames>
void ReadPps(const Frames& frames, int first, int count, std::vector<float>& marks) {
  marks.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) marks[i] = static_cast<float>(frames[first + i].Sample.Flags & FlagPps);
}

}  // namespace

void TMainFrm::ShowStartChannel(int channel, int start, bool reset, int mode) {
  TWaitCursor cursor;
  const bool draw = mode == 0;
  if (draw) {
    // The three lower charts are not hidden: hiding and showing them makes their splitter lay
    // out the whole bottom panel twice, and they are emptied below anyway.
    HideInPlace(*RawGraph);
    ShowPleaseWait(*this);
    RawGraph->SetSubsets(3);
    FFTGraph->SetSubsets(1);
    platform::ProcessMessages(true);
  }
  // Whatever stops the work, the charts and the panel come back.
  struct Restore {
    TMainFrm& form;
    bool draw;
    ~Restore() {
      if (!draw) return;
      form.RawGraph->show();
      HidePleaseWait(form);
    }
  } restore{*this, draw};

  setWindowTitle(QString::fromStdString(RecordCaption()));
  platform::ProcessMessages(true);

  if (draw) {
    SetUpRawGraph(*RawGraph);
    // Emptied now, redrawn when the computation has filled them (or at the end when it did not).
    for (platform::Chart* chart : {FFTGraph, DataGraph, IpGraph}) {
      EmptyChart(*chart);
      chart->show();
    }
    platform::ProcessMessages(true);
  }

  // The PPS marks of the start are read by the fill, in its pass over the frames.
  std::vector<float>& marks = PpsMarks();
  // Without drawing, the raw chart keeps what it shows: it takes a copy of the buffers the fill
  // is about to rewrite.
  if (!draw) RawGraph->KeepYValues();
  TThrottledMessages messages;
  TFillOptions fill;
  fill.TimeOffset = Results.TimeOffset;
  fill.ISpacingUsed = ISpacingUsed->isChecked();
  fill.ProcessMessages = messages.Callback();
  if (draw) fill.PpsMarks = &marks;
  const TFillOutcome filled = FillSamples(*Records, channel, start, fill, *Samples);
  InTxt->setReadOnly(false);

  const bool reverse = (ProcessFlags & ReverseIabBit) != 0;
  const int n = filled.VoltageCount;
  if (draw && n < 1 && filled.CurrentCount > 0) {
    // The current record alone.
    const int count = filled.CurrentCount;
    ReadPps(Records->IabFrames, 0, count, marks);
    // The voltage buffer holds zeros.
    DrawRawCurves(*RawGraph, marks.data(), Samples->Current(), Samples->Voltage(), count, reverse);
    const TStartRecord& iab = Records->IabStarts.Starts[0];
    const TCurrentElectrodeTexts texts = CurrentElectrodeTexts(iab);
    XCaTxt->setText(QString::fromStdString(texts.XCa));
    XCbTxt->setText(QString::fromStdString(texts.XCb));
    YCaTxt->setText(QString::fromStdString(texts.YCa));
    YCbTxt->setText(QString::fromStdString(texts.YCb));
    const QString hint = QString::fromStdString(GpsHint(iab));
    XCaTxt->SetHint(hint);
    XCbTxt->SetHint(hint);
    FillPositionWindowIab();
  }
  if (start < 0 && n < 1 && filled.CurrentCount < 1) {
    // No start and no current record: nothing is left to show or compute, and nothing of the
    // record before may stay on screen (the clears, the end of a batch).
    ClearShownRecord();
    return;
  }
  if (draw && n < 1 && filled.CurrentCount < 1) RawGraph->SetPoints(0);
  // The start's raw chart is filled and decimated while the computation runs on a second thread
  // (both only read the buffers); the redraw at the end reuses the decimation unless the zoom
  // or the size changed.
  bool rawDrawn = false;
  const auto drawRaw = [&] {
    rawDrawn = true;
    DrawRawCurves(*RawGraph, marks.data(), Samples->Current(), Samples->Voltage(), n, reverse);
    RawGraph->SetWorkingAxis(ChannelAxis);
    RawGraph->SetYAxisLabel("Channel " + std::to_string(channel + 1) + " (mV)");
    RawGraph->Redraw();
  };
  const bool drawStart = draw && n >= 1;
  // A start that the current record covers only in part is computed over that part, and the
  // raw chart says so.
  const TShownSpan span = ShownSpan(filled);
  try {
    if (mode == 1)
      CheckPpsLost();
    else if (mode == 0 || mode == 3)
      ComputeAndDisplay(Samples->Voltage(), -1, 0, Samples->Current(), span.First, span.Last, channel, start,
                        reset ? 1 : 0, 0, mode, drawStart ? std::function<void()>(drawRaw) : std::function<void()>());
  } catch (...) {
    if (drawStart && !rawDrawn) drawRaw();
    throw;
  }
  if (drawStart && !rawDrawn) drawRaw();

  if (draw) {
    const TResultEntry* entry = mode == 0 ? FindResultEntry(*Records, Results, start, channel) : nullptr;
    RawGraph->SetSubTitle(ShownSpanNote(*Records, start, span, entry));
    for (platform::Chart* chart : {FFTGraph, DataGraph, IpGraph})
      if (chart->Points() == 0) chart->Redraw();
    // Shown first, so that the axes are laid out on the chart's real size.
    RawGraph->show();
    RawGraph->Redraw();
    HidePleaseWait(*this);
    platform::ProcessMessages(true);
  }
}

void TMainFrm::ClearShownRecord() {
  for (platform::Chart* chart : {RawGraph, DataGraph, IpGraph, FFTGraph}) {
    EmptyChart(*chart);
    chart->Redraw();
  }
  // Emptied without zeroing: the next fill zeroes what it does not overwrite.
  Samples->Discard();
  for (TLabeledEdit* edit : {VpTxt, RhoTxt, MTxt, SpTxt, StackTxt, QTxt}) edit->clear();
  for (TLabeledEdit* edit : MiTxt) edit->clear();
  // With the manual time search the Time edit holds the period the user typed, which the next
  // compute reads: it stays.
  if (!(SearchTimeManual && SearchTimeManual->isChecked())) TimeTxt->clear();
  for (TLabeledEdit* edit : {InTxt, TMinTxt, TMaxTxt, XCaTxt, YCaTxt, XCbTxt, YCbTxt})
    if (edit) edit->clear();
  for (TLabeledEdit* edit : PositionEdits)
    if (edit) edit->clear();
  setWindowTitle(QString::fromStdString(RecordCaption()));
}

bool TMainFrm::NothingToCompute() const {
  return StartList->currentIndex() < 0 && Records->IabStarts.FrameCount <= 0;
}

std::string TMainFrm::RecordCaption() const {
  const std::string caption = RecordFilesCaption(IabFileName, VmnFileName, ExtraFileName);
  return caption.empty() ? std::string(ApplicationTitle) : caption;
}
