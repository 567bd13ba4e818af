#pragma once
// TThreadBatch: the worker thread of a batch. It runs RunBatch over its options; every report of
// the run reaches the window sink on the main thread through Synchronize, except the stop
// request, which the main thread sets (StopBatch) and the worker reads.

#include <atomic>
#include <string>

#include "BatchRun.h"
#include "Thread.h"

class TThreadBatch : public platform::TThread {
 public:
  // Starts at once unless createSuspended; `window` is called on the main thread only.
  TThreadBatch(TBatchRunOptions options, TBatchSink& window, bool createSuspended);
  ~TThreadBatch() override;

  std::atomic<bool> StopRequested{false};
  // The run's outcome, once the thread has ended.
  TBatchRunOutcome Outcome;
  const std::string& LogPath() const { return options_.LogPath; }

 protected:
  void Execute() override;

 private:
  class Forward;
  TBatchRunOptions options_;
  TBatchSink& window_;
};
