#include "BatchRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "AppendFile.h"
#include "ApplicationHooks.h"
#include "BatchPool.h"
#include "BatchText.h"
#include "BlockFile.h"
#include "Hrw.h"
#include "KestrixAddCore.h"
#include "OpenCore.h"
#include "ProgramStart.h"
#include "RawFiles.h"
#include "Result.h"
#include "SampleFill.h"
#include "VelmoraLogger.h"

namespace {

// Steady: a system clock set back during a run (by hand, by a time service) would stop the
// periodic saves until it caught up, and make the run time negative.
int64_t SteadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The Iab side of `from` copied into `to`.
void CopyIabSide(const TRecordData& from, TRecordData& to) {
  const TStartTable& f = from.IabStarts;
  TStartTable& t = to.IabStarts;
  t.StartCount = f.StartCount;
  t.FrameCount = f.FrameCount;
  for (int32_t i = 0; i < f.StartCount; ++i) {
    t.FirstFrame[i] = f.FirstFrame[i];
    t.StartFrameCount[i] = f.StartFrameCount[i];
    t.Starts[i] = f.Starts[i];
  }
  std::copy(from.IabFrames.begin(), from.IabFrames.begin() + f.FrameCount, to.IabFrames.begin());
}

enum class Pairing { Paired, LoadedIab, VmnOnly };

// What the computation of one Vmn file gives the log and the Kestrix file.
struct TChannelResult {
  // None: the channel has no result worth adding (nothing stacked, Vp 0, or windows that do not
  // fit the time base).
  std::optional<TResultEntry> Entry;
  bool WindowsDoNotFit = false;
  int32_t TimeBaseMs = 0;  // the time base the windows were tried on
  bool VmnPpsLost = false;
  bool Overloaded = false;
  std::string SpanNote;  // the computation took the part of the start the current record covers
};
struct TStartResult {
  TPeriod Period;
  bool Mismatch = false;
  std::vector<TChannelResult> Channels;
};
struct TPairResult {
  bool Opened = false;
  std::string Error;
  std::vector<std::string> StartTexts;
  std::vector<TStartResult> Starts;
};

class TWorkspace;

// The main window as the open sees it, in a workspace: no box, no display.
class TBatchOpenWindow : public TOpenWindow {
 public:
  explicit TBatchOpenWindow(TWorkspace& w) : w_(w) {}
  void ClearLists() override {
    StartTexts.clear();
    ChannelCount = 0;
  }
  void FillStartList(const std::vector<std::string>& texts) override {
    StartTexts.insert(StartTexts.end(), texts.begin(), texts.end());
  }
  void FillChannelList(int n) override { ChannelCount = n; }
  int SelectedChannel() const override { return ChannelCount > 0 ? 0 : -1; }
  int SelectedStart() const override { return StartTexts.empty() ? -1 : 0; }
  void HideBatchOK() override {}
  void SetInputsLime() override {}
  void SetCaption(const std::string&) override {}
  void ClearDisplay() override {}
  // The open's box: its reason line joins the file's line, so that the log keeps it on one line.
  void ErrorBox(const std::string& text) override {
    Error = text;
    for (size_t at = Error.find('\n'); at != std::string::npos; at = Error.find('\n', at))
      Error.replace(at, 1, " : ");
  }
  std::string ReadFailureReason() const override { return Reason; }
  void FocusStartList() override {}
  void EnableChangeDate(bool, bool) override {}
  void CheckMenus() override {}
  bool ReadBlockFile(bool isVmn) override;
  ReadOutcome ReadHrwFile() override;
  ReadOutcome ReadRawFile(bool isVmn) override;
  // Saved states are not batch inputs.
  ReadOutcome ReadSavedStateFile(bool) override { return NoReader(); }
  void CheckPpsLost() override;
  void ShowStartChannel(int channel, int start, bool reset, int mode) override;

  std::string Path;
  std::vector<std::string> StartTexts;
  int ChannelCount = 0;
  std::string Error;
  std::string Reason;  // why the last reader failed, without the path

