#include "PtyServer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace instsim {

namespace {

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PtyServer::PtyServer(Instrument& instrument) : m_instrument(instrument) {
  m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
    throw std::runtime_error("cannot create a pseudo-terminal");
  const char* name = ::ptsname(m_master);
  if (!name) throw std::runtime_error("cannot name the pseudo-terminal");
  m_path = name;
  m_slave = ::open(name, O_RDWR | O_NOCTTY);  // own path: the pseudo-terminal this server made
  if (m_slave < 0) throw std::runtime_error("cannot open " + m_path);
  termios t{};
  if (::tcgetattr(m_slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);
  }
}

PtyServer::~PtyServer() {
  if (m_slave >= 0) ::close(m_slave);
  if (m_master >= 0) ::close(m_master);
}

int PtyServer::serve(int idleLimitMs) {
  using Clock = std::chrono::steady_clock;
  auto lastInput = Clock::now();
  for (;;) {
    pollfd p{m_master, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) return 1;
    if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t buffer[512];
      const ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n <= 0 && m_slave < 0 && errno != EINTR && errno != EAGAIN) {
        // The other side closed the terminal.
        return m_instrument.finished() ? 0 : 1;
      }
      if (n > 0) {
        lastInput = Clock::now();
        if (m_slave >= 0) {
          // The other side has the terminal open now: our own hold would hide its closing.
          ::close(m_slave);
          m_slave = -1;
        }
        for (ssize_t i = 0; i < n; ++i) {
          for (const Emission& e : m_instrument.receive(buffer[i], 0)) {
            if (e.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(e.delayMs));
            WriteAll(m_master, e.bytes);
            if (e.pull) {
              // Let the half block reach the other side, then the cable goes.
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              ::close(m_master);
              m_master = -1;
              return 0;
            }
          }
        }
      }
    }
    // Once served, the other side may still ask for a lost last answer; quiet for 1.5 s ends it.
    if (m_instrument.finished() && Clock::now() - lastInput > std::chrono::milliseconds(1500)) return 0;
    if (Clock::now() - lastInput > std::chrono::milliseconds(idleLimitMs)) return 1;
  }
}

}  // namespace instsim
