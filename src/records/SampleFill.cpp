#include "SampleFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "InParts.h"

void TSampleBuffers::Resize(int32_t count) {
  count = std::clamp(count, 0, SampleBufferSize);
  if (m_high > count) {
    std::memset(m_voltage.data() + count, 0, sizeof(float) * static_cast<size_t>(m_high - count));
    std::memset(m_current.data() + count, 0, sizeof(float) * static_cast<size_t>(m_high - count));
  }
  m_count = count;
  m_currentEnd = count;
  m_high = count;
}

bool ChannelOfStart(const TRecordData& records, int32_t start, int32_t channel) {
  const TStartTable& t = records.VmnStarts;
  if (start < 0 || start >= t.StartCount || start >= MaxStarts) return false;
  const int32_t channels = t.Starts[start].ChannelCount;
  return channels <= MaxVmnChannels && channel >= 0 && channel < channels;
}

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr double Ms5 = 0.005 / SecondsPerDay;
constexpr double Ms10 = 0.01 / SecondsPerDay;
// From ParallelFillSamples samples on (with SideBySide) the frames are copied beside the current
// matching, and the matching runs in MatchParts parts side by side.
constexpr int32_t MatchParts = 5;

// Frames of start `start` that exist: its count, cut to the frames of the side.
int32_t FramesOf(const TStartTable& t, int32_t start, int32_t& first) {
  first = 0;
  if (start < 0 || start >= t.StartCount || start >= MaxStarts) return 0;
  first = t.FirstFrame[start];
  const int32_t frames = std::clamp(t.FrameCount, 0, MaxFrames);
  if (first < 0 || first >= frames) return 0;
  return std::clamp(t.StartFrameCount[start], 0, frames - first);
}

// The Iab start whose frames hold frame j, else the last start.
int32_t IabStartOf(const TStartTable& t, int32_t j) {
  const int32_t starts = std::min(t.StartCount, MaxStarts);
  for (int32_t s = 0; s + 1 < starts; ++s)
    if (t.FirstFrame[s] <= j && j < t.FirstFrame[s + 1]) return s;
  return starts - 1;
}

// What matching samples a .. b - 1 came to.
struct TMatchRun {
  int32_t EndFrame = 0;      // the search's frame after sample b - 1
  int32_t Matched = 0;
  int32_t FirstFrame = -1;   // frame of the run's first match
  int32_t FirstSample = -1;  // the run's first and last samples that took a current
  int32_t LastSample = -1;
};

// Matches samples a .. b - 1 of times t + i x 10 ms to the Iab frames, the search starting at
// frame j: each sample takes the first frame from 5 ms before to 10 ms after it, the search
// resuming where the previous sample stopped and skipping 200 frames at a time; 0 when none.
// Writes current[a .. b - 1].
TMatchRun MatchSamples(const TRecordData& records, int32_t frames, double t, int32_t a, int32_t b, int32_t j,
                       float* current, const std::function<void()>& messages) {
  const auto iabTime = [&records](int32_t k) { return records.IabFrames[k].Time; };
  TMatchRun run;
  for (int32_t i = a; i < b; ++i) {
    if (messages && i % ProcessMessagesStep == 0) messages();
    const double ti = t + i * Ms10;
    while (j + 200 < frames && iabTime(j + 200) <= ti + Ms10) j += 200;
    float value = 0.0f;
    while (j < frames) {
      const double dt = iabTime(j) - ti;
      if (dt > Ms10) break;
      if (dt >= -Ms5) {
        value = records.IabFrames[j].Sample.Current;
        ++run.Matched;
        if (run.FirstFrame < 0) {
          run.FirstFrame = j;
          run.FirstSample = i;
        }
        run.LastSample = i;
        break;
      }
      ++j;
    }
    current[i] = value;
  }
  run.EndFrame = j;
  return run;
}

