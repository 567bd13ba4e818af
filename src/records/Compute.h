#pragma once
// Computing one channel of one start: find or create its result entry, settle the time base
// (by Fourier amplitude on the current or the voltage, or as typed), choose the chargeability
// windows, check the PPS marks when synchronised on the current, and run the cycle analysis.
// In display mode it also prepares everything the main window shows of the result (marks,
// decay curve, spectrum, zoom), so the window draws without computing.
//
// The window's ComputeAndDisplay fills TComputeOptions from its option words and edits, calls
// ComputeStartChannel, and writes the outcome back to its controls, menus and charts.

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Fft.h"
#include "IpTiming.h"
#include "LazyArray.h"
#include "Ondavoheader.h"
#include "Result.h"
#include "SampleFill.h"

// Option word bits 3-4: where the time base comes from.
constexpr int32_t TimeSearchOnVmn = 0;
constexpr int32_t TimeSearchOnIab = 1;
constexpr int32_t TimeSearchManual = 3;

struct TComputeOptions {
  uint32_t ProcessFlags = 0;  // TypeOfProcess (bits 0-1), AbsoluteRho (bit 3), ReverseIab (bit 4)
  uint32_t FilterFlags = 0;   // SpJumps (bit 0), RejectNoise (bit 1)
  uint32_t ProcessExtra = 0;  // carried into the entry
  int32_t IpMode = IpModeArithmetic;
  TIpTiming Timing = IpTimingPresets[2][0];  // the programmable window set (IpMode 99)
  int32_t TimeSearch = TimeSearchOnIab;      // TimeSearchOnVmn, TimeSearchOnIab or TimeSearchManual
  int32_t TypedPeriodMs = 0;  // TimeTxt as a whole number, used with TimeSearchManual
  bool Display = false;       // mode 0: fill the display part of the outcome
  bool ZoomAuto = false;      // display: zoom the raw chart on the processed window
  // Called where the window lets pending messages run (before the lookup, at the start in
  // display mode). Must not change the record data, the result list or the buffers.
  std::function<void()> ProcessMessages;
};

struct TComputeRequest {
  int32_t PeriodMs = -1;  // time base in ms as known to the caller (TimeTxt), -1 unknown
  float In = 0;           // current in mA as known to the caller (InTxt); 0 or less: unknown
  int32_t First = 0;      // requested window, samples from the start's first frame
  int32_t Last = 0;
  int32_t Channel = 0;    // 0-based
  int32_t Start = -1;     // Vmn start index; negative: no start, the current record alone
  bool Reset = false;     // recompute an existing entry
};

// Warning marks of a shown result (colours and hints of the result edits).
struct TResultMarks {
  bool FewStacks = false;     // Stack < 3: Stack red; Rho, Vp, M, Q yellow
  bool Failed = false;        // FirstIndex = LastIndex: Stack, Rho, Vp, M, In, TMax, TMin, Time, Q red
  bool Overload = false;      // |Vp| + |Sp| above the input range: Vp orange
  bool NegativeM = false;     // M < 0: M orange
  bool HighQ = false;         // Q > 10: Q orange
  bool OddTimeBase = false;   // Time none of 50, 100, 200, 400, 800 (and not failed): Time orange
  bool SmallCurrent = false;  // |In| < 0.01: In orange
};

// Work space of the spectrum, kept by the window from one computation to the next so that
// nothing large is allocated per call: the FFT buffer (2^23 complex values, committed as used),
// which holds the spectrum drawn from it at its start. The next computation with this work space
// rewrites the spectrum: a reader keeps a copy of what it needs beyond that.
struct TSpectrumWorkspace {
  LazyArray<std::complex<float>, FftCapacity> Fft;
  const float* Spectrum = nullptr;  // in Fft; mV; point i at i x StepHz; 0 at and below 0.025 Hz (drawn at x = 0)
  int32_t Points = 0;           // points of the last spectrum (N / 2)
  float StepHz = 0;
};

struct TComputeOutcome {
  bool Computed = false;      // the analysis ran (new entry or reset)
  bool Recalled = false;      // a stored entry was used as it was
  bool NothingComputed = false;  // request too short, channel refused, or no data
  bool ChannelRefused = false;   // channel outside the start's channels
  int32_t EntryIndex = -1;    // index in the result list; -1 without a start or when nothing was computed
  TResultEntry Local;         // the entry of a call without a start (not stored)
  int32_t AnalysisResult = 0; // AnalyseCycles' result when the analysis ran
  int32_t First = 0;          // requested window after clamping (shown when nothing was computed)
  int32_t Last = 0;
  int32_t PeriodMs = -1;      // the period of this call: detected, typed or passed in
  int32_t TimeBase = NoTimeBase;  // row of IpTimingPresets that was chosen
  float DetectedAmplitude = 0;    // best amplitude of the detection (In without a start)
  bool InReadOnly = false;    // the time base was detected on the current: InTxt read-only
  float F0Hz = 0;             // fundamental 1000 / (4 x period) when a period was settled, else 0
  // The PPS check (synchronisation on the current with an Iab record): the window's VmnPpsLost
  // and IabPpsLost take these when PpsChecked; in display mode VmnPpsLost is false otherwise.
  bool PpsChecked = false;
  bool VmnPpsLost = false;
  bool IabPpsLost = false;

