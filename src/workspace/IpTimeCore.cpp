#include "IpTimeCore.h"

#include <limits>

#include "Compute.h"
#include "DateTime.h"
#include "NumberText.h"

std::string IpTimeCaption(int column) {
  return "TM " + std::to_string(5 * column + 1) + " / " + std::to_string(5 * column + 5);
}

TIpTimeView IpTimeView(const TIpTiming& timing) {
  TIpTimeView view;
  view.MDelay = std::to_string(timing.MDelay * 10);
  for (int i = 0; i < IpWindowCount; ++i) view.Cells[i] = std::to_string(timing.Tm[i] * 10);
  view.Overrun = timing.Time > 0 && timing.MDelay + IpTimeLead + timing.WindowSpan() > timing.Time;
  return view;
}

uint16_t IpTimeBase(const std::string& timeText) {
  const int32_t time = TextToInteger(timeText) / 10;
  if (time < 0 || time > std::numeric_limits<uint16_t>::max())
    throw platform::EConvertError("'" + timeText + "' is not a valid time base (0 to 655359 ms)");
  return static_cast<uint16_t>(time);
}

bool StandardVDelay(uint16_t time, uint16_t& vdelay) {
  for (int base = 0; base < TimeBaseCount; ++base) {
    const TIpTiming& preset = IpTimingPresets[base][IpModeArithmetic];
    if (preset.Time == time) {
      vdelay = preset.VDelay;
      return true;
    }
  }
  return false;
}

namespace {

// A whole number of ms typed in the dialog, in tens of ms; `otherwise` when it is not one. A
// text that is there but is not a whole number ("250,5", "100.5") is refused in `errors`, so
// that the dialog says what it put in its place; an empty one takes `otherwise` silently.
int32_t TypedTens(const std::string& text, int otherwise, std::vector<std::string>& errors) {
  int value = 0;
  if (!ReadWholeNumber(text, value)) {
    if (text.find_first_not_of(" \t") != std::string::npos)
      errors.push_back("'" + text + "' is not a whole number (" + std::to_string(otherwise) + " ms taken)");
    value = otherwise;
  }
  return value / 10;
}

}  // namespace

TIpTimeCheck CheckIpTime(const TIpTiming& working, const std::string& mdelayText,
                         const std::array<std::string, IpWindowCount>& cells) {
  TIpTimeCheck check;
  TIpTiming& t = check.Timing;
  t = working;
  constexpr int32_t fieldMax = std::numeric_limits<uint16_t>::max();

  int32_t mdelay = TypedTens(mdelayText, 120, check.Errors);
  if (mdelay < 0) {
    check.Errors.push_back(std::to_string(mdelay) + " < 0");
    mdelay = 0;
  } else if (mdelay > fieldMax) {
    check.Errors.push_back(std::to_string(mdelay) + " > " + std::to_string(fieldMax));
    mdelay = 0;
  }
  t.MDelay = static_cast<uint16_t>(mdelay);

  // 64 bits: twenty widths typed near the int range must not wrap the running end.
  int64_t end = int64_t{mdelay} + IpTimeLead;
  for (int i = 0; i < IpWindowCount; ++i) {
    int32_t w = TypedTens(cells[i], 0, check.Errors);
    if (w < 0) {
      check.Errors.push_back(std::to_string(w) + " < 0");
      w = 0;
    } else {
      end += w;
      // Time 0: no time base is known yet, so there is nothing to check the windows against.
      if (t.Time > 0 && end > t.Time) {
        check.Errors.push_back(std::to_string(end) + " > " + std::to_string(t.Time));
        w = 0;
      }
    }
    t.Tm[i] = static_cast<uint16_t>(w);
  }

  // Without a time base (Time 0) the set keeps its delay: the 80 ms of the table's empty row
  // would replace the delay of a set that was made for a real time base.
  if (t.Time > 0) StandardVDelay(t.Time, t.VDelay);
  return check;
}

std::string IpTimeRefusalText(const std::vector<std::string>& errors) {
  if (errors.empty()) return {};
  // Three at most, so that the line fits the dialog however many windows overflow.
  constexpr size_t shown = 3;
  std::string text = "Refused (tens of ms): ";
  for (size_t i = 0; i < errors.size() && i < shown; ++i) text += (i ? ", " : "") + errors[i];
  if (errors.size() > shown) text += " and " + std::to_string(errors.size() - shown) + " more";
  return text;
}
