#pragma once
// The rules and texts of a batch run: the batch log's header, elements and window captions, the
// file-number gaps of the test run, the period test of a pair, the overload test of a channel,
// the start folder of the batch pickers, the Kestrix-name test and the log path.
//
// Log texts are UTF-8, use "." as decimal mark and keep their CR LF line breaks.

#include <cstdint>
#include <string>
#include <vector>

#include "Ondavoheader.h"
#include "Result.h"

// --- paths ------------------------------------------------------------------------------------

// The folder part of a path, up to and including its last "/" ("" when it has none).
std::string BatchStartFolder(const std::string& path);
// A Kestrix file name: its extension (from the last point), upper-cased and trimmed of blanks,
// is ".BINX" or ".BIN".
bool IsKestrixFileName(const std::string& name);
// The log of a compute run: the Kestrix file name with its extension replaced by ".log".
std::string BatchLogPath(const std::string& kestrixFileName);

// --- header -----------------------------------------------------------------------------------

// The menu captions and check states the header reports, read from the main window.
struct TBatchHeaderInfo {
  std::string TypeOfProcess = "Type of process";
  std::string Process;  // caption of the checked process item
  std::string FilterMode = "Filter";
  std::string SpJumps = "Sp jumps", RejectNoise = "Reject noise";
  bool SpJumpsChecked = false, RejectNoiseChecked = false;
  std::string IpWindowMode = "Chargeability windows";
  std::string IpWindow;  // caption of the checked chargeability window item
  std::string AbsoluteRho = "Absolute Rho value";
  bool AbsoluteRhoChecked = false;
  std::string ReverseIab = "Reverse polarity of transmitter";
  bool ReverseIabChecked = false;
  std::string ISpacingUsed = "Apply Ca and Cb spacings from I Ondavo";
  bool ISpacingUsedChecked = false;
  std::string Time;  // caption of the checked time search item
};

// The eight header texts, the first dated `now`.
std::vector<std::string> BatchLogHeader(const TBatchHeaderInfo& info, TDateTime now);

// --- elements ---------------------------------------------------------------------------------

std::string IabFileLine(const std::string& iab);
inline constexpr const char* IabPpsLine = "\tPPS Lost\r\n";
// loadedMode: the form of the loaded-Iab mode (no leading line break).
std::string VmnFileLine(const std::string& path, bool loadedMode);
// The start line of the Vmn-only mode; start 0 has no trailing line break.
std::string StartLine(const std::string& startText, bool first);
inline constexpr const char* FirstChannelLine = "\r\n\t\tChannel 1";
// Channel `channel` (0-based) as "\t\tChannel n".
std::string ChannelLine(int32_t channel);
// "\tRho(Ohm.m)= 12.346\tLOST PPS \r\n".
std::string ResultLine(float rho, bool ppsLost, bool overload);
inline constexpr const char* NoResultLine = "\tNo result\r\n";
// "\tPPS Lost OVERLOAD\r\n" and its parts; "" when neither.
std::string ProblemLine(bool ppsLost, bool overload);
std::string MismatchBlock(TDateTime iabStart, TDateTime iabEnd, TDateTime vmnStart, TDateTime vmnEnd);
inline constexpr const char* KestrixWriteErrorText = "Error when writing data on .bin";
// In place of the result line of a channel whose record the Kestrix file refused.
std::string KestrixErrorLine(const std::string& error);
// The last element of a stopped run; `reason` (a signal's name) when the user did not stop it.
std::string StoppedLine(const std::string& reason);
// The workers of a run: `started` of `workers` could make their workspace, the others failed
// with `failure`; the text of a run where none could.
std::string WorkersLine(size_t started, size_t workers, const std::string& failure);
std::string NoWorkerText(const std::string& failure);
// The run could not make its first workspace: nothing was computed.
inline constexpr const char* NoBatchMemoryText = "not enough memory for the records and results of the batch";
// Said when the batch log cannot be written.
std::string BatchLogNotWrittenText(const std::string& logPath, const std::string& reason);
// The text of a record file that did not open, with the reason when the reader gave one.
std::string OpenErrorText(const std::string& path, const std::string& reason = {});
std::string SeparatorLine();
inline constexpr const char* UnprocessedHeading = "\r\nUnprocessed files :";
std::string PairLine(const std::string& iab, const std::string& vmn);
inline constexpr const char* ErrorsHeading = "\r\nErrors :";
std::string ErrorLine(const std::string& error);
std::string ErrorPairLine(const std::string& iab, const std::string& vmn);
// Window-only lines of the end.
std::string KestrixCreatedLine(const std::string& kestrixFileName);
// The file got some of the run's records but not all.
std::string KestrixNotWholeLine(const std::string& kestrixFileName, const std::string& reason);
inline constexpr const char* KestrixNotCreatedLine = "Kestrix file not created";
// The box of a compute run that wrote no Kestrix file, with the reason in brackets.
std::string NoKestrixBoxTextFor(const std::string& reason);
inline constexpr const char* PeriodsDoNotMatchReason = "periods don't match";
inline constexpr const char* NoResultReason = "no result to add";
inline constexpr const char* NoKestrixBoxText = "No \"bin\" file created (periods don't match)";
std::string LogCreatedLine(const std::string& logPath);

