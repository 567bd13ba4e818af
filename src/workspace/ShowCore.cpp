/*
 * Turns result entries and start records into the texts, colours and hints the main window writes
 * into its edits. ResultView and NoStartView fill a TResultView, while PositionEditLooks,
 * PositionTexts and CurrentElectrodeTexts serve the electrode edits. Every number goes through
 * FormatFixed, FormatGeneral or Printf, none of which keeps state. Frame indexes are divided by
 * 100 to give seconds, and timing values count tens of milliseconds.
 */
#include "ShowCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Tries a 64-byte stack buffer first; when snprintf reports a longer length n, formats again into
// n + 1 bytes and drops the terminator. A negative n gives an empty text.
std::string Printf(const char* format, double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return buffer;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string Milliseconds(int32_t tenMs) { return std::to_string(tenMs * 10) + "ms"; }

TFieldView Field(std::string text) { return {std::move(text), FieldColour::Lime}; }

}  // namespace

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  decimals = std::clamp(decimals, 0, 15);
  // The exact decimal expansion (a double has at most 1074 fraction digits, but a tie at 15
  // decimals or fewer shows within the first 40), rounded by hand so that a tie goes away from
  // zero as the run-time library's format does.
  std::string digits = Printf("%.40f", std::fabs(value));
  const size_t point = digits.find('.');
  const size_t cut = point + 1 + static_cast<size_t>(decimals);
  // Only the first dropped digit decides: 0.125 with 2 decimals yields "0.1250…", whose digit at
  // cut is '5', so "0.12" carries to "0.13"; below '5' the text is truncated.
  const bool up = digits[cut] >= '5';
  // With 0 decimals the point is dropped too, so 0.5 becomes "0" before the carry makes it "1".
  digits.resize(decimals > 0 ? cut : point);
  if (up) {
    // Carry from the last digit leftwards, over the decimal point.
    size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '.') continue;
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
      // A carry out of the first digit adds a leading 1: 9.96 with 1 decimal runs "9.9" to "0.0",
      // then "10.0".
      if (i == 0) digits.insert(digits.begin(), '1');
    }
  }
  // A negative value that rounds to all zeros, such as -0.001 with 2 decimals, shows "0.00"
  // without a sign.
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (value < 0 && !zero) ? "-" + digits : digits;
}

std::string FormatGeneral(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Answered before printing so that -0.0 gives "0", not the "-0" that %g prints.
  if (value == 0) return "0";
  return Printf("%.15g", value);
}

std::string GpsHint(const TStartRecord& r) {
  return Printf("Zgps %.0fm", r.AltitudeZ) + Printf("\nLat. %0.4f", r.Latitude) + Printf("\nLong. %0.4f", r.Longitude);
}

TResultView ResultView(const TResultEntry& e) {
  TResultView v;
  const FieldColour red = FieldColour::Red, yellow = FieldColour::Yellow,
                    orange = FieldColour::Orange;
  // Later rules overwrite earlier ones: a failed entry turns the yellow fields red, and the
  // Overload, M, Q and In rules below can still turn a red field orange; only the Time rule leaves
  // red alone.
  if (e.Stack < 3) {
    v.Stack.Colour = red;
    v.Rho.Colour = v.Vp.Colour = v.M.Colour = v.Q.Colour = yellow;
  }
  const bool failed = e.FirstIndex == e.LastIndex;
  if (failed)
    for (TFieldView* f : {&v.Stack, &v.Rho, &v.Vp, &v.M, &v.In, &v.TMax, &v.TMin, &v.Time, &v.Q}) f->Colour = red;

  v.Vp.Text = FormatFixed(e.Vp, 3);
  v.VpHint = "Vdly " + Milliseconds(e.Timing.VDelay);
  if (e.Overload) v.Vp.Colour = orange;
  v.Rho.Text = FormatFixed(e.Rho, 3);
  v.Sp.Text = FormatFixed(e.Sp, 1);
  if (e.M < 0) v.M.Colour = orange;
  v.M.Text = FormatFixed(e.M, 2);
  v.MHint = Milliseconds(e.Timing.MDelay) + "<->" + Milliseconds(e.Timing.MDelay + e.Timing.WindowSpan());
  if (e.Q > 10) v.Q.Colour = orange;
  v.Q.Text = FormatFixed(e.Q, 2);
  v.Stack.Text = std::to_string(e.Stack);
  const uint16_t t = e.Timing.Time;
  // Time counts tens of milliseconds, so 200 shows as "2000"; any base other than 50, 100, 200,
  // 400 or 800 turns orange unless already red.
  if (t != 50 && t != 100 && t != 200 && t != 400 && t != 800 && v.Time.Colour != red) v.Time.Colour = orange;
  v.Time.Text = std::to_string(t * 10);
  if (std::fabs(e.In) < 0.01f) v.In.Colour = orange;
  v.In.Text = FormatFixed(e.In, 2);
  // At 100 frames a second, FirstIndex 1250 shows as "12.5".
  v.TMin.Text = FormatGeneral(e.FirstIndex / 100.0);
  v.TMax.Text = FormatGeneral(e.LastIndex / 100.0);
  for (int k = 0; k < IpWindowCount; ++k) {
    v.Mi[k] = Field(FormatFixed(e.Mi[k], 2));
    v.MiHint[k] = Milliseconds(e.Timing.Tm[k]);
  }
  return v;
}

