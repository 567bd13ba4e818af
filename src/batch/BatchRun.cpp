#include "BatchRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <memory>

#include "BatchText.h"
#include "BlockFile.h"
#include "KestrixAddCore.h"
#include "OpenCore.h"
#include "Result.h"
#include "SampleFill.h"
#include "VelmoraLogger.h"

namespace {

int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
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

class TBatchRun;

// The main window as the open sees it, in the run's workspace: no box, no display.
class TBatchOpenWindow : public TOpenWindow {
 public:
  explicit TBatchOpenWindow(TBatchRun& run) : run_(run) {}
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
  void ErrorBox(const std::string& text) override { Error = text; }
  void FocusStartList() override {}
  void EnableChangeDate(bool, bool) override {}
  void CheckMenus() override {}
  bool ReadBlockFile(bool isVmn) override;
  ReadOutcome ReadHrwFile() override { return NoReader(); }
  ReadOutcome ReadRawFile(bool) override { return NoReader(); }
  ReadOutcome ReadSavedStateFile(bool) override { return NoReader(); }
  void CheckPpsLost() override;
  void ShowStartChannel(int channel, int start, bool reset, int mode) override;

  std::string Path;
  std::vector<std::string> StartTexts;
  int ChannelCount = 0;
  std::string Error;

 private:
  ReadOutcome NoReader() {
    VelmoraLogger::error() << "No reader for this kind of file : " << Path << std::endl;
    return ReadOutcome::Failed;
  }
  TBatchRun& run_;
};

class TBatchRun {
 public:
  TBatchRun(const TBatchRunOptions& o, TBatchSink& sink)
      : o_(o), sink_(sink), records_(std::make_unique<TRecordData>()), buffers_(std::make_unique<TSampleBuffers>()),
        window_(*this) {
    results_.TimeOffset = o.TimeOffset;
    clock_ = o.Clock ? o.Clock : SystemSeconds;
    out_.WorkingDirectory = o.WorkingDirectory;
  }

  TBatchRunOutcome Run();

  // The computation of one start and channel in the workspace, as the window's mode 3 does;
  // the Vmn PPS mark is that start's own.
  void Compute(int32_t channel, int32_t start, bool reset) {
    vmnPpsLost_ = false;
    TFillOptions fill;
    fill.TimeOffset = results_.TimeOffset;
    fill.ISpacingUsed = o_.ISpacingUsed;
    const TFillOutcome filled = FillSamples(*records_, channel, start, fill, *buffers_);
    if (start < 0) return;
    TComputeRequest rq;
    rq.First = 0;
    rq.Last = filled.VoltageCount;
    rq.Channel = channel;
    rq.Start = start;
    rq.Reset = reset;
    TComputeOptions options = o_.Compute;
    options.Display = false;
    options.ProcessMessages = nullptr;
    const TComputeOutcome out = ComputeStartChannel(*records_, results_, options, rq, *buffers_);
    if (o_.Mode == BatchTestRun) {
      vmnPpsLost_ = ::CheckPpsLost(*records_, start).VmnPpsLost;
    } else if (out.PpsChecked) {
      vmnPpsLost_ = out.VmnPpsLost;
    }
  }
  void CheckPps() { iabPpsLost_ = ::CheckPpsLost(*records_, -1).IabPpsLost; }
  TRecordData& Records() { return *records_; }

 private:
  bool Stop() {
    if (!sink_.StopRequested()) return false;
    stopped_ = true;
    return true;
  }
  void Log(const std::string& text) {
    sink_.LogElement(text);
    if (text.empty() || !log_.is_open() || logFailed_) return;
    log_.write(text.data(), static_cast<std::streamsize>(text.size()));
    log_.flush();
    if (!log_) {
      logFailed_ = true;
      sink_.Notice("Error writing the batch log : " + o_.LogPath);
    }
  }
  void OpenLog() {
    log_.open(o_.LogPath, std::ios::binary | std::ios::app);
    if (!log_.is_open()) sink_.Notice("The batch log could not be opened : " + o_.LogPath);
  }
  // Opens `path` into the workspace; false (with the open's text) when it did not open.
  bool Open(const std::string& path) {
    window_.Path = path;
    window_.Error.clear();
    TOpenNames names{vmnFileName_, vmnFilePath_, iabFileName_, iabFilePath_, extraFileName_};
    const bool ok = OpenRecordFile(path, OpenAndCompute, *records_, results_, names, window_);
    if (!ok && window_.Error.empty()) window_.Error = OpenErrorText(path);
    return ok;
  }
  void ClearVmn() {
    records_->VmnStarts.Clear();
    results_.Reset();
    window_.ClearLists();
    vmnFileName_.clear();
    vmnFilePath_.clear();
  }
  void Caption() { sink_.FileCaption(iabFileName_ + " / " + vmnFileName_ + " / " + extraFileName_); }
  void UpdateWorkingDirectory(const std::string& path) {
    out_.WorkingDirectory = UpdatedWorkingDirectory(out_.WorkingDirectory, path);
  }
  void AddError(const std::string& text) {
    auto& pairs = out_.Errors[text];
    const std::pair<std::string, std::string> pair{iabName_, vmnName_};
    if (pairs.empty() || pairs.back() != pair) pairs.push_back(pair);
  }
  void Estimate(int64_t pairsLeft) {
    const int64_t elapsed = clock_() - fileTimer_;
    longest_ = std::max(longest_, elapsed);
    sink_.SetCaption(EstimateCaption(static_cast<double>(longest_ * std::max<int64_t>(pairsLeft, 0))));
  }
  void WriteKestrix(int32_t start, int32_t channel);
  void OpenKestrix();
  void SaveKestrix();
  void VmnFile(size_t index, Pairing pairing, int64_t pairsLeft);
  void Summary();

