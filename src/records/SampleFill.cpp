#include "SampleFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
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
  m_matched = count;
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

// The frames that may match a start, ordered by time (equal times in frame order). Two forms:
// one run of rising times, read in place (a clean record), or the frames of several runs that lie
// at the start's times, copied and sorted.
struct TRunView {
  const TRecordData& records;
  const std::vector<int32_t>& startFirsts;
  int32_t begin, end;
  int32_t Begin() const { return begin; }
  int32_t End() const { return end; }
  double Time(int32_t k) const { return records.IabFrames[k].Time; }
  int32_t Frame(int32_t k) const { return k; }
  // The first position after k that holds a frame of another Iab start.
  int32_t OtherStart(int32_t k) const {
    const auto next = std::upper_bound(startFirsts.begin(), startFirsts.end(), k);
    return next == startFirsts.end() ? end : std::min(end, std::max(*next, k + 1));
  }
};

struct TTimedFrame {
  double Time;
  int32_t Frame;
  int32_t OtherStart;  // first position after this one that holds a frame of another start
};

struct TSortedView {
  const TRecordData& records;
  std::vector<TTimedFrame> frames;
  int32_t Begin() const { return 0; }
  int32_t End() const { return static_cast<int32_t>(frames.size()); }
  double Time(int32_t k) const { return frames[k].Time; }
  int32_t Frame(int32_t k) const { return frames[k].Frame; }
  int32_t OtherStart(int32_t k) const { return frames[k].OtherStart; }
};

// The first position whose time passes `ahead` (a predicate that holds from some position on,
// the times rising).
template <typename View, typename Ahead>
int32_t FirstWhere(const View& view, Ahead ahead) {
  int32_t lo = view.Begin(), hi = view.End();
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (ahead(view.Time(mid))) hi = mid; else lo = mid + 1;
  }
  return lo;
}

// The earliest frame within 5 ms of t (days), as a position, or -1: none, or frames of two
// different starts lie there.
template <typename View>
int32_t FirstMatch(const View& view, double t) {
  const int32_t k = FirstWhere(view, [t](double time) { return t - time <= Ms5; });
  if (k >= view.End() || !(std::fabs(t - view.Time(k)) <= Ms5)) return -1;
  const int32_t other = view.OtherStart(k);
  if (other < view.End() && std::fabs(t - view.Time(other)) <= Ms5) return -1;
  return k;
}

// What matching samples a .. b - 1 came to.
struct TMatchRun {
  int32_t Matched = 0;
  int32_t FirstFrame = -1;   // frame of the run's first match
  int32_t FirstSample = -1;  // the run's first and last samples that took a current
  int32_t LastSample = -1;
  int32_t ClaimedTwice = 0;
  // Runs of samples that took a current: from a, to b, and the longest (the earliest of equals).
  int32_t Head = 0, Tail = 0;
  int32_t BestFirst = 0, BestLength = 0;
};

