/*
 * Builds synthetic Iab/Vmn record data from RecordParams and writes it as a block-file pair. Each
 * Vmn channel follows a cycle of four quarters of one time base each (+on, off, -on, off),
 * decaying exponentially in the off quarters, plus a constant, a drift and Gaussian noise. The Iab
 * side carries the current of the same cycle, starting iabDelayS later in each start.
 * ParamsProblem must accept the parameters before FillRecordData fills anything; MoveIabStart and
 * RemoveIabFrames then alter the Iab side of data already filled.
 */
#include <algorithm>
#include "RecordGenerator.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <utility>

#include "BlockFile.h"
#include "Tools.h"

namespace recgen {

namespace {

// One sample every 10 ms, 100 frames a second.
constexpr int32_t FramesPerSecond = 100;
constexpr int32_t MsPerSample = 10;

// Gaussian numbers of standard deviation 1 from a Mersenne twister, two per transform.
class Gaussian {
 public:
  explicit Gaussian(uint32_t seed) : engine_(seed) {}
  // The Box-Muller transform turns two uniform numbers into two independent normal ones; the sine
  // one is kept and returned by the next call.
  double Next() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    // Adding 1 keeps u1 above 0, so the log stays finite; u1 = 1 gives r = 0.
    const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;  // (0, 1]
    const double u2 = static_cast<double>(engine_()) / 4294967296.0;          // [0, 1)
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double a = 2.0 * std::numbers::pi * u2;
    spare_ = r * std::sin(a);
    haveSpare_ = true;
    return r * std::cos(a);
  }

 private:
  std::mt19937 engine_;
  double spare_ = 0;
  bool haveSpare_ = false;
};

// Where sample j lies in the cycle: the quarter (0 +on, 1 off, 2 -on, 3 off) and the samples
// since that quarter began.
struct CyclePosition {
  int32_t quarter;
  int32_t offset;
};

// Example: timeBaseMs 2000 gives t = 200 samples and an 800-sample cycle; with phaseMs 500 (50
// samples), sample 170 lies at pos 220, quarter 1, offset 20. ParamsProblem keeps t at least 1.
CyclePosition PositionOf(const RecordParams& p, int32_t sample) {
  const int64_t t = p.timeBaseMs / MsPerSample;
  const int64_t pos = (static_cast<int64_t>(sample) + p.phaseMs / MsPerSample) % (4 * t);
  return {static_cast<int32_t>(pos / t), static_cast<int32_t>(pos % t)};
}

uint32_t Seconds(TDateTime t) {
  uint32_t s = 0;
  DateTimeToSeconds(s, t);
  return s;
}

// A zero startTime means none was given, and a fixed default date-time is used instead.
TDateTime FirstStartTime(const RecordParams& p) {
  return p.startTime != 0 ? p.startTime : platform::EncodeDate(2024, 5, 14) + platform::EncodeTime(9, 30, 0, 0);
}

// Each earlier start adds its length rounded up to whole seconds plus the gap; e.g. starts of 150
// and 200 frames with a 5 s gap put start 2 at first + 2 + 5 + 2 + 5 = first + 14 s.
uint32_t StartSeconds(const RecordParams& p, size_t start) {
  uint64_t s = Seconds(FirstStartTime(p));
  for (size_t i = 0; i < start; ++i) s += (static_cast<uint64_t>(p.startFrames[i]) + FramesPerSecond - 1) / FramesPerSecond + p.startGapS;
  return static_cast<uint32_t>(s);
}

// With no electrodes given, channels + 3 are laid along x every electrodeSpacingM, capped at
// ElectrodeCount; otherwise the given ones are copied, ParamsProblem having limited them to
// ElectrodeCount.
void FillStartRecord(const RecordParams& p, int32_t channelCount, TStartRecord& r) {
  r = TStartRecord();
  if (p.electrodes.empty()) {
    const size_t count = p.channels.size() + 3;  // Ca, Cb, P1 .. P(channels + 1)
    for (size_t e = 0; e < count && e < ElectrodeCount; ++e)
      r.Electrode[e] = TElectrodeXY(static_cast<float>(e) * p.electrodeSpacingM, 0);
    // Ca next to the potential electrodes, so that a positive Vp (M nearer the + electrode
    // than N) gives a positive geometric factor and so a positive Rho.
    std::swap(r.Electrode[0], r.Electrode[1]);
  } else {
    for (size_t e = 0; e < p.electrodes.size(); ++e) r.Electrode[e] = p.electrodes[e];
  }
  r.Latitude = p.latitudeNmea;
  r.Longitude = p.longitudeNmea;
  r.InjectedCurrent = p.currentMa;
  r.ChannelCount = channelCount;
  r.InputRange = p.inputRange;
  r.AltitudeZ = p.altitudeM;
  r.RxBattery = p.rxBattery;
  r.RxTemperature = p.rxTemperature;
}

// The counter goes from bit 8 up and the value count from bit 4 (at most 15 by ParamsProblem);
// with pps set, every 100th counter, each whole second, also gets FlagPps.
uint32_t FlagsOf(uint32_t counter, int32_t values, bool pps) {
  uint32_t flags = (counter << 8) | (static_cast<uint32_t>(values) << 4);
  if (pps && counter % FramesPerSecond == 0) flags |= FlagPps;
  return flags;
}

}  // namespace

