/*
 * Builds the texts of the batch log and its captions, and holds the small rules a batch run
 * applies: the gaps in the file numbers, whether Iab and Vmn periods overlap, and whether a result
 * is usable or overloaded. Periods come from the record headers: each start spans its frame count,
 * turned into TDateTime days through FramesPerDay, and the per-start Iab periods feed
 * MeetsAnyIabStart. The text functions share no state and return CR LF strings, which the run
 * joins into log elements in the order it meets files, starts and channels.
 */
#include "BatchText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DateTime.h"
#include "KestrixAddCore.h"
#include "ShowCore.h"

namespace {

// Frame counts are divided by this to become days: 3000 frames add 3000 / 8640000 of a day, which
// is 30 s.
constexpr double FramesPerDay = 8640000.0;

std::string TrueFalse(bool b) { return b ? "true" : "false"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string TwoDigits(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld", n);
  return buf;
}

}  // namespace

// The trailing slash is kept, so "/data/run/IN0001.iab" gives "/data/run/". Only "/" is searched
// for.
std::string BatchStartFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsKestrixFileName(const std::string& name) {
  std::string ext = UpperFileExt(name);
  const size_t first = ext.find_first_not_of(' ');
  const size_t last = ext.find_last_not_of(' ');
  // Blanks around the extension are trimmed before the comparison, so "a.binx " and "a.BIN" both
  // pass. An extension of blanks only becomes "" and fails.
  ext = first == std::string::npos ? std::string() : ext.substr(first, last - first + 1);
  return ext == ".BINX" || ext == ".BIN";
}

std::string BatchLogPath(const std::string& kestrixFileName) { return ChangeFileExt(kestrixFileName, ".log"); }

std::vector<std::string> BatchLogHeader(const TBatchHeaderInfo& i, TDateTime now) {
  const std::string dashes(24, '-');
  std::string filter = "Off";
  // The filter field names whichever of the two filters are checked, joined by " & " when both
  // are. It reads "Off" when neither is.
  if (i.SpJumpsChecked && i.RejectNoiseChecked)
    filter = i.SpJumps + " & " + i.RejectNoise;
  else if (i.SpJumpsChecked)
    filter = i.SpJumps;
  else if (i.RejectNoiseChecked)
    filter = i.RejectNoise;
  // The first text opens with two blank lines and puts the date between 24-dash rules. This marks
  // the start of the run within the log file.
  return {
      "\r\n\r\n" + dashes + " " + platform::DateTimeToStr(now) + " " + dashes + "\r\n",
      "\r\nPROCESS :\r\n\t" + i.TypeOfProcess + " : " + i.Process + "\r\n",
      "\t" + i.FilterMode + " : " + filter + "\r\n",
      "\t" + i.IpWindowMode + " : " + i.IpWindow + "\r\n",
      "\t" + i.AbsoluteRho + " : " + TrueFalse(i.AbsoluteRhoChecked) + "\r\n",
      "\t" + i.ReverseIab + " : " + TrueFalse(i.ReverseIabChecked) + "\r\n",
      "\r\nOPTION :\r\n\t" + i.ISpacingUsed + " : " + TrueFalse(i.ISpacingUsedChecked) + "\r\n",
      "\tTime : " + i.Time + "\r\n",
  };
}

std::string IabFileLine(const std::string& iab) { return "\r\nFILE Iab : " + iab + "\r\n"; }

std::string VmnFileLine(const std::string& path, bool loadedMode) {
  // Outside the loaded-Iab mode the line starts on a new line. Neither form ends with a break, so
  // the next element supplies it.
  return (loadedMode ? "\tFILE Vmn : " : "\r\n\tFILE Vmn : ") + path;
}

std::string StartLine(const std::string& startText, bool first) {
  return "\r\n\t" + startText + (first ? "" : "\r\n");
}

std::string ChannelLine(int32_t channel) { return "\t\tChannel " + std::to_string(channel + 1); }

std::string ResultLine(float rho, bool ppsLost, bool overload) {
  // Without overload a single blank is still appended, so every result line ends with a blank
  // before CR LF. For example, rho 12.3456 with lost PPS gives "\tRho(Ohm.m)= 12.346\tLOST PPS
  // \r\n".
  return "\tRho(Ohm.m)= " + FormatFixed(rho, 3) + (ppsLost ? "\tLOST PPS" : "") + (overload ? " OVERLOAD " : " ") +
         "\r\n";
}

std::string ProblemLine(bool ppsLost, bool overload) {
  if (!ppsLost && !overload) return "";
  // With only overload set the text is "\t OVERLOAD\r\n", which keeps the blank that would follow
  // "PPS Lost".
  return std::string("\t") + (ppsLost ? "PPS Lost" : "") + (overload ? " OVERLOAD" : "") + "\r\n";
}

std::string MismatchBlock(TDateTime is, TDateTime ie, TDateTime vs, TDateTime ve) {
  using platform::DateTimeToStr;
  return "\r\n\t Periodes don't match : \r\n\t\tIab start : " + DateTimeToStr(is) + "\r\n\t\tIab end : " +
         DateTimeToStr(ie) + "\r\n\t\tVmn start : " + DateTimeToStr(vs) + "\r\n\t\tVmn end : " + DateTimeToStr(ve);
}

std::string OpenErrorText(const std::string& path, const std::string& reason) {
  return "Error opening file : " + path + (reason.empty() ? std::string() : " : " + reason);
}
std::string KestrixErrorLine(const std::string& error) { return "\t" + error + "\r\n"; }
std::string StoppedLine(const std::string& reason) {
  return "\r\n\r\nBatch stopped" + (reason.empty() ? std::string() : " (" + reason + ")") + "\r\n";
}
std::string BatchLogNotWrittenText(const std::string& logPath, const std::string& reason) {
  return "The batch log could not be written : " + logPath + " : " + reason;
}
std::string WorkersLine(size_t started, size_t workers, const std::string& failure) {
  return "\r\n\tWorkers : " + std::to_string(started) + " of " + std::to_string(workers) + " started (" + failure +
         ")\r\n";
}
std::string NoWorkerText(const std::string& failure) { return "No worker could start : " + failure; }
std::string NoKestrixBoxTextFor(const std::string& reason) { return "No \"bin\" file created (" + reason + ")"; }
std::string SeparatorLine() { return "\r\n" + std::string(67, '-'); }
std::string PairLine(const std::string& iab, const std::string& vmn) {
  return "\r\n\tiab : " + iab + " with vmn : " + vmn;
}
std::string ErrorLine(const std::string& error) { return "\r\n\t" + error + ":"; }
std::string ErrorPairLine(const std::string& iab, const std::string& vmn) {
  return "\r\n\t\tiab : " + iab + " with vmn : " + vmn;
}
std::string KestrixCreatedLine(const std::string& name) { return "Kestrix file: " + name + "  created"; }
std::string KestrixNotWholeLine(const std::string& name, const std::string& reason) {
  return "Kestrix file: " + name + "  not written whole : " + reason;
}
std::string LogCreatedLine(const std::string& path) { return "Log file: " + path + "  created"; }

std::string EstimateCaption(double seconds) {
  // Up to 60 the count is shown in seconds; above that, in minutes rounded. For example, 45.4
  // gives "45 secondes" and 90 gives 1.5 minutes, rounded to "02 minutes".
  if (seconds <= 60) return " Estimated time left " + TwoDigits(std::llround(seconds)) + " secondes";
  return " Estimated time left " + TwoDigits(std::llround(seconds / 60)) + " minutes";
}

// For 3725 s: it is not under 60, and 62 min is not under 60, so the result is "1 h 2 min 5 s".
// For 125 s the result is "2 min 5 s".
std::string EndCaption(int64_t s) {
  const std::string head = "Batch ended, process time : ";
  if (s < 60) return head + std::to_string(s) + " s ";
  if (s / 60 < 60) return head + std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return head + std::to_string(s / 3600) + " h " + std::to_string((s / 60) % 60) + " min " + std::to_string(s % 60) +
         " s";
}

int32_t FileNumber(const std::string& name) {
  // Names of 5 characters or fewer are unnumbered. The length test also ensures that the
  // two-character prefix and the four-character digit slice below exist.
  if (name.size() <= 5) return -1;
  const std::string head = name.substr(0, 2);
  const auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  const std::string h{up(head[0]), up(head[1])};
  if (h != "IN" && h != "VP") return -1;
  // Only characters 3 to 6 are read, so "VP0012.vmn" gives 12 and "IN12345.iab" gives 1234.
  const std::string digits = name.substr(2, 4);
  // A sign is allowed before the digits, as a decimal integer may carry one.
  size_t i = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  if (i == digits.size()) return -1;
  for (size_t j = i; j < digits.size(); ++j)
    if (!IsDigit(digits[j])) return -1;
  // A leading sign passes the digit check, so "VP-012" yields -12, which ListMissingNumbers then
  // drops because it is negative.
  return std::stoi(digits);
}

std::string ListMissingNumbers(const std::vector<std::string>& paths, const std::string& label) {
  std::vector<int32_t> numbers;
  for (const std::string& p : paths) {
    const size_t slash = p.rfind('/');
    // The folder part is removed, so only the file name is tested for a number.
    const int32_t n = FileNumber(slash == std::string::npos ? p : p.substr(slash + 1));
    // Negative numbers are dropped here, including the -1 of unnumbered names.
    if (n >= 0) numbers.push_back(n);
  }
  std::string text;
  // Fewer than two numbers cannot leave a gap.
  if (numbers.size() < 2) return text;
  std::sort(numbers.begin(), numbers.end());
  // Each gap between sorted neighbours lists the numbers strictly inside it: 3, 4, 7 lists 5 and
  // 6. Equal neighbours add nothing, and the heading is written only before the first missing
  // number.
  for (size_t k = 1; k < numbers.size(); ++k)
    for (int64_t n = int64_t{numbers[k - 1]} + 1; n < numbers[k]; ++n) {
      if (text.empty()) text = "\r\n\r\nMissing files number " + label + " :\r\n";
      text += "\t\xE2\x80\xA2  " + std::to_string(n) + "\r\n";
    }
  return text;
}

bool PeriodsDoNotMatch(TDateTime is, TDateTime ie, TDateTime vs, TDateTime ve) {
  // If each period starts before it ends, the first clause holds when the Vmn period begins after
  // the Iab end, and the second when the Vmn period ends before the Iab start. Equal bounds fall
  // in neither clause, so Iab 1.0–1.5 and Vmn 1.5–2.0 match.
  return (is < vs && ie < vs && vs > ie) || (vs < is && vs < ie && is > ve);
}

TPeriod IabPeriod(const TRecordData& r) {
  // Without a frame or a start the period is the default {0, 0}. Otherwise it starts at the time
  // of frame 0.
  if (r.IabStarts.FrameCount < 1 || r.IabStarts.StartCount < 1) return {};
  const TDateTime s = r.IabFrames[0].Time;
  return {s, s + r.IabStarts.StartFrameCount[0] / FramesPerDay};
}

TPeriod VmnStartPeriod(const TRecordData& r, int32_t k) {
  // Both the start index and its first-frame index are checked before indexing. Either one out of
  // range gives {0, 0}.
  if (k < 0 || k >= r.VmnStarts.StartCount) return {};
  const int32_t first = r.VmnStarts.FirstFrame[k];
  if (first < 0 || first >= r.VmnStarts.FrameCount) return {};
  const TDateTime s = r.VmnFrames[first].Time;
  return {s, s + r.VmnStarts.StartFrameCount[k] / FramesPerDay};
}

std::vector<TPeriod> IabStartPeriods(const TRecordData& r) {
  std::vector<TPeriod> periods;
  // The counts are clamped to [0, MaxFrames] and [0, MaxStarts], so the loop indices stay within
  // those bounds. Starts whose first frame falls outside are skipped, so there can be fewer
  // periods than starts.
  const int32_t frames = std::clamp(r.IabStarts.FrameCount, 0, MaxFrames);
  const int32_t starts = std::clamp(r.IabStarts.StartCount, 0, MaxStarts);
  for (int32_t s = 0; s < starts; ++s) {
    const int32_t first = r.IabStarts.FirstFrame[s];
    if (first < 0 || first >= frames) continue;
    const TDateTime t = r.IabFrames[first].Time;
    periods.push_back({t, t + r.IabStarts.StartFrameCount[s] / FramesPerDay});
  }
  return periods;
}

bool MeetsAnyIabStart(const std::vector<TPeriod>& iabStarts, const TPeriod& vmn) {
  // An empty list gives false.
  return std::any_of(iabStarts.begin(), iabStarts.end(),
                     [&](const TPeriod& iab) { return !PeriodsDoNotMatch(iab.Start, iab.End, vmn.Start, vmn.End); });
}

bool ChargeabilityWindowsFit(const TResultEntry& e) {
  // The preset sets are chosen by the detected time base and made for it.
  if (e.IpMode < IpModeProgrammable) return true;
  const int32_t time = e.Timing.Time;
  // Example: Time 2000, VDelay 100, MDelay 20 and WindowSpan 1500 give 98 < 1991 and 3 + 20 + 1500
  // = 1523 <= 2000, so the windows fit. With Time 1000 the second test fails.
  return int32_t{e.Timing.VDelay} - 2 < time - 9 && 3 + int32_t{e.Timing.MDelay} + e.Timing.WindowSpan() <= time;
}

bool IsUsableResult(const TResultEntry& e) { return e.Stack > 0 && e.Vp != 0.0f && ChargeabilityWindowsFit(e); }

std::string WindowsDoNotFitLine(int32_t timeBaseMs) {
  return "\r\n\tChargeability windows do not fit the time base of " + std::to_string(timeBaseMs) + " ms\r\n";
}

bool IsOverloaded(const TRecordData& records, const TResultList& results, int32_t start, int32_t channel) {
  const TResultEntry* e = FindResultEntry(records, results, start, channel);
  // An entry that is missing, or that ResultIsAddable rejects, counts as not overloaded.
  if (!e || !ResultIsAddable(*e)) return false;
  const float level = std::fabs(e->Sp) + std::fabs(e->Vp);
  // The limit depends on InputRange: 4980 for range 0 and 14980 otherwise. Sp -3000 with Vp 2500
  // gives 5500, which is over the limit on range 0 only; the entry's Overload flag can still mark
  // it.
  if (level > (e->Start.InputRange == 0 ? 4980.0f : 14980.0f)) return true;
  return e->Overload != 0;
}
