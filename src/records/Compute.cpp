/*
 * Computes one channel of one Vmn start, or the Iab current record alone, into a result entry that
 * a TComputeOutcome reports. ComputeStartChannel dispatches on the sign of request.Start.
 * WithStart clamps the window, then either recalls a sound stored entry or fills a new one: it
 * settles period and time base, chooses windows, may check PPS marks, and runs AnalyseCycles. In
 * display mode it then prepares marks, decay curve, spectrum and zoom. The rest serves the window:
 * the shown span and its note, time-base detection by DFT, overload and marks, and text-to-number
 * conversions.
 */
#include "Compute.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>

#include "DateTime.h"
#include "Fft.h"
#include "Tundil.h"

namespace {

// Timing.Time from a period in ms: tenths, truncated, kept within the field.
uint16_t TimeFromPeriod(int32_t periodMs) {
  // Integer division truncates toward zero, so 2005 ms gives 200, any period under 10 ms gives 0,
  // and periods above 655350 ms stop at 65535.
  return static_cast<uint16_t>(std::clamp(periodMs / 10, 0, 65535));
}

// Time is overwritten after IpTimingFor, so the entry keeps the settled period even when base is
// NoTimeBase. CurvePoints is zeroed here and is set again only by the analysis.
void ChooseWindows(TResultEntry& e, const TComputeOptions& o, int32_t base, int32_t period) {
  std::fill(std::begin(e.Curve), std::end(e.Curve), 0.0f);
  e.IpMode = o.IpMode;
  e.Timing = IpTimingFor(base, o.IpMode, o.Timing);
  e.Timing.Time = TimeFromPeriod(period);
  e.CurvePoints = 0;
  e.ProcessFlags = o.ProcessFlags;
  e.FilterFlags = o.FilterFlags;
  e.ProcessExtra = o.ProcessExtra;
}

void SetTypeOfProcess(TResultEntry& e, uint32_t type) {
  // Only the bits in TypeOfProcessMask change. Because type is masked too, passing a whole option
  // word takes just its type bits.
  e.ProcessFlags = (e.ProcessFlags & ~TypeOfProcessMask) | (type & TypeOfProcessMask);
}

// PPS marks around the span where the Iab record lies. When the Vmn side lost them, the entry
// is processed synchronised on the voltage over that span.
void CheckPps(const TRecordData& r, int32_t start, TResultEntry& e, TComputeOutcome& out) {
  // f is the first Vmn frame of the start. Frame counts are clamped to [0, MaxFrames] before they
  // index anything.
  const int32_t f = r.VmnStarts.FirstFrame[start];
  const int64_t vmnFrames = std::clamp(r.VmnStarts.FrameCount, 0, MaxFrames);
  const int64_t iabFrames = std::clamp(r.IabStarts.FrameCount, 0, MaxFrames);
  // Sample of the start at which the Iab record begins; far-apart clocks stay in range.
  double d = std::trunc((r.IabFrames[0].Time - r.VmnFrames[f].Time) * 86400.0 * 100.0);
  // Iab starting before frame f, or a NaN difference, gives offset 0. Capping at vmnFrames before
  // the cast keeps it within int64_t.
  if (!(d > 0)) d = 0;
  const int64_t offset = static_cast<int64_t>(std::min(d, static_cast<double>(vmnFrames)));
  // last is the final Vmn frame the Iab record spans, capped at the last Vmn frame. For example, f
  // = 1000, offset 250 and 3000 Iab frames give 4249.
  const int64_t last = std::min(f + offset + iabFrames - 1, vmnFrames - 1);

  out.PpsChecked = true;
  out.VmnPpsLost = true;
  // Only the 120 frames ending at last are searched; one PPS flag among them clears the loss. With
  // last of 120 or less, the mark stays lost.
  if (last - 120 > 0)
    for (int64_t k = last - 119; k <= last; ++k)
      if (r.VmnFrames[k].Sample.Flags & FlagPps) out.VmnPpsLost = false;
  out.IabPpsLost = true;
  // Same test on the final 120 Iab frames, which needs at least 122 of them.
  if (iabFrames - 121 > 0)
    for (int64_t k = iabFrames - 120; k < iabFrames; ++k)
      if (r.IabFrames[k].Sample.Flags & FlagPps) out.IabPpsLost = false;

  if (out.VmnPpsLost) {
    SetTypeOfProcess(e, 0);
    // Falls back to voltage synchronisation (type 0) over the samples the Iab record spans. In the
    // example above this gives FirstIndex 250 and LastIndex 3249, each kept inside [0,
    // SampleCount].
    e.FirstIndex = static_cast<int32_t>(std::clamp<int64_t>(offset, 0, e.SampleCount));
    e.LastIndex = static_cast<int32_t>(std::clamp<int64_t>(last - f, e.FirstIndex, e.SampleCount));
  }
}

void Display(const TRecordData& records, TResultEntry& e, const TSampleBuffers& buffers, TSpectrumWorkspace* ws,
             TComputeOutcome& out) {
  // A recalled entry also gets its Overload recomputed here.
  const bool iab = records.IabStarts.FrameCount > 0;
  ApplyOverload(e);
  out.Marks = MarkResult(e);
  DecayCurve(e, iab, out.DecayX, out.DecayY);

  const int32_t first = e.FirstIndex;
  // Capping at the buffer's count keeps the transform on filled samples, while the whole-start
  // test below compares the uncapped LastIndex.
  const int32_t last = std::min(e.LastIndex, buffers.Count());
  if (ws && (first != 0 || e.LastIndex != e.SampleCount) && last > first + 32) {
    const int32_t span = last - first;
    // N is the next power of two not below span: a span of 1000 gives N = 1024 and gain 2.048.
    // This offsets the transform's 1/N scaling and the zero padding.
    unsigned N = 1;
    while (N < static_cast<unsigned>(span)) N *= 2;
    // Amplitude in mV; points at and below 0.025 Hz are drawn as 0.
    const float gain = 2.0f * static_cast<float>(N) / static_cast<float>(span);
    float* spectrum = FFTMagnitudesInPlace(ws->Fft.data(), buffers.Voltage() + first, static_cast<unsigned>(span), gain);
    out.SpectrumComputed = true;
    ws->Spectrum = spectrum;
    ws->Points = static_cast<int32_t>(N / 2);
    // At 100 samples a second the bin step is 100 / N Hz. With N = 8192 the step is about 0.0122
    // Hz, so the loop below zeroes bins 0 to 2.
    ws->StepHz = static_cast<float>(1.0 / (N * 0.01));
    for (unsigned i = 0; i < N / 2 && i / (N * 0.01) <= 0.025; ++i) spectrum[i] = 0.0f;
  }
}

void Zoom(const TComputeOptions& o, const TSampleBuffers& buffers, int32_t first, int32_t last, int32_t periodMs,
          TComputeOutcome& out) {
  if (!o.Display || !o.ZoomAuto) return;
  out.ZoomSet = true;
  // X runs in seconds at 100 samples a second, padded half a period each side. For example,
  // 200..1200 with a 2000 ms period gives 1.0 to 13.0 s.
  out.ZoomXMin = first / 100.0 - periodMs / 2000.0;
  out.ZoomXMax = last / 100.0 + periodMs / 2000.0;
  float lo = 1000000.0f, hi = -1000000.0f;
  const float* v = buffers.Voltage();
  for (int32_t i = std::max(first, 0); i < std::min(last, buffers.Count()); ++i) {
    lo = std::min(lo, v[i]);
    hi = std::max(hi, v[i]);
  }
  // The Y range widens by 5% of each bound's magnitude. An empty sample range leaves lo and hi at
  // their starting values.
  out.ZoomYMin = lo - std::fabs(lo) / 20.0f;
  out.ZoomYMax = hi + std::fabs(hi) / 20.0f;
}

void WithStart(const TRecordData& records, TResultList& results, const TComputeOptions& o, const TComputeRequest& rq,
               const TSampleBuffers& buffers, TSpectrumWorkspace* spectrum, TComputeOutcome& out) {
  const TStartTable& vmn = records.VmnStarts;
  const int32_t start = rq.Start;
  if (start >= std::min(vmn.StartCount, MaxStarts)) {
    out.NothingComputed = true;
    return;
  }
  const int32_t f = vmn.FirstFrame[start];
  const int32_t frames = std::clamp(vmn.FrameCount, 0, MaxFrames);
  // n counts the start's usable samples: its own frame count, limited by the frames after f and by
  // the buffer. For example, min(5000, 3000, 4000) gives 3000.
  const int32_t n = (f < 0 || f >= frames)
                        ? 0
                        : std::min({std::max(vmn.StartFrameCount[start], 0), frames - f, buffers.Count()});
  int32_t last = std::min(rq.Last, n);
  int32_t first = std::max(rq.First, 0);
  // An inverted window collapses onto last. At least two samples are needed below, so 10..11
  // computes nothing.
  if (last < first) first = last;
  out.First = first;
  out.Last = last;
  if (first >= last - 1) {
    out.NothingComputed = true;
    return;
  }
  if (!ChannelOfStart(records, start, rq.Channel)) {
    out.NothingComputed = true;
    out.ChannelRefused = true;
    return;
  }
  if (o.ProcessMessages) o.ProcessMessages();

  const float* voltage = buffers.Voltage();
  const float* current = buffers.Current();
  // The lookup is keyed by first frame and channel. A found entry is recalled only when it is not
  // being reset, is sound, and its window fits the current n; otherwise it is overwritten in
  // place.
  int32_t index = results.Find(f, rq.Channel);
  // An entry that a file brought with impossible counts is computed again.
  if (index >= 0 && !rq.Reset && ResultEntryIsSound(results.Entries[index]) &&
      results.Entries[index].LastIndex <= n) {
    out.Recalled = true;
  } else {
    if (index < 0) index = results.Append();
    TResultEntry& e = results.Entries[index];
    e.StartIndex = f;
    e.Date = records.VmnFrames[f].Time;
    e.Start = vmn.Starts[start];
    e.Channel = rq.Channel;
    e.SampleCount = n;
    e.FirstIndex = first;
    e.LastIndex = last;
    e.ProcessFlags = o.ProcessFlags;
    e.FilterFlags = o.FilterFlags;
    e.ProcessExtra = o.ProcessExtra;

    const bool iab = records.IabStarts.FrameCount > 0;
    int32_t period = rq.PeriodMs;
    int32_t base = NoTimeBase;
    float in = rq.In;
    // A manual time base replaces the caller's period. Detection on the current resets In so that
    // it comes from the start record below.
    if (o.TimeSearch == TimeSearchManual) period = o.TypedPeriodMs;
    if (o.TimeSearch == TimeSearchOnIab && iab) {
      period = 0;
      in = 0;
      base = DetectTimeBase(current + first, last - first, out.DetectedAmplitude, period);
      out.InReadOnly = true;
    }
    // The voltage is searched when asked, or when no period is known yet: a caller's -1, a typed
    // 0, or a current search that found nothing. Its result replaces any base found on the
    // current.
    if (o.TimeSearch == TimeSearchOnVmn || period < 1) {
      period = 0;
      base = DetectTimeBase(voltage + first, last - first, out.DetectedAmplitude, period);
    }
    // Without a detected row, the preset within 100 ms of the period is taken. F0 is then, for
    // example, 0.125 Hz for 2000 ms.
    if (base == NoTimeBase) base = TimeBaseForPeriod(period);
    if (period > 0) out.F0Hz = static_cast<float>(1000.0 / (4.0 * period));
    out.PeriodMs = period;
    out.TimeBase = base;
    // A typed current above 0 wins; otherwise the start record's injected current is used.
    e.In = in > 0 ? in : e.Start.InjectedCurrent;
    ChooseWindows(e, o, base, period);

    if (iab && (o.ProcessFlags & TypeOfProcessMask) == 1) CheckPps(records, start, e, out);
    // The analysis may stack up to two time bases past the end asked for. Past the end of the
    // current record there is no current, not a current of zero: it stops there.
    const int32_t sampleCount = e.SampleCount;
    // Example: with SampleCount 6000, CurrentEnd 4500 and FirstIndex 100, the analysis sees 4500
    // samples, and the full count is restored after it.
    if (iab && buffers.CurrentEnd() < e.SampleCount && buffers.CurrentEnd() > e.FirstIndex)
      e.SampleCount = buffers.CurrentEnd();
    // A span that took current from the Iab record is analysed on that current alone.
    out.AnalysisResult = AnalyseCycles(voltage, current, e, iab && buffers.Matched() > 0);
    e.SampleCount = sampleCount;
    // With no curve points, DecayCurve draws nothing for a failed analysis.
    if (out.AnalysisResult == 0) e.CurvePoints = 0;
    // The type goes back to the options' own, so a type 0 set by CheckPps holds only for this
    // analysis. Its window indices remain.
    SetTypeOfProcess(e, o.ProcessFlags);
    out.Computed = true;
  }
  out.EntryIndex = index;
  TResultEntry& e = results.Entries[index];
  if (o.Display) {
    // Display and zoom use the entry's stored window, which for a recalled entry can differ from
    // the request.
    Display(records, e, buffers, spectrum, out);
    Zoom(o, buffers, e.FirstIndex, e.LastIndex, out.PeriodMs, out);
  }
}

void WithoutStart(const TRecordData& records, const TComputeOptions& o, const TComputeRequest& rq,
                  const TSampleBuffers& buffers, TComputeOutcome& out) {
  // The record alone is bounded by its frame count, the buffer size and the filled samples.
  const int32_t frames = std::min({std::clamp(records.IabStarts.FrameCount, 0, MaxFrames), SampleBufferSize,
                                   buffers.Count()});
  int32_t last = std::min(rq.Last, frames);
  // A Last of 0, after capping, means the whole record.
  if (last == 0) last = frames;
  const int32_t first = std::max(rq.First, 0);
  out.First = first;
  out.Last = last;
  int64_t n = int64_t{last} - first;
  // More than 50 samples are needed; the zoom still follows the requested window.
  if (n <= 50) {
    out.NothingComputed = true;
    Zoom(o, buffers, first, last, out.PeriodMs, out);
    return;
  }
  if (o.ProcessMessages) o.ProcessMessages();
  // n can fall to 0 or below when first lies past the record; detection is then skipped.
  n = std::min<int64_t>(n, frames - first);

  TResultEntry& e = out.Local;
  e.StartIndex = 0;
  e.Date = records.IabFrames[0].Time;
  e.Channel = 0;
  e.SampleCount = frames;
  e.FirstIndex = first;
  e.LastIndex = last;
  int32_t base = NoTimeBase;
  int32_t period = rq.PeriodMs;
  float in = rq.In;
  const float* current = buffers.Current();
  if (o.TimeSearch == TimeSearchOnIab && n > 0) {
    base = DetectTimeBase(current + first, static_cast<int32_t>(n), out.DetectedAmplitude, period);
    in = out.DetectedAmplitude;
    out.InReadOnly = true;
  }
  if (base == NoTimeBase) base = TimeBaseForPeriod(period);
  if (period > 0) out.F0Hz = static_cast<float>(1000.0 / (4.0 * period));
  out.PeriodMs = period;
  out.TimeBase = base;
  e.In = in;
  ChooseWindows(e, o, base, period);
  SetTypeOfProcess(e, 0);
  // The current stands in as both signals, analysed as type 0.
  out.AnalysisResult = AnalyseCycles(current, current, e);
  if (out.AnalysisResult == 0) e.CurvePoints = 0;
  out.Computed = true;

  // The start record: the Iab start whose span holds the first processed sample.
  const TStartTable& iab = records.IabStarts;
  const int32_t starts = std::min(iab.StartCount, MaxStarts);
  int32_t k = starts - 1;
  // A first sample within half a period before the next start belongs to that start. For example,
  // with starts at 0, 3000 and 6000 and Time 200, FirstIndex 2950 picks start 1. With no starts,
  // Start is left as it was.
  for (int32_t s = 0; s + 1 < starts; ++s)
    if (e.FirstIndex <= iab.FirstFrame[s + 1] - e.Timing.Time / 2) {
      k = s;
      break;
    }
  if (k >= 0) e.Start = iab.Starts[k];
  Zoom(o, buffers, e.FirstIndex, e.LastIndex, out.PeriodMs, out);
}

[[noreturn]] void Refuse(const std::string& text, const char* what) {
  throw platform::EConvertError("'" + text + "' is not a valid " + what);
}

// The text without surrounding blanks, its sign and a "," taken as ".".
std::string Clean(const std::string& text) {
  // Only spaces and tabs are trimmed. All-blank text becomes empty and is then refused.
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = text.find_last_not_of(" \t");
  std::string s = text.substr(b, e - b + 1);
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

}  // namespace

const TResultEntry* TComputeOutcome::Entry(const TResultList& results) const {
  // A stored index is preferred; the local entry is reported only after a computation without one.
  if (EntryIndex >= 0 && EntryIndex < MaxResults) return &results.Entries[EntryIndex];
  if (Computed) return &Local;
  return nullptr;
}

TComputeOutcome ComputeStartChannel(const TRecordData& records, TResultList& results, const TComputeOptions& options,
                                    const TComputeRequest& request, const TSampleBuffers& buffers,
                                    TSpectrumWorkspace* spectrum) {
  TComputeOutcome out;
  // Paths that stop early still report, and zoom with, the caller's period.
  out.PeriodMs = request.PeriodMs;
  if (options.Display && options.ProcessMessages) options.ProcessMessages();
  if (request.Start >= 0)
    WithStart(records, results, options, request, buffers, spectrum, out);
  else
    WithoutStart(records, options, request, buffers, out);
  return out;
}

TShownSpan ShownSpan(const TFillOutcome& filled) {
  TShownSpan span;
  span.Last = filled.VoltageCount;
  span.Matched = filled.MatchedSamples;
  span.ClaimedTwice = filled.ClaimedTwice;
  // The span narrows only when some samples took a current and the run does not cover the whole
  // start. For example, 6000 samples covered over 500..5500 with the longest run 2000..5500 give
  // First 2000, Last 5500 and Gapped.
  if (filled.MatchedSamples > 0 && (filled.RunFirst > 0 || filled.RunEnd < filled.VoltageCount)) {
    span.First = filled.RunFirst;
    span.Last = filled.RunEnd;
    span.CoveredOnly = true;
    span.Gapped = filled.RunFirst != filled.CoveredFirst || filled.RunEnd != filled.CoveredEnd;
  }
  return span;
}

std::string ShownSpanNote(const TRecordData& records, int32_t start, const TShownSpan& span,
                          const TResultEntry* entry) {
  if (start < 0 || start >= std::min(records.VmnStarts.StartCount, MaxStarts)) return {};
  constexpr double SecondDays = 1.0 / 86400;
  // A time to the nearest second: a sample 10 ms before a whole second may take the frame at it.
  const auto second = [](TDateTime t) { return platform::TimeToStr(std::floor(t / SecondDays + 0.5) * SecondDays); };
  const int32_t f = records.VmnStarts.FirstFrame[start];
  std::string note;
  // Parts of the note are joined with "; ".
  const auto add = [&note](const std::string& text) { note += (note.empty() ? "" : "; ") + text; };
  if (span.CoveredOnly) {
    // From the first sample's time to the end of the last one.
    add("computed over " + second(records.VmnFrames[f + span.First].Time) + "-" +
        second(records.VmnFrames[f + span.Last - 1].Time + SecondDays / 100) +
        (span.Gapped ? ", the longest span the Iab record covers without a gap" : ", the span the Iab record covers"));
  } else if (span.Matched == 0 && span.ClaimedTwice == 0 && records.IabStarts.FrameCount > 0) {
    add("the Iab record holds no current at the time of this start");
  }
  if (span.ClaimedTwice > 0)
    add(std::to_string(span.ClaimedTwice) +
        " samples took no current: two Iab starts were recorded at their time");
  // An entry that stacked anything needs no reason.
  if (entry && entry->Stack > 0) return note;

  std::string reason;
  const int64_t length = int64_t{span.Last} - span.First;
  const auto seconds = [](int64_t samples) {
    char text[32];
    // Samples shown as seconds to two decimals: 2416 gives "24.16".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(samples) / 100);
    return std::string(text);
  };
  const std::string it = span.CoveredOnly ? "it" : "the start";
  if (entry && entry->Timing.Time > 0) {
    // Past the analysis's own minimum, how far the first edge lies into the span decides: from
    // 12 time bases (on the current) or 14 (on the voltage) a clean record always gives a result.
    const int64_t T = AnalysedTime(*entry);
    const bool onCurrent = entry->TypeOfProcess() != 0 && span.Matched > 0;
    if (length < MinimumSpan(*entry))
      reason = it + " holds less than the " + seconds(MinimumSpan(*entry)) + " s the computation needs";
    else if (onCurrent && length < 12 * T + 16)
      reason = it + " holds less than the " + seconds(12 * T + 16) + " s the lock on the current's edges may need";
    else if (onCurrent)
      reason = "the current edges were not found in the Iab record";
    else if (entry->TypeOfProcess() == 0 && length < 14 * T + 16)
      reason = it + " holds less than the " + seconds(14 * T + 16) + " s a stack on the voltage may need";
    else
      reason = "no cycle of the time base was found";
  } else if (entry) {
    reason = "no time base was found";
  }
  // When the note is only the covered-span part, ": No result" attaches to it; otherwise it
  // becomes its own part.
  if (span.CoveredOnly && span.ClaimedTwice == 0)
    note += ": No result";
  else
    add("No result");
  if (!reason.empty()) note += ", " + reason;
  return note;
}

int32_t DetectTimeBase(const float* a, int32_t n, float& amplitude, int32_t& periodMs) {
  float best = 0.0001f;
  int32_t base = NoTimeBase;
  if (n > 0) {
    // Rows 0 .. 5: the time bases 800 down to 25, all six in one pass over the samples.
    float f[NoTimeBase];
    std::complex<float> x[NoTimeBase];
    for (int32_t b = 0; b < NoTimeBase; ++b) f[b] = static_cast<float>(1.0 / (IpTimingPresets[b][0].Time * 0.04));
    DFT(x, a, static_cast<unsigned>(n), f, NoTimeBase, 0.01f);
    for (int32_t b = 0; b < NoTimeBase; ++b) {
      const float A = 2.0f * std::abs(x[b]);
      // The strict comparison keeps the earlier row on ties, and 0.0001 is the threshold a row
      // must exceed. periodMs changes only when a row wins.
      if (A > best) {
        best = A;
        base = b;
        periodMs = IpTimingPresets[b][0].Time * 10;
      }
    }
  }
  amplitude = best;
  return base;
}

int32_t TimeBaseForPeriod(int32_t periodMs) {
  for (int32_t b = 0; b < TimeBaseCount; ++b) {
    const int32_t p = IpTimingPresets[b][0].Time * 10;
    // The first row within 100 ms wins: 2050 ms matches the row whose Time is 200.
    if (p - 100 <= periodMs && periodMs <= p + 100) return b;
  }
  return NoTimeBase;
}

float OverloadLimit(const TStartRecord& start) { return start.InputRange != 0 ? 14980.0f : 4980.0f; }

bool ApplyOverload(TResultEntry& e) {
  e.Overload = std::fabs(e.Vp) + std::fabs(e.Sp) > OverloadLimit(e.Start) ? 1 : 0;
  return e.Overload != 0;
}

TResultMarks MarkResult(const TResultEntry& e) {
  TResultMarks m;
  m.FewStacks = e.Stack < 3;
  m.Failed = e.FirstIndex == e.LastIndex;
  m.Overload = e.Overload != 0;
  m.NegativeM = e.M < 0;
  m.HighQ = e.Q > 10;
  const uint16_t t = e.Timing.Time;
  // A failed entry is never also marked as an odd time base.
  m.OddTimeBase = !m.Failed && t != 50 && t != 100 && t != 200 && t != 400 && t != 800;
  m.SmallCurrent = std::fabs(e.In) < 0.01f;
  return m;
}

void DecayCurve(const TResultEntry& e, bool iabHasFrames, std::vector<float>& x, std::vector<float>& y) {
  x.clear();
  y.clear();
  if (e.CurvePoints <= 0) return;
  // The sign flips only with Iab frames, ReverseIab set and a current above 0.001 in magnitude.
  const float sign = (iabHasFrames && (e.ProcessFlags & ReverseIabBit) && std::fabs(e.In) > 0.001f) ? -1.0f : 1.0f;
  const int32_t span = e.Timing.WindowSpan();
  const int32_t from = e.Timing.Time + e.Timing.MDelay;
  // from is the curve index of the first window sample. For example, span 20, Time 200, MDelay 4
  // and 210 curve points give 6 points, with x values 40, 50, … ms.
  const int32_t points = std::clamp(std::min(span, std::min(e.CurvePoints, CurveCapacity) - from), 0, span);
  x.reserve(points);
  y.reserve(points);
  for (int32_t j = 0; j < points; ++j) {
    x.push_back(10.0f * static_cast<float>(e.Timing.MDelay + j));
    y.push_back(std::fabs(e.Vp) <= 0.0001f ? 0.0f : sign * 1000.0f * e.Curve[from + j] / e.Vp);
  }
}

double TextToFloat(const std::string& text) {
  std::string s = Clean(text);
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // A leading '+' is stepped over before parsing.
  if (b != e && *b == '+') ++b;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(b, e, v);
  // Trailing text, overflow, and the "inf" or "nan" that from_chars accepts are all refused.
  if (s.empty() || ec != std::errc() || ptr != e || !std::isfinite(v)) Refuse(text, "floating point value");
  return v;
}

int32_t TextToInteger(const std::string& text) {
  std::string s = Clean(text);
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(b, e, v);
  // A fraction such as "1.5" leaves text unparsed, and a value outside int32_t is out of range;
  // both are refused.
  if (s.empty() || ec != std::errc() || ptr != e) Refuse(text, "integer value");
  return v;
}

int32_t SecondsToSampleIndex(double seconds) {
  const double v = std::trunc(seconds * 100.0 + 1e-6);
  // The range is checked before the cast, since converting an out-of-range double to int32_t is
  // undefined.
  if (!std::isfinite(v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw platform::EConvertError("Invalid sample index");
  return static_cast<int32_t>(v);
}