 private:
  ReadOutcome NoReader() {
    VelmoraLogger::error() << "No reader for this kind of file : " << Path << std::endl;
    return ReadOutcome::Failed;
  }
  TWorkspace& w_;
};

// Record data, result list and sample buffers of one computation, with the open that fills them.
class TWorkspace {
 public:
  explicit TWorkspace(const TBatchRunOptions& o)
      : o_(o), records_(std::make_unique<TRecordData>()), buffers_(std::make_unique<TSampleBuffers>()),
        window_(*this) {
    results_.TimeOffset = o.TimeOffset;
  }

  // Opens `path`; false (Error() then holds the open's text) when it did not open.
  bool Open(const std::string& path) {
    iabRunsFound_ = false;
    window_.Path = path;
    window_.Error.clear();
    window_.Reason.clear();
    TOpenNames names{vmnFileName_, vmnFilePath_, iabFileName_, iabFilePath_, extraFileName_};
    const bool ok = OpenRecordFile(path, OpenAndCompute, *records_, results_, names, window_);
    iabRunsFound_ = false;  // the open may have computed before it read
    if (!ok && window_.Error.empty()) window_.Error = OpenErrorText(path, window_.Reason);
    return ok;
  }
  const std::string& Error() const { return window_.Error; }

  // The computation of one start and channel, as the window's mode 3 does; the Vmn PPS mark is
  // that start's own.
  void Compute(int32_t channel, int32_t start, bool reset) {
    vmnPpsLost_ = false;
    spanNote_.clear();
    TFillOptions fill;
    fill.TimeOffset = results_.TimeOffset;
    fill.ISpacingUsed = o_.ISpacingUsed;
    fill.SideBySide = false;
    if (!iabRunsFound_) {
      iabRuns_ = FindIabTimeRuns(*records_, false);  // the workers already run side by side
      iabRunsFound_ = true;
    }
    fill.IabRuns = &iabRuns_;
    const TFillOutcome filled = FillSamples(*records_, channel, start, fill, *buffers_);
    if (start < 0) return;
    const TShownSpan span = ShownSpan(filled);
    TComputeRequest rq;
    rq.First = span.First;
    rq.Last = span.Last;
    rq.Channel = channel;
    rq.Start = start;
    rq.Reset = reset;
    TComputeOptions options = o_.Compute;
    options.Display = false;
    options.ProcessMessages = nullptr;
    const TComputeOutcome out = ComputeStartChannel(*records_, results_, options, rq, *buffers_);
    spanNote_ = ShownSpanNote(*records_, start, span, out.Entry(results_));
    if (o_.Mode == BatchTestRun) {
      vmnPpsLost_ = ::CheckPpsLost(*records_, start).VmnPpsLost;
    } else if (out.PpsChecked) {
      vmnPpsLost_ = out.VmnPpsLost;
    }
  }
  void CheckPps() { iabPpsLost_ = ::CheckPpsLost(*records_, -1).IabPpsLost; }
  bool IabPpsLost() const { return iabPpsLost_; }

  void ClearVmn() {
    records_->VmnStarts.Clear();
    results_.Reset();
    window_.ClearLists();
    vmnFileName_.clear();
    vmnFilePath_.clear();
  }
  void CopyIab(const TRecordData& from) {
    CopyIabSide(from, *records_);
    iabRunsFound_ = false;
  }

