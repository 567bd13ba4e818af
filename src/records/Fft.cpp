#include "Fft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "InParts.h"

// The transform is an iterative radix-2 decimation in time, arranged for memory: a blocked
// bit-reversal permutation, then blocks that fit in the cache are transformed completely before
// the passes that combine them (two stages per pass where possible). Twiddle factors come from
// tables computed once in double precision: spans up to FineSpan are read directly; longer
// spans multiply a coarse and a fine factor, which costs one float rounding. A real signal
// (mode 1) is transformed as a complex signal of half the length, then unpacked.
//
// Long transforms run in parts side by side: the four quarter transforms of the top stage, the
// combining pass (split by twiddle index), the packing permutation and the unpacking. Every
// value goes through the same arithmetic in the same order either way, so the results are the
// same to the bit.

namespace {

std::atomic<bool> g_sideBySide{true};

// Transforms of 2^18 complex values (real signals of 2^19 points) and more run in parts: below,
// starting the threads costs more than it saves.
constexpr unsigned PartsLog = 18;

size_t PartCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, 8);
}

bool InPartsFor(unsigned lg) { return lg >= PartsLog && g_sideBySide.load(std::memory_order_relaxed); }

// body(begin, end) over [0, count): whole here, or cut into PartCount ranges side by side.
template <typename Body>
void OverRange(size_t count, bool inParts, Body&& body) {
  const size_t parts = inParts ? std::min(PartCount(), count) : 1;
  if (parts < 2) {
    body(size_t{0}, count);
    return;
  }
  platform::InParts(parts, [&](size_t p) { body(count * p / parts, count * (p + 1) / parts); });
}

struct C2 {
  float re, im;
};
static_assert(sizeof(C2) == sizeof(std::complex<float>));

constexpr unsigned FineLog = 12;
constexpr unsigned FineSpan = 1u << FineLog;
constexpr unsigned BlockLog = 13;           // 8192 complex values (64 KiB) are transformed in cache
constexpr unsigned MaxSpanLog = 22;         // longest span: half of FftCapacity

inline C2 Mul(C2 a, C2 b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Twiddles of span m = 2^s: exp(+i pi j / m), j < m, as Fine[s][j mod FineSpan] x Coarse[s][j / FineSpan].
struct TwiddleTables {
  std::vector<C2> Fine[MaxSpanLog + 1];
  std::vector<C2> Coarse[MaxSpanLog + 1];

  TwiddleTables() {
    for (unsigned s = 0; s <= MaxSpanLog; ++s) {
      const double m = static_cast<double>(1u << s);
      const unsigned fine = s < FineLog ? (1u << s) : FineSpan;
      const unsigned coarse = s < FineLog ? 1u : (1u << (s - FineLog));
      Fine[s].resize(fine);
      Coarse[s].resize(coarse);
      for (unsigned j = 0; j < fine; ++j) {
        const double a = std::numbers::pi * j / m;
        Fine[s][j] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
      }
      for (unsigned h = 0; h < coarse; ++h) {
        const double a = std::numbers::pi * (static_cast<double>(h) * FineSpan) / m;
        Coarse[s][h] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
      }
    }
  }
};

const TwiddleTables& Tables() {
  static std::once_flag once;
  static const TwiddleTables* tables = nullptr;
  std::call_once(once, [] { tables = new TwiddleTables(); });
  return *tables;
}

unsigned Reverse(unsigned v, unsigned bits) {
  unsigned r = 0;
  for (unsigned i = 0; i < bits; ++i) {
    r = (r << 1) | (v & 1u);
    v >>= 1;
  }
  return r;
}

// Bit-reversal permutation of 2^lg elements. Large arrays are moved in tiles of 32 x 32: the
// index splits into (a, b, c) with a and c of 5 bits, and (a, b, c) goes to (rev c, rev b, rev a),
// so tile b is transposed into tile rev b, one cache line of rows at a time.
void BitReverse(C2* x, unsigned lg) {
  constexpr unsigned q = 5;
  constexpr unsigned Q = 1u << q;
  if (lg < 2 * q) {
    const unsigned n = 1u << lg;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned j = Reverse(i, lg);
      if (i < j) std::swap(x[i], x[j]);
    }
    return;
  }
  const unsigned mid = lg - 2 * q;
  const size_t S = size_t{1} << (mid + q);
  unsigned revq[Q];
  for (unsigned i = 0; i < Q; ++i) revq[i] = Reverse(i, q);
  C2 A[Q][Q], B[Q][Q];
  for (unsigned b = 0; b < (1u << mid); ++b) {
    const unsigned br = Reverse(b, mid);
    if (br < b) continue;
    for (unsigned a = 0; a < Q; ++a) std::memcpy(A[a], x + a * S + size_t{b} * Q, sizeof A[a]);
    if (br != b)
      for (unsigned a = 0; a < Q; ++a) std::memcpy(B[a], x + a * S + size_t{br} * Q, sizeof B[a]);
    for (unsigned r = 0; r < Q; ++r) {
      C2* dst = x + r * S + size_t{br} * Q;
      for (unsigned s = 0; s < Q; ++s) dst[s] = A[revq[s]][revq[r]];
      if (br != b) {
        C2* dst2 = x + r * S + size_t{b} * Q;
        for (unsigned s = 0; s < Q; ++s) dst2[s] = B[revq[s]][revq[r]];
      }
    }
  }
}

