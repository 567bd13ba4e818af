// The program's FFT on 2^23 points (the transform size of the longest window) side by side with
// FFTW in the same run. Our mode 1 (forward transform of a real signal, full spectrum, scaled) is
// set against FFTW's complex transform of the same zero-imaginary data (the same output), and
// against FFTW's real-to-complex transform (half the spectrum, FFTW's best case); our complex
// transform (mode 2, magnitude of the inverse) against FFTW's complex transform. FFTW plans with
// FFTW_ESTIMATE and, for the complex transform, FFTW_MEASURE (planned once, outside the timing).
// Afterwards the ratios of the times are printed.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include <fftw3.h>

#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Fft.h"

namespace {

constexpr unsigned N = FftCapacity;

struct Signal {
  std::vector<float> real;
  Signal() : real(N) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    for (float& v : real) v = u(gen);
  }
};

const Signal& Input() {
  static const Signal s;
  return s;
}

void BM_Ravelin_RealForward(benchmark::State& state) {
  const Signal& in = Input();
  std::vector<std::complex<float>> data(N);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FFT(data.data(), in.real.data(), N));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_Ravelin_ComplexInverseMagnitude(benchmark::State& state) {
  const Signal& in = Input();
  std::vector<std::complex<float>> data(N);
  std::vector<float> out(N);
  for (auto _ : state) {
    state.PauseTiming();
    for (unsigned k = 0; k < N; ++k) data[k] = {in.real[k], 0.5f * in.real[N - 1 - k]};
    state.ResumeTiming();
    benchmark::DoNotOptimize(FFT(data.data(), out.data(), N, 2));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

// FFTW's complex transform with our sign (FFTW_BACKWARD is exp(+i ...)), the real samples
// copied in as our mode 1 copies them.
void FftwComplex(benchmark::State& state, unsigned flags) {
  const Signal& in = Input();
  fftwf_complex* buf = fftwf_alloc_complex(N);
  fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(N), buf, buf, FFTW_BACKWARD, flags);
  for (auto _ : state) {
    for (unsigned k = 0; k < N; ++k) {
      buf[k][0] = in.real[k];
      buf[k][1] = 0.0f;
    }
    fftwf_execute(plan);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(buf);
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_Fftw_ComplexEstimate(benchmark::State& state) { FftwComplex(state, FFTW_ESTIMATE); }
void BM_Fftw_ComplexMeasure(benchmark::State& state) { FftwComplex(state, FFTW_MEASURE); }

void BM_Fftw_RealToComplexEstimate(benchmark::State& state) {
  const Signal& in = Input();
  float* real = fftwf_alloc_real(N);
  fftwf_complex* out = fftwf_alloc_complex(N / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(N), real, out, FFTW_ESTIMATE);
  for (auto _ : state) {
    std::copy(in.real.begin(), in.real.end(), real);
    fftwf_execute(plan);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(real);
  fftwf_free(out);
  state.SetItemsProcessed(state.iterations() * N);
}

// Our times over FFTW's, after the console output.
void PrintRatios(const TimesReporter& times) {
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_Ravelin_RealForward", "BM_Fftw_ComplexEstimate"},
      {"BM_Ravelin_RealForward", "BM_Fftw_ComplexMeasure"},
      {"BM_Ravelin_RealForward", "BM_Fftw_RealToComplexEstimate"},
      {"BM_Ravelin_ComplexInverseMagnitude", "BM_Fftw_ComplexEstimate"},
      {"BM_Ravelin_ComplexInverseMagnitude", "BM_Fftw_ComplexMeasure"},
  };
  std::printf("\n2^23 points, time over FFTW's (goal: within 2):\n");
  for (auto [ours, theirs] : pairs)
    if (times.Seconds(ours) > 0 && times.Seconds(theirs) > 0)
      std::printf("  %-36s / %-30s %.2f\n", ours, theirs, times.Seconds(ours) / times.Seconds(theirs));
}

}  // namespace

BENCHMARK(BM_Ravelin_RealForward)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Fftw_ComplexEstimate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Fftw_ComplexMeasure)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Fftw_RealToComplexEstimate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ravelin_ComplexInverseMagnitude)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter(PrintRatios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
