#pragma once
// The two sample buffers of the start on show, and their fill: the voltage of one channel of
// one start, and the current of the Iab record matched to the voltage samples by time.
//
// Both buffers hold MaxComputedSamples samples plus a margin of zeros. After a fill, the
// samples at and beyond Count() are zero in both buffers (the fill clears what an earlier,
// longer start left, and only that: what it writes anyway is not zeroed first), so nothing
// computed from them depends on an earlier start.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "LazyArray.h"
#include "Ondavoheader.h"
#include "Result.h"

constexpr int32_t SampleBufferSize = MaxComputedSamples;
constexpr int32_t SampleBufferMargin = 4096;  // at least 4 x 1000 + 32: one cycle of the longest time base

class TSampleBuffers {
 public:
  TSampleBuffers() = default;
  TSampleBuffers(const TSampleBuffers&) = delete;
  TSampleBuffers& operator=(const TSampleBuffers&) = delete;

  // mV, index 0 = the start's first frame.
  float* Voltage() { return m_voltage.data(); }
  const float* Voltage() const { return m_voltage.data(); }
  // mA, aligned with the voltage (or, without a start, the Iab record from its first frame).
  float* Current() { return m_current.data(); }
  const float* Current() const { return m_current.data(); }
  // Samples of the last fill in both buffers.
  int32_t Count() const { return m_count; }
  // End of the samples that the current record reaches: after a fill with a start, the sample
  // after the last that took a current (Count() when none took one); otherwise Count().
  int32_t CurrentEnd() const { return m_currentEnd; }
  void SetCurrentEnd(int32_t end) { m_currentEnd = std::clamp(end, 0, m_count); }
  // Samples of the last fill that took a current (with a start; without one, Count()).
  int32_t Matched() const { return m_matched; }
  void SetMatched(int32_t matched) { m_matched = std::clamp(matched, 0, m_count); }
  // Declares `count` samples (clamped to 0 .. SampleBufferSize) valid and zeroes both buffers
  // from there to the end of the longest fill before. Callers then write indexes below Count().
  void Resize(int32_t count);
  // Count() = 0 without zeroing: what the fills before wrote stays until the next Resize,
  // which zeroes it beyond its own count (a fill then overwrites the rest). Nothing reads past
  // Count(), so the buffers read as empty in between.
  void Discard() { m_count = m_currentEnd = m_matched = 0; }

 private:
  LazyArray<float, SampleBufferSize + SampleBufferMargin> m_voltage;
  LazyArray<float, SampleBufferSize + SampleBufferMargin> m_current;
  int32_t m_count = 0;
  int32_t m_currentEnd = 0;
  int32_t m_matched = 0;
  int32_t m_high = 0;  // end of the samples written since the buffers were last cleared
};

// The Iab frames cut into runs whose times rise: within a run every time is finite and none is
// earlier than the one before; a frame whose time is not finite is a run of its own. Found once
// per record, they let every start find the frames recorded at its time by halving within each
// run instead of walking the frames one by one, whatever order the times come in: a clean record
// is one run, and a start recorded with a wrong clock costs one or two runs more.
struct TIabTimeRuns {
  int32_t FrameCount = -1;    // Iab frames the runs were found over
  std::vector<int32_t> Ends;  // run r covers frames Ends[r - 1] (0 for the first) .. Ends[r] - 1
  // The first frames of the Iab starts, sorted: frame j belongs to the start of the last entry
  // not above j. Tells whether two frames come from different starts.
  std::vector<int32_t> StartFirsts;
};

// The runs of the Iab frames of `records` as they are now (one pass over their times; for a long
// record, with sideBySide, in parts side by side).
TIabTimeRuns FindIabTimeRuns(const TRecordData& records, bool sideBySide = true);