// z[k] = (real[2k], real[2k + 1]) for k < 2^lg, zero past n samples, written in bit-reversed
// order into x: the packing of a real signal and the permutation in one pass, tiled as above.
void BitReversedPairs(C2* x, unsigned lg, const float* real, unsigned n, bool inParts) {
  constexpr unsigned q = 5;
  constexpr unsigned Q = 1u << q;
  auto pair = [real, n](size_t k) -> C2 {
    const size_t i = 2 * k;
    return {i < n ? real[i] : 0.0f, i + 1 < n ? real[i + 1] : 0.0f};
  };
  if (lg < 2 * q) {
    for (unsigned k = 0; k < (1u << lg); ++k) x[Reverse(k, lg)] = pair(k);
    return;
  }
  const unsigned mid = lg - 2 * q;
  const size_t S = size_t{1} << (mid + q);
  unsigned revq[Q];
  for (unsigned i = 0; i < Q; ++i) revq[i] = Reverse(i, q);
  // Tile b goes to tile rev b: distinct tiles never meet, so ranges of b run side by side.
  OverRange(size_t{1} << mid, inParts, [&](size_t b0, size_t b1) {
    C2 A[Q][Q];
    for (size_t b = b0; b < b1; ++b) {
      const unsigned br = Reverse(static_cast<unsigned>(b), mid);
      for (unsigned a = 0; a < Q; ++a) {
        const size_t k0 = a * S + b * Q;
        if (2 * (k0 + Q) <= n)
          std::memcpy(A[a], real + 2 * k0, sizeof A[a]);
        else
          for (unsigned c = 0; c < Q; ++c) A[a][c] = pair(k0 + c);
      }
      for (unsigned r = 0; r < Q; ++r) {
        C2* dst = x + r * S + size_t{br} * Q;
        for (unsigned s2 = 0; s2 < Q; ++s2) dst[s2] = A[revq[s2]][revq[r]];
      }
    }
  });
}