  // Opens the Vmn file and computes every start and channel whose period meets the period of
  // one of the Iab starts (all of them without period test); the Vmn side is emptied again
  // after. `stop` is read between channels.
  TPairResult ComputePair(const std::string& path, bool periods, const std::vector<TPeriod>& iabStarts,
                          const std::atomic<bool>& stop) {
    TPairResult r;
    r.Opened = Open(path);
    if (!r.Opened) {
      r.Error = Error();
      ClearVmn();
      return r;
    }
    r.StartTexts = window_.StartTexts;
    for (int32_t k = 0; k < static_cast<int32_t>(r.StartTexts.size()); ++k) {
      TStartResult& s = r.Starts.emplace_back();
      if (periods) {
        s.Period = VmnStartPeriod(*records_, k);
        s.Mismatch = !MeetsAnyIabStart(iabStarts, s.Period);
        if (s.Mismatch) continue;
      }
      for (int32_t c = 0; c < window_.ChannelCount; ++c) {
        // A stop ends the computation; the run never uses what it left.
        if (stop) {
          ClearVmn();
          return r;
        }
        // The open computed the first channel of start 0.
        if (k != 0 || c != 0) Compute(c, k, false);
        TChannelResult& ch = s.Channels.emplace_back();
        if (const TResultEntry* e = FindResultEntry(*records_, results_, k, c)) {
          ch.WindowsDoNotFit = !ChargeabilityWindowsFit(*e);
          ch.TimeBaseMs = e->Timing.Time * 10;
          if (IsUsableResult(*e)) ch.Entry = *e;
        }
        ch.VmnPpsLost = vmnPpsLost_;
        ch.SpanNote = spanNote_;
        if (o_.Mode == BatchTestRun) ch.Overloaded = IsOverloaded(*records_, results_, k, c);
      }
    }
    ClearVmn();
    return r;
  }

  TRecordData& Records() { return *records_; }
  std::string iabFileName_, iabFilePath_;

 private:
  const TBatchRunOptions& o_;
  std::unique_ptr<TRecordData> records_;
  TResultList results_;
  std::unique_ptr<TSampleBuffers> buffers_;
  TBatchOpenWindow window_;
  bool vmnPpsLost_ = false, iabPpsLost_ = false;
  std::string spanNote_;  // of the last computation
  // The runs of the Iab frame times, found again after each open or copy of a record.
  TIabTimeRuns iabRuns_;
  bool iabRunsFound_ = false;
  std::string vmnFileName_, vmnFilePath_, extraFileName_;
};

bool TBatchOpenWindow::ReadBlockFile(bool isVmn) {
  TRecordData& records = w_.Records();
  const BlockReadResult r = ::ReadBlockFile(Path, records, isVmn ? RecordSide::Vmn : RecordSide::Iab);
  if (!r.ok) {
    VelmoraLogger::error() << r.message << std::endl;
    Reason = r.reason;
    return false;
  }
  if (r.Corrupted) VelmoraLogger::error() << Path << " : frames with a wrong value count were skipped" << std::endl;
  if (isVmn) FillStartList(StartListTexts(records, RecordSide::Vmn));
  return true;
}

ReadOutcome TBatchOpenWindow::ReadHrwFile() {
  TRecordData& records = w_.Records();
  const HrwReadResult r = ::ReadHrwFile(Path, records);
  for (const std::string& warning : r.warnings) VelmoraLogger::warning() << Path << " : " << warning << std::endl;
  if (!r.ok()) {
    VelmoraLogger::error() << Path << " : " << (r.message.empty() ? "error read file" : r.message) << std::endl;
    Reason = r.reason;
    return ReadOutcome::Failed;
  }
  FillStartList(StartListTexts(records, RecordSide::Vmn));
  return ReadOutcome::Read;
}

ReadOutcome TBatchOpenWindow::ReadRawFile(bool isVmn) {
  const RawReadResult r = ::ReadRawFile(Path, w_.Records(), isVmn ? RecordSide::Vmn : RecordSide::Iab);
  // The open fills the start list of a raw file itself.
  if (r.ok()) return ReadOutcome::Read;
  VelmoraLogger::error() << (r.message.empty() ? "Cannot open file : " + Path : r.message) << std::endl;
  Reason = r.reason;
  return r.status == RawReadResult::Refused ? ReadOutcome::Refused : ReadOutcome::Failed;
}

void TBatchOpenWindow::CheckPpsLost() { w_.CheckPps(); }

void TBatchOpenWindow::ShowStartChannel(int channel, int start, bool reset, int) {
  w_.CheckPps();
  if (start >= 0 && channel >= 0) w_.Compute(channel, start, reset);
}

// How long the consumer waits for a result before it serves the window and reads its stop.
constexpr std::chrono::milliseconds ServeInterval{100};

class TBatchRun {
 public:
  TBatchRun(const TBatchRunOptions& o, TBatchSink& sink) : o_(o), sink_(sink), main_(o) {
    clock_ = o.Clock ? o.Clock : SteadySeconds;
    out_.WorkingDirectory = o.WorkingDirectory;
  }

