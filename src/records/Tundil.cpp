#include "Tundil.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Positions of one array, absolute from the array's start, known to hold no edge candidate
// for the time base of the running analysis. A scan that finds nothing leaves its reach here,
// so that the next scan over the same samples (the analysis moves on by about T after each
// failure) evaluates only what it has not seen; without this a dead channel costs the square
// of its length.
struct EdgeMemo {
  int64_t freeBegin = 0;
  int64_t freeEnd = 0;

  bool Holds(int64_t i) const { return i >= freeBegin && i < freeEnd; }
  void Learn(int64_t begin, int64_t end) {
    if (end <= begin) return;
    if (begin <= freeEnd && end >= freeBegin) {
      freeBegin = std::min(freeBegin, begin);
      freeEnd = std::max(freeEnd, end);
    } else {
      freeBegin = begin;
      freeEnd = end;
    }
  }
};

// The samples of the start and how far they are valid.
struct Samples {
  const float* v;   // voltage, index 0 = first frame of the start
  const float* c;   // current, or null
  int64_t count;    // valid samples of both
  EdgeMemo vMemo;
  EdgeMemo cMemo;
};

inline float SecondDiff(const float* a, int64_t j, int64_t T) { return (a[j] - 2.0f * a[j + 2 * T] + a[j + 4 * T]) / 4.0f; }
inline float SumTerm(const float* a, int64_t j, int64_t T) { return (a[j] + 2.0f * a[j + 2 * T] + a[j + 4 * T]) / 4.0f; }

// FindEdge over base[off .. off + n - 1]. Blocks of candidates p .. p + 2T - 1 start at p = 0,
// T, 2T ...; a candidate i counts when everything it reads lies inside the n samples: its
// second differences d(j) for j = i .. i + 15 read up to i + 15 + 4T, so i < n - 4T - 15. A
// block with some candidates past that is judged on the ones before it (the last block, and
// the one before it, are cut there). The best sum is checked after each block.
//
// Each position is evaluated once: a position revisited by the overlapping next block cannot
// raise the best sum again (only a strictly greater sum replaces it), so the outcome is that of
// the block-by-block scan. Positions in the memo's candidate-free stretch are skipped; they
// could not change the best sum either.
float ScanEdge(const float* base, int64_t off, int64_t n, int64_t T, int32_t& pos, float scale, EdgeMemo* memo) {
  pos = -1;
  if (T <= 0) return -1.0f;
  const int64_t iEnd = n - 4 * T - 15;  // candidates 0 .. iEnd - 1; block p is judged at p + 2T
  if (iEnd <= 0) return -1.0f;
  const float threshold = 1.92f * scale;
  const float* a = base + off;

  constexpr int64_t Chunk = 1024;
  float t[Chunk + 16];
  float best = 0.0f;
  int64_t nextCheck = 2 * T;
  int64_t lastCandidate = -1;
  int64_t i = 0;
  while (true) {
    if (i == nextCheck) {
      if (best > threshold) return best;
      nextCheck += T;
    }
    if (i >= iEnd) break;
    if (memo && memo->Holds(off + i)) {
      const int64_t to = std::min(memo->freeEnd - off, iEnd);
      if (to > nextCheck) {
        if (best > threshold) return best;
        nextCheck = std::max<int64_t>((to + T - 1) / T * T, 2 * T);
      }
      i = to;
      continue;
    }
    int64_t end = std::min({i + Chunk, nextCheck, iEnd});
    if (memo && memo->freeBegin > off + i) end = std::min(end, memo->freeBegin - off);
    // 4 x d(a, j) for j = i .. end + 14.
    for (int64_t j = i; j < end + 15; ++j) t[j - i] = a[j] - 2.0f * a[j + 2 * T] + a[j + 4 * T];
    for (int64_t k = i; k < end; ++k) {
      const float* u = t + (k - i);
      const float a0 = std::fabs(u[0] + u[1] + u[2] + u[3]);
      const float a8 = std::fabs(u[8] + u[9] + u[10] + u[11]);
      const float a12 = std::fabs(u[12] + u[13] + u[14] + u[15]);
      const float g = a0 / 2.0f;
      if (a0 - a8 > g && a0 - a12 > g) {
        lastCandidate = k;
        const float sum = (a0 - a8) + (a0 - a12);
        if (sum > best) {
          best = sum;
          pos = static_cast<int32_t>(k + T + 3);
        }
      }
    }
    i = end;
  }
  // The last blocks, cut at the end of the samples, are judged here.
  if (best > threshold) return best;
  if (memo) memo->Learn(off + (lastCandidate >= 0 ? lastCandidate + 1 : 0), off + iEnd);
  return -1.0f;
}

