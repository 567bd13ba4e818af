// TMainFrm::ComputeAndDisplay: the window side of the computation of one start and channel.
// The computation itself (ComputeStartChannel) prepares everything shown; this file writes it
// into the result edits, the electrode edits and the charts.

#include <QAction>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>

#include "DebugFrm.h"
#include "Events.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "MainWork.h"
#include "ShowCore.h"

namespace {

constexpr int ChannelAxis = 2;

QColor ToColor(FieldColour c) {
  switch (c) {
    case FieldColour::Lime: return FieldColor::Lime;
    case FieldColour::Aqua: return FieldColor::Aqua;
    case FieldColour::MoneyGreen: return FieldColor::MoneyGreen;
    case FieldColour::Red: return FieldColor::Red;
    case FieldColour::Yellow: return FieldColor::Yellow;
    case FieldColour::Orange: return FieldColor::Orange;
  }
  return FieldColor::Lime;
}

void Put(TLabeledEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

void Put(TLabeledEdit* edit, const TFieldView& view) {
  edit->SetFontColor(ToColor(view.Colour));
  Put(edit, view.Text);
}

// The result edits and the inputs the result sets. Colours go to the nine edits that carry
// warnings; Sp and M1..M20 keep theirs.
void ShowResultEdits(TMainFrm& f, const TResultView& v) {
  for (auto [edit, view] : {std::pair{f.StackTxt, &v.Stack}, {f.RhoTxt, &v.Rho}, {f.MTxt, &v.M}, {f.QTxt, &v.Q},
                            {f.VpTxt, &v.Vp}, {f.InTxt, &v.In}, {f.TMaxTxt, &v.TMax}, {f.TMinTxt, &v.TMin}})
    Put(edit, *view);
  f.TimeTxt->SetFontColor(ToColor(v.Time.Colour));
  if (v.HasTime) Put(f.TimeTxt, v.Time.Text);
  Put(f.SpTxt, v.Sp.Text);
  for (int k = 0; k < IpWindowCount; ++k) Put(f.MiTxt[k], v.Mi[k].Text);
  if (!v.HasHints) return;
  f.VpTxt->SetHint(QString::fromStdString(v.VpHint));
  f.MTxt->SetHint(QString::fromStdString(v.MHint));
  for (int k = 0; k < IpWindowCount; ++k) f.MiTxt[k]->SetHint(QString::fromStdString(v.MiHint[k]));
}

// After a computation over a span the user gave (Compute, the option handlers, "Get T"), T Max
// shows the end asked for, within the record, not the result's: the analysis may stack up to two
// time bases past the end asked for so that the last cycle can finish, and that end read back
// by the next Compute would stretch the span at every press.
void KeepRequestedEnd(TResultView& view, const TComputeOutcome& out) {
  view.TMax.Text = FormatGeneral(out.Last / 100.0);
}

// Before a start is computed: the electrodes of the selected channel in lime, the others of
// the record's channels money green, the rest hidden.
void PrepareElectrodeEdits(TMainFrm& f) {
  const int channel = f.ChannelList->currentIndex();
  const auto looks = PositionEditLooks(f.ChannelList->count(), channel);
  for (int i = 0; i < PositionEditCount; ++i) {
    TLabeledEdit* edit = f.PositionEdits[i];
    if (!edit) continue;
    edit->SetFontColor(ToColor(looks[i].Colour));
    edit->setVisible(looks[i].Visible);
  }
  f.ScrollBoxSpacingP->verticalScrollBar()->setValue(SpacingScroll(channel));
}

void ShowElectrodes(TMainFrm& f, const TResultEntry& e) {
  const auto texts = PositionTexts(e.Start);
  const QString hint = QString::fromStdString(GpsHint(e.Start));
  for (int i = 0; i < PositionEditCount; ++i) {
    TLabeledEdit* edit = f.PositionEdits[i];
    if (!edit) continue;
    Put(edit, texts[i]);
    if (i % 2 == 0) edit->SetHint(hint);
  }
  const QString iabHint = QString::fromStdString(GpsHint(f.Records->IabStarts.Starts[0]));
  f.XCaTxt->SetHint(iabHint);
  f.XCbTxt->SetHint(iabHint);
}

void ShowCurrentElectrodes(TMainFrm& f, const TStartRecord& r) {
  const TCurrentElectrodeTexts t = CurrentElectrodeTexts(r);
  Put(f.XCaTxt, t.XCa);
  Put(f.XCbTxt, t.XCb);
  Put(f.YCaTxt, t.YCa);
  Put(f.YCbTxt, t.YCb);
}

void ShowCurves(TMainFrm& f, const TResultEntry& e, const TComputeOutcome& out) {
  platform::Chart& data = *f.DataGraph;
  data.Empty();
  if (e.CurvePoints > 0) {
    const int points = std::min(e.CurvePoints, CurveCapacity);
    data.SetPoints(points);
    data.SetXPointsPerUnit(0, 100.0);
    data.SetYValues(0, e.Curve, points);
  }
  data.Redraw();

  platform::Chart& ip = *f.IpGraph;
  ip.Empty();
  if (e.CurvePoints > 0 && !out.DecayX.empty()) {
    const int points = static_cast<int>(out.DecayX.size());
    ip.SetPoints(points);
    for (int j = 0; j < points; ++j) ip.SetXData(0, j, out.DecayX[j]);
    ip.SetYValues(0, out.DecayY.data(), points);
  }
  ip.Redraw();
}

void ShowSpectrum(TMainFrm& f, const TComputeOutcome& out) {
  if (!out.SpectrumComputed) return;
  const TSpectrumWorkspace& ws = *f.SpectrumWork;
  platform::Chart& g = *f.FFTGraph;
  g.SetSubsets(1);
  g.SetPoints(0);  // no points: the source below is taken whatever the count was
  // Point i at i x StepHz; the points at and below 0.025 Hz hold zeros and are drawn at their
  // own frequencies, a flat line from 0 Hz.
  g.SetXPointsPerUnit(0, 1.0 / ws.StepHz);
  // Read where the work space keeps it, instead of a copy of millions of points: the next
  // computation that rewrites it has the chart take its copy first (ComputeAndDisplay).
  g.SetYSource(0, ws.Spectrum, ws.Points);
  g.SetPoints(ws.Points);
  g.Redraw();
  g.show();
}

// The raw chart's ranges: on the processed window with ZoomAuto, automatic without.
void Zoom(TMainFrm& f, const TComputeOutcome& out, bool redraw) {
  platform::Chart& g = *f.RawGraph;
  const int axis = g.WorkingAxis();
  if (out.ZoomSet) {
    g.SetManualScaleControlX(platform::sgManualMinAndMax);
    g.SetManualMinX(out.ZoomXMin);
    g.SetManualMaxX(out.ZoomXMax);
    g.SetWorkingAxis(ChannelAxis);
    g.SetManualScaleControlY(platform::sgManualMinAndMax);
    g.SetManualMinY(out.ZoomYMin);
    g.SetManualMaxY(out.ZoomYMax);
  } else {
    g.SetManualScaleControlX(platform::sgAutoScale);
    g.SetWorkingAxis(ChannelAxis);
    g.SetManualScaleControlY(platform::sgAutoScale);
  }
  g.SetWorkingAxis(axis);
  if (redraw) g.Redraw();
}

}  // namespace

// The computation on a second thread while `alongside` runs here; then, until the computation
// ends, the window is repainted every 50 ms (user input stays held back). Without a thread to be
// had, the two run in turn.
TComputeOutcome TMainFrm::ComputeAlongside(TComputeOptions o, const TComputeRequest& rq, TSpectrumWorkspace* spectrum,
                                           const std::function<void()>& alongside) {
  o.ProcessMessages = nullptr;  // window messages are processed on this thread only
  const auto compute = [&] { return ComputeStartChannel(*Records, Results, o, rq, *Samples, spectrum); };
  std::future<TComputeOutcome> job;
  try {
    job = std::async(std::launch::async, compute);
  } catch (const std::system_error&) {
    alongside();
    return compute();
  }
  try {
    alongside();
  } catch (...) {
    job.wait();
    throw;
  }
  while (job.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) platform::ProcessMessages(true);
  return job.get();
}

void TMainFrm::ComputeAndDisplay(float* voltage, int32_t periodMs, float In, float* current, int32_t first,
                                 int32_t last, int32_t channel, int32_t start, int32_t reset, int32_t manual,
                                 int32_t mode, const std::function<void()>& alongside) {
  if (voltage != Samples->Voltage() || current != Samples->Current())
    throw std::invalid_argument("ComputeAndDisplay works on the window's sample buffers");
  const bool display = mode == 0;
  TWaitCursor cursor;
  // A user action (manual) shows the raw chart again at the end; a start display does it itself.
  struct Restore {
    TMainFrm& form;
    bool active;
    ~Restore() {
      if (!active) return;
      form.RawGraph->show();
      HidePleaseWait(form);
    }
  } restore{*this, display && manual != 0};

  if (display) {
    ShowPleaseWait(*this);
    HideInPlace(*RawGraph);
    VmnPpsLost = false;
    platform::ProcessMessages(true);
    if (start >= 0) PrepareElectrodeEdits(*this);
    ShowPleaseWait(*this);
  }

  TComputeOptions o = BuildComputeOptions({ProcessFlags, FilterFlags, ProcessExtra, IpMode, Timing,
                                           SearchTimeManual->isChecked(), SearchTimeOnI->isChecked(),
                                           SearchTimeOnV->isChecked(), TimeTxt->text().toStdString()});
  o.Display = display;
  o.ZoomAuto = ZoomAuto->isChecked();
  o.ProcessMessages = [] { platform::ProcessMessages(true); };

  TComputeRequest rq;
  rq.PeriodMs = periodMs;
  rq.In = In;
  rq.First = first;
  rq.Last = last;
  rq.Channel = channel;
  rq.Start = start;
  rq.Reset = reset == 1;
  TSpectrumWorkspace* const spectrum = display ? SpectrumWork.get() : nullptr;
  // The spectrum chart reads the work space that this computation rewrites: it keeps a copy of
  // what it shows (drawn while the computation runs, and kept when no new spectrum comes).
  if (spectrum) FFTGraph->KeepYValues();
  const TComputeOutcome out = alongside ? ComputeAlongside(o, rq, spectrum, alongside)
                                        : ComputeStartChannel(*Records, Results, o, rq, *Samples, spectrum);

  // The frequency-effect window follows every time base settled, shown or not.
  if (DebugFrm && out.F0Hz > 0) {
    DebugFrm->F0 = out.F0Hz;
    DebugFrm->UpdateCount();
  }
  if (out.Computed) InTxt->setReadOnly(out.InReadOnly);
  if (out.PpsChecked) {
    VmnPpsLost = out.VmnPpsLost;
    IabPpsLost = out.IabPpsLost;
  }
  const TResultEntry* entry = out.Entry(Results);

  if (start >= 0) {
    if (!entry) {
      if (display) {
        Put(InTxt, "0");
        Put(TMinTxt, FormatGeneral(out.Last / 100.0));
        Put(TMaxTxt, FormatGeneral(out.Last / 100.0));
      }
      return;
    }
    if (display) {
      ShowCurves(*this, *entry, out);
      TResultView view = ResultView(*entry);
      if (manual != 0) KeepRequestedEnd(view, out);
      ShowResultEdits(*this, view);
      ShowElectrodes(*this, *entry);
    }
    // The menus show what the entry was made with, in every mode.
    IpMode = entry->IpMode;
    CheckIpModeMenu();
    ProcessFlags = entry->ProcessFlags;
    FilterFlags = entry->FilterFlags;
    ProcessExtra = entry->ProcessExtra;
    CheckProcessMenu();
    CheckOptionActions();
    if (display) {
      ShowSpectrum(*this, out);
      if (out.SpectrumComputed && DebugFrm && DebugFrm->isVisible())
        DebugFrm->FillFrequencyTables(*entry, Samples->Current(), entry->FirstIndex, entry->LastIndex,
                                      Records->IabStarts.FrameCount > 0, CurveBuffer);
      ShowCurrentElectrodes(*this, entry->Start);
      // After the current electrodes, so that the position window gets this entry's texts.
      FillPositionWindow(entry->Start);
      Zoom(*this, out, manual != 0);
    }
    return;
  }

  if (!display) return;
  // The current record alone.
  if (entry) ShowCurrentElectrodes(*this, entry->Start);
  TResultView view = NoStartView(entry);
  if (manual != 0 && entry) KeepRequestedEnd(view, out);
  ShowResultEdits(*this, view);
  ScrollBoxSpacingP->verticalScrollBar()->setValue(0);
  for (TLabeledEdit* edit : PositionEdits)
    if (edit) Put(edit, "0.00");
  Zoom(*this, out, true);
}
