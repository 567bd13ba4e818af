#pragma once
// Runs a simulated instrument behind a pseudo-terminal, in real time: the computer side opens the
// terminal's path as a serial port. The line's rate is not seen through a pseudo-terminal, so an
// instrument that answers at one rate only answers at any.

#include <functional>
#include <string>

#include "Instrument.h"

namespace instsim {

class PtyServer {
 public:
  // Creates the terminal; throws std::runtime_error when it cannot.
  explicit PtyServer(Instrument& instrument);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // The path the computer side opens.
  const std::string& path() const { return m_path; }
  // Serves one download: returns 0 when it was served (or the cable pulled as asked), 1 when
  // nothing came for idleLimitMs.
  int serve(int idleLimitMs = 60000);

 private:
  Instrument& m_instrument;
  int m_master = -1;
  int m_slave = -1;  // kept open so the terminal exists before the computer side opens it
  std::string m_path;
};

}  // namespace instsim
