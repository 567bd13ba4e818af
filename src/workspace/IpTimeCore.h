#pragma once
// The rules of the "IP time" dialog, where the user edits the programmable chargeability
// windows: what the dialog shows of a window set, and the check of what was typed against the
// time base. The dialog shows milliseconds; the set keeps tens of milliseconds (one sample).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "IpTiming.h"

// The grid: 4 columns x 7 rows. Row 0 holds the captions, row 1 is hidden, rows 2 to 6 hold five
// windows per column.
constexpr int IpTimeColumns = 4;
constexpr int IpTimeRows = 7;
constexpr int IpTimeFirstWindowRow = 2;

// Caption of grid column `column` (0 to 3): "TM 1 / 5", "TM 6 / 10", ...
std::string IpTimeCaption(int column);
// Cell of window `window` (0 to 19): column window / 5, row window mod 5 + 2.
inline int IpTimeColumn(int window) { return window / 5; }
inline int IpTimeRow(int window) { return window % 5 + IpTimeFirstWindowRow; }

// Samples that stand between the switch-off and the first chargeability window besides MDelay.
constexpr int32_t IpTimeLead = 8;

// What the dialog shows of a set: M delay and the twenty widths in ms, and whether the windows
// run past the time base (MDelay + 8 + all widths > Time, never with Time 0), which the grid
// shows in red.
struct TIpTimeView {
  std::string MDelay;
  std::array<std::string, IpWindowCount> Cells;
  bool Overrun = false;
};
TIpTimeView IpTimeView(const TIpTiming& timing);

// The time base of the dialog from TimeTxt (the period in ms): its whole value / 10, truncated
// toward zero. Throws platform::EConvertError when the text is not a whole number ("'x' is not a
// valid integer value") or the time base does not fit the set's 16-bit field (below 0 or above
// 65535 tens of ms).
uint16_t IpTimeBase(const std::string& timeText);

// The primary-voltage delay of a standard time base (800 -> 534, 400 -> 262, 200 -> 126,
// 100 -> 58, 50 -> 28, 25 -> 13, 0 -> 8); false for any other time base.
bool StandardVDelay(uint16_t time, uint16_t& vdelay);

// The outcome of OK in the dialog.
struct TIpTimeCheck {
  TIpTiming Timing;                 // the working set with what was typed; refused values are 0
  std::vector<std::string> Errors;  // one text per refused value, in order
  bool Failed() const { return !Errors.empty(); }
};

// Reads what the user typed into `working` (whose Time is the time base):
// - MDelay = mdelayText in ms as a whole number (120 when it is not one) / 10, truncated;
// - for each window in turn, w = its cell in ms as a whole number (0 when not one) / 10,
//   truncated;
// - a text that is not empty but not a whole number ("250,5") is refused with "'250,5' is not a
//   whole number (120 ms taken)" and takes that default;
// - the running end, from MDelay + 8, grows by w; when it passes Time the error
//   "<end> > <Time>" (tens of ms) is recorded and the window becomes 0. The end keeps the refused
//   width, so every later window is refused too;
// - a negative M delay or width is refused ("<value> < 0", tens of ms) and becomes 0, and an M
//   delay beyond the 16-bit field likewise ("<value> > 65535"), instead of wrapping around;
// - with Time 0 (no time base known yet) the windows are not checked against it;
// - VDelay follows a standard time base (StandardVDelay) and stays as it was for any other and
//   for Time 0.
TIpTimeCheck CheckIpTime(const TIpTiming& working, const std::string& mdelayText,
                         const std::array<std::string, IpWindowCount>& cells);

// The line the dialog shows under its grid after a refused OK: the first three refusals of
// CheckIpTime and how many more ("Refused (tens of ms): 202 > 200, 212 > 200, 222 > 200 and 1
// more"); empty without one.
std::string IpTimeRefusalText(const std::vector<std::string>& errors);