TResultView NoStartView(const TResultEntry* e) {
  TResultView v;
  // No hint is filled, so the window keeps its hints; without an entry Time stays an empty field
  // and HasTime false tells the window to leave its text.
  v.HasHints = false;
  if (e) {
    v.In = Field(FormatFixed(e->In, 2));
    v.Stack = Field(std::to_string(e->Stack));
    v.Time = Field(std::to_string(e->Timing.Time * 10));
    v.TMin = Field(FormatGeneral(e->FirstIndex / 100.0));
    v.TMax = Field(FormatGeneral(e->LastIndex / 100.0));
  } else {
    v.In = v.TMin = v.TMax = v.Stack = Field("0");
    v.HasTime = false;
  }
  v.Vp = v.Rho = Field("0.000");
  v.Sp = Field("0.0");
  v.M = v.Q = Field("0.00");
  for (TFieldView& m : v.Mi) m = Field("0.00");
  return v;
}

std::array<TPositionEditLook, PositionEditCount> PositionEditLooks(int channelItems, int selectedChannel) {
  std::array<TPositionEditLook, PositionEditCount> looks;
  // With 3 channel items edits 0..7 are visible; selecting channel 1 turns edits 2..5 lime, and a
  // negative channel turns none.
  for (int i = 0; i < PositionEditCount; ++i) looks[i] = {i < 2 * channelItems + 2, FieldColour::MoneyGreen};
  if (selectedChannel >= 0)
    for (int i = 2 * selectedChannel; i < 2 * selectedChannel + 4 && i < PositionEditCount; ++i)
      looks[i].Colour = FieldColour::Lime;
  return looks;
}

int SpacingScroll(int selectedChannel) { return selectedChannel >= 0 ? 23 * selectedChannel : 0; }

std::array<std::string, PositionEditCount> PositionTexts(const TStartRecord& r) {
  std::array<std::string, PositionEditCount> texts;
  // Electrodes 0 and 1 are Ca and Cb, shown by CurrentElectrodeTexts, so pair k takes electrode k
  // + 2; entries past 2 x (ElectrodeCount - 2) stay empty.
  for (int k = 0; k + 2 < ElectrodeCount; ++k) {
    texts[2 * k] = FormatFixed(r.Electrode[k + 2].X, 2);
    texts[2 * k + 1] = FormatFixed(r.Electrode[k + 2].Y, 2);
  }
  return texts;
}

TCurrentElectrodeTexts CurrentElectrodeTexts(const TStartRecord& r) {
  return {FormatFixed(r.Electrode[0].X, 2), FormatFixed(r.Electrode[0].Y, 2), FormatFixed(r.Electrode[1].X, 2),
          FormatFixed(r.Electrode[1].Y, 2)};
}