// The offsets from an expected edge that the searches accept: -5 .. 5 samples.
constexpr int64_t EdgeTolerance = 5;

// The search from an edge finds the next one, a half-period (2T) on. When the search from the
// start of the requested span finds its edge within the tolerance of 2T, the span's start is
// taken as an edge itself: a span that starts where a previous analysis found its first edge
// then keeps it, instead of moving on by a half-period on each new computation over it. The
// stacking takes up the small shift as it does for every edge. A shift that would lead before
// the start's first sample leaves the edge as found.
bool SpanStartsOnEdge(int64_t spanStart, int64_t found, int64_t T) {
  const int64_t shift = found - 2 * T;
  return shift >= -EdgeTolerance && shift <= EdgeTolerance && spanStart + shift >= 0;
}

float ScanEdgeShift(const float* base, int64_t off, int64_t n, int64_t T, int32_t& shift, float scale, EdgeMemo* memo) {
  int32_t p = -1;
  const float r = ScanEdge(base, off, n, T, p, scale, memo);
  if (p < 0) return -1.0f;
  int64_t q = p;
  if (q > T) q -= 2 * T;
  if (q > EdgeTolerance || q < -EdgeTolerance) return -1.0f;
  shift = static_cast<int32_t>(q);
  return r;
}

// Edge searches of the analysis: n as the algorithm asks, cut to the valid samples; a search
// that would start before the start's first sample finds nothing.
float Edge(Samples& s, bool onCurrent, int64_t at, int64_t n, int64_t T, int32_t& pos, float scale) {
  if (at < 0) {
    pos = -1;
    return -1.0f;
  }
  n = std::min(n, s.count - at);
  return ScanEdge(onCurrent ? s.c : s.v, at, n, T, pos, scale, onCurrent ? &s.cMemo : &s.vMemo);
}

float EdgeShift(Samples& s, bool onCurrent, int64_t at, int64_t n, int64_t T, int32_t& shift, float scale) {
  if (at < 0) return -1.0f;
  n = std::min(n, s.count - at);
  return ScanEdgeShift(onCurrent ? s.c : s.v, at, n, T, shift, scale, onCurrent ? &s.cMemo : &s.vMemo);
}

// Mean of d(a, j) over j = from .. to (inclusive); 0 for an empty range.
float MeanD(const float* a, int64_t from, int64_t to, int64_t T) {
  if (to < from) return 0.0f;
  float sum = 0.0f;
  for (int64_t j = from; j <= to; ++j) sum += SecondDiff(a, j, T);
  return sum / static_cast<float>(to - from + 1);
}

void ClearResults(TResultEntry& e) {
  e.Stack = 0;
  e.CurvePoints = 0;
  std::fill(std::begin(e.Curve), std::end(e.Curve), 0.0f);
  e.Vp = e.Sp = e.Q = e.M = e.Rho = 0.0f;
  std::fill(std::begin(e.Mi), std::end(e.Mi), 0.0f);
}

// Keeps the window inside the valid samples: 0 <= FirstIndex <= LastIndex <= SampleCount.
void Bound(TResultEntry& e) {
  e.SampleCount = std::clamp(e.SampleCount, 0, MaxComputedSamples);
  e.FirstIndex = std::clamp(e.FirstIndex, 0, e.SampleCount);
  e.LastIndex = std::clamp(e.LastIndex, e.FirstIndex, e.SampleCount);
}



