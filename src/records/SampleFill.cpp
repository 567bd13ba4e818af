#include "SampleFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TSampleBuffers::Resize(int32_t count) {
  count = std::clamp(count, 0, SampleBufferSize);
  if (m_high > count) {
    std::memset(m_voltage.data() + count, 0, sizeof(float) * static_cast<size_t>(m_high - count));
    std::memset(m_current.data() + count, 0, sizeof(float) * static_cast<size_t>(m_high - count));
  }
  m_count = count;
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

}  // namespace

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
  if (ChannelOfStart(records, start, channel)) {
    for (int32_t i = 0; i < n; ++i) voltage[i] = records.VmnFrames[f + i].Sample.Value[channel];
  } else {
    std::fill(voltage, voltage + n, 0.0f);
    out.ChannelRefused = true;
  }
  std::fill(current, current + n, 0.0f);
  if (L < 1) return out;

  const auto iabTime = [&records](int32_t k) { return records.IabFrames[k].Time; };
  double t = records.VmnFrames[f].Time - options.TimeOffset / SecondsPerDay;

  // First match: the frame nearest before or after t, taken when it lies within 5 ms. Once a
  // frame lies after t the nearest distance only grows, and every later frame is passed over.
  int32_t j = 0;
  double c = 1.0;
  for (int32_t k = 0; k < L; ++k) {
    const double x = t - iabTime(k);
    if (std::fabs(x) > c) continue;
    c = x;
    if (std::fabs(x) <= Ms5) {
      j = k;
      t = iabTime(k);
      break;
    }
    if (c < 0) break;
  }

  for (int32_t i = 0; i < n; ++i) {
    if (options.ProcessMessages && i % ProcessMessagesStep == 0) options.ProcessMessages();
    const double ti = t + i * Ms10;
    while (j + 200 < L && iabTime(j + 200) <= ti + Ms10) j += 200;
    while (j < L) {
      const double dt = iabTime(j) - ti;
      if (dt > Ms10) break;
      if (dt >= -Ms5) {
        current[i] = records.IabFrames[j].Sample.Current;
        ++out.MatchedSamples;
        if (out.FirstMatchedFrame < 0) {
          out.FirstMatchedFrame = j;
          if (options.ISpacingUsed) {
            const int32_t s = IabStartOf(records.IabStarts, j);
            if (s >= 0) {
              TStartRecord& vmn = records.VmnStarts.Starts[start];
              vmn.Electrode[0] = records.IabStarts.Starts[s].Electrode[0];
              vmn.Electrode[1] = records.IabStarts.Starts[s].Electrode[1];
              out.SpacingCopied = true;
            }
          }
        }
        break;
      }
      ++j;
    }
  }
  return out;
}
