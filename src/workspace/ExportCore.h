#pragma once
// The main window's text exports, without windows: the raw samples of a start with the
// time-matched current, and the shown result of a channel with its averaged cycle.
//
// Both files are semicolon-separated 8-bit text with CR LF line ends. Numbers are written as the
// C library's formatted output writes them in the C locale ("." as decimal mark), whatever the
// user's locale; dates and times as platform::DateToStr and platform::TimeToStr give them.
// Each file goes through a SaveFile: on any failure the target is left as it was (or absent)
// and TExportError is thrown.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Ondavoheader.h"
#include "Result.h"

// An export that could not be written. The text is "Cannot write " and the path; the reason
// (the file system's) is in Reason().
class TExportError : public std::runtime_error {
 public:
  TExportError(const std::filesystem::path& path, const std::string& reason);
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The raw export of `records` to `path`:
//   "Date;Time (ms);PPS Current;Current (mA)" and ";PPS channel;Channel k (mV)" for k = 1 .. C
//   (C the ChannelCount of Vmn start `start`), then one line per frame.
// With start -1: one line per Iab frame (all of them, whatever their start):
//   date time;ms;PPS;current          ("%s %s;%d;%d;%.2f")
// With a start: one line per Vmn frame j of the start, its current taken from the first Iab
// frame, searched on from the last one matched, whose time lies within -0.005 s .. +0.010 s of the
// Vmn frame's time less timeOffsetS ("0;0.00" when the search meets an Iab frame more than 0.010 s
// later, or runs out):
//   date time;ms;PPS;current;PPS;value 1;...;PPS;value C   (ms = j x 10; "%.2f" current, "%.3f" values)
// Throws std::out_of_range for a start that is neither -1 nor a start of the Vmn side (nothing is
// written), TExportError when the file cannot be written, platform::EConvertError for a frame
// time that is not a date.
void WriteRawExport(const TRecordData& records, int32_t start, double timeOffsetS, const std::filesystem::path& path);

// The 18 labelled edits of a result export, in file order: Vp, Rho, Sp, M, Q, Stack, Time, In,
// TMin, TMax, XCa, XCb, x of P(c+1), x of P(c+2), YCa, YCb, y of P(c+1), y of P(c+2).
constexpr int ResultExportFields = 18;
struct TResultExportTexts {
  std::array<std::string, ResultExportFields> Captions;  // the labels' captions
  std::array<std::string, ResultExportFields> Values;    // the edits' texts
};

// An edit's text as the result export writes it: a number typed with "," as decimal mark (the
// edits read "20,5" as 20.5) is written with "." ("20.5"), digit for digit; any other text as
// it is.
std::string ExportNumberText(const std::string& text);

// The result export of `entry` to `path`: the caption line, the value line (ExportNumberText), "Nb data of average
// value", CurvePoints ("%d"), "Second;Average value (mV)", then one "%.3f;%.4f" line per curve
// point k (k / 100 s, Curve[k] mV). CurvePoints is taken within 0 .. CurveCapacity. Throws
// TExportError when the file cannot be written.
void WriteResultExport(const TResultExportTexts& texts, const TResultEntry& entry, const std::filesystem::path& path);