// The filters of a half-period starting at p; true when it is to be skipped. `small` is the
// mean below which the on-time is taken as without self-potential jump.
bool Rejected(const float* v, int64_t p, int64_t T, uint32_t filters, float small, int32_t stack, float history[4]) {
  if (filters & SpJumpsBit) {
    float sum = 0.0f, x1 = 0.0f;
    int64_t count = 0;
    for (int64_t j = p + 6; j <= p + T - 5; ++j) {
      const float d = SecondDiff(v, j, T);
      sum += d;
      x1 = std::max(x1, std::fabs(d));
      ++count;
    }
    const float m1 = count > 0 ? sum / static_cast<float>(count) : 0.0f;
    if (std::fabs(m1) <= small)
      x1 = 999999.0f;
    else if (x1 > 1.2f * std::fabs(m1))
      return true;
    float x2 = 0.0f;
    for (int64_t j = p + T + 6; j <= p + 2 * T - 5; ++j) x2 = std::max(x2, std::fabs(SecondDiff(v, j, T)));
    if (x2 > std::fabs(x1 / 1.8f)) return true;
  }
  if (filters & RejectNoiseBit) {
    float sum = 0.0f, squares = 0.0f;
    for (int64_t j = p; j < p + 2 * T; ++j) {
      const float d = SecondDiff(v, j, T);
      sum += d;
      squares += d * d;
    }
    const float n = static_cast<float>(2 * T);
    const float mean = sum / n;
    const float sigma = std::sqrt(std::fabs(squares / n - mean * mean));
    const float a = (sigma + history[0] + history[1] + history[2]) / 4.0f;
    if (std::fabs(sigma) > 2.0f * std::fabs(a) && stack >= 5) return true;
    history[0] = history[1];
    history[1] = history[2];
    history[2] = history[3];
    history[3] = sigma;
  }
  return false;
}

void Rho(TResultEntry& e, bool withCurrent) {
  if (std::fabs(e.In) > 0.001f) {
    if (withCurrent && (e.ProcessFlags & ReverseIabBit)) e.Vp = -e.Vp;
    e.Rho = e.Vp / e.In * GeometricFactor(e.Start.Electrode, e.Channel);
    if ((e.ProcessFlags & AbsoluteRhoBit) || !withCurrent) e.Rho = std::fabs(e.Rho);
  }
}

void NegateCycle(TResultEntry& e, int64_t T) {
  e.In = -e.In;
  e.Vp = -e.Vp;
  for (int64_t j = 0; j < 4 * T; ++j) e.Curve[j] = -e.Curve[j];
}

