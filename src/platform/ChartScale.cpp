/*
 * Chooses chart axes and labels by rounding to steps of 1, 2 or 5 times a power of ten.
 * AutoAxisRange widens the data span and snaps both ends to a NiceStep grid. TickValues lists the
 * grid multiples inside a range, and TickText prints each with the decimals that StepDecimals
 * derives from the step.
 */
#include "ChartScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {

double NiceStep(double range, double ticks) {
  if (!(range > 0) || !std::isfinite(range)) return 1;
  const double raw = range / std::max(ticks, 1.0);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  // Example: range 37 in 8 parts gives raw 4.625, magnitude 1 and norm 4.625, so the step is 5.
  const double nice = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
  return nice * magnitude;
}

int StepDecimals(double step) {
  if (!(step > 0) || !std::isfinite(step)) return 0;
  // Step 0.5 has log10 -0.30, floor -1, so 1 decimal; step 20 gives -1, clamped to 0.
  return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 9);
}

AxisRange AutoAxisRange(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  if (lo > hi) std::swap(lo, hi);
  if (!(hi > lo)) {
    const double pad = lo != 0 ? std::fabs(lo) * 0.1 : 1;
    lo -= pad;
    hi += pad;
  } else {
    const double margin = (hi - lo) * 0.05;
    lo -= margin;
    hi += margin;
  }
  const double step = NiceStep(hi - lo, 8);
  // Example: data 3 to 40 widen to 1.15 to 41.85, span 40.7 gives step 5, and the ends round out
  // to 0 and 45.
  AxisRange range{std::floor(lo / step) * step, std::ceil(hi / step) * step};
  // k x step of a step such as 0.1 is not exact: an end that should be 0 is written as 0.
  if (std::fabs(range.Min) < step * 1e-9) range.Min = 0;
  if (std::fabs(range.Max) < step * 1e-9) range.Max = 0;
  return range;
}

std::vector<double> TickValues(double min, double max, double step, int limit) {
  std::vector<double> ticks;
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max) || !(max >= min)) return ticks;
  const double first = std::ceil(min / step - 1e-6);
  const double last = std::floor(max / step + 1e-6);
  for (double k = first; k <= last && static_cast<int>(ticks.size()) < limit; k += 1) ticks.push_back(k * step);
  return ticks;
}

std::string TickText(double value, double step) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", StepDecimals(step), value);
  // Every digit zero: the value is written as 0 whatever its sign.
  bool zero = true;
  for (const char* c = text; *c; ++c)
    if (*c >= '1' && *c <= '9') zero = false;
  return zero ? "0" : text;
}

}  // namespace platform