  TBatchRunOutcome Run();

 private:
  bool Stop() {
    if (!sink_.StopRequested()) return false;
    stopped_ = true;
    return true;
  }
  // An element goes to the log window at once and to the log file with the rest of its block.
  void Log(const std::string& text) {
    sink_.LogElement(text);
    block_ += text;
  }
  // Ends a block of the log file (the header of the run, one file with its starts and channels,
  // the summary): its elements are appended in one piece under the log's lock and flushed, so
  // that another run writing the same log never puts a line inside it. A block that could not
  // be written goes again with the next, so that the log misses nothing once the disk takes it.
  void EndBlock() {
    unwritten_ += block_;
    block_.clear();
    if (unwritten_.empty()) return;
    const std::string reason = AppendWhole(o_.LogPath, unwritten_, true, &lead_);
    if (reason.empty()) {
      unwritten_.clear();
      logFailure_.clear();
      // The Iab file's line now stands in the log: a later block of its Vmn files repeats it
      // when another run wrote in between.
      lead_.Text = iabLine_;
      return;
    }
    // Said when the log stops being written, and again when it fails for another reason or
    // after it was written again; the log window still gets every element.
    if (reason != logFailure_) sink_.Notice(BatchLogNotWrittenText(o_.LogPath, reason));
    logFailure_ = reason;
  }
  void Caption() { sink_.FileCaption(RecordFilesCaption(main_.iabFileName_, vmnName_, "")); }
  void UpdateWorkingDirectory(const std::string& path) {
    out_.WorkingDirectory = UpdatedWorkingDirectory(out_.WorkingDirectory, path);
  }
  void AddError(const std::string& text) {
    auto& pairs = out_.Errors[text];
    const std::pair<std::string, std::string> pair{iabName_, vmnName_};
    if (pairs.empty() || pairs.back() != pair) pairs.push_back(pair);
  }
  // The Kestrix file did not get what the run was to write to it; the first reason is kept.
  void KestrixFailed(const std::string& text) {
    if (out_.KestrixFailure.empty()) out_.KestrixFailure = text;
  }
  void Estimate(int64_t pairsLeft) {
    const int64_t elapsed = clock_() - fileTimer_;
    longest_ = std::max(longest_, elapsed);
    sink_.SetCaption(EstimateCaption(static_cast<double>(longest_ * std::max<int64_t>(pairsLeft, 0))));
  }
  // The Vmn files of the current Iab record (or of none), computed ahead by the pool.
  void VmnFiles(Pairing pairing, const TRecordData* iab, int64_t pairsAfter);
  // Waits for the result of Vmn file `index`, serving the window between waits; false when a
  // stop came first.
  bool AwaitPair(TBatchPool& pool, size_t index);
  void WriteKestrix(const TChannelResult& channel);
  void OpenKestrix();
  // Says once in the run, in the log and the status line, that the Kestrix file is added to
  // without a lock.
  void LockWarning(TKestrixSet& set);
  void SaveKestrix();
  void VmnFile(size_t index, Pairing pairing, int64_t pairsLeft, TBatchPool& pool, std::vector<TPairResult>& results);
  void Summary();
  std::string NoKestrixReason() const;
  bool WorkersStarted(TBatchPool& pool);