// One stacking pass from FirstIndex; with `withCurrent` the current edges are followed from
// sample cStart.
void Stack(Samples& s, bool withCurrent, int64_t cStart, TResultEntry& e) {
  const int64_t T = AnalysedTime(e);
  if (T == 0) return;
  // The primary-voltage window never starts before its half-period.
  const int64_t vFrom = std::max<int64_t>(int64_t{e.Timing.VDelay} - 2, 0);
  const int64_t first = e.FirstIndex;
  const float* v = s.v + first;
  const float* c = withCurrent && s.c ? s.c + cStart : nullptr;
  int64_t end = first;
  const int64_t D = std::min<int64_t>(int64_t{e.LastIndex} + 1 - first, s.count - first);

  e.Stack = 0;
  e.Vp = e.Sp = e.M = e.Q = 0.0f;
  std::fill(std::begin(e.Mi), std::end(e.Mi), 0.0f);
  std::fill(e.Curve, e.Curve + 4 * T, 0.0f);
  int64_t p = 0, q = 0;
  int32_t k = 0, kc = 0;
  float iacc = 0.0f;
  float history[4] = {};

  // A pass moves p on by at least 2T - 5; the guard only matters for time bases of 1 or 2.
  for (int64_t guard = 0; p < D - 6 * T && guard <= s.count; ++guard) {
    const float e1 = EdgeShift(s, false, first + p, D - k, T, k, 1.0f);
    if (e1 < 0) break;
    int32_t unused = 0;
    const float e2 = EdgeShift(s, false, first + p + 2 * T + k, D - k - 2 * T, T, unused, 1.0f);
    if (!(e1 / 1.4f <= e2 && e2 <= 1.4f * e1)) break;
    p += k;
    if (p >= D - 6 * T || first + p < 0) break;
    if (c) {
      if (EdgeShift(s, true, cStart + q, D - kc, T, kc, 128.0f) < 0) break;
      q += kc;
      if (cStart + q < 0) break;
    }
    if (Rejected(v, p, T, e.FilterFlags, 1.0f, e.Stack, history)) {
      p += 4 * T;
      q += 4 * T;
      continue;
    }
    ++e.Stack;
    const float sign = (e.Stack % 2 == 1) ? 1.0f : -1.0f;
    float sp = 0.0f;
    for (int64_t j = p; j < p + 2 * T; ++j) {
      e.Curve[j - p] += sign * SecondDiff(v, j, T);
      sp += SumTerm(v, j, T);
    }
    e.Sp += sp / static_cast<float>(2 * T);
    const float vp = MeanD(v, p + vFrom, p + T - 9, T);
    e.Vp += sign * vp;
    if (c) iacc += sign * MeanD(c, q + vFrom, q + T - 9, T);
    p += T;  // the switch-off
    q += 2 * T;

    // Chargeability windows, ending before the next on-time.
    int64_t w = p + 3 + e.Timing.MDelay;
    float total = 0.0f;
    int64_t count = 0;
    for (int i = 0; i < IpWindowCount; ++i) {
      const int64_t width = e.Timing.Tm[i];
      if (width == 0) continue;
      float sum = 0.0f;
      int64_t n = 0;
      for (int64_t j = w; j < w + width && j < p + T; ++j) {
        const float x = 1000.0f * SecondDiff(v, j, T);
        sum += x;
        total += x;
        ++n;
      }
      if (n > 0 && vp != 0.0f) e.Mi[i] += sum / static_cast<float>(n) / vp;
      count += n;
      w += width;
    }
    if (count > 0 && vp != 0.0f) {
      const float mstep = total / static_cast<float>(count) / vp;
      e.M += mstep;
      e.Q += mstep * mstep;
    }
    p += T;
    end = first + p + 4 * T;
  }
  e.LastIndex = static_cast<int32_t>(std::clamp<int64_t>(end, first, s.count));

  if (e.Stack > 0) {
    const float n = static_cast<float>(e.Stack);
    for (int64_t j = 0; j < 2 * T; ++j) e.Curve[j] /= n;
    for (int64_t j = 0; j < 2 * T; ++j) e.Curve[2 * T + j] = -e.Curve[j];
    e.CurvePoints = static_cast<int32_t>(4 * T);
    e.Sp /= n;
    e.Vp /= n;
    iacc /= n;
    for (float& m : e.Mi) m /= n;
    e.M /= n;
    e.Q = std::sqrt(std::fabs(e.Q / n - e.M * e.M));
    if (std::fabs(iacc) > 0.001f) e.In = iacc;
    if (e.In < 0) NegateCycle(e, T);
  }
  Rho(e, c != nullptr);
}

