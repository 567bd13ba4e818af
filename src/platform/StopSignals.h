#pragma once
// A logout, a shutdown or a closed terminal sends SIGTERM or SIGHUP. While a TStopSignals lives,
// these two signals do not end the program at once: they become a stop request that long work
// reads at its steps (a batch saves what it computed and logs that it was stopped), and
// EndProgram then ends the program by the signal, as it would have ended.
//
// One instance at a time, made and destroyed on the main thread; Received is safe from any
// thread. An event loop that waits for the user (a box) learns of a signal through
// WakeDescriptor, which the handler makes readable.

class TStopSignals {
 public:
  // Installs the handlers; a signal received before is forgotten.
  TStopSignals();
  // Restores the actions found at construction.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The signal received while an instance lived (SIGTERM or SIGHUP), 0 when none.
  static int Received();
  // A descriptor that becomes readable when a signal arrives while this instance lives, for an
  // event loop to watch; -1 when it could not be made (Received still tells).
  static int WakeDescriptor();
  // "SIGTERM" or "SIGHUP".
  static const char* Name(int signal);
  // When a signal was received: restores its default action and sends it again, so that the
  // program ends by it. Returns at once when none was received.
  void EndProgram();
};
