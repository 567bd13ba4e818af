// Redrawing a chart of 4,400,000 points (12 h 13 min 20 s at 100 samples a second): the min/max
// decimation alone, the whole redraw of the three-band raw chart, and as reference a plain loop
// that only finds the lowest and highest sample, which any min/max reduction must at least do.

#include <QApplication>
#include <benchmark/benchmark.h>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Chart.h"

namespace {

constexpr int kPoints = 4400000;

const std::vector<float>& Samples() {
  static const std::vector<float> samples = [] {
    std::vector<float> y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      const int phase = (i / 200) % 4;
      const float square = phase == 0 ? 120.f : phase == 2 ? -120.f : 0.f;
      y[i] = square + 5 * std::sin(i * 0.3f);
    }
    return y;
  }();
  return samples;
}

void BM_ReferenceMinMaxScan(benchmark::State& state) {
  const std::vector<float>& y = Samples();
  for (auto _ : state) {
    // Both extremes start from the first sample, which always exists because the vector holds
    // kPoints values. The ternaries keep the loop free of branches, like a plain min/max
    // reduction.
    float lo = y[0], hi = y[0];
    for (float v : y) {
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  // One item per sample, so the inverse of items_per_second is the time per sample.
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ReferenceMinMaxScan)->Unit(benchmark::kMillisecond);

void BM_DecimateWholeRecord(benchmark::State& state) {
  const std::vector<float>& y = Samples();
  platform::ChartXData x;
  x.PointsPerUnit = 100;
  std::vector<QPointF> out;
  for (auto _ : state) {
    // Clearing keeps the capacity, so after the first iteration the timing leaves out the vector's
    // growth.
    out.clear();
    // At 100 points per unit, the x span runs from 0 to (4,400,000 − 1) / 100 = 43,999.99 units,
    // which covers the whole record.
    platform::DecimateMinMax(x, y.data(), 0, y.size(), 0, (kPoints - 1) / 100.0, static_cast<int>(state.range(0)),
                             false, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DecimateWholeRecord)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);

void BM_RedrawRawChart(benchmark::State& state) {
  const std::vector<float>& y = Samples();
  platform::Chart chart;
  chart.resize(1300, 600);
  chart.SetSubsets(3);
  chart.SetAxesSubsets({1, 1, 1});
  chart.SetPoints(kPoints);
  for (int s = 0; s < 3; ++s) {
    chart.SetXPointsPerUnit(s, 100);
    chart.SetYValues(s, y.data(), kPoints);
  }
  // The chart is shown and drawn once before timing, so the loop measures repeated redraws and not
  // the first layout.
  chart.show();
  chart.Redraw();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    chart.Redraw();
    QCoreApplication::processEvents();
  }
  // Each of the three bands holds all kPoints samples.
  state.SetItemsProcessed(state.iterations() * 3 * kPoints);
}
BENCHMARK(BM_RedrawRawChart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // With no display, Qt renders offscreen. A platform already set in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication takes its own options out of argc and argv before the benchmark library parses
  // them.
  QApplication app(argc, argv);
  // Numeric formatting goes back to the C locale, so printed numbers keep a point as their decimal
  // mark.
  std::setlocale(LC_NUMERIC, "C");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