int32_t OnVoltage(Samples& s, TResultEntry& e) {
  Bound(e);
  int64_t pos = e.FirstIndex;
  const int32_t last0 = e.LastIndex;
  int64_t D = std::min<int64_t>(e.LastIndex - e.FirstIndex, s.count - e.FirstIndex);
  ClearResults(e);
  if (e.Timing.Time == 0) return 0;
  const int64_t T = AnalysedTime(e);
  auto fail = [&e] {
    ClearResults(e);
    e.LastIndex = e.FirstIndex;
    return 0;
  };
  if (D < MinimumSpan(e)) return fail();

  const int64_t spanStart = pos;
  // Every pass moves on by T + k >= 1 sample: the loop ends within D passes.
  while (true) {
    int32_t k = -1;
    const float e1 = Edge(s, false, pos, D, T, k, 1.0f);
    if (k == 2 * T || (pos == spanStart && SpanStartsOnEdge(pos, k, T))) k = 0;
    if (k + T < 1) k = static_cast<int32_t>(1 - T);
    pos += k;
    e.FirstIndex = static_cast<int32_t>(std::max<int64_t>(pos, 0));
    if (k >= 0) {
      int32_t unused = 0;
      const float e2 = EdgeShift(s, false, pos, D - k, T, unused, 1.0f);
      if (0.5f * e1 < e2 && e2 < 1.5f * e1) {
        const int64_t j = pos > 2 * T ? pos - 2 * T : pos;
        int32_t c = -1;
        const float e3 = s.c ? Edge(s, true, j, D - k, T, c, 1.0f) : -1.0f;
        if (e3 > 0) {
          int64_t cc = int64_t{c} - 2 * T;
          if (cc == 2 * T) cc = 0;
          if (cc > T / 2) cc += 2 * T;
          const int64_t w = pos + cc <= 0 ? pos : pos + cc;
          Stack(s, true, w, e);
        } else {
          Stack(s, false, 0, e);
        }
        if (e.LastIndex > int64_t{e.FirstIndex} + 10 * T) return 1;
      }
    }
    e.LastIndex = last0;
    pos += T;
    D -= T + k;
    if (D <= MinimumSpan(e)) return fail();
  }
}