// The Iab side of a start is iabDelayS seconds shorter than its Vmn side; at() throws for a start
// past the list.
int32_t IabStartFrames(const RecordParams& params, size_t start) {
  return params.startFrames.at(start) - FramesPerSecond * params.iabDelayS;
}

TDateTime StartTimeOf(const RecordParams& params, size_t start) {
  TDateTime t;
  SecondsToDateTime(StartSeconds(params, start), t);
  return t;
}

// In quarters 0 and 2 the channel sits at ±vpMv; in the off quarters it decays from sign × vpMv ×
// chargeabilityMvV / 1000 with time constant decayMs from the quarter's start, or is 0 with no
// decay. Quarter 1 keeps the + sign and quarter 3 the - sign, so each decay follows its own on
// quarter.
float IdealVoltageMv(const RecordParams& params, size_t channel, int32_t sample) {
  const ChannelSignal& c = params.channels.at(channel);
  const CyclePosition at = PositionOf(params, sample);
  const float sign = at.quarter < 2 ? 1.0f : -1.0f;
  if (at.quarter % 2 == 0) return sign * c.vpMv;
  if (c.decayMs <= 0) return 0;
  const double u = static_cast<double>(at.offset) * MsPerSample;
  return static_cast<float>(sign * c.vpMv * (c.chargeabilityMvV / 1000.0) * std::exp(-u / c.decayMs));
}

// +currentMa in quarter 0, -currentMa in quarter 2, 0 in both off quarters.
float IdealCurrentMa(const RecordParams& params, int32_t sample) {
  const CyclePosition at = PositionOf(params, sample);
  if (at.quarter % 2 == 1) return 0;
  return at.quarter == 0 ? params.currentMa : -params.currentMa;
}

// Returns the first rule that fails, as text, or an empty string when every rule holds.
std::string ParamsProblem(const RecordParams& p) {
  if (p.timeBaseMs < MsPerSample || p.timeBaseMs % MsPerSample != 0) return "the time base must be a positive multiple of 10 ms";
  if (p.timeBaseMs > 1000000) return "the time base must not exceed 1,000,000 ms";
  if (p.phaseMs < 0 || p.phaseMs % MsPerSample != 0 || p.phaseMs >= 4 * p.timeBaseMs)
    return "the phase must be a multiple of 10 ms from 0 to 4 time bases less 10 ms";
  if (p.channels.empty() || p.channels.size() > 15) return "the channel count must be 1 to 15";
  if (p.startFrames.empty()) return "there must be at least one start";
  if (p.startFrames.size() > static_cast<size_t>(MaxStarts)) return "more starts than the record data holds";
  if (p.startGapS < 0) return "the gap between starts must not be negative";
  if (p.iabDelayS < 0 || p.iabDelayS > MaxFrames / FramesPerSecond) return "the Iab delay must lie from 0 to 72,000 s";
  int64_t frames = 0;
  for (int32_t n : p.startFrames) {
    if (n - static_cast<int64_t>(FramesPerSecond) * p.iabDelayS < 1) return "every start needs at least one frame on each side";
    // A start's frames are numbered by the flags' counter, so no start may be longer than its
    // largest value plus one.
    if (n > static_cast<int32_t>(FlagCounter(0xFFFFFFFFu)) + 1) return "a start is longer than the frame counter runs";
    frames += n;
  }
  if (frames > MaxFrames) return "more frames than the record data holds";
  if (p.electrodes.size() > static_cast<size_t>(ElectrodeCount)) return "at most 23 electrodes";
  const TDateTime first = FirstStartTime(p);
  const TDateTime epoch = platform::EncodeDate(1990, 1, 1);
  // 49710 days is just under 2^32 seconds, the span of the unsigned seconds since 1990 that
  // Seconds returns.
  if (!(first >= epoch && first - epoch < 49710)) return "the start time must lie from 1990 to 2126";
  uint64_t end = Seconds(first);
  // Summed the same way StartSeconds places starts, in 64 bits so that it can be held against the
  // 32-bit limit.
  for (int32_t n : p.startFrames) end += (static_cast<uint64_t>(n) + FramesPerSecond - 1) / FramesPerSecond + static_cast<uint64_t>(p.startGapS);
  if (end > 0xFFFFFFFFu) return "the record ends after the last time a block file can hold";
  return {};
}

