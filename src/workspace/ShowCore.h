#pragma once
// What the main window shows of a result: the texts of the result and input edits with their
// number formats, their warning colours and hints, the electrode edits of the selected channel,
// and the number texts used for them. The window writes these into its controls as they are.

#include <array>
#include <cstdint>
#include <string>

#include "Ondavoheader.h"
#include "Result.h"

// Text colours of the main window's edits.
enum class FieldColour { Lime, Aqua, MoneyGreen, Red, Yellow, Orange };

// `value` with `decimals` decimals ("0.000" is FormatFixed(v, 3)): "." as decimal mark, a
// decimal tie rounded away from zero, no minus sign on a value that shows as zero; "NAN",
// "INF" and "-INF" for values that are not finite.
std::string FormatFixed(double value, int decimals);
// The general floating-point form of the run-time library: up to 15 significant digits, no
// trailing zeros ("12.5", "0.29", "43200").
std::string FormatGeneral(double value);
// The three-line hint of an electrode edit: "Zgps %.0fm\nLat. %0.4f\nLong. %0.4f" with the
// record's AltitudeZ, Latitude and Longitude.
std::string GpsHint(const TStartRecord& record);

// One edit as shown.
struct TFieldView {
  std::string Text;
  FieldColour Colour = FieldColour::Lime;
};

// The result edits of a start's result (VpTxt .. M20Txt) and the inputs the result sets
// (TimeTxt, InTxt, TMinTxt, TMaxTxt).
struct TResultView {
  TFieldView Vp, Rho, M, Sp, Stack, Q, Time, In, TMin, TMax;
  std::array<TFieldView, IpWindowCount> Mi;
  std::string VpHint;   // "Vdly %dms"
  std::string MHint;    // "%dms<->%dms": first and end of the chargeability windows
  std::array<std::string, IpWindowCount> MiHint;  // "%dms": width of each window
  bool HasTime = true;    // false: TimeTxt keeps its text
  bool HasHints = true;   // false: the hints stay as they are
};

// The result of a start as shown. Colours, in this order: all lime; fewer than 3 stacks: Stack
// red, Rho, Vp, M, Q yellow; a failed analysis (FirstIndex = LastIndex): Stack, Rho, Vp, M, In,
// TMax, TMin, Time, Q red; Overload (set by ApplyOverload): Vp orange; M < 0: M orange; Q > 10:
// Q orange; a time base other than 50, 100, 200, 400, 800 (and not failed): Time orange;
// |In| < 0.01: In orange. Sp and M1..M20 stay lime.
TResultView ResultView(const TResultEntry& entry);

// The result edits of a call without a start (the current record alone): computed (entry not
// null): In, Stack, Time, TMin and TMax from the entry; not computed: In, TMin, TMax "0", Stack
// "0" and Time as it was (HasTime false). Vp, Rho "0.000", Sp "0.0", M, Q, M1..M20 "0.00";
// every colour lime; no hints.
TResultView NoStartView(const TResultEntry* entry);

// The electrode edits of PositionEdits before a start is computed: every edit money green,
// visible when its index is below 2 x channelItems + 2; the four edits of the selected
// channel's electrodes (2c .. 2c + 3) lime.
struct TPositionEditLook {
  bool Visible = false;
  FieldColour Colour = FieldColour::MoneyGreen;
};
constexpr int PositionEditCount = 44;
std::array<TPositionEditLook, PositionEditCount> PositionEditLooks(int channelItems, int selectedChannel);
// Vertical scroll of the potential-electrode box: 23 px a channel, 0 with no channel.
int SpacingScroll(int selectedChannel);

// The texts of PositionEdits for a start record: entry 2k the x and 2k + 1 the y of P(k + 1)
// with "0.00" (k < 21; the last two entries are empty).
std::array<std::string, PositionEditCount> PositionTexts(const TStartRecord& record);

// XCaTxt, YCaTxt, XCbTxt, YCbTxt of a start record with "0.00".
struct TCurrentElectrodeTexts {
  std::string XCa, YCa, XCb, YCb;
};
TCurrentElectrodeTexts CurrentElectrodeTexts(const TStartRecord& record);