// Stages of spans 1 .. 2^(lg-1) on 2^lg bit-reversed values that fit in the cache.
void SmallTransform(C2* x, unsigned lg, const TwiddleTables& t) {
  const unsigned n = 1u << lg;
  if (lg == 0) return;
  if (lg == 1) {
    const C2 a = x[0], b = x[1];
    x[0] = {a.re + b.re, a.im + b.im};
    x[1] = {a.re - b.re, a.im - b.im};
    return;
  }
  // Spans 1 and 2 together; the twiddles are 1 and i.
  for (unsigned k = 0; k < n; k += 4) {
    const C2 a0 = x[k], a1 = x[k + 1], a2 = x[k + 2], a3 = x[k + 3];
    const C2 b0 = {a0.re + a1.re, a0.im + a1.im}, b1 = {a0.re - a1.re, a0.im - a1.im};
    const C2 b2 = {a2.re + a3.re, a2.im + a3.im}, b3 = {a2.re - a3.re, a2.im - a3.im};
    x[k] = {b0.re + b2.re, b0.im + b2.im};
    x[k + 2] = {b0.re - b2.re, b0.im - b2.im};
    x[k + 1] = {b1.re - b3.im, b1.im + b3.re};
    x[k + 3] = {b1.re + b3.im, b1.im - b3.re};
  }
  for (unsigned s = 2; s < lg; ++s) {
    const unsigned m = 1u << s;
    const C2* w = t.Fine[s].data();
    for (unsigned k = 0; k < n; k += 2 * m) {
      C2* a = x + k;
      C2* b = x + k + m;
      for (unsigned j = 0; j < m; ++j) {
        const C2 u = b[j], wj = w[j];
        const float tr = u.re * wj.re - u.im * wj.im;
        const float ti = u.re * wj.im + u.im * wj.re;
        const C2 v = a[j];
        a[j] = {v.re + tr, v.im + ti};
        b[j] = {v.re - tr, v.im - ti};
      }
    }
  }
}

// One stage of span m = 2^s over x[0 .. 2m), for the coarse twiddle indices h0 .. h1 - 1.
void CombineRadix2(C2* x, unsigned s, const TwiddleTables& t, size_t h0, size_t h1) {
  const size_t m = size_t{1} << s;
  const std::vector<C2>& fine = t.Fine[s];
  const std::vector<C2>& coarse = t.Coarse[s];
  const size_t f = fine.size();
  C2* a = x;
  C2* b = x + m;
  for (size_t h = h0; h < h1; ++h) {
    const C2 wc = coarse[h];
    for (size_t l = 0; l < f; ++l) {
      const size_t j = h * f + l;
      const C2 w = Mul(wc, fine[l]);
      const C2 u = b[j];
      const float tr = u.re * w.re - u.im * w.im;
      const float ti = u.re * w.im + u.im * w.re;
      const C2 v = a[j];
      a[j] = {v.re + tr, v.im + ti};
      b[j] = {v.re - tr, v.im - ti};
    }
  }
}

// The stages of spans m = 2^s and 2m over x[0 .. 4m) in one pass, for the coarse twiddle indices
// h0 .. h1 - 1.
void CombineRadix4(C2* x, unsigned s, const TwiddleTables& t, size_t h0, size_t h1) {
  const size_t m = size_t{1} << s;
  const std::vector<C2>& fine1 = t.Fine[s];
  const std::vector<C2>& coarse1 = t.Coarse[s];
  const std::vector<C2>& fine2 = t.Fine[s + 1];
  const std::vector<C2>& coarse2 = t.Coarse[s + 1];
  const size_t f = fine1.size();  // both spans exceed the fine table here
  C2* x0 = x;
  C2* x1 = x + m;
  C2* x2 = x + 2 * m;
  C2* x3 = x + 3 * m;
  for (size_t h = h0; h < h1; ++h) {
    const C2 c1 = coarse1[h], c2 = coarse2[h];
    for (size_t l = 0; l < f; ++l) {
      const size_t j = h * f + l;
      const C2 w1 = Mul(c1, fine1[l]);
      const C2 w2 = Mul(c2, fine2[l]);
      const C2 t1 = Mul(w1, x1[j]);
      const C2 t3 = Mul(w1, x3[j]);
      const C2 a0 = x0[j], a2 = x2[j];
      const C2 y0 = {a0.re + t1.re, a0.im + t1.im}, y1 = {a0.re - t1.re, a0.im - t1.im};
      const C2 y2 = {a2.re + t3.re, a2.im + t3.im}, y3 = {a2.re - t3.re, a2.im - t3.im};
      const C2 u2 = Mul(w2, y2);
      const C2 u3 = Mul(w2, y3);  // times i below: the twiddle of index j + m of span 2m
      x0[j] = {y0.re + u2.re, y0.im + u2.im};
      x2[j] = {y0.re - u2.re, y0.im - u2.im};
      x1[j] = {y1.re - u3.im, y1.im + u3.re};
      x3[j] = {y1.re + u3.im, y1.im - u3.re};
    }
  }
}

