#pragma once
// The processing options of the main window as words and texts, and the inputs of a
// recomputation as the user typed them: what the option handlers of TMainFrm compute without
// touching a control.
//
// Words (stored as the settings "ProcessFilter" and "Option"):
//   ProcessFlags  bits 0-1 TypeOfProcess (0 on Vmn, 1 on Iab, 2 manual), bit 3 absolute rho,
//                 bit 4 reverse polarity of the transmitter
//   FilterFlags   bit 0 Sp jumps, bit 1 reject noise
//   Option        bit 0 ISpacingUsed, bit 2 ZoomAuto, bits 3-4 TimeSearch (0 on Vmn, 1 on Iab,
//                 3 manual; 2 is never set by the program)

#include <array>
#include <cstdint>
#include <string>

#include "Compute.h"
#include "DateTime.h"
#include "Result.h"

// --- bits -----------------------------------------------------------------------------------

// TypeOfProcessMask, AbsoluteRhoBit, ReverseIabBit, SpJumpsBit and RejectNoiseBit come with the
// result entries, which carry the words.
constexpr uint32_t ISpacingUsedOption = 1u << 0;
constexpr uint32_t ZoomAutoOption = 1u << 2;
constexpr int TimeSearchShift = 3;
constexpr uint32_t TimeSearchMask = 3u << TimeSearchShift;

inline uint32_t TypeOfProcessOf(uint32_t processFlags) { return processFlags & TypeOfProcessMask; }
inline uint32_t WithTypeOfProcess(uint32_t processFlags, uint32_t type) {
  return (processFlags & ~TypeOfProcessMask) | (type & TypeOfProcessMask);
}
inline uint32_t TimeSearchOf(uint32_t option) { return (option & TimeSearchMask) >> TimeSearchShift; }
inline uint32_t WithTimeSearch(uint32_t option, uint32_t search) {
  return (option & ~TimeSearchMask) | ((search << TimeSearchShift) & TimeSearchMask);
}
inline uint32_t WithBit(uint32_t word, uint32_t bit, bool set) { return set ? word | bit : word & ~bit; }

// The checked states of the option actions, as the menus show them.
struct TOptionChecks {
  bool SearchTimeOnV = false;
  bool SearchTimeOnI = false;
  bool SearchTimeManual = false;
  bool ZoomAuto = false;
  bool ISpacingUsed = false;
  bool operator==(const TOptionChecks&) const = default;
};

// The checks that show `option`: one time search for 0, 1 and 3, none for 2.
TOptionChecks OptionChecks(uint32_t option);
// `option` with bits 0, 2 and 3-4 read back from the checks (time search tested on Vmn, then
// Iab, then manual; with none checked it keeps its value). The other bits stay.
uint32_t OptionFromChecks(uint32_t option, const TOptionChecks& checks);

// --- options of a computation ----------------------------------------------------------------

// What the main window's option words, menus and TimeTxt say, for one computation (the window's
// display and the batch alike).
struct TComputeOptionInputs {
  uint32_t ProcessFlags = 0;
  uint32_t FilterFlags = 0;
  uint32_t ProcessExtra = 0;
  int32_t IpMode = IpModeArithmetic;
  TIpTiming Timing = IpTimingPresets[2][0];  // the programmable window set
  // The checked time search items (the first checked of manual, Iab, Vmn counts; none: -1).
  bool SearchTimeManual = false, SearchTimeOnI = false, SearchTimeOnV = false;
  std::string TimeText;  // TimeTxt, ms; read only with the manual time
};

// The computation options of `in`, display off. With the manual time, TimeText is read as a whole
// number of ms: throws platform::EConvertError ("'x' is not a valid integer value") when it is
// not one, so that no computation runs on a period nobody typed.
TComputeOptions BuildComputeOptions(const TComputeOptionInputs& in);

// --- texts of the log -----------------------------------------------------------------------