  // Display mode only.
  TResultMarks Marks;
  std::vector<float> DecayX;  // ms after switch-off
  std::vector<float> DecayY;  // mV/V
  bool SpectrumComputed = false;  // the workspace holds a new spectrum; else the chart keeps its own
  bool ZoomSet = false;       // ZoomAuto: the raw chart's ranges
  double ZoomXMin = 0, ZoomXMax = 0;  // s
  float ZoomYMin = 0, ZoomYMax = 0;   // mV, channel axis

  // The entry of the outcome: in `results`, the local one, or null when nothing was computed.
  const TResultEntry* Entry(const TResultList& results) const;
};

// Computes (or recalls) channel request.Channel of Vmn start request.Start from the sample
// buffers filled for that start (FillSamples), storing the entry in `results` (a new key takes
// the next entry; a full list reuses the entry appended longest ago). Without a start the
// current buffer alone is analysed into TComputeOutcome::Local.
//
// `spectrum` (or null: none) receives the spectrum of the processed window in display mode.
// With a start, the window's IpMode, ProcessFlags, FilterFlags and ProcessExtra then follow the
// outcome's entry (recalled or computed), so that its menus show what the entry was made with.
// Sample counts are taken as at most SampleBufferSize; a channel outside the start's channels
// computes nothing. Throws nothing but std::bad_alloc (and what ProcessMessages throws).
TComputeOutcome ComputeStartChannel(const TRecordData& records, TResultList& results, const TComputeOptions& options,
                                    const TComputeRequest& request, const TSampleBuffers& buffers,
                                    TSpectrumWorkspace* spectrum = nullptr);

// The samples of a start that a show computes: the whole start, or, when the current record
// covers only a part of it (some samples took a current, and some took none), the longest run of
// samples that took one, as T Min and T Max set to it would give: samples without a current are
// not samples of zero current. A start that no current reaches is computed whole.
struct TShownSpan {
  int32_t First = 0;  // samples from the start's first frame
  int32_t Last = 0;
  bool CoveredOnly = false;  // the part the current record covers
  bool Gapped = false;       // that part is the longest of several: the current record has gaps
  int32_t Matched = 0;       // samples of the start that took a current
  int32_t ClaimedTwice = 0;  // samples at whose time two Iab starts were recorded (they took none)
};
TShownSpan ShownSpan(const TFillOutcome& filled);

// What a show says of the span it computed, "" when there is nothing to say: "computed over
// hh:mm:ss-hh:mm:ss, the span the Iab record covers" (the longest without a gap, when it has
// gaps; the times rounded to the second) when a part was computed; that the Iab record holds no
// current at the start's time, when it has frames but none there; the samples left without
// current because two Iab starts were recorded at their time; and, when `entry` (null: nothing
// was computed) stacked nothing, "No result" with the reason: a span shorter than the analysis
// needs (MinimumSpan) or may need, current edges that were not found, or no cycle found.
std::string ShownSpanNote(const TRecordData& records, int32_t start, const TShownSpan& span,
                          const TResultEntry* entry);

// Time-base detection on a[0 .. n - 1]: for the time bases 800 .. 25 of IpTimingPresets, the
// amplitude 2 |DFT| at the cycle's fundamental 1 / (4 x Time x 0.01 s); the strongest above
// 0.0001 wins, the earlier on ties. Returns the row (NoTimeBase when none); `amplitude` becomes
// the best amplitude (0.0001 when none), `periodMs` the row's period (unchanged when none).
int32_t DetectTimeBase(const float* a, int32_t n, float& amplitude, int32_t& periodMs);

// Row of IpTimingPresets whose period (Time x 10 ms) lies within 100 ms of periodMs, else NoTimeBase.
int32_t TimeBaseForPeriod(int32_t periodMs);

// Marks of an entry as shown.
TResultMarks MarkResult(const TResultEntry& entry);
// Overload limit of a start record: 14980 mV when InputRange is not 0, else 4980 mV.
float OverloadLimit(const TStartRecord& start);
// Sets entry.Overload from |Vp| + |Sp| against the limit; returns it.
bool ApplyOverload(TResultEntry& entry);
// Points of the chargeability decay chart: x = 10 (MDelay + j) ms, y = sign x 1000 x
// Curve[Time + MDelay + j] / Vp (0 when |Vp| <= 0.0001) for the window samples inside the curve;
// sign -1 when `iabHasFrames`, ReverseIab is set and |In| > 0.001.
void DecayCurve(const TResultEntry& entry, bool iabHasFrames, std::vector<float>& x, std::vector<float>& y);

// Conversions of the computation inputs typed in the main window ("." or "," as decimal
// separator, surrounding blanks ignored). Each throws platform::EConvertError with the run-time
// library's text when the text is not a number, the number is not finite, or it does not fit.
double TextToFloat(const std::string& text);    // "'x' is not a valid floating point value"
int32_t TextToInteger(const std::string& text);  // "'x' is not a valid integer value"
// Seconds to a sample index at 100 samples a second: x 100, plus 1e-6, truncated toward zero,
// so that 0.29 gives 29 and 0.019 gives 1.
int32_t SecondsToSampleIndex(double seconds);