// All stages on 2^lg bit-reversed values, depth first so that each block is finished while it
// is in the cache. With inParts, the top stage's sub-transforms run side by side, then its
// combining pass in ranges of twiddle indices (the coarse table, whose entries split the pass
// into independent runs).
void Stages(C2* x, unsigned lg, const TwiddleTables& t, bool inParts = false) {
  if (lg <= BlockLog) {
    SmallTransform(x, lg, t);
    return;
  }
  if (lg - BlockLog >= 2) {
    const size_t quarter = size_t{1} << (lg - 2);
    platform::InParts(4, [&](size_t i) { Stages(x + i * quarter, lg - 2, t); }, inParts);
    OverRange(t.Coarse[lg - 2].size(), inParts, [&](size_t h0, size_t h1) { CombineRadix4(x, lg - 2, t, h0, h1); });
  } else {
    const size_t half = size_t{1} << (lg - 1);
    platform::InParts(2, [&](size_t i) { Stages(x + i * half, lg - 1, t); }, inParts);
    OverRange(t.Coarse[lg - 1].size(), inParts, [&](size_t h0, size_t h1) { CombineRadix2(x, lg - 1, t, h0, h1); });
  }
}

void Transform(C2* x, unsigned lg, const TwiddleTables& t) {
  BitReverse(x, lg);
  Stages(x, lg, t, InPartsFor(lg));
}

// exp(+i pi j / 2^s) for j < 2^s.
inline C2 Twiddle(const TwiddleTables& t, unsigned s, size_t j) {
  const unsigned fineLog = s < FineLog ? s : FineLog;
  return Mul(t.Coarse[s][j >> fineLog], t.Fine[s][j & ((size_t{1} << fineLog) - 1)]);
}

unsigned Log2(unsigned n) {
  unsigned lg = 0;
  while ((1ull << lg) < n) ++lg;
  return lg;
}

// Transform of the real signal real[0 .. n - 1] zero-padded to N = 2^lg (lg >= 1), scaled by
// 1/N, in the first half of x; each X[k], k = 0 .. N/2, goes to sink(k, X[k]) once.
template <typename Sink>
void RealTransform(C2* x, unsigned lg, const float* real, unsigned n, const TwiddleTables& t, Sink sink) {
  const unsigned N = 1u << lg;
  const unsigned M = N / 2;
  // z[k] = real[2k] + i real[2k + 1], zero-padded, transformed in the first half of the buffer.
  const bool inParts = InPartsFor(lg - 1);
  BitReversedPairs(x, lg - 1, real, n, inParts);
  Stages(x, lg - 1, t, inParts);
  // X[k] = E[k] + exp(+2 pi i k / N) O[k], with E and O the transforms of the even and odd
  // samples: E[k] = (Z[k] + conj Z[M - k]) / 2, O[k] = (Z[k] - conj Z[M - k]) / 2i. The 1/N
  // scaling is exact (a power of two). Z[k] and Z[M - k] are read before either is replaced.
  const float scale = 1.0f / static_cast<float>(N);
  const C2 z0 = x[0];
  sink(0u, C2{(z0.re + z0.im) * scale, 0.0f});
  sink(M, C2{(z0.re - z0.im) * scale, 0.0f});
  const float half = 0.5f * scale;
  // Pair k reads and replaces only Z[k] and Z[M - k]: ranges of k run side by side.
  OverRange(M / 2, inParts, [&](size_t begin, size_t end) {
    for (unsigned k = static_cast<unsigned>(begin) + 1; k <= end; ++k) {
      const unsigned j = M - k;
      const C2 zk = x[k], zj = x[j];
      const C2 e = {(zk.re + zj.re), (zk.im - zj.im)};  // 2E
      const C2 o = {(zk.im + zj.im), -(zk.re - zj.re)};  // 2O
      const C2 wo = Mul(Twiddle(t, lg - 1, k), o);
      sink(k, C2{(e.re + wo.re) * half, (e.im + wo.im) * half});
      if (j != k) sink(j, C2{(e.re - wo.re) * half, -(e.im - wo.im) * half});
    }
  });
}

}  // namespace