bool OnCurrent(Samples& s, TResultEntry& e) {
  Bound(e);
  e.Stack = 0;
  e.Vp = e.Sp = e.M = e.Q = 0.0f;
  std::fill(std::begin(e.Mi), std::end(e.Mi), 0.0f);
  if (e.Timing.Time == 0) return false;
  // The cycle is accumulated from zero whatever the entry held before.
  e.CurvePoints = 0;
  std::fill(std::begin(e.Curve), std::end(e.Curve), 0.0f);
  const int64_t T = AnalysedTime(e);
  const int64_t vFrom = std::max<int64_t>(int64_t{e.Timing.VDelay} - 2, 0);
  const int64_t MD = e.Timing.MDelay;
  const int64_t span = e.Timing.WindowSpan();
  const float* v = s.v;
  const float* cur = s.c;

  int64_t D = std::min<int64_t>(int64_t{e.LastIndex} + 1 - e.FirstIndex, s.count - e.FirstIndex);
  bool found = false;
  int64_t p = e.FirstIndex, q = e.FirstIndex;
  int32_t c = 0;
  // Lock search: three consecutive current edges of consistent strength. Each pass moves on
  // by more than 3T.
  if (cur) {
    while (p < s.count + e.FirstIndex - 8 * T) {
      const float e1 = Edge(s, true, p, D, T, c, 128.0f);
      if (e1 < 0) break;
      if (p == e.FirstIndex && SpanStartsOnEdge(p, c, T)) c = 0;
      q = p + c;
      p = q;
      const float e2 = EdgeShift(s, true, q + 2 * T, D - c - 2 * T, T, c, 128.0f);
      if (e1 / 1.2f < e2 && e2 < 1.2f * e1) {
        int32_t unused = 0;
        const float e3 = EdgeShift(s, true, q + 4 * T, D - c - 4 * T, T, unused, 128.0f);
        if (e2 / 1.2f < e3 && e3 < 1.2f * e2) {
          found = true;
          break;
        }
      }
      if (p >= s.count + e.FirstIndex - 10 * T) break;
      p += 2 * T;
    }
  }
  if (!found)
    p = e.FirstIndex;
  else
    e.FirstIndex = static_cast<int32_t>(p);
  D = std::min<int64_t>(int64_t{e.LastIndex} + 1 - e.FirstIndex, s.count - e.FirstIndex);
  e.LastIndex = static_cast<int32_t>(e.FirstIndex + D);

  float sign = -1.0f, mstep = 0.0f, msq = 0.0f, iacc = 0.0f;
  float history[4] = {};
  const int64_t first = e.FirstIndex;
  for (int64_t guard = 0; p < D + first - 6 * T - 1 && guard <= s.count; ++guard) {
    if (found) {
      const float e1 = EdgeShift(s, true, q, D - c, T, c, 128.0f);
      if (e1 < 0) break;
      int32_t unused = 0;
      const float e2 = EdgeShift(s, true, q + 2 * T + c, D - c - 2 * T, T, unused, 128.0f);
      if (!(e1 / 1.2f <= e2 && e2 <= 1.2f * e1)) break;
      if (c != 0) {
        q += c;
        p = q;
      }
      if (p >= D + first - 6 * T) break;
    }
    if (p < 0) break;
    if (Rejected(v, p, T, e.FilterFlags, 0.5f, e.Stack, history)) {
      p += 4 * T;
      q += 4 * T;
      continue;
    }
    ++e.Stack;
    sign = -sign;
    float sp = 0.0f;
    for (int64_t j = p; j < p + 2 * T; ++j) {
      e.Curve[j - p] += sign * SecondDiff(v, j, T);
      sp += v[j];
    }
    e.Sp += sp / static_cast<float>(2 * T);
    // The whole chargeability span, kept inside the off-time.
    const float mw = MeanD(v, p + T + MD + 3, std::min(p + T + MD + 2 + span, p + 2 * T - 1), T);
    mstep += sign * mw;
    msq += mw * mw;
    if (found) iacc += sign * MeanD(cur, q + vFrom, q + T - 9, T);
    p += 2 * T;
    q += 2 * T;
  }
  if (e.FirstIndex == p) {
    e.Stack = 0;
    e.LastIndex = static_cast<int32_t>(p);
  } else {
    e.LastIndex = static_cast<int32_t>(std::clamp<int64_t>(p + 4 * T, e.FirstIndex, s.count));
  }

  if (e.Stack > 0) {
    const float n = static_cast<float>(e.Stack);
    for (int64_t j = 0; j < 2 * T; ++j) e.Curve[j] /= n;
    for (int64_t j = 0; j < 2 * T; ++j) e.Curve[2 * T + j] = -e.Curve[j];
    e.CurvePoints = static_cast<int32_t>(4 * T);

    int32_t edge = 0;
    const float r = FindCurveEdge(e.Curve, static_cast<int32_t>(T), edge);
    if (r > 0 && (!found || edge == 3 * T) && edge != 2 * T) {
      if (edge == 3 * T) edge = static_cast<int32_t>(T);
      float turned[CurveCapacity];
      for (int64_t j = 0; j < 4 * T; ++j) turned[j] = e.Curve[(j + edge) % (4 * T)];
      std::copy(turned, turned + 4 * T, e.Curve);
    }

    e.Sp /= n;
    e.Vp = 0.0f;
    {
      float sum = 0.0f;
      int64_t count = 0;
      for (int64_t j = vFrom; j <= T - 9; ++j, ++count) sum += e.Curve[j];
      if (count > 0) e.Vp = sum / static_cast<float>(count);
    }
    iacc /= n;
    if (std::fabs(iacc) > 0.001f) e.In = iacc;

    int64_t w = T + 3 + MD;
    float total = 0.0f;
    int64_t count = 0;
    for (int i = 0; i < IpWindowCount; ++i) {
      const int64_t width = e.Timing.Tm[i];
      if (width == 0) continue;
      float sum = 0.0f;
      int64_t m = 0;
      for (int64_t j = w; j < w + width && j < 4 * T; ++j) {
        const float x = 1000.0f * e.Curve[j];
        sum += x;
        total += x;
        ++m;
      }
      if (m > 0 && std::fabs(e.Vp) > 0.0001f) e.Mi[i] += sum / static_cast<float>(m) / e.Vp;
      count += m;
      w += width;
    }
    mstep /= n;
    e.Q = std::sqrt(std::fabs(msq / n - mstep * mstep));
    if (count > 0 && std::fabs(e.Vp) > 0.0001f) {
      e.M = total / static_cast<float>(count) / e.Vp;
      e.Q = 1000.0f * e.Q / std::fabs(e.Vp);
    }
    if (e.In < 0) NegateCycle(e, T);
  }
  Rho(e, found);
  return found;
}

}  // namespace

