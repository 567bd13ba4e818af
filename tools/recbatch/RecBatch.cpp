/*
 * Parses the recbatch command line into batch-run options, optionally reads an Iab record to stand
 * as the loaded one, builds the log header and hands everything to RunBatch with a sink that
 * writes to the two given streams. ToolSink drops log elements, prints window-only lines and
 * notices, keeps the end caption, and reports a stop once TStopSignals has received a signal.
 * After the run, the outcome's set-up, Kestrix, log and per-pair failures become messages and an
 * exit status: 2 misuse, 1 a failure, 128 + the signal when stopped, 0 otherwise.
 */
#include "RecBatch.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "BatchRun.h"
#include "BatchText.h"
#include "BlockFile.h"
#include "DateTime.h"
#include "FolderScan.h"
#include "IpTiming.h"
#include "OpenCore.h"
#include "StopSignals.h"

namespace {

const char* const Usage =
    "usage: recbatch [--test] [--loaded IAB] [--jobs N] [--append-each] [--type T] [--ipmode M] [--time-ms N]"
    " (--kestrix OUT | --log LOG) FILES...\n";

// Accepts only a whole decimal number: from_chars must consume every character, so "", "8x" and a
// leading '+' are refused, and the value must lie in [low, high] (65 fails for --jobs).
bool Integer(const char* text, int32_t low, int32_t high, int32_t& value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// Exact, case-sensitive comparison of ext against each listed extension.
bool In(const std::string& ext, const std::vector<std::string>& list) {
  for (const std::string& e : list)
    if (e == ext) return true;
  return false;
}

// Prints what the log window alone shows, and the end caption.
class ToolSink : public TBatchSink {
 public:
  ToolSink(FILE* out, FILE* err) : out_(out), err_(err) {}
  // Log elements are not printed, so standard output gets only the window-only lines and the
  // caption.
  void LogElement(const std::string&) override {}
  void WindowOnlyLine(const std::string& text) override { std::fprintf(out_, "%s\n", Trim(text).c_str()); }
  void SetCaption(const std::string& c) override { caption_ = c; }
  void Notice(const std::string& text) override { std::fprintf(err_, "recbatch: %s\n", text.c_str()); }
  // Status lines go to standard error with the same "recbatch: " prefix as notices.
  void StatusLine(const std::string& text) override { Notice(text); }
  // A logout or a shutdown stops the run as a user's stop would: what was computed is saved.
  bool StopRequested() override { return TStopSignals::Received() != 0; }
  // Empty while no signal has been received, otherwise that signal's name.
  std::string StopReason() override {
    const int signal = TStopSignals::Received();
    return signal ? TStopSignals::Name(signal) : std::string();
  }
  const std::string& Caption() const { return caption_; }

 private:
  // Drops one leading "\r\n" only (rfind at position 0 tests the prefix), so the printed line does
  // not begin with a line break; other text is unchanged.
  static std::string Trim(const std::string& text) {
    return text.rfind("\r\n", 0) == 0 ? text.substr(2) : text;
  }
  FILE* out_;
  FILE* err_;
  std::string caption_;
};

}  // namespace

int RunRecBatch(int argc, const char* const* argv, FILE* out, FILE* err) {
  TBatchRunOptions o;
  std::string loaded, kestrix, log;
  bool test = false;
  int32_t jobs = 1;
  bool appendEach = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int32_t v = 0;
    if (a == "--test") {
      test = true;
    } else if (a == "--append-each") {
      appendEach = true;
    } else if ((a == "--loaded" || a == "--jobs" || a == "--type" || a == "--ipmode" || a == "--time-ms" ||
                a == "--kestrix" || a == "--log") &&
               i + 1 < argc) {
      const char* value = argv[++i];
      if (a == "--loaded") {
        loaded = value;
      } else if (a == "--kestrix") {
        kestrix = value;
      } else if (a == "--log") {
        log = value;
      } else if (a == "--jobs" && Integer(value, 1, 64, v)) {
        jobs = v;
      } else if (a == "--type" && Integer(value, 0, 2, v)) {
        o.Compute.ProcessFlags = static_cast<uint32_t>(v);
      } else if (a == "--ipmode" && Integer(value, 0, 3, v)) {
        o.Compute.IpMode = v;
      } else if (a == "--time-ms" && Integer(value, 1, 655350, v)) {
        o.Compute.TimeSearch = TimeSearchManual;
        o.Compute.TypedPeriodMs = v;
      } else {
        std::fprintf(err, "recbatch: bad value for %s: %s\n%s", a.c_str(), value, Usage);
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(err, "recbatch: unknown option %s\n%s", a.c_str(), Usage);
      return 2;
    } else {
      // Anything not starting with '-' is a file; its extension picks the list, and each list
      // keeps the command-line order.
      const std::string ext = LowerExtension(a);
      if (In(ext, IabListExtensions)) {
        o.IabList.push_back(a);
      } else if (In(ext, VmnListExtensions)) {
        o.VmnList.push_back(a);
      } else {
        std::fprintf(err, "recbatch: not a record file: %s\n%s", a.c_str(), Usage);
        return 2;
      }
    }
  }
  o.Jobs = jobs;
  o.AppendEach = appendEach;
  // Exactly one of --kestrix and --log, with --log only under --test: e.g. "--test --log L"
  // passes, "--test --kestrix K" and "--kestrix K --log L" fail.
  if (test == log.empty() || !kestrix.empty() == test) {
    std::fputs(Usage, err);
    return 2;
  }
  o.Mode = test ? BatchTestRun : BatchComputeRun;
  o.KestrixFileName = kestrix;
  // The compute run's log path is derived from the Kestrix name by BatchLogPath.
  o.LogPath = test ? log : BatchLogPath(kestrix);

  std::unique_ptr<TRecordData> records;
  if (!loaded.empty()) {
    // A name that NamesOtherRecordFormat flags is refused before any read, with the text naming
    // what recbatch reads.
    if (NamesOtherRecordFormat(loaded)) {
      std::fprintf(err, "recbatch: --loaded %s: %s\n", loaded.c_str(), ReadsBlockFilesText("recbatch").c_str());
      return 1;
    }
    // Allocating the record set can fail; it is reported with status 1 instead of escaping to
    // ToolMain.
    try {
      records = std::make_unique<TRecordData>();
    } catch (const std::bad_alloc&) {
      std::fprintf(err, "recbatch: not enough memory to read %s\n", loaded.c_str());
      return 1;
    }
    const BlockReadResult r = ReadBlockFile(loaded, *records, RecordSide::Iab);
    if (!r.ok) {
      std::fprintf(err, "recbatch: %s\n", r.message.c_str());
      return 1;
    }
    // A file read without error is still refused when it holds no Iab start.
    if (records->IabStarts.StartCount <= 0) {
      std::fprintf(err, "recbatch: %s\n", NoStartFoundText(loaded).c_str());
      return 1;
    }
    // records keeps ownership; o.LoadedIab only borrows the pointer, which stays valid until
    // RunRecBatch returns, across RunBatch.
    o.LoadedIab = records.get();
    o.LoadedIabName = FileNameOf(loaded);
    o.LoadedIabPath = loaded;
  }

  // Dates as the program writes them, in the user's locale.
  platform::LoadFormatSettingsFromLocale();
  // The header, with the captions of the program's menus.
  TBatchHeaderInfo info;
  // Type of process 0 synchronises on the Vmn record, 1 on the Iab record (menu tags 0 and 1).
  static const char* const processes[] = {"Synchronisation on VMN", "Synchronisation on IAB", "Manual processing"};
  // The low two bits pick the caption, clamped to the last entry: a value of 3 would give "Manual
  // processing".
  info.Process = processes[std::min<uint32_t>(o.Compute.ProcessFlags & 3, 2)];
  info.IpWindow = IpModeName(o.Compute.IpMode);
  info.Time = o.Compute.TimeSearch == TimeSearchManual ? "Enter Time manualy" : "Compute Time auto. on Iab wave";
  // The header is the run's first block: a log that cannot be written is said, and tried again,
  // by the run.
  for (const std::string& text : BatchLogHeader(info, platform::Now())) o.LogHeader += text;

  ToolSink sink(out, err);
  // Created just before RunBatch and alive until RunRecBatch returns.
  TStopSignals stopSignals;
  const TBatchRunOutcome outcome = RunBatch(o, sink);
  if (!outcome.SetUpFailure.empty()) {
    std::fprintf(err, "recbatch: %s\n", outcome.SetUpFailure.c_str());
    return 1;
  }
  // Read after the run: a stopped run still reports Kestrix and log failures, then exits with 128
  // + the signal (SIGTERM, 15, gives 143) without printing the caption.
  const int signal = TStopSignals::Received();
  if (signal) std::fprintf(err, "recbatch: stopped by %s\n", TStopSignals::Name(signal));
  // A test run writes no Kestrix file, so a Kestrix failure there is ignored.
  const bool notWhole = !test && !outcome.KestrixFailure.empty();
  if (notWhole)
    std::fprintf(err, "recbatch: the Kestrix file %s was not written whole: %s\n",
                 KestrixFileWritten(kestrix).c_str(), outcome.KestrixFailure.c_str());
  if (!outcome.LogFailure.empty())
    std::fprintf(err, "recbatch: the batch log %s is incomplete: %s\n", o.LogPath.c_str(),
                 outcome.LogFailure.c_str());
  if (signal) return 128 + signal;
  std::fprintf(out, "%s\n", sink.Caption().c_str());
  // Status 1 when the Kestrix file or the log is incomplete, or when any pair failed.
  int status = notWhole || !outcome.LogFailure.empty() ? 1 : 0;
  if (!outcome.Errors.empty()) {
    size_t pairs = 0;
    // Each Errors entry holds a text and its failed pairs; e.g. entries with 3 and 1 pairs print
    // "4 pairs failed".
    for (const auto& [text, failed] : outcome.Errors) pairs += failed.size();
    std::fprintf(err, "recbatch: %zu pair%s failed; the log lists them under \"Errors :\"\n", pairs,
                 pairs == 1 ? "" : "s");
    status = 1;
  }
  return status;
}