// --- captions ---------------------------------------------------------------------------------

inline constexpr const char* EstimateUnknownCaption = " Estimated time left ---- s";
// The estimate caption for `seconds` left: seconds up to 60, else minutes (divided once),
// rounded, at least two digits.
std::string EstimateCaption(double seconds);
// "Batch ended, process time : ..." for `seconds` of run.
std::string EndCaption(int64_t seconds);

// --- rules ------------------------------------------------------------------------------------

// The number of a record file name (no folder): a name beginning with "IN" or "VP" (either
// case) and longer than 5 characters has its characters 3 to 6 read as a decimal integer; four
// characters that are not one (VP12.vmn) and every other name give -1 (unnumbered).
int32_t FileNumber(const std::string& name);
// The missing-numbers element of a list of paths: the numbers strictly between sorted neighbours,
// under the heading with `label`; unnumbered names take no part; "" when nothing is missing.
std::string ListMissingNumbers(const std::vector<std::string>& paths, const std::string& label);

// The periods of an Iab record and a Vmn start (times in days) do not meet: the Vmn start begins
// after the Iab period ends, or ends before it begins. Periods that touch match.
bool PeriodsDoNotMatch(TDateTime iabStart, TDateTime iabEnd, TDateTime vmnStart, TDateTime vmnEnd);

// The period [start, end] of the Iab record (its start 0) and of Vmn start k.
struct TPeriod {
  TDateTime Start = 0, End = 0;
};
TPeriod IabPeriod(const TRecordData& records);
TPeriod VmnStartPeriod(const TRecordData& records, int32_t start);
// The period of every Iab start: [time of its first frame, plus its frame count].
std::vector<TPeriod> IabStartPeriods(const TRecordData& records);
// The Vmn start's period meets the period of at least one Iab start (one without Iab starts
// meets none).
bool MeetsAnyIabStart(const std::vector<TPeriod>& iabStarts, const TPeriod& vmnStart);

// The chargeability windows of the entry fit its time base (the preset sets always do; a
// programmable set does when): the primary-voltage window
// (VDelay - 2 .. Time - 9) holds a sample, and the windows (3 + MDelay, then the widths) end
// within the off-time. Windows saved for a longer time base do not fit a shorter one.
bool ChargeabilityWindowsFit(const TResultEntry& entry);
// The entry is a result worth adding to a Kestrix file: something was stacked, Vp is not 0 and
// the windows fit. Anything else would be stored as Rho 0 and M 0.
bool IsUsableResult(const TResultEntry& entry);
// The log line said once per file whose channels' windows did not fit its time base (ms).
std::string WindowsDoNotFitLine(int32_t timeBaseMs);

// The channel's result is overloaded: the last result entry of (start, channel) has |Sp| + |Vp|
// above its input range, or its Overload flag set; false with no entry or a result too small.
bool IsOverloaded(const TRecordData& records, const TResultList& results, int32_t start, int32_t channel);