// The first match of the start at time t (days): the frame that the plain scan takes, -1 when
// it takes none. The scan: c = 1 day; for each frame k from 0, x = t - time of k; k is passed
// over when |x| > c; otherwise c = x (signed) and k is the match when |x| <= 5 ms.
//
// Within a run of rising times x never grows, so in the live states of the scan (c > 5 ms, or
// c < 0 where every frame is passed over) only two frames of a run can act: q, the first
// frame of the run with x <= 5 ms, found by halving, and the frame before it, which leaves c at
// its x when every frame of the run before q would have been taken in turn. The other states
// (c not a number, which a frame time that is not finite causes) take plain steps.
int32_t FirstMatch(const TRecordData& records, const TIabTimeRuns& runs, double t) {
  const auto iabTime = [&records](int32_t k) { return records.IabFrames[k].Time; };
  double c = 1.0;
  const auto step = [&](int32_t k) {
    const double x = t - iabTime(k);
    if (std::fabs(x) > c) return false;
    c = x;
    return std::fabs(x) <= Ms5;
  };
  if (!std::isfinite(t)) {
    for (int32_t k = 0; k < runs.FrameCount; ++k)
      if (step(k)) return k;
    return -1;
  }
  int32_t a = 0;
  for (const int32_t b : runs.Ends) {
    while (a < b && !(c > Ms5 || c < 0)) {
      if (step(a)) return a;
      ++a;
    }
    if (a < b) {
      int32_t lo = a, hi = b;
      while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (t - iabTime(mid) <= Ms5) hi = mid; else lo = mid + 1;
      }
      if (lo > a && step(lo - 1)) return lo - 1;
      if (lo < b && step(lo)) return lo;
    }
    a = b;
  }
  return -1;
}

// Where the search most likely stands after sample a - 1: at the first frame no more than 5 ms
// before that sample, the frames' times taken as increasing. Only a guess: see FillSamples.
int32_t GuessFrame(const TRecordData& records, int32_t frames, double t, int32_t a) {
  const double ta = t + (a - 1) * Ms10;
  int32_t lo = 0, hi = frames;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (records.IabFrames[mid].Time - ta >= -Ms5) hi = mid; else lo = mid + 1;
  }
  return lo;
}

}  // namespace

TIabTimeRuns FindIabTimeRuns(const TRecordData& records, bool sideBySide) {
  TIabTimeRuns runs;
  const int32_t L = std::clamp(records.IabStarts.FrameCount, 0, MaxFrames);
  runs.FrameCount = L;
  // The frames where a run ends, found part by part and joined in order.
  const int32_t parts = sideBySide && L >= ParallelFillSamples ? MatchParts : 1;
  std::vector<std::vector<int32_t>> ends(static_cast<size_t>(parts));
  platform::InParts(static_cast<size_t>(parts), [&](size_t part) {
    const int32_t p = static_cast<int32_t>(part);
    const int32_t from = std::max(1, static_cast<int32_t>(int64_t{L} * p / parts));
    const int32_t to = static_cast<int32_t>(int64_t{L} * (p + 1) / parts);
    for (int32_t k = from; k < to; ++k) {
      const double before = records.IabFrames[k - 1].Time, time = records.IabFrames[k].Time;
      if (!(std::isfinite(before) && std::isfinite(time) && before <= time)) ends[part].push_back(k);
    }
  });
  for (const std::vector<int32_t>& part : ends) runs.Ends.insert(runs.Ends.end(), part.begin(), part.end());
  if (L > 0) runs.Ends.push_back(L);
  return runs;
}

