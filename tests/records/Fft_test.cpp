/*
 * Tests the FFT and DFT routines of Fft.h against a double-precision reference transform with the
 * kernel exp(+2πikm/N). FFT pads its input to the next power of two and returns that size, or 0
 * for a size it refuses. Its forward result is scaled by 1/N, while modes 0 and 2 fill a float
 * buffer with magnitudes. FFTMagnitudes and FFTMagnitudesInPlace are held to the bits of
 * magnitudes taken from FFT's own spectrum. The DFT overloads are held to literal float sums. The
 * last two tests switch SetFftSideBySide through the OnePass guard and require identical bits from
 * both settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "Fft.h"

namespace {

using cd = std::complex<double>;

// Reference transform with the kernel exp(+2 pi i k m / N), in double: the plain sum for small
// sizes, a recursive radix-2 split (checked against the plain sum below) for large ones.
std::vector<cd> Reference(const std::vector<cd>& x) {
  const size_t n = x.size();
  // The plain O(n²) sum takes any size up to 64. Above that, the radix-2 split needs n even at
  // every level, which holds for the power-of-two sizes the tests pass.
  if (n <= 64) {
    std::vector<cd> out(n);
    for (size_t k = 0; k < n; ++k)
      for (size_t m = 0; m < n; ++m)
        out[k] += x[m] * std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>((k * m) % n) / n);
    return out;
  }
  // Each level halves n until the plain sum takes over at 64, so a 131072-point reference recurses
  // 11 levels deep.
  std::vector<cd> even(n / 2), odd(n / 2);
  for (size_t i = 0; i < n / 2; ++i) {
    even[i] = x[2 * i];
    odd[i] = x[2 * i + 1];
  }
  const auto e = Reference(even), o = Reference(odd);
  std::vector<cd> out(n);
  for (size_t k = 0; k < n / 2; ++k) {
    // The twiddle has the same sign as the plain sum's kernel. out[k] and out[k+n/2] share it with
    // opposite signs because the twiddle at k+n/2 is its negative.
    const cd t = std::polar(1.0, 2.0 * std::numbers::pi * k / n) * o[k];
    out[k] = e[k] + t;
    out[k + n / 2] = e[k] - t;
  }
  return out;
}

// Seeding with n, or a multiple of it, gives each size its own repeatable samples, uniform in
// [-100, 100).
std::vector<float> RandomSignal(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-100.0f, 100.0f);
  std::vector<float> x(n);
  for (float& v : x) v = u(gen);
  return x;
}

// Largest deviation from the reference relative to the largest reference value.
double RelativeError(const std::complex<float>* got, const std::vector<cd>& want) {
  // Measuring against the peak lets the bound scale with the signal, so bins near zero are not
  // held tighter than float rounding allows.
  double err = 0, peak = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    err = std::max(err, std::abs(cd(got[k].real(), got[k].imag()) - want[k]));
    peak = std::max(peak, std::abs(want[k]));
  }
  return err / peak;
}

}  // namespace

// 256 points pass through two split levels (256, 128, 64) before the plain sum, which checks the
// combine step the larger references rely on.
TEST(Fft, RecursiveReferenceMatchesThePlainSum) {
  const auto x = RandomSignal(256, 7);
  std::vector<cd> c(x.begin(), x.end());
  const auto fast = Reference(c);
  std::vector<cd> plain(256);
  for (size_t k = 0; k < 256; ++k)
    for (size_t m = 0; m < 256; ++m) plain[k] += c[m] * std::polar(1.0, 2.0 * std::numbers::pi * ((k * m) % 256) / 256);
  for (size_t k = 0; k < 256; ++k) EXPECT_NEAR(std::abs(fast[k] - plain[k]), 0.0, 1e-9);
}

// Sizes cover the in-cache transform and every way of combining blocks (one stage, two stages,
// both) for a real signal (transformed at half length) and a complex one.
TEST(Fft, RealSignalAgreesWithTheReferenceWithinFloatRounding) {
  for (unsigned n : {1u, 2u, 3u, 4u, 8u, 16u, 100u, 1000u, 1024u, 8192u, 16384u, 32768u, 65536u, 131072u}) {
    SCOPED_TRACE(n);
    const auto x = RandomSignal(n, n);
    // N must be what FFT returns: the next power of two at or above n. For example, 1000 gives
    // 1024 and 1 gives 1.
    unsigned N = 1;
    while (N < n) N *= 2;
    // Prefilling with a nonzero value shows that FFT writes all N outputs, the padded bins
    // included.
    std::vector<std::complex<float>> data(N, {123.0f, 456.0f});
    ASSERT_EQ(FFT(data.data(), x.data(), n), N);
    std::vector<cd> padded(N);
    // The zero padding and the forward 1/N scale are applied to the reference input, so data is
    // compared with Reference(padded) as it stands.
    for (unsigned i = 0; i < n; ++i) padded[i] = x[i] / static_cast<double>(N);
    EXPECT_LT(RelativeError(data.data(), Reference(padded)), 2e-6);
  }
}

TEST(Fft, InverseMagnitudeAgreesWithTheReference) {
  for (unsigned N : {1u, 2u, 64u, 16384u, 32768u, 65536u}) {
    SCOPED_TRACE(N);
    const auto re = RandomSignal(N, 3 * N), im = RandomSignal(N, 5 * N);
    std::vector<std::complex<float>> data(N);
    std::vector<cd> conj(N);
    for (unsigned i = 0; i < N; ++i) {
      data[i] = {re[i], im[i]};
      conj[i] = cd(re[i], -im[i]);
    }
    // From 64 up, N-3 still rounds up to N, so the returned size stays N while only n magnitudes
    // are written. For N of 1 or 2, n is N.
    const unsigned n = N > 2 ? N - 3 : N;
    std::vector<float> out(n, -1.0f);
    ASSERT_EQ(FFT(data.data(), out.data(), n, 0), N);
    const auto want = Reference(conj);
    // Mode 0 leaves in data the unscaled transform of the conjugated input, and out receives the
    // magnitudes of its first n bins.
    EXPECT_LT(RelativeError(data.data(), want), 2e-6);
    double peak = 0;
    for (const cd& v : want) peak = std::max(peak, std::abs(v));
    for (unsigned k = 0; k < n; ++k) EXPECT_NEAR(out[k], std::abs(want[k]), 2e-6 * peak);
  }
}

TEST(Fft, SizesPaddingAndConstantSignal) {
  std::vector<std::complex<float>> data(2048, {9.0f, 9.0f});
  std::vector<float> c(1000, 2.5f);
  EXPECT_EQ(FFT(data.data(), c.data(), 1000, 1), 1024u);  // 24 zeros appended
  // A constant 2.5 over 1000 samples, padded to 1024 and scaled by 1/1024, gives a DC bin of
  // 2.5·1000/1024 ≈ 2.441.
  EXPECT_NEAR(data[0].real(), 2.5 * 1000 / 1024, 1e-6);
  EXPECT_EQ(data[0].imag(), 0.0f);
  EXPECT_EQ(data[1024].real(), 9.0f);  // past N: untouched
  for (float& v : c) v = 2.5f;
  c.resize(1024, 2.5f);
  // Without padding, all of the constant lands in bin 0 (2.5) and every other bin is near 0.
  EXPECT_EQ(FFT(data.data(), c.data(), 1024, 1), 1024u);  // a power of two is its own size
  EXPECT_NEAR(data[0].real(), 2.5f, 1e-6);
  for (unsigned k = 1; k < 1024; ++k) EXPECT_LT(std::abs(data[k]), 1e-6f) << k;
  EXPECT_EQ(c[3], 2.5f);  // the samples are not changed

  data[0] = {7.0f, 7.0f};
  // A size of 0, like one above FftCapacity, returns 0 and leaves data as it was.
  EXPECT_EQ(FFT(data.data(), c.data(), 0, 1), 0u);
  EXPECT_EQ(data[0], std::complex<float>(7.0f, 7.0f));
  EXPECT_EQ(FFT(data.data(), c.data(), FftCapacity + 1, 1), 0u);
}

TEST(Fft, MagnitudesOfTheLowerHalf) {
  for (unsigned n : {1u, 2u, 33u, 1000u, 40000u}) {
    SCOPED_TRACE(n);
    const auto x = RandomSignal(n, n + 1);
    std::vector<std::complex<float>> data(65536), work(65536);
    const unsigned N = FFT(data.data(), x.data(), n);
    // One slot past N/2 is prefilled with -1 to catch writes beyond the lower half.
    std::vector<float> m(N / 2 + 1, -1.0f);
    EXPECT_EQ(FFTMagnitudes(work.data(), x.data(), n, m.data(), 3.0f), N);
    // For n=1, N is 1 and N/2 is 0, so max(...,1) still compares bin 0.
    for (unsigned k = 0; k < std::max(N / 2, 1u); ++k) {
      const double re = data[k].real(), im = data[k].imag();
      // Exact equality: the test expects the magnitude as sqrt(re²+im²) in double, cast to float,
      // then multiplied by the scale 3.
      ASSERT_EQ(m[k], 3.0f * static_cast<float>(std::sqrt(re * re + im * im))) << k;
    }
    // The same values left in the work space, which holds garbage from the call before.
    const float* inPlace = FFTMagnitudesInPlace(work.data(), x.data(), n, 3.0f);
    // The packed magnitudes start at the work buffer itself, read as floats.
    ASSERT_EQ(inPlace, reinterpret_cast<const float*>(work.data()));
    for (unsigned k = 0; k < std::max(N / 2, 1u); ++k) ASSERT_EQ(inPlace[k], m[k]) << k;
    if (N > 1) {
      EXPECT_EQ(m[N / 2], -1.0f);  // nothing past N / 2
    }
  }
}

TEST(Fft, ForwardThenInverseMagnitudeGivesBackTheSignal) {
  auto x = RandomSignal(5000, 11);
  std::vector<std::complex<float>> data(8192);
  // 5000 samples pad to 8192. Mode 2 applied to the mode 1 spectrum returns each sample's absolute
  // value.
  const unsigned N = FFT(data.data(), x.data(), 5000, 1);
  std::vector<float> back(5000);
  EXPECT_EQ(FFT(data.data(), back.data(), 5000, 2), N);
  for (unsigned i = 0; i < 5000; ++i) EXPECT_NEAR(back[i], std::fabs(x[i]), 1e-3) << i;
}

namespace {

// DFT as written: float sums rounded after every term, angles and sines in double.
std::complex<float> LiteralDft(const float* x, unsigned n, float f, float dt) {
  // w is the angle step per sample. The sine sum is negated on return, so the imaginary part
  // carries the sum of sin(2πf·dt·i)·x.
  const double w = -2.0 * std::numbers::pi * f * dt;
  float sr = 0, si = 0;
  for (unsigned i = 0; i < n; ++i) {
    const double e = w * i;
    sr = static_cast<float>(sr + std::cos(e) * x[i]);
    si = static_cast<float>(si + std::sin(e) * x[i]);
  }
  return {sr / n, -si / n};
}

}  // namespace

TEST(Dft, CosineAmplitudeMeanAndLiteralSums) {
  std::vector<float> x(400);
  // 0.25 Hz sampled every 0.01 s for 400 samples spans exactly one cycle (0.25·0.01·400 = 1). The
  // result holds half the amplitude, 1.5, so 2|out| is 3.
  for (unsigned i = 0; i < 400; ++i) x[i] = static_cast<float>(3.0 * std::cos(2 * std::numbers::pi * 0.25 * 0.01 * i));
  std::complex<float> out;
  DFT(&out, x.data(), 400, 0.25f, 0.01f);
  EXPECT_NEAR(2 * std::abs(out), 3.0f, 1e-5);

  const auto r = RandomSignal(1000, 5);
  // At frequency 0 every cosine is 1 and every sine is 0, so the result is the mean with an
  // imaginary part of exactly 0.
  DFT(&out, r.data(), 1000, 0.0f, 0.01f);
  double mean = 0;
  for (float v : r) mean += v;
  EXPECT_NEAR(out.real(), mean / 1000, 1e-4);
  EXPECT_EQ(out.imag(), 0.0f);

  // Against the sums as written, on a long record where float rounding accumulates.
  const auto big = RandomSignal(200000, 9);
  for (float f : {0.03125f, 0.125f, 1.0f, 7.3f}) {
    DFT(&out, big.data(), 200000, f, 0.01f);
    const auto want = LiteralDft(big.data(), 200000, f, 0.01f);
    EXPECT_NEAR(out.real(), want.real(), 1e-5) << f;
    EXPECT_NEAR(out.imag(), want.imag(), 1e-5) << f;
  }

  DFT(&out, r.data(), 0, 1.0f, 0.01f);
  EXPECT_EQ(out, std::complex<float>(0.0f, 0.0f));

  // Several frequencies in one pass give each frequency's own result exactly.
  const float f[7] = {0.03125f, 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 3.3f};
  std::complex<float> many[7];
  // The array overload must match the single-frequency call bit for bit, which EXPECT_EQ on
  // complex floats checks.
  DFT(many, big.data(), 200000, f, 7, 0.01f);
  for (int k = 0; k < 7; ++k) {
    DFT(&out, big.data(), 200000, f[k], 0.01f);
    EXPECT_EQ(many[k], out) << k;
  }
}

namespace {
// Restores the transforms' side-by-side setting at the end of a test.
class OnePass {
 public:
  // SetFftSideBySide returns the setting it replaces. The destructor restores it even when an
  // assertion ends the test early.
  OnePass() : previous_(SetFftSideBySide(false)) {}
  ~OnePass() { SetFftSideBySide(previous_); }

 private:
  bool previous_;
};

// With zero bytes memcmp is skipped, so empty vectors compare equal. This covers the largest size,
// whose work, magnitude and inverse buffers stay empty.
bool SameBits(const void* a, const void* b, size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; }
}  // namespace

TEST(Fft, InPartsGivesTheOnePassResultsToTheBit) {
  // Sizes on both sides of the threshold, with padding; the largest is the 2^23 maximum.
  for (const unsigned n : {1000u, 262144u + 7, 600000u, 4400000u}) {
    const std::vector<float> signal = RandomSignal(n, n);
    const bool all = n < 1000000;  // the magnitudes and the inverse too (slow under the sanitizers)
    struct Outputs {
      std::vector<std::complex<float>> spectrum, work;
      std::vector<float> magnitude, inPlace, inverse;
    };
    auto run = [&](Outputs& o) {
      o.spectrum.assign(FftCapacity, {});
      const unsigned N = FFT(o.spectrum.data(), signal.data(), n);
      o.spectrum.resize(N);
      if (!all) return;
      o.work.assign(N, {});
      o.magnitude.assign(N / 2, 0.0f);
      FFTMagnitudes(o.work.data(), signal.data(), n, o.magnitude.data(), 2.0f);
      const float* packed = FFTMagnitudesInPlace(o.work.data(), signal.data(), n, 2.0f);
      o.inPlace.assign(packed, packed + N / 2);
      // The inverse runs on a copy, so the spectrum itself stays available for the comparison.
      o.work = o.spectrum;
      o.inverse.assign(n, 0.0f);
      FFT(o.work.data(), o.inverse.data(), n, 0);
    };
    Outputs sideBySide, onePass;
    // The first run uses the setting in force on entry; the second runs with side by side switched
    // off, restored at the closing brace.
    run(sideBySide);
    {
      OnePass one;
      run(onePass);
    }
    ASSERT_EQ(sideBySide.spectrum.size(), onePass.spectrum.size());
    EXPECT_TRUE(SameBits(sideBySide.spectrum.data(), onePass.spectrum.data(), onePass.spectrum.size() * sizeof(onePass.spectrum[0]))) << n;
    EXPECT_TRUE(SameBits(sideBySide.work.data(), onePass.work.data(), onePass.work.size() * sizeof(onePass.work[0]))) << n;
    EXPECT_TRUE(SameBits(sideBySide.magnitude.data(), onePass.magnitude.data(), onePass.magnitude.size() * sizeof(float))) << n;
    // Within each run, the separate-buffer and in-place magnitudes must also agree.
    EXPECT_EQ(sideBySide.inPlace, sideBySide.magnitude) << n;
    EXPECT_EQ(onePass.inPlace, onePass.magnitude) << n;
    EXPECT_TRUE(SameBits(sideBySide.inverse.data(), onePass.inverse.data(), onePass.inverse.size() * sizeof(float))) << n;
  }
}

TEST(Dft, InPartsGivesTheOnePassResultsToTheBit) {
  const std::vector<float> signal = RandomSignal(600000, 3);
  std::vector<float> f;
  // The frequencies run from 0.053 to 0.553 Hz in steps of 0.05, and each count uses a prefix of
  // them.
  for (int k = 0; k < 11; ++k) f.push_back(0.05f * static_cast<float>(k + 1) + 0.003f);
  for (const unsigned count : {1u, 2u, 5u, 7u, 11u}) {
    std::vector<std::complex<float>> sideBySide(count), onePass(count);
    DFT(sideBySide.data(), signal.data(), 600000, f.data(), count, 0.01f);
    // one is destroyed at the end of every iteration, so each sideBySide call runs under the
    // restored setting.
    OnePass one;
    DFT(onePass.data(), signal.data(), 600000, f.data(), count, 0.01f);
    EXPECT_TRUE(SameBits(sideBySide.data(), onePass.data(), count * sizeof(onePass[0]))) << count;
  }
}
