/*
 * Runs one batch on a worker thread. Execute wraps the window sink in a Forward and hands it to
 * RunBatch, then stores the result in Outcome. Forward passes each report and progress call
 * through Synchronize to the window on the main thread. StopRequested and StopReason are answered
 * on the worker itself, from the atomic flag and the received stop signal. The destructor waits
 * for the thread, so options_ and window_ stay in use until the run has ended.
 */
#include "ThreadBatch.h"

#include <utility>

#include "StopSignals.h"

// The run's reports, each run on the main thread while the worker waits.
class TThreadBatch::Forward : public TBatchSink {
 public:
  Forward(TThreadBatch& t) : t_(t) {}
  void LogElement(const std::string& text) override { Sync([&] { t_.window_.LogElement(text); }); }
  void WindowOnlyLine(const std::string& text) override { Sync([&] { t_.window_.WindowOnlyLine(text); }); }
  void SetCaption(const std::string& c) override { Sync([&] { t_.window_.SetCaption(c); }); }
  void Notice(const std::string& text) override { Sync([&] { t_.window_.Notice(text); }); }
  void StatusLine(const std::string& text) override { Sync([&] { t_.window_.StatusLine(text); }); }
  // A logout or a shutdown (SIGTERM, SIGHUP) stops the run as the log window's close does.
  bool StopRequested() override { return t_.StopRequested || TStopSignals::Received() != 0; }
  // An empty reason means that no signal was received; a stop set only through StopRequested gives
  // no reason.
  std::string StopReason() override {
    const int signal = TStopSignals::Received();
    return signal ? TStopSignals::Name(signal) : std::string();
  }
  void ProcessMessages() override { Sync([&] { t_.window_.ProcessMessages(); }); }
  void ResetVmnBar() override { Sync([&] { t_.window_.ResetVmnBar(); }); }
  void SetVmnBarMax(int n) override { Sync([&] { t_.window_.SetVmnBarMax(n); }); }
  void StepVmnBar() override { Sync([&] { t_.window_.StepVmnBar(); }); }
  void StepIabBar() override { Sync([&] { t_.window_.StepIabBar(); }); }
  void ResetBars() override { Sync([&] { t_.window_.ResetBars(); }); }
  void FileCaption(const std::string& c) override { Sync([&] { t_.window_.FileCaption(c); }); }

 private:
  void Sync(const std::function<void()>& call) { t_.Synchronize(call); }
  TThreadBatch& t_;
};

// With createSuspended the thread is not started here, and the caller must call Start itself.
TThreadBatch::TThreadBatch(TBatchRunOptions options, TBatchSink& window, bool createSuspended)
    : options_(std::move(options)), window_(window) {
  if (!createSuspended) Start();
}

// Blocks until Execute has returned, so Outcome is set and window_ is no longer called once the
// object is gone.
TThreadBatch::~TThreadBatch() { WaitFor(); }

void TThreadBatch::Execute() {
  NameThreadForDebugging("threadBatch");
  Forward sink(*this);
  // Outcome is written on the worker; read it only after the thread has ended.
  Outcome = RunBatch(options_, sink);
}