TFillOutcome FillSamples(TRecordData& records, int32_t channel, int32_t start, const TFillOptions& options,
                         TSampleBuffers& buffers) {
  if (!std::isfinite(options.TimeOffset)) throw platform::EConvertError("Invalid time offset");
  TFillOutcome out;
  int32_t f = 0;
  const int32_t n = std::min(FramesOf(records.VmnStarts, start, f), SampleBufferSize);
  const int32_t L = std::clamp(records.IabStarts.FrameCount, 0, MaxFrames);

  if (n < 1) {
    const int32_t count = std::min(L, SampleBufferSize);
    buffers.Resize(count);
    std::fill(buffers.Voltage(), buffers.Voltage() + count, 0.0f);
    float* current = buffers.Current();
    for (int32_t k = 0; k < count; ++k) current[k] = records.IabFrames[k].Sample.Current;
    out.CurrentCount = count;
    return out;
  }

  buffers.Resize(n);
  float* voltage = buffers.Voltage();
  float* current = buffers.Current();
  out.VoltageCount = n;
  out.CurrentCount = n;
  const bool channelOk = ChannelOfStart(records, start, channel);
  out.ChannelRefused = !channelOk;
  float* marks = nullptr;
  if (options.PpsMarks) {
    options.PpsMarks->resize(static_cast<size_t>(n));
    marks = options.PpsMarks->data();
  }
  // Frames a .. b - 1 of the start: the voltage and, when asked for, the PPS marks, in one
  // pass over frames far larger than the caches.
  const auto copyFrames = [&frames = std::as_const(records.VmnFrames), voltage, marks, f, channel,
                           channelOk](int32_t a, int32_t b) {
    if (!channelOk) std::fill(voltage + a, voltage + b, 0.0f);
    if (channelOk && marks) {
      for (int32_t i = a; i < b; ++i) {
        const auto s = frames[f + i].Sample;
        voltage[i] = s.Value[channel];
        marks[i] = static_cast<float>(s.Flags & FlagPps);
      }
    } else if (channelOk) {
      for (int32_t i = a; i < b; ++i) voltage[i] = frames[f + i].Sample.Value[channel];
    } else if (marks) {
      for (int32_t i = a; i < b; ++i) marks[i] = static_cast<float>(frames[f + i].Sample.Flags & FlagPps);
    }
  };
  if (L < 1) {
    std::fill(current, current + n, 0.0f);
    copyFrames(0, n);
    return out;
  }
  const auto iabTime = [&records](int32_t k) { return records.IabFrames[k].Time; };
  double t = records.VmnFrames[f].Time - options.TimeOffset / SecondsPerDay;

  // First match: the Iab frame within 5 ms of t, as the plain scan from frame 0 finds it.
  TIabTimeRuns found;
  const TIabTimeRuns* timeRuns = options.IabRuns;
  if (!timeRuns || timeRuns->FrameCount != L) {
    found = FindIabTimeRuns(records, options.SideBySide);
    timeRuns = &found;
  }
  int32_t j = 0;
  if (const int32_t match = FirstMatch(records, *timeRuns, t); match >= 0) {
    j = match;
    t = iabTime(match);
  }

  // A long start is matched in parts side by side while its frames are copied in three parts
  // (eight jobs: both are bound by the memory they read, and the copy reads the most).
  // Each part of the matching but the first starts from a guess of where the search stands
  // before it; a part whose guess proves wrong once the part before it is done is matched again
  // from the right frame, so the outcome is always that of one pass. No job touches what another
  // writes (the matching writes only the current, the copies the voltage and the marks).
  const bool sideBySide = options.SideBySide && n >= ParallelFillSamples;
  const int32_t parts = sideBySide ? MatchParts : 1;
  const int32_t copyParts = sideBySide ? 3 : 1;
  std::vector<int32_t> bounds(static_cast<size_t>(parts) + 1);
  for (int32_t p = 0; p <= parts; ++p) bounds[p] = static_cast<int32_t>(int64_t{n} * p / parts);
  std::vector<int32_t> guesses(static_cast<size_t>(parts), j);
  for (int32_t p = 1; p < parts; ++p) guesses[p] = GuessFrame(records, L, t, bounds[p]);
  const std::function<void()> quiet;
  std::vector<TMatchRun> runs(static_cast<size_t>(parts));
  const auto matchPart = [&](int32_t p, int32_t from) {
    runs[p] = MatchSamples(records, L, t, bounds[p], bounds[p + 1], from, current, p == 0 ? options.ProcessMessages : quiet);
  };
  // Job 0, the first part of the matching, runs here with the window's messages.
  platform::InParts(
      static_cast<size_t>(parts + copyParts),
      [&](size_t job) {
        const int32_t k = static_cast<int32_t>(job);
        if (k < parts) {
          matchPart(k, guesses[k]);
        } else {
          const int32_t c = k - parts;
          copyFrames(static_cast<int32_t>(int64_t{n} * c / copyParts), static_cast<int32_t>(int64_t{n} * (c + 1) / copyParts));
        }
      },
      sideBySide);
  for (int32_t p = 1; p < parts; ++p)
    if (guesses[p] != runs[p - 1].EndFrame) matchPart(p, runs[p - 1].EndFrame);
  for (const TMatchRun& run : runs) {
    out.MatchedSamples += run.Matched;
    if (out.FirstMatchedFrame < 0) {
      out.FirstMatchedFrame = run.FirstFrame;
      out.CoveredFirst = std::max(run.FirstSample, 0);
    }
    if (run.LastSample >= 0) out.CoveredEnd = run.LastSample + 1;
  }
  if (out.MatchedSamples > 0) buffers.SetCurrentEnd(out.CoveredEnd);
  if (out.FirstMatchedFrame >= 0 && options.ISpacingUsed) {
    const int32_t s = IabStartOf(records.IabStarts, out.FirstMatchedFrame);
    if (s >= 0) {
      TStartRecord& vmn = records.VmnStarts.Starts[start];
      vmn.Electrode[0] = records.IabStarts.Starts[s].Electrode[0];
      vmn.Electrode[1] = records.IabStarts.Starts[s].Electrode[1];
      out.SpacingCopied = true;
    }
  }
  return out;
}