// Matches samples a .. b - 1 of times t + i x 10 ms to the frames of `view`: each sample takes the
// earliest frame from 5 ms before to 10 ms after it, none when frames of two starts lie within
// 5 ms of it. Writes current[a .. b - 1].
template <typename View>
TMatchRun MatchSamples(const View& view, double t, int32_t a, int32_t b, float* current,
                       const std::function<void()>& messages) {
  const TRecordData& records = view.records;
  TMatchRun run;
  const double ta = t + a * Ms10;
  int32_t k = FirstWhere(view, [ta](double time) { return time - ta >= -Ms5; });
  const int32_t end = view.End();
  // The next frame of another start than frame k's, and its time: a sample within 5 ms of both
  // is claimed twice. Kept for as long as k has not passed it.
  int32_t other = -1;
  double otherTime = 0;
  // Runs of matched samples are counted where they end, so that a matched sample costs no
  // bookkeeping.
  int32_t runStart = a;
  int32_t unmatched = 0;
  bool head = true;
  const auto endRun = [&](int32_t i) {
    const int32_t length = i - runStart;
    if (head) run.Head = length;
    head = false;
    if (length > run.BestLength) {
      run.BestLength = length;
      run.BestFirst = runStart;
    }
    if (length > 0) run.LastSample = i - 1;
    runStart = i + 1;
  };
  for (int32_t i = a; i < b; ++i) {
    if (messages && i % ProcessMessagesStep == 0) messages();
    const double ti = t + i * Ms10;
    while (k < end && view.Time(k) - ti < -Ms5) ++k;
    bool matched = false;
    if (k < end) {
      const double dt = view.Time(k) - ti;
      matched = dt <= Ms10;
      if (matched && dt <= Ms5) {
        if (other <= k) {
          other = view.OtherStart(k);
          otherTime = other < end ? view.Time(other) : std::numeric_limits<double>::infinity();
        }
        if (otherTime - ti <= Ms5) {
          matched = false;
          ++run.ClaimedTwice;
        }
      }
    }
    if (matched) {
      const int32_t frame = view.Frame(k);
      current[i] = records.IabFrames[frame].Sample.Current;
      if (run.FirstFrame < 0) {
        run.FirstFrame = frame;
        run.FirstSample = i;
      }
    } else {
      current[i] = 0.0f;
      ++unmatched;
      endRun(i);
    }
  }
  const int32_t tailStart = runStart;
  endRun(b);
  run.Tail = b - tailStart;
  run.Matched = b - a - unmatched;
  return run;
}

// The frames of the runs of `runs` that lie within lo .. hi (days). One run with frames there
// (or none) is read in place; several are copied and sorted by time.
struct TCandidates {
  int32_t Runs = 0;
  int32_t Begin = 0, End = 0;  // the frames of the only run
  std::vector<TTimedFrame> Sorted;
};

