#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// An atomic that needs no lock may be written by a handler and read by every thread.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kSignals[] = {SIGTERM, SIGHUP};
struct sigaction previous[2];
// The pipe whose read end an event loop watches; the handler writes one byte per signal. Made
// once and kept for the program's life, so that a handler never writes to a descriptor closed
// (or reused) under it.
int wake[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
  received = signal;
  if (wake[1] >= 0) {
    const int saved = errno;
    // A full pipe already wakes its reader: the byte may be dropped.
    [[maybe_unused]] const ssize_t n = ::write(wake[1], "", 1);
    errno = saved;
  }
}

}  // namespace

TStopSignals::TStopSignals() {
  received = 0;
  if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  // Bytes of signals that reached an earlier instance are forgotten with them.
  char bytes[64];
  while (wake[0] >= 0 && ::read(wake[0], bytes, sizeof bytes) > 0) {
  }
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

int TStopSignals::WakeDescriptor() { return wake[0]; }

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
