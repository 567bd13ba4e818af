/*
 * Turns the option word into menu checks and back, and builds a computation's options from the
 * words and the checked time search. It also renders the words as log texts and converts the typed
 * edits into numbers. Each edit reader goes through ReadField, so the first text that fails to
 * convert throws with its field's name, and nothing after it is read.
 */
#include "OptionsCore.h"

#include <cmath>
#include <limits>

#include "Compute.h"
#include "DateTime.h"

TOptionChecks OptionChecks(uint32_t option) {
  TOptionChecks checks;
  // Time search 2 matches no case, so no time search item is checked for it.
  switch (TimeSearchOf(option)) {
    case 0: checks.SearchTimeOnV = true; break;
    case 1: checks.SearchTimeOnI = true; break;
    case 3: checks.SearchTimeManual = true; break;
    default: break;
  }
  checks.ZoomAuto = option & ZoomAutoOption;
  checks.ISpacingUsed = option & ISpacingUsedOption;
  return checks;
}

uint32_t OptionFromChecks(uint32_t option, const TOptionChecks& checks) {
  // When several items are checked, Vmn wins over Iab and Iab over manual. With none checked, the
  // time search bits keep their value.
  if (checks.SearchTimeOnV) option = WithTimeSearch(option, 0);
  else if (checks.SearchTimeOnI) option = WithTimeSearch(option, 1);
  else if (checks.SearchTimeManual) option = WithTimeSearch(option, 3);
  option = WithBit(option, ZoomAutoOption, checks.ZoomAuto);
  return WithBit(option, ISpacingUsedOption, checks.ISpacingUsed);
}

TComputeOptions BuildComputeOptions(const TComputeOptionInputs& in) {
  TComputeOptions o;
  o.ProcessFlags = in.ProcessFlags;
  o.FilterFlags = in.FilterFlags;
  o.ProcessExtra = in.ProcessExtra;
  o.IpMode = in.IpMode;
  o.Timing = in.Timing;
  // Here the order is reversed: manual wins over Iab and Iab over Vmn, with -1 when none is
  // checked.
  o.TimeSearch = in.SearchTimeManual ? TimeSearchManual
                 : in.SearchTimeOnI  ? TimeSearchOnIab
                 : in.SearchTimeOnV  ? TimeSearchOnVmn
                                     : -1;
  // TimeText is converted only for the manual search. The other searches never look at it, so an
  // empty edit does not throw for them.
  if (o.TimeSearch == TimeSearchManual) o.TypedPeriodMs = TextToInteger(in.TimeText);
  return o;
}

std::string ISpacingText(uint32_t option) {
  return option & ISpacingUsedOption ? "Apply Ca and Cb spacings from I-Ondavo"
                                     : "Not apply Ca and Cb spacings from I-Ondavo";
}

std::string OptionText(uint32_t option) {
  std::string text;
  // For time search 2 the first line stays empty, and the text begins with the newline.
  switch (TimeSearchOf(option)) {
    case 3: text = "Enter time manualy"; break;
    case 1: text = "Compute time auto. on iab wave"; break;
    case 0: text = "Compute time auto. on vmn wave"; break;
    default: break;
  }
  text += "\n";
  text += ISpacingText(option);
  text += "\n";
  text += "Zoom auto : ";
  text += BoolText(option & ZoomAutoOption);
  return text;
}

std::string TypeOfProcessText(uint32_t processFlags) {
  std::string text = "Type of process : \n";
  switch (TypeOfProcessOf(processFlags)) {
    case 0: text += "\tSynchronisation on VMN"; break;
    case 1: text += "\tSynchronisation on IAB"; break;
    default: text += "\tManual processing"; break;
  }
  return text;
}

std::string FilterText(uint32_t filterFlags) {
  // Only the two filter bits count, so a word with only other bits set reads "No filter".
  if (!(filterFlags & (SpJumpsBit | RejectNoiseBit))) return "No filter";
  std::string text = "Filter : \n";
  if (filterFlags & SpJumpsBit) text += "\tSp jumps\n";
  if (filterFlags & RejectNoiseBit) text += "\tReject noise\n";
  return text;
}

namespace {

// A number typed for a float field: refused like a text that is not a number when it lies
// beyond the float range, so that no field is stored as infinity.
float TextToSingle(const std::string& text) {
  const double value = TextToFloat(text);
  // A value beyond the float range throws the same error type as a text that is not a number, so
  // ReadField adds the field name to it as well.
  if (std::fabs(value) > std::numeric_limits<float>::max())
    throw platform::EConvertError("'" + text + "' is not a valid floating point value");
  return static_cast<float>(value);
}

}  // namespace

TSpanInputs ReadSpanInputs(const std::string& timeText, const std::string& inText, const std::string& tminText,
                           const std::string& tmaxText) {
  // T min and T max are read as seconds and turned into sample indexes.
  const auto sample = [](const std::string& text) { return SecondsToSampleIndex(TextToFloat(text)); };
  TSpanInputs inputs;
  // Order matters here: a bad period throws before the current, T min and T max are looked at.
  inputs.PeriodMs = ReadField(TimeFieldName, timeText, TextToInteger);
  inputs.In = ReadField(InFieldName, inText, TextToSingle);
  inputs.First = ReadField(TMinFieldName, tminText, sample);
  inputs.Last = ReadField(TMaxFieldName, tmaxText, sample);
  return inputs;
}

// The old T max text becomes the new T min unchanged.
TSpanTexts NextStartSpan(const std::string& tmaxText) { return {tmaxText, NextStartEnd}; }

TElectrodeInputs ReadElectrodeInputs(const TElectrodeTexts& texts) {
  TElectrodeInputs values;
  values.XCa = ReadField("XCa (m)", texts.XCa, TextToSingle);
  values.XCb = ReadField("XCb (m)", texts.XCb, TextToSingle);
  values.YCa = ReadField("YCa (m)", texts.YCa, TextToSingle);
  values.YCb = ReadField("YCb (m)", texts.YCb, TextToSingle);
  // k runs over the 21 points; k = 0 gives the names "XP1 (m)" and "YP1 (m)". The x of each point
  // is checked before its y.
  for (size_t k = 0; k < texts.XP.size(); ++k) {
    // Appended piece by piece: GCC 12 sees an overlap that is not there in "P" + ... + " (m)".
    std::string x = "XP", y = "YP";
    for (std::string* name : {&x, &y}) name->append(std::to_string(k + 1)).append(" (m)");
    values.XP[k] = ReadField(x, texts.XP[k], TextToSingle);
    values.YP[k] = ReadField(y, texts.YP[k], TextToSingle);
  }
  return values;
}