TCandidates FindCandidates(const TRecordData& records, const TIabTimeRuns& runs, double lo, double hi) {
  TCandidates c;
  const auto time = [&records](int32_t k) { return records.IabFrames[k].Time; };
  std::vector<std::pair<int32_t, int32_t>> within;
  int32_t a = 0;
  for (const int32_t b : runs.Ends) {
    // Frames of a run whose times are not finite stand alone and match nothing.
    if (std::isfinite(time(a)) && time(a) <= hi && time(b - 1) >= lo) {
      const int32_t from = static_cast<int32_t>(
          std::partition_point(records.IabFrames.begin() + a, records.IabFrames.begin() + b,
                               [lo](const TIabFrame& f) { return f.Time < lo; }) - records.IabFrames.begin());
      const int32_t to = static_cast<int32_t>(
          std::partition_point(records.IabFrames.begin() + from, records.IabFrames.begin() + b,
                               [hi](const TIabFrame& f) { return f.Time <= hi; }) - records.IabFrames.begin());
      if (from < to) within.emplace_back(from, to);
    }
    a = b;
  }
  c.Runs = static_cast<int32_t>(within.size());
  if (within.size() == 1) {
    // In place: a run's frame order is its time order.
    c.Begin = within[0].first;
    c.End = within[0].second;
    return c;
  }
  for (const auto& [from, to] : within)
    for (int32_t k = from; k < to; ++k) c.Sorted.push_back({time(k), k, 0});
  std::sort(c.Sorted.begin(), c.Sorted.end(), [](const TTimedFrame& x, const TTimedFrame& y) {
    return x.Time < y.Time || (x.Time == y.Time && x.Frame < y.Frame);
  });
  // Walked from the end, each frame's start (the start firsts not above it) against the next one's.
  const std::vector<int32_t>& firsts = runs.StartFirsts;
  const auto startOf = [&firsts](int32_t frame) { return std::upper_bound(firsts.begin(), firsts.end(), frame); };
  const int32_t m = static_cast<int32_t>(c.Sorted.size());
  auto nextStart = firsts.end();
  for (int32_t k = m - 1; k >= 0; --k) {
    const auto start = startOf(c.Sorted[k].Frame);
    c.Sorted[k].OtherStart = k + 1 < m && start == nextStart ? c.Sorted[k + 1].OtherStart : k + 1;
    nextStart = start;
  }
  return c;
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
  const TStartTable& t = records.IabStarts;
  const int32_t starts = std::clamp(t.StartCount, 0, MaxStarts);
  runs.StartFirsts.assign(t.FirstFrame.begin(), t.FirstFrame.begin() + starts);
  std::sort(runs.StartFirsts.begin(), runs.StartFirsts.end());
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
    buffers.SetMatched(0);
    return out;
  }
  const double t0 = records.VmnFrames[f].Time - options.TimeOffset / SecondsPerDay;

  TIabTimeRuns found;
  const TIabTimeRuns* timeRuns = options.IabRuns;
  if (!timeRuns || timeRuns->FrameCount != L) {
    found = FindIabTimeRuns(records, options.SideBySide);
    timeRuns = &found;
  }
  // Every frame that can match: the first match moves t by 5 ms at most, and a sample reaches
  // 5 ms before and 10 ms after its time (a sample more on both sides for the rounding).
  TCandidates candidates = FindCandidates(records, *timeRuns, t0 - 2 * Ms10, t0 + (n + 2) * Ms10);

  // A long start is matched in parts side by side while its frames are copied in three parts
  // (eight jobs: both are bound by the memory they read, and the copy reads the most). Each part
  // finds where its first sample's search stands by halving, so the parts need nothing of one
  // another. No job touches what another writes (the matching writes only the current, the
  // copies the voltage and the marks).
  const bool sideBySide = options.SideBySide && n >= ParallelFillSamples;
  const int32_t parts = sideBySide ? MatchParts : 1;
  const int32_t copyParts = sideBySide ? 3 : 1;
  std::vector<TMatchRun> runs(static_cast<size_t>(parts));
  const std::function<void()> quiet;
  const auto matchAll = [&](const auto& view) {
    double t = t0;
    if (const int32_t k = FirstMatch(view, t0); k >= 0) t = view.Time(k);
    platform::InParts(
        static_cast<size_t>(parts + copyParts),
        [&](size_t job) {
          const int32_t k = static_cast<int32_t>(job);
          if (k < parts) {
            const int32_t a = static_cast<int32_t>(int64_t{n} * k / parts);
            const int32_t b = static_cast<int32_t>(int64_t{n} * (k + 1) / parts);
            runs[k] = MatchSamples(view, t, a, b, current, k == 0 ? options.ProcessMessages : quiet);
          } else {
            const int32_t c = k - parts;
            copyFrames(static_cast<int32_t>(int64_t{n} * c / copyParts),
                       static_cast<int32_t>(int64_t{n} * (c + 1) / copyParts));
          }
        },
        sideBySide);
  };
  if (candidates.Runs <= 1)
    matchAll(TRunView{records, timeRuns->StartFirsts, candidates.Begin, candidates.End});
  else
    matchAll(TSortedView{records, std::move(candidates.Sorted)});

  // The parts joined: a run of matched samples may go on across the bounds of parts.
  int32_t length = 0;  // of the run that ends at the bound reached
  for (int32_t p = 0; p < parts; ++p) {
    const TMatchRun& run = runs[p];
    const int32_t a = static_cast<int32_t>(int64_t{n} * p / parts);
    const int32_t b = static_cast<int32_t>(int64_t{n} * (p + 1) / parts);
    out.MatchedSamples += run.Matched;
    out.ClaimedTwice += run.ClaimedTwice;
    if (out.FirstMatchedFrame < 0 && run.FirstFrame >= 0) {
      out.FirstMatchedFrame = run.FirstFrame;
      out.CoveredFirst = run.FirstSample;
    }
    if (run.LastSample >= 0) out.CoveredEnd = run.LastSample + 1;
    const auto consider = [&out](int32_t first, int32_t length) {
      if (length > out.RunEnd - out.RunFirst) {
        out.RunFirst = first;
        out.RunEnd = first + length;
      }
    };
    if (run.Head == b - a) {
      length += b - a;
      consider(b - length, length);
      continue;
    }
    consider(a - length, length + run.Head);
    consider(run.BestFirst, run.BestLength);
    length = run.Tail;
  }
  buffers.SetMatched(out.MatchedSamples);
  if (out.MatchedSamples > 0) buffers.SetCurrentEnd(out.RunEnd);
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