int64_t AnalysedTime(const TResultEntry& e) { return std::min<int64_t>(e.Timing.Time, MaxAnalysedTime); }

int64_t MinimumSpan(const TResultEntry& e) { return 8 * AnalysedTime(e) + 16; }

float FindEdge(const float* a, int32_t n, int32_t T, int32_t& pos, float scale) {
  return ScanEdge(a, 0, n, T, pos, scale, nullptr);
}

float FindEdgeShift(const float* a, int32_t n, int32_t T, int32_t& shift, float scale) {
  return ScanEdgeShift(a, 0, n, T, shift, scale, nullptr);
}

float FindCurveEdge(const float* c, int32_t T, int32_t& pos) {
  pos = 0;
  if (T <= 0) return -1.0f;
  T = std::min(T, MaxAnalysedTime);
  float best = 0.0f;
  for (int32_t i = 0; i < 2 * T; ++i) {
    const float a0 = std::fabs(c[i] + c[i + 1] + c[i + 2] + c[i + 3]);
    const float a8 = std::fabs(c[i + 8] + c[i + 9] + c[i + 10] + c[i + 11]);
    const float a12 = std::fabs(c[i + 12] + c[i + 13] + c[i + 14] + c[i + 15]);
    if (a0 - a8 > a0 / 2.0f && a0 - a12 > a0 / 2.0f && (a0 - a12) + (a0 - a8) > best) {
      best = (a0 - a12) + (a0 - a8);
      pos = i + 3 + T;
    }
  }
  if (best <= 0.24f) {
    pos = 0;
    return -1.0f;
  }
  return best;
}

float GeometricFactor(const TElectrodeXY* E, int32_t channel) {
  if (E == nullptr || channel < 0 || channel + 3 >= ElectrodeCount) return 1.0f;
  auto remote = [](const TElectrodeXY& e) {
    const float x = std::fabs(e.X);
    return x > 99999.89f && x < 100000.09f;
  };
  auto term = [&](const TElectrodeXY& a, const TElectrodeXY& b) {
    if (remote(a) || remote(b)) return 0.0;
    const double dx = double{a.X} - b.X, dy = double{a.Y} - b.Y;
    const double d = std::sqrt(dx * dx + dy * dy);
    return d == 0.0 ? 0.0 : 1.0 / d;
  };
  const TElectrodeXY &A = E[0], &B = E[1], &M = E[channel + 2], &N = E[channel + 3];
  const double am = term(A, M), an = term(A, N), bm = term(B, M), bn = term(B, N);
  const double g = am - an - bm + bn;
  if (am + an + bm + bn == 0.0 || g == 0.0) return 1.0f;
  return static_cast<float>(2.0 * std::numbers::pi / g);
}

int32_t AnalyseCycles(const float* voltage, const float* current, TResultEntry& entry, bool currentRecorded) {
  Bound(entry);
  entry.LastIndex = static_cast<int32_t>(
      std::min<int64_t>(int64_t{entry.LastIndex} + 2 * int64_t{entry.Timing.Time}, entry.SampleCount));
  Samples s{voltage, current, entry.SampleCount, {}, {}};
  if (entry.TypeOfProcess() == 0) return OnVoltage(s, entry);
  if (!OnCurrent(s, entry) && currentRecorded && current) {
    ClearResults(entry);
    entry.LastIndex = entry.FirstIndex;
    return 0;
  }
  return 1;
}

int32_t AnalyseOnVoltage(const float* voltage, const float* current, TResultEntry& entry) {
  Bound(entry);
  Samples s{voltage, current, entry.SampleCount, {}, {}};
  return OnVoltage(s, entry);
}

void StackCycles(const float* voltage, const float* current, int32_t currentStart, TResultEntry& entry) {
  Bound(entry);
  Samples s{voltage, current, entry.SampleCount, {}, {}};
  Stack(s, current != nullptr, currentStart, entry);
}

bool AnalyseOnCurrent(const float* voltage, const float* current, TResultEntry& entry) {
  Bound(entry);
  Samples s{voltage, current, entry.SampleCount, {}, {}};
  return OnCurrent(s, entry);
}