  const TBatchRunOptions& o_;
  TBatchSink& sink_;
  std::unique_ptr<TRecordData> records_;
  TResultList results_;
  std::unique_ptr<TSampleBuffers> buffers_;
  TBatchOpenWindow window_;
  std::function<int64_t()> clock_;
  std::ofstream log_;
  bool logFailed_ = false;
  bool stopped_ = false;
  bool vmnPpsLost_ = false, iabPpsLost_ = false;
  std::string vmnFileName_, vmnFilePath_, iabFileName_, iabFilePath_, extraFileName_;
  std::string iabName_, vmnName_;  // the pair's names in the Kestrix records and the summary
  TPeriod iabPeriod_;
  int64_t startTime_ = 0, fileTimer_ = 0, longest_ = 0;
  TBatchRunOutcome out_;
  TKestrixSet kestrix_;
  std::string kestrixError_;  // the Kestrix file could not be read: nothing is written to it
  std::vector<std::pair<std::string, std::string>> unsavedPairs_;
  int64_t lastSave_ = 0;
};

bool TBatchOpenWindow::ReadBlockFile(bool isVmn) {
  TRecordData& records = run_.Records();
  const BlockReadResult r = ::ReadBlockFile(Path, records, isVmn ? RecordSide::Vmn : RecordSide::Iab);
  if (!r.ok) {
    VelmoraLogger::error() << r.message << std::endl;
    return false;
  }
  if (r.Corrupted) VelmoraLogger::error() << Path << " : frames with a wrong value count were skipped" << std::endl;
  if (isVmn) FillStartList(StartListTexts(records, RecordSide::Vmn));
  return true;
}

void TBatchOpenWindow::CheckPpsLost() { run_.CheckPps(); }

void TBatchOpenWindow::ShowStartChannel(int channel, int start, bool reset, int) {
  run_.CheckPps();
  if (start >= 0 && channel >= 0) run_.Compute(channel, start, reset);
}

void TBatchRun::OpenKestrix() {
  if (o_.Mode != BatchComputeRun || o_.AppendEach) return;
  try {
    kestrix_.Open(o_.KestrixFileName);
  } catch (const std::exception& e) {
    kestrixError_ = e.what();
  }
  lastSave_ = clock_();
}

// Writes the records added since the last save; a failed save puts their pairs under its error.
void TBatchRun::SaveKestrix() {
  lastSave_ = clock_();
  if (!kestrix_.Unsaved()) return;
  try {
    kestrix_.Save();
    out_.KestrixWritten = true;
  } catch (const std::exception& e) {
    const std::string text = *e.what() ? e.what() : KestrixWriteErrorText;
    Log("\r\n" + text + "\r\n");
    auto& pairs = out_.Errors[text];
    for (const auto& pair : unsavedPairs_)
      if (pairs.empty() || pairs.back() != pair) pairs.push_back(pair);
    // The records stay in memory: a later save may still write them.
  }
  unsavedPairs_.clear();
}

void TBatchRun::WriteKestrix(int32_t start, int32_t channel) {
  const TResultEntry* entry = FindResultEntry(*records_, results_, start, channel);
  if (!entry) {
    Log(NoResultLine);
    return;
  }
  float rho = 0;
  bool overload = false;
  try {
    if (!kestrixError_.empty()) throw KestrixAddError(kestrixError_);
    const TKestrixAdd add{o_.KestrixFileName, iabName_, vmnName_, iabFilePath_, vmnFilePath_};
    TKestrixAddOutcome outcome;
    if (o_.AppendEach) {
      outcome = AddResultToKestrixFile(add, *entry, out_.WorkingDirectory);
      out_.KestrixWritten = true;
    } else {
      outcome = kestrix_.Add(add, *entry, out_.WorkingDirectory);
      unsavedPairs_.emplace_back(iabName_, vmnName_);
    }
    rho = entry->Rho;
    overload = outcome.Overload != 0;
  } catch (const std::exception& e) {
    const std::string text = *e.what() ? e.what() : KestrixWriteErrorText;
    AddError(text);
    Log(text);
  } catch (...) {
    AddError(KestrixWriteErrorText);
    Log(KestrixWriteErrorText);
  }
  Log(ResultLine(rho, vmnPpsLost_, overload));
}

void TBatchRun::VmnFile(size_t index, Pairing pairing, int64_t pairsLeft) {
  const std::string& path = o_.VmnList[index];
  if (Stop()) return;
  const bool loaded = pairing == Pairing::LoadedIab;
  if (loaded) sink_.StepVmnBar();
  sink_.ProcessMessages();
  if (loaded) {
    Log(IabFileLine(o_.LoadedIabName));
    if (iabPpsLost_) Log(IabPpsLine);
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
  if (!Open(path)) {
    Log("\r\n\t" + window_.Error + "\r\n");
    AddError(window_.Error);
  } else {
    const bool periods = pairing != Pairing::VmnOnly;
    const int32_t starts = static_cast<int32_t>(window_.StartTexts.size());
    for (int32_t k = 0; k < starts; ++k) {
      if (periods) {
        const TPeriod v = VmnStartPeriod(*records_, k);
        if (PeriodsDoNotMatch(iabPeriod_.Start, iabPeriod_.End, v.Start, v.End)) {
          Log(MismatchBlock(iabPeriod_.Start, iabPeriod_.End, v.Start, v.End));
          out_.Mismatched.emplace_back(iabName_.empty() ? iabFileName_ : iabName_, vmnName_);
          continue;
        }
      } else {
        Log(StartLine(window_.StartTexts[k], k == 0));
      }
      for (int32_t c = 0; c < window_.ChannelCount; ++c) {
        const bool first = k == 0 && c == 0;
        Log(first ? std::string(FirstChannelLine) : ChannelLine(c));
        if (Stop()) return;
        // The open computed the first channel of start 0.
        if (!first) Compute(c, k, false);
        sink_.ProcessMessages();
        if (o_.Mode == BatchComputeRun) {
          WriteKestrix(k, c);
        } else {
          Log(ProblemLine(vmnPpsLost_, IsOverloaded(*records_, results_, k, c)));
        }
      }
    }
  }
  Estimate(pairsLeft);
  ClearVmn();
  if (clock_() - lastSave_ >= o_.SaveIntervalS) SaveKestrix();
  fileTimer_ = clock_();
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
    if (out_.KestrixWritten) {
      sink_.WindowOnlyLine(KestrixCreatedLine(o_.KestrixFileName));
    } else {
      sink_.WindowOnlyLine(KestrixNotCreatedLine);
      out_.NoKestrixBox = true;
    }
  } else {
    sink_.WindowOnlyLine(LogCreatedLine(o_.LogPath));
  }
  sink_.SetCaption(EndCaption(clock_() - startTime_));
  sink_.ResetBars();
}

TBatchRunOutcome TBatchRun::Run() {
  startTime_ = fileTimer_ = clock_();
  OpenLog();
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
        const bool opened = Open(path);
        iabPeriod_ = IabPeriod(*records_);
        sink_.ProcessMessages();
        Log(IabFileLine(path));
        if (!opened) {
          // Not computed: every pair of this Iab file goes under the open's error.
          const std::string error = window_.Error;
          Log("\r\n\t" + error + "\r\n");
          for (const std::string& vmn : o_.VmnList) {
            vmnName_ = FileNameOf(vmn);
            AddError(error);
          }
          continue;
        }
        if (iabPpsLost_) Log(IabPpsLine);
        Caption();
        sink_.ProcessMessages();
        sink_.SetVmnBarMax(static_cast<int>(nVmn));
        for (size_t v = 0; v < nVmn && !stopped_; ++v)
          VmnFile(v, Pairing::Paired, static_cast<int64_t>((nIab - a) * nVmn) - static_cast<int64_t>(v) - 1);
      }
    } else if (o_.LoadedIab) {
      sink_.ResetVmnBar();
      sink_.SetVmnBarMax(static_cast<int>(nVmn));
      CopyIabSide(*o_.LoadedIab, *records_);
      iabFileName_ = o_.LoadedIabName;
      iabFilePath_ = o_.LoadedIabPath;
      iabName_ = o_.LoadedIabName;
      iabPeriod_ = IabPeriod(*records_);
      CheckPps();
      for (size_t i = 0; i < nVmn && !stopped_; ++i)
        VmnFile(i, Pairing::LoadedIab, static_cast<int64_t>(nVmn - i) - 1);
    } else if (!Stop()) {
      sink_.ResetVmnBar();
      sink_.ProcessMessages();
      sink_.SetVmnBarMax(static_cast<int>(nVmn));
      for (size_t i = 0; i < nVmn && !stopped_; ++i) VmnFile(i, Pairing::VmnOnly, static_cast<int64_t>(nVmn - i) - 1);
    }
  } catch (const std::exception& e) {
    Log(std::string("\r\n\t") + e.what() + "\r\n");
    VelmoraLogger::error() << "Batch : " << e.what() << std::endl;
  }
  out_.Stopped = stopped_;
  SaveKestrix();
  if (stopped_) {
    ClearVmn();
  } else {
    Summary();
  }
  log_.close();
  return out_;
}

}  // namespace

TBatchRunOutcome RunBatch(const TBatchRunOptions& options, TBatchSink& sink) {
  auto run = std::make_unique<TBatchRun>(options, sink);
  return run->Run();
}