// Throws std::invalid_argument before touching records when the parameters fail. Both sides are
// refilled from frame 0; the two noise streams come from differently derived seeds, so the Iab
// current noise does not repeat the Vmn noise.
void FillRecordData(const RecordParams& p, TRecordData& records) {
  if (const std::string problem = ParamsProblem(p); !problem.empty()) throw std::invalid_argument(problem);
  const int32_t channels = static_cast<int32_t>(p.channels.size());
  Gaussian vmnNoise(p.seed);
  Gaussian iabNoise(p.seed ^ 0x9E3779B9u);

  TStartTable& vt = records.VmnStarts;
  TStartTable& it = records.IabStarts;
  vt.Clear();
  it.Clear();
  records.VmnFrames.Reset(channels);
  int32_t vk = 0;
  int32_t ik = 0;
  for (size_t s = 0; s < p.startFrames.size(); ++s) {
    const uint32_t seconds = StartSeconds(p, s);
    const int32_t vmnFrames = p.startFrames[s];
    FillStartRecord(p, channels, vt.Starts[vt.StartCount]);
    vt.FirstFrame[vt.StartCount] = vk;
    vt.StartFrameCount[vt.StartCount] = vmnFrames;
    ++vt.StartCount;
    for (int32_t j = 0; j < vmnFrames; ++j, ++vk) {
      const auto f = records.VmnFrames[vk];
      const uint32_t counter = static_cast<uint32_t>(j);
      f.Time = FrameDateTime(seconds, counter);
      f.Sample.Flags = FlagsOf(counter, channels, p.vmnPps);
      const double t = static_cast<double>(j) / FramesPerSecond;
      // Value slots past the channel count are set to 0 so that no earlier numbers stay in the
      // frame.
      for (int32_t c = 0; c < f.Sample.Value.size(); ++c) {
        if (c >= channels) {
          f.Sample.Value[c] = 0;
          continue;
        }
        const ChannelSignal& sig = p.channels[static_cast<size_t>(c)];
        // The cycle and the drift restart at each start's sample 0, so every start begins at the
        // same phase.
        double v = IdealVoltageMv(p, static_cast<size_t>(c), j) + sig.spMv + sig.driftMvPerS * t;
        if (sig.noiseMv > 0) v += sig.noiseMv * vmnNoise.Next();
        f.Sample.Value[c] = static_cast<float>(v);
      }
    }

    // The Iab side begins delay frames into the start: its frame j takes the current of Vmn sample
    // j + delay, its times start iabDelayS seconds later, and its counter restarts at 0.
    const int32_t delay = FramesPerSecond * p.iabDelayS;
    const int32_t iabFrames = vmnFrames - delay;
    FillStartRecord(p, 1, it.Starts[it.StartCount]);
    it.FirstFrame[it.StartCount] = ik;
    it.StartFrameCount[it.StartCount] = iabFrames;
    ++it.StartCount;
    for (int32_t j = 0; j < iabFrames; ++j, ++ik) {
      TIabFrame& f = records.IabFrames[ik];
      const uint32_t counter = static_cast<uint32_t>(j);
      f.Time = FrameDateTime(seconds + static_cast<uint32_t>(p.iabDelayS), counter);
      f.Sample.Flags = FlagsOf(counter, 1, p.iabPps);
      double a = IdealCurrentMa(p, j + delay);
      if (p.currentNoiseMa > 0) a += p.currentNoiseMa * iabNoise.Next();
      f.Sample.Current = static_cast<float>(a);
    }
  }
  vt.FrameCount = vk;
  it.FrameCount = ik;
  records.ChannelCount = channels;
}

// Shifts every frame time of Iab start `start` by `seconds`, divided by 86400 because TDateTime
// counts days; the start table is left as it is.
void MoveIabStart(TRecordData& records, int32_t start, double seconds) {
  const TStartTable& t = records.IabStarts;
  const int32_t a = t.FirstFrame[start];
  for (int32_t k = a; k < a + t.StartFrameCount[start]; ++k) records.IabFrames[k].Time += seconds / 86400.0;
}

void RemoveIabFrames(TRecordData& records, int32_t first, int32_t count) {
  TStartTable& t = records.IabStarts;
  count = std::min(count, t.FrameCount - first);
  std::copy(records.IabFrames.begin() + first + count, records.IabFrames.begin() + t.FrameCount,
            records.IabFrames.begin() + first);
  t.FrameCount -= count;
  const auto moved = [&](int32_t k) { return k <= first ? k : std::max(first, k - count); };
  for (int32_t s = 0; s < t.StartCount; ++s) {
    const int32_t a = t.FirstFrame[s], b = a + t.StartFrameCount[s];
    t.FirstFrame[s] = moved(a);
    t.StartFrameCount[s] = moved(b) - moved(a);
  }
}

// Fills records (throwing on bad parameters), then writes base.iab and base.vmn in that order; a
// failed write throws with the writer's message, and a failure on .vmn leaves the .iab already
// written.
void WriteRecordPair(const RecordParams& params, const std::filesystem::path& base, TRecordData& records) {
  FillRecordData(params, records);
  for (const auto& [side, ext] : {std::pair{RecordSide::Iab, ".iab"}, std::pair{RecordSide::Vmn, ".vmn"}}) {
    std::filesystem::path path = base;
    path += ext;
    const BlockWriteResult r = WriteBlockFile(records, side, path);
    if (!r.ok) throw std::runtime_error(r.message);
  }
}

// The same, with a record data of its own on the heap, dropped after the write.
void WriteRecordPair(const RecordParams& params, const std::filesystem::path& base) {
  auto records = std::make_unique<TRecordData>();
  WriteRecordPair(params, base, *records);
}

}  // namespace recgen