struct TFillOptions {
  double TimeOffset = 0;      // s the Vmn clock runs ahead of the Iab clock (Results.TimeOffset)
  // The runs of the Iab frames of the record as it is now, found by FindIabTimeRuns once for the
  // starts of a record; null, or runs over another frame count: found by the fill itself. Runs
  // of the record before a change of its Iab frames miss frames.
  const TIabTimeRuns* IabRuns = nullptr;
  bool ISpacingUsed = false;  // copy Ca and Cb of the matching Iab start into the Vmn start record
  // Called every ProcessMessagesStep samples while matching the current, to keep the window alive.
  std::function<void()> ProcessMessages;
  // A long start (ParallelFillSamples samples or more) is matched in parts on threads of their
  // own. A batch, whose workers already run side by side, fills each start on its own thread:
  // threads started for every start would cost a file of many short starts more than they save.
  bool SideBySide = true;
  // When set, with a start: resized to VoltageCount and given the PPS flag (0 or 1) of each
  // copied frame, read in the same pass as the voltage.
  std::vector<float>* PpsMarks = nullptr;
};
constexpr int32_t ProcessMessagesStep = 10000;
constexpr int32_t ParallelFillSamples = 100000;

struct TFillOutcome {
  int32_t VoltageCount = 0;    // samples of the start copied (0 without a start)
  int32_t CurrentCount = 0;    // samples that hold the current record's alignment (the start's, or the Iab frames without a start)
  int32_t MatchedSamples = 0;  // voltage samples that took a current
  int32_t FirstMatchedFrame = -1;  // Iab frame of the first match, -1 when none
  // Samples from the first that took a current to the one after the last that did: the part of
  // the start that the current record reaches (both 0 when no sample took one).
  int32_t CoveredFirst = 0;
  int32_t CoveredEnd = 0;
  // The longest run of samples that all took a current (the earliest of equal runs; both 0 when
  // no sample took one). Inside CoveredFirst .. CoveredEnd, equal to it when the current record
  // has no gap there.
  int32_t RunFirst = 0;
  int32_t RunEnd = 0;
  // Samples at whose time frames of two different Iab starts were recorded (within 5 ms): their
  // current is unknown, and they took none.
  int32_t ClaimedTwice = 0;
  bool SpacingCopied = false;
  bool ChannelRefused = false;  // channel outside the start's channels: the voltage stays zero
};

// Fills `buffers` for channel `channel` of Vmn start `start` (start < 0: no start, the Iab record
// alone is copied from its first frame). At most SampleBufferSize samples are copied.
//
// With a start: voltage[i] = Value[channel] of frame FirstFrame + i; current[i] = the current of
// the Iab frame recorded at the sample's time less TimeOffset, wherever that frame lies in the
// record and whatever order the frame times come in; 0 when there is none. The start's time t is
// first moved onto the earliest frame within 5 ms of it (when there is one); sample i, at
// t + i x 10 ms, then takes the earliest frame from 5 ms before to 10 ms after it (of equal times,
// the first in the record). A sample at whose time (within 5 ms) frames of two different Iab starts
// lie takes none, and is counted in ClaimedTwice: which of the two clocks is right is not known.
// On a record whose frame times rise this is the one-pass search that resumes where the sample
// before matched. With ISpacingUsed, the first match copies Ca and Cb of the Iab start holding the
// matched frame into the Vmn start record (the only change made to `records`).
//
// A channel outside 0 .. the start's ChannelCount - 1 (or a ChannelCount above 20) copies no
// voltage. Throws platform::EConvertError when TimeOffset is not finite, before touching anything.
// The cost grows with the samples, the runs of rising Iab times (options.IabRuns) and the
// logarithm of their lengths; where frames of several runs lie at the start's times, with the
// logarithm of those frames too.
TFillOutcome FillSamples(TRecordData& records, int32_t channel, int32_t start, const TFillOptions& options,
                         TSampleBuffers& buffers);

// True when `channel` is one of the channels of Vmn start `start`.
bool ChannelOfStart(const TRecordData& records, int32_t start, int32_t channel);