unsigned FFT(std::complex<float>* data, const float* real, unsigned n) {
  if (n == 0 || n > FftCapacity) return 0;
  const unsigned lg = Log2(n);
  const unsigned N = 1u << lg;
  C2* x = reinterpret_cast<C2*>(data);
  if (N == 1) {
    x[0] = {real[0], 0.0f};
    return N;
  }
  // The upper half is the conjugate mirror of the lower.
  RealTransform(x, lg, real, n, Tables(), [x, N](unsigned k, C2 v) {
    x[k] = v;
    if (k != 0) x[N - k] = {v.re, -v.im};
  });
  return N;
}

namespace {

// |v| x gain, the root taken in double.
inline float Magnitude(C2 v, float gain) {
  return gain * static_cast<float>(std::sqrt(double{v.re} * v.re + double{v.im} * v.im));
}

}  // namespace

unsigned FFTMagnitudes(std::complex<float>* work, const float* real, unsigned n, float* magnitude, float gain) {
  if (n == 0 || n > FftCapacity) return 0;
  const unsigned lg = Log2(n);
  const unsigned N = 1u << lg;
  if (N == 1) {
    magnitude[0] = gain * std::fabs(real[0]);
    return N;
  }
  RealTransform(reinterpret_cast<C2*>(work), lg, real, n, Tables(), [magnitude, N, gain](unsigned k, C2 v) {
    if (k < N / 2) magnitude[k] = Magnitude(v, gain);
  });
  return N;
}

float* FFTMagnitudesInPlace(std::complex<float>* work, const float* real, unsigned n, float gain) {
  if (n == 0 || n > FftCapacity) return nullptr;
  const unsigned lg = Log2(n);
  const unsigned N = 1u << lg;
  // std::complex<float> may be read and written as two floats.
  float* y = reinterpret_cast<float*>(work);
  if (N == 1) {
    y[0] = gain * std::fabs(real[0]);
    return y;
  }
  // Magnitude k first goes to the real part of X[k], once both X[k] and X[M - k] are read.
  RealTransform(reinterpret_cast<C2*>(work), lg, real, n, Tables(), [y, N, gain](unsigned k, C2 v) {
    if (k < N / 2) y[2 * size_t{k}] = Magnitude(v, gain);
  });
  // Then y[k] = y[2k], packed from the front: magnitudes h .. 2h - 1 are read from [2h, 4h) and
  // written over [h, 2h), which only the magnitudes before h were read from.
  const size_t M = N / 2;
  const bool inParts = InPartsFor(lg - 1);
  for (size_t h = 1; h < M; h *= 2) {
    const size_t end = std::min(2 * h, M);
    OverRange(end - h, inParts && end - h >= (size_t{1} << 16), [y, h](size_t b0, size_t b1) {
      for (size_t k = h + b0; k < h + b1; ++k) y[k] = y[2 * k];
    });
  }
  return y;
}

unsigned FFT(std::complex<float>* data, float* real, unsigned n, int mode) {
  if (mode == 1) return FFT(data, static_cast<const float*>(real), n);
  if (n == 0 || n > FftCapacity) return 0;
  const unsigned lg = Log2(n);
  const unsigned N = 1u << lg;
  const TwiddleTables& t = Tables();
  C2* x = reinterpret_cast<C2*>(data);
  for (unsigned k = 0; k < N; ++k) x[k].im = -x[k].im;
  Transform(x, lg, t);
  for (unsigned k = 0; k < n; ++k) {
    const double re = x[k].re, im = x[k].im;
    real[k] = static_cast<float>(std::sqrt(re * re + im * im));
  }
  return N;
}

