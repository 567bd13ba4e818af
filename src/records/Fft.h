#pragma once
// Frequency-domain tools of the computation: a power-of-two fast Fourier transform for the
// spectrum of the processed voltage window, and a single-frequency discrete Fourier transform
// for the time-base detection and the frequency-effect tables. Samples are floats taken every
// dt seconds; complex values are std::complex<float>.

#include <complex>
#include <cstdint>

// Transform size of the longest window: a side holds at most 7,200,000 frames.
constexpr unsigned FftCapacity = 1u << 23;

// Transform of size N, the smallest power of two not below n, with the kernel exp(+2 pi i k m / N)
// (X[k] = sum of x[m] exp(+2 pi i k m / N)). Returns N, or 0 when n is 0 (nothing is touched).
// `data` must hold N elements and `real` n floats.
//   mode 1: forward transform of the real signal real[0..n-1], zero-padded to N; every data[k]
//           is divided by N. `real` is not changed.
//   other:  magnitude of the inverse transform of the spectrum in data[0..N-1]: the transform of
//           the conjugated spectrum; real[k] = |data[k]| for k < n, data keeps the transform.
// Results agree with the plain sum within float rounding. Works in place; the twiddle tables are
// built once per process on the first call. Safe to call from several threads.
// n above FftCapacity returns 0 and touches nothing.
unsigned FFT(std::complex<float>* data, float* real, unsigned n, int mode);
// Mode 1 of FFT, for read-only samples.
unsigned FFT(std::complex<float>* data, const float* real, unsigned n);
// gain x |X[k]| for k < N / 2 of mode 1's spectrum into magnitude[0 .. N/2 - 1] (with N = 1,
// magnitude[0] = gain x |real[0]|), without writing the spectrum itself: `work` (N values) is
// scratch. Returns N as FFT does.
unsigned FFTMagnitudes(std::complex<float>* work, const float* real, unsigned n, float* magnitude, float gain = 1.0f);
// The same magnitudes, bit for bit, left in `work` itself: returns the first of the N / 2 (or, with
// N = 1, one) floats, which take the first N / 4 (or one) elements of `work`; nullptr when FFT
// would return 0. The spectrum of the longest window costs no buffer beside its work space.
float* FFTMagnitudesInPlace(std::complex<float>* work, const float* real, unsigned n, float gain = 1.0f);

// One Fourier coefficient of x[0..n-1] at frequency f (Hz) for a sample interval dt (s):
// re = sum(cos(e_i) x[i]) / n, im = -sum(sin(e_i) x[i]) / n with e_i = -2 pi f dt i. The sums are
// kept in float, rounded after every term, the angles and their sines in double. For a cosine of
// amplitude A at f over whole periods, 2 |out| = A. With n = 0, out = (0, 0).
void DFT(std::complex<float>* out, const float* x, unsigned n, float f, float dt);
// The same at count frequencies f[0 .. count - 1] in one pass over the samples: out[k] is what
// DFT(&out[k], x, n, f[k], dt) gives, bit for bit.
void DFT(std::complex<float>* out, const float* x, unsigned n, const float* f, unsigned count, float dt);

// Long transforms (FFT from 2^19 points, DFT from 524,288 samples at several frequencies) run in
// parts side by side on up to 8 threads (one a core), with results identical to the bit to a run
// in one pass. SetFftSideBySide(false), for tests and benchmarks, makes every call run in one
// pass on the calling thread; it returns the previous setting.
bool SetFftSideBySide(bool sideBySide);