  const TBatchRunOptions& o_;
  TBatchSink& sink_;
  TWorkspace main_;  // the Iab record of the paired mode
  std::function<int64_t()> clock_;
  std::string block_;  // elements not yet in the log file
  TAppendLead lead_;
  std::string iabLine_;  // the file line of the paired mode's Iab file
  std::string workersFailure_;
  bool workersSaid_ = false;
  std::string unwritten_;   // blocks that the log file did not take yet
  std::string logFailure_;  // why the last write of the log failed; empty once one succeeds
  bool lockSaid_ = false;
  bool stopped_ = false;
  std::string iabName_, vmnName_;  // the pair's names in the Kestrix records and the summary
  std::string vmnFilePath_;
  TPeriod iabPeriod_;                  // Iab start 0, as the mismatch block shows it
  std::vector<TPeriod> iabStarts_;     // every Iab start, for the period test
  int64_t startTime_ = 0, fileTimer_ = 0, longest_ = 0;
  TBatchRunOutcome out_;
  TKestrixSet kestrix_;
  std::string kestrixError_;  // the Kestrix file could not be read: nothing is written to it
  std::vector<std::pair<std::string, std::string>> unsavedPairs_;
  int64_t lastSave_ = 0;
};

void TBatchRun::OpenKestrix() {
  if (o_.Mode != BatchComputeRun || o_.AppendEach) return;
  try {
    kestrix_.Open(o_.KestrixFileName);
  } catch (const std::exception& e) {
    kestrixError_ = platform::ExceptionText(e);
    KestrixFailed(kestrixError_);
  }
  LockWarning(kestrix_);
  lastSave_ = clock_();
}

void TBatchRun::LockWarning(TKestrixSet& set) {
  const std::string warning = set.TakeLockWarning();
  if (warning.empty() || lockSaid_) return;
  lockSaid_ = true;
  Log("\r\n\t" + warning + "\r\n");
  sink_.StatusLine(warning);
}

// Writes the records added since the last save; a failed save puts their pairs under its error.
void TBatchRun::SaveKestrix() {
  lastSave_ = clock_();
  if (!kestrix_.Unsaved()) return;
  try {
    kestrix_.Save();
    LockWarning(kestrix_);
    out_.KestrixWritten = true;
  } catch (const std::exception& e) {
    LockWarning(kestrix_);
    const std::string text = *e.what() ? platform::ExceptionText(e) : KestrixWriteErrorText;
    Log("\r\n" + text + "\r\n");
    KestrixFailed(text);
    if (!kestrix_.Unsaved()) {
      // The records are in the file, although the disk did not confirm them: no pair failed.
      out_.KestrixWritten = true;
    } else {
      auto& pairs = out_.Errors[text];
      for (const auto& pair : unsavedPairs_)
        if (pairs.empty() || pairs.back() != pair) pairs.push_back(pair);
      // The records stay in memory: a later save may still write them.
    }
  }
  unsavedPairs_.clear();
}

void TBatchRun::WriteKestrix(const TChannelResult& channel) {
  if (!channel.SpanNote.empty()) Log("\t" + channel.SpanNote + "\r\n");
  if (!channel.Entry) {
    Log(NoResultLine);
    return;
  }
  std::string refused;
  bool overload = false;
  try {
    if (!kestrixError_.empty()) throw KestrixAddError(kestrixError_);
    const TKestrixAdd add{o_.KestrixFileName, iabName_, vmnName_, main_.iabFilePath_, vmnFilePath_};
    TKestrixAddOutcome outcome;
    if (o_.AppendEach) {
      TKestrixSet set;
      try {
        outcome = AddResultToKestrixFile(set, add, *channel.Entry, out_.WorkingDirectory);
      } catch (...) {
        LockWarning(set);
        throw;
      }
      LockWarning(set);
      out_.KestrixWritten = true;
    } else {
      outcome = kestrix_.Add(add, *channel.Entry, out_.WorkingDirectory);
      unsavedPairs_.emplace_back(iabName_, vmnName_);
    }
    overload = outcome.Overload != 0;
  } catch (const std::exception& e) {
    refused = *e.what() ? platform::ExceptionText(e) : KestrixWriteErrorText;
  } catch (...) {
    refused = KestrixWriteErrorText;
  }
  if (refused.empty()) {
    Log(ResultLine(channel.Entry->Rho, channel.VmnPpsLost, overload));
    return;
  }
  // A record the file did not take has no Rho in the log: its line says why.
  AddError(refused);
  KestrixFailed(refused);
  Log(KestrixErrorLine(refused));
}

bool TBatchRun::AwaitPair(TBatchPool& pool, size_t index) {
  while (!pool.Wait(index, ServeInterval)) {
    if (Stop()) {
      pool.Stop();
      return false;
    }
    sink_.ProcessMessages();
  }
  return true;
}

void TBatchRun::VmnFile(size_t index, Pairing pairing, int64_t pairsLeft, TBatchPool& pool,
                        std::vector<TPairResult>& results) {
  const std::string& path = o_.VmnList[index];
  if (Stop()) return;
  const bool loaded = pairing == Pairing::LoadedIab;
  if (loaded) sink_.StepVmnBar();
  sink_.ProcessMessages();
  if (loaded) {
    Log(IabFileLine(o_.LoadedIabName));
    if (main_.IabPpsLost()) Log(IabPpsLine);
  }
  vmnName_ = FileNameOf(path);
  UpdateWorkingDirectory(path);
  if (loaded) {
    Log(VmnFileLine(path, true));
    Caption();
  } else {
    Caption();
    Log(VmnFileLine(path, false));
    sink_.StepVmnBar();
  }
  std::string error;
  try {
    if (!AwaitPair(pool, index)) return;
  } catch (const std::exception& e) {
    error = *e.what() ? platform::ExceptionText(e) : "Error when computing the file";
  } catch (...) {
    error = "Error when computing the file";
  }
  const TPairResult r = std::move(results[index]);
  results[index] = TPairResult();
  if (error.empty() && !r.Opened) error = r.Error;
  vmnFilePath_ = error.empty() ? path : std::string();
  if (!error.empty()) {
    // That file's error; the run goes on with the next.
    Log("\r\n\t" + error + "\r\n");
    AddError(error);
  } else {
    bool afterMismatch = false, windowsSaid = false;
    for (size_t k = 0; k < r.Starts.size(); ++k) {
      const TStartResult& s = r.Starts[k];
      if (s.Mismatch) {
        Log(MismatchBlock(iabPeriod_.Start, iabPeriod_.End, s.Period.Start, s.Period.End));
        out_.Mismatched.emplace_back(iabName_, vmnName_);
        afterMismatch = true;
        continue;
      }
      // A computed start after a mismatch block says which start its channels belong to.
      if (pairing == Pairing::VmnOnly || afterMismatch) Log(StartLine(r.StartTexts[k], k == 0));
      afterMismatch = false;
      for (size_t c = 0; c < s.Channels.size(); ++c) {
        Log(k == 0 && c == 0 ? std::string(FirstChannelLine) : ChannelLine(static_cast<int32_t>(c)));
        if (Stop()) return;
        sink_.ProcessMessages();
        const TChannelResult& channel = s.Channels[c];
        if (o_.Mode == BatchComputeRun) {
          if (channel.WindowsDoNotFit && !windowsSaid) {
            Log(WindowsDoNotFitLine(channel.TimeBaseMs));
            windowsSaid = true;
          }
          WriteKestrix(channel);
        } else {
          Log(ProblemLine(channel.VmnPpsLost, channel.Overloaded));
        }
      }
    }
  }
  Estimate(pairsLeft);
  if (clock_() - lastSave_ >= o_.SaveIntervalS) SaveKestrix();
  EndBlock();
  fileTimer_ = clock_();
}

void TBatchRun::VmnFiles(Pairing pairing, const TRecordData* iab, int64_t pairsAfter) {
  const size_t n = o_.VmnList.size();
  if (n == 0) return;
  const int jobs = std::max(o_.Jobs, 1);
  const bool periods = pairing != Pairing::VmnOnly;
  std::vector<TPairResult> results(n);
  TBatchPool pool(n, jobs, 2 * static_cast<size_t>(jobs), [&]() -> TBatchPool::Job {
    auto w = std::make_shared<TWorkspace>(o_);
    if (iab) w->CopyIab(*iab);
    return [this, w, periods, &results](size_t i, const std::atomic<bool>& stop) {
      results[i] = w->ComputePair(o_.VmnList[i], periods, iabStarts_, stop);
    };
  });
  if (!WorkersStarted(pool)) {
    // The run cannot compute: every pair of these Vmn files fails with the reason.
    for (const std::string& vmn : o_.VmnList) {
      vmnName_ = FileNameOf(vmn);
      AddError(workersFailure_);
    }
    EndBlock();
    return;
  }
  for (size_t v = 0; v < n && !stopped_; ++v)
    VmnFile(v, pairing, pairsAfter + static_cast<int64_t>(n - v) - 1, pool, results);
  if (stopped_) {
    // The workers end their current step (an open, a channel): the window is served meanwhile.
    pool.Stop();
    while (!pool.WaitEnded(ServeInterval)) sink_.ProcessMessages();
  }
}

// Why a compute run wrote no Kestrix file: the file's own failure first, then periods that did
// not match, then the first file that failed.
std::string TBatchRun::NoKestrixReason() const {
  if (!out_.KestrixFailure.empty()) return out_.KestrixFailure;
  if (!out_.Mismatched.empty()) return PeriodsDoNotMatchReason;
  if (!out_.Errors.empty()) return out_.Errors.begin()->first;
  return NoResultReason;
}

// Waits for the workers' workspaces; logs, once, how many of them could start when not all did.
// False when none could.
bool TBatchRun::WorkersStarted(TBatchPool& pool) {
  std::string failure;
  size_t started = 0;
  try {
    started = pool.WaitSetUp(failure);
  } catch (...) {
  }
  if (failure.empty()) return true;
  if (started == 0) {
    workersFailure_ = NoWorkerText(failure);
    Log("\r\n\t" + workersFailure_ + "\r\n");
    return false;
  }
  if (!workersSaid_) Log(WorkersLine(started, pool.Workers(), failure));
  workersSaid_ = true;
  return true;
}

void TBatchRun::Summary() {
  if (o_.Mode == BatchTestRun) {
    Log(ListMissingNumbers(o_.IabList, "iab"));
    Log(ListMissingNumbers(o_.VmnList, "vmn"));
  }
  if (!out_.Mismatched.empty()) {
    Log(SeparatorLine());
    Log(UnprocessedHeading);
    for (const auto& [iab, vmn] : out_.Mismatched) Log(PairLine(iab, vmn));
  }
  if (!out_.Errors.empty()) {
    Log(ErrorsHeading);
    for (const auto& [text, pairs] : out_.Errors) {
      Log(ErrorLine(text));
      for (const auto& [iab, vmn] : pairs) Log(ErrorPairLine(iab, vmn));
    }
  }
  sink_.WindowOnlyLine(SeparatorLine());
  if (o_.Mode == BatchComputeRun) {
    if (out_.KestrixWritten && !out_.KestrixFailure.empty()) {
      // Some records went in, others did not: the file is not what the run computed.
      sink_.WindowOnlyLine(KestrixNotWholeLine(KestrixFileWritten(o_.KestrixFileName), out_.KestrixFailure));
    } else if (out_.KestrixWritten) {
      sink_.WindowOnlyLine(KestrixCreatedLine(KestrixFileWritten(o_.KestrixFileName)));
    } else {
      sink_.WindowOnlyLine(KestrixNotCreatedLine);
      out_.NoKestrixBox = true;
      out_.NoKestrixText = NoKestrixBoxTextFor(NoKestrixReason());
    }
  } else {
    sink_.WindowOnlyLine(LogCreatedLine(o_.LogPath));
  }
  sink_.SetCaption(EndCaption(clock_() - startTime_));
  sink_.ResetBars();
}

TBatchRunOutcome TBatchRun::Run() {
  // A warning of the library during the run (a Kestrix file cut short, for instance) is a log
  // element: no box may open on the thread of a batch.
  library::TThreadWarningScope warnings([this](const std::string& text, const std::string& caption) {
    Log("\r\n\t" + caption + " : " + text + "\r\n");
  });
  startTime_ = fileTimer_ = clock_();
  block_ = o_.LogHeader;
  EndBlock();
  OpenKestrix();
  const size_t nIab = o_.IabList.size(), nVmn = o_.VmnList.size();
  try {
    if (nIab > 0) {
      for (size_t a = 0; a < nIab && !stopped_; ++a) {
        if (Stop()) break;
        sink_.ResetVmnBar();
        sink_.StepIabBar();
        sink_.ProcessMessages();
        const std::string& path = o_.IabList[a];
        iabName_ = FileNameOf(path);
        UpdateWorkingDirectory(path);
        const bool opened = main_.Open(path);
        iabPeriod_ = IabPeriod(main_.Records());
        iabStarts_ = IabStartPeriods(main_.Records());
        sink_.ProcessMessages();
        // A block that starts a new Iab file brings its own line (blocks still to be written
        // begin under the earlier one's).
        if (unwritten_.empty()) lead_.Text.clear();
        iabLine_ = IabFileLine(path);
        Log(iabLine_);
        if (!opened) {
          // Not computed: every pair of this Iab file goes under the open's error.
          const std::string error = main_.Error();
          Log("\r\n\t" + error + "\r\n");
          for (const std::string& vmn : o_.VmnList) {
            vmnName_ = FileNameOf(vmn);
            AddError(error);
          }
          EndBlock();
          continue;
        }
        main_.iabFileName_ = iabName_;
        main_.iabFilePath_ = path;
        if (main_.IabPpsLost()) Log(IabPpsLine);
        Caption();
        sink_.ProcessMessages();
        sink_.SetVmnBarMax(static_cast<int>(nVmn));
        VmnFiles(Pairing::Paired, &main_.Records(), static_cast<int64_t>((nIab - a - 1) * nVmn));
      }
    } else if (o_.LoadedIab) {
      sink_.ResetVmnBar();
      sink_.SetVmnBarMax(static_cast<int>(nVmn));
      main_.CopyIab(*o_.LoadedIab);
      main_.iabFileName_ = o_.LoadedIabName;
      main_.iabFilePath_ = o_.LoadedIabPath;
      iabName_ = o_.LoadedIabName;
      iabPeriod_ = IabPeriod(main_.Records());
      iabStarts_ = IabStartPeriods(main_.Records());
      main_.CheckPps();
      VmnFiles(Pairing::LoadedIab, &main_.Records(), 0);
    } else if (!Stop()) {
      sink_.ResetVmnBar();
      sink_.ProcessMessages();
      sink_.SetVmnBarMax(static_cast<int>(nVmn));
      VmnFiles(Pairing::VmnOnly, nullptr, 0);
    }
  } catch (const std::exception& e) {
    Log("\r\n\t" + platform::ExceptionText(e) + "\r\n");
    VelmoraLogger::error() << "Batch : " << platform::ExceptionText(e) << std::endl;
  }
  out_.Stopped = stopped_;
  SaveKestrix();
  if (stopped_)
    Log(StoppedLine(sink_.StopReason()));
  else
    Summary();
  EndBlock();
  if (!unwritten_.empty()) out_.LogFailure = logFailure_;
  return out_;
}

}  // namespace

