#pragma once
// The scales of the charts: where an automatic axis starts and ends, which ticks it carries and
// how their values are written. Plain functions of numbers, used by platform::Chart.

#include <string>
#include <vector>

namespace platform {

// A round tick interval (1, 2 or 5 times a power of ten) that cuts `range` into about `ticks`
// parts; 1 for a range that is not a positive finite number.
double NiceStep(double range, double ticks);

// Decimals that a tick of interval `step` needs (0 to 9).
int StepDecimals(double step);

struct AxisRange {
  double Min = 0;
  double Max = 1;
  bool operator==(const AxisRange&) const = default;
};

// The automatic range of an axis whose data run from `lo` to `hi`: 5 % of the span is added on
// each side, so that no curve runs along the frame, and both ends are rounded out to a multiple
// of a round step (NiceStep of the widened span in 8 parts). Flat data (lo = hi) are widened by
// a tenth of their value each way, or by 1 around 0.
AxisRange AutoAxisRange(double lo, double hi);

// The multiples of `step` from `min` to `max` (a millionth of a step of slack at both ends),
// each computed as k x step so that zero is exactly zero; at most `limit` of them, none for an
// empty range or a step that is not a positive finite number.
std::vector<double> TickValues(double min, double max, double step, int limit = 200);

// The text of a tick of interval `step`: StepDecimals(step) decimals, "." as decimal mark, and
// "0" for zero and for anything that would be written as zero ("-0.0" never appears).
std::string TickText(double value, double step);

}  // namespace platform
