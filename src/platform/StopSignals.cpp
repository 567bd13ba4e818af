#include "StopSignals.h"

#include <atomic>
#include <csignal>

namespace {

// An atomic that needs no lock may be written by a handler and read by every thread.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kSignals[] = {SIGTERM, SIGHUP};
struct sigaction previous[2];

extern "C" void OnStopSignal(int signal) { received = signal; }

}  // namespace

TStopSignals::TStopSignals() {
  received = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and waits go on: the work reads the request at its own steps.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

TStopSignals::~TStopSignals() {
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

int TStopSignals::Received() { return received.load(); }

const char* TStopSignals::Name(int signal) { return signal == SIGHUP ? "SIGHUP" : "SIGTERM"; }

void TStopSignals::EndProgram() {
  const int signal = received.load();
  if (signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  std::raise(signal);
}