std::string KestrixFileWritten(const std::string& kestrixFileName) {
  return UpperFileExt(kestrixFileName) == ".BIN" ? kestrixFileName : ChangeFileExt(kestrixFileName, ".binx");
}

// A run that cannot start says why where a run says its end: the log, the window, the daily log.
static TBatchRunOutcome SetUpFailed(const TBatchRunOptions& o, TBatchSink& sink, const std::string& reason) {
  TBatchRunOutcome out;
  out.WorkingDirectory = o.WorkingDirectory;
  out.SetUpFailure = reason;
  // The header first, as every run's log begins (the caller shows it): it says which run did not
  // start.
  const std::string line = "\r\n\t" + reason + "\r\n";
  sink.LogElement(line);
  if (const std::string failure = AppendWhole(o.LogPath, o.LogHeader + line, true); !failure.empty())
    sink.Notice(BatchLogNotWrittenText(o.LogPath, failure));
  VelmoraLogger::error() << "Batch : " << reason << std::endl;
  sink.WindowOnlyLine(SeparatorLine());
  if (o.Mode == BatchComputeRun) {
    sink.WindowOnlyLine(KestrixNotCreatedLine);
    out.NoKestrixBox = true;
    out.NoKestrixText = NoKestrixBoxTextFor(reason);
  }
  sink.ResetBars();
  return out;
}

TBatchRunOutcome RunBatch(const TBatchRunOptions& options, TBatchSink& sink) {
  std::unique_ptr<TBatchRun> run;
  try {
    run = std::make_unique<TBatchRun>(options, sink);
  } catch (const std::bad_alloc&) {
    return SetUpFailed(options, sink, NoBatchMemoryText);
  }
  return run->Run();
}