// The option word as the configuration log and "Update option" show it: the time search
// ("Enter time manualy", "Compute time auto. on iab wave", "Compute time auto. on vmn wave",
// nothing for 2), "\n", whether the Ca and Cb spacings of the current record are applied, "\n",
// "Zoom auto : true" or "... false".
std::string OptionText(uint32_t option);
// "Apply Ca and Cb spacings from I-Ondavo" or "Not apply Ca and Cb spacings from I-Ondavo".
std::string ISpacingText(uint32_t option);
// "Type of process : \n\t" and the name of the type (0 "Synchronisation on VMN", 1
// "Synchronisation on IAB", any other "Manual processing").
std::string TypeOfProcessText(uint32_t processFlags);
// "Filter : \n" with "\tSp jumps\n" and "\tReject noise\n" for the bits set, or "No filter".
std::string FilterText(uint32_t filterFlags);
inline const char* BoolText(bool value) { return value ? "true" : "false"; }

// --- inputs of a recomputation --------------------------------------------------------------

// What the computation edits say: period (TimeTxt, ms), current (InTxt, mA) and the span
// (TMinTxt and TMaxTxt in s) as sample indexes at 100 samples a second.
struct TSpanInputs {
  int32_t PeriodMs = 0;
  float In = 0;
  int32_t First = 0;
  int32_t Last = 0;
};

// The names of the computation inputs in what a refusal says.
inline constexpr const char* TimeFieldName = "Time (ms)";
inline constexpr const char* InFieldName = "In (mA)";
inline constexpr const char* TMinFieldName = "T min (s)";
inline constexpr const char* TMaxFieldName = "T max (s)";

// Converts the text of the field `name` with `convert`; a refusal (platform::EConvertError)
// names the field: "Time (ms) : '' is not a valid integer value".
template <class Convert>
auto ReadField(const std::string& name, const std::string& text, Convert convert) -> decltype(convert(text)) {
  try {
    return convert(text);
  } catch (const platform::EConvertError& e) {
    throw platform::EConvertError(name + " : " + e.what());
  }
}

// Converts in the order period, current, first, last and stops at the first text that is not a
// number: throws platform::EConvertError with the field's name and the run-time library's text
// ("Time (ms) : 'x' is not a valid integer value", "In (mA) : ... floating point value"). A
// current that does not fit a float is refused
// the same way. "0.29" s gives sample 29.
TSpanInputs ReadSpanInputs(const std::string& timeText, const std::string& inText, const std::string& tminText,
                           const std::string& tmaxText);

// "Next": the span edits after the step, the old end becoming the new start.
struct TSpanTexts {
  std::string TMin;
  std::string TMax;
};
TSpanTexts NextStartSpan(const std::string& tmaxText);
// Seconds put into TMaxTxt by "Next": the whole of the longest start.
inline constexpr const char* NextStartEnd = "71999";

// --- electrode positions --------------------------------------------------------------------

// The 46 electrode values that "Compute" stores into the shown start record, in metres:
// Ca and Cb, then P1 .. P21.
struct TElectrodeInputs {
  float XCa = 0, YCa = 0, XCb = 0, YCb = 0;
  std::array<float, 21> XP{}, YP{};
};

// Texts of the electrode edits: Ca and Cb, then the x and y of P1 .. P21.
struct TElectrodeTexts {
  std::string XCa, YCa, XCb, YCb;
  std::array<std::string, 21> XP, YP;
};

// Converts every text before anything is stored, in the order XCa, XCb, YCa, YCb, XP1, YP1,
// ..., XP21, YP21: throws platform::EConvertError at the first text that is not a number or
// does not fit a float, naming its field ("XCa (m)", "YP21 (m)").
TElectrodeInputs ReadElectrodeInputs(const TElectrodeTexts& texts);

// The channel item to select after the channel list was rebuilt with `count` items: the one
// selected before (-1: none) when it is below the count, else the first (-1 for an empty list).
inline int ChannelAfterRebuild(int remembered, int count) {
  if (count <= 0) return -1;
  return remembered < count ? remembered : 0;
}