namespace {

// K frequencies at once: the sums of different frequencies are independent, so their float
// roundings overlap in time instead of waiting on one another. Each frequency's arithmetic is
// exactly that of the single-frequency transform.
template <unsigned K>
void DftGroup(std::complex<float>* out, const float* x, unsigned n, const float* f, float dt) {
  // cos and sin of w x i: exact every Reseed samples, rotated by w in between (the drift over a
  // few dozen rotations stays far below float resolution).
  constexpr unsigned Reseed = 64;
  double w[K], cw[K], sw[K], c[K], s[K];
  float sr[K], si[K];
  for (unsigned k = 0; k < K; ++k) {
    w[k] = -2.0 * std::numbers::pi * static_cast<double>(f[k]) * static_cast<double>(dt);
    cw[k] = std::cos(w[k]);
    sw[k] = std::sin(w[k]);
    sr[k] = si[k] = 0.0f;
  }
  for (unsigned i0 = 0; i0 < n; i0 += Reseed) {
    for (unsigned k = 0; k < K; ++k) {
      const double e = w[k] * static_cast<double>(i0);
      c[k] = std::cos(e);
      s[k] = std::sin(e);
    }
    const unsigned end = n - i0 < Reseed ? n : i0 + Reseed;
    for (unsigned i = i0; i < end; ++i) {
      const double v = x[i];
      for (unsigned k = 0; k < K; ++k) {
        sr[k] = static_cast<float>(static_cast<double>(sr[k]) + c[k] * v);
        si[k] = static_cast<float>(static_cast<double>(si[k]) + s[k] * v);
        const double c2 = c[k] * cw[k] - s[k] * sw[k];
        s[k] = s[k] * cw[k] + c[k] * sw[k];
        c[k] = c2;
      }
    }
  }
  for (unsigned k = 0; k < K; ++k) out[k] = {sr[k] / static_cast<float>(n), -si[k] / static_cast<float>(n)};
}

}  // namespace

void DFT(std::complex<float>* out, const float* x, unsigned n, float f, float dt) { DFT(out, x, n, &f, 1, dt); }

namespace {

void DftPass(std::complex<float>* out, const float* x, unsigned n, const float* f, unsigned count, float dt) {
  while (count > 0) {
    switch (count) {
      case 1: DftGroup<1>(out, x, n, f, dt); return;
      case 2: DftGroup<2>(out, x, n, f, dt); return;
      case 3: DftGroup<3>(out, x, n, f, dt); return;
      case 4: DftGroup<4>(out, x, n, f, dt); return;
      case 5: DftGroup<5>(out, x, n, f, dt); return;
      default: DftGroup<6>(out, x, n, f, dt); break;
    }
    out += 6;
    f += 6;
    count -= 6;
  }
}

// Samples from which the frequencies of a long transform are shared out among parts.
constexpr unsigned DftPartsSamples = 1u << 19;

}  // namespace

void DFT(std::complex<float>* out, const float* x, unsigned n, const float* f, unsigned count, float dt) {
  if (n == 0) {
    for (unsigned k = 0; k < count; ++k) out[k] = {0.0f, 0.0f};
    return;
  }
  // Each frequency's sums are its own, whatever it is grouped with: parts of the frequencies run
  // side by side with the same results.
  const bool inParts = n >= DftPartsSamples && count > 1 && g_sideBySide.load(std::memory_order_relaxed);
  OverRange(count, inParts, [&](size_t begin, size_t end) {
    DftPass(out + begin, x, n, f + begin, static_cast<unsigned>(end - begin), dt);
  });
}

bool SetFftSideBySide(bool sideBySide) { return g_sideBySide.exchange(sideBySide); }
