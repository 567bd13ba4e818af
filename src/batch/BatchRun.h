#pragma once
// The batch run: every Iab and Vmn file of the lists opened in a workspace of its own, the
// periods of each pair compared, every start and channel computed, and in the compute run each
// result appended to the Kestrix file, in the test run lost PPS, overload and the gaps in the
// file numbers logged. The log file is written here; the log window, the progress bars, the
// captions and the stop request are the sink's.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Compute.h"
#include "Ondavoheader.h"

// Run modes, as the open modes of the main window.
constexpr int BatchComputeRun = 3;
constexpr int BatchTestRun = 1;

// What a run reports. Every call comes from the thread that runs the batch.
class TBatchSink {
 public:
  virtual ~TBatchSink() = default;
  // One log element for the log window (the run writes the log file itself).
  virtual void LogElement(const std::string& text) = 0;
  // A line of the log window that the log file does not get.
  virtual void WindowOnlyLine(const std::string& text) = 0;
  // The log window's caption.
  virtual void SetCaption(const std::string& caption) = 0;
  // Said in the log window and the daily log: the log file could not be written (again each
  // time it fails anew).
  virtual void Notice(const std::string& text) = 0;
  // A warning of the run that is also a log element, for the main window's status line: the
  // Kestrix file is added to without a lock.
  virtual void StatusLine(const std::string&) {}
  // The stop request, read at the run's steps on the run's thread, and what made it when that
  // was not the user (a signal): the log's stop line names it.
  virtual bool StopRequested() { return false; }
  virtual std::string StopReason() { return {}; }
  virtual void ProcessMessages() {}
  // Progress: Vmn files of the current Iab file, Iab files.
  virtual void ResetVmnBar() {}
  virtual void SetVmnBarMax(int) {}
  virtual void StepVmnBar() {}
  virtual void StepIabBar() {}
  virtual void ResetBars() {}
  // The main window's caption: Iab name, Vmn name and extra name.
  virtual void FileCaption(const std::string&) {}
};

struct TBatchRunOptions {
  int Mode = BatchComputeRun;
  std::vector<std::string> IabList, VmnList;
  // The Iab record loaded in the main window (read only; its Iab side is copied once), used when
  // IabList is empty; null when none is loaded.
  const TRecordData* LoadedIab = nullptr;
  std::string LoadedIabName;  // its name without folder
  std::string LoadedIabPath;
  // The options of the computation, read when the run starts.
  TComputeOptions Compute;
  bool ISpacingUsed = false;
  double TimeOffset = 0;
  std::string KestrixFileName;  // compute run
  std::string LogPath;
  // The log's header (BatchLogHeader), its first block; the caller shows its elements.
  std::string LogHeader;
  std::string WorkingDirectory;  // the folder the records of the Kestrix file share
  // The Kestrix file is read once and written at the end, on a stop, and after a Vmn file once
  // this many seconds passed since the last write. AppendEach: each record by one whole add
  // (read, append, write), as "Add to Kestrix file" does.
  int64_t SaveIntervalS = 10;
  // Workers that compute Vmn files side by side, each in a workspace of its own; the log and
  // the Kestrix file are those of one worker.
  int Jobs = 1;
  bool AppendEach = false;
  // The clock of the periodic saves, the estimate and the run time, whole seconds; by default a
  // steady clock, which the system clock's steps do not move.
  std::function<int64_t()> Clock;
};

struct TBatchRunOutcome {
  bool Stopped = false;
  bool KestrixWritten = false;
  // A compute run that wrote no Kestrix file: the caller shows NoKestrixText, which says why.
  bool NoKestrixBox = false;
  std::string NoKestrixText;
  // Why the Kestrix file did not get every record of the run (it could not be read, an add or
  // a save failed): the first reason; empty when it got them all.
  std::string KestrixFailure;
  // Why the log file does not hold every element of the run (its last failed write); empty when
  // it holds them all, blocks that failed and went in with a later one included.
  std::string LogFailure;
  // Why the run could not start (NoBatchMemoryText); empty when it ran.
  std::string SetUpFailure;
  std::string WorkingDirectory;
  std::vector<std::pair<std::string, std::string>> Mismatched;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> Errors;
};

// Runs the batch. A first workspace that cannot be allocated ends the run before it starts:
// the reason is logged and given as SetUpFailure (with the end box of a compute run that wrote
// nothing). An exception during the run is logged as an element and the summary is still
// written. An exception out of one Vmn
// file's computation is that file's error (logged, listed under "Errors :"), and the run goes
// on. The library's warnings during the run are log elements, never boxes.
//
// Stops: the sink's StopRequested is read at the steps of the run and, while the run waits for
// a computed file, every ServeInterval (0.1 s), when the sink's ProcessMessages also runs; the
// workers read it between channels.
TBatchRunOutcome RunBatch(const TBatchRunOptions& options, TBatchSink& sink);

// The file that a compute run writes for `kestrixFileName`: an old ".bin" file as named (its
// ".binx" is written beside it), any other name with its extension made ".binx".
std::string KestrixFileWritten(const std::string& kestrixFileName);
