/*
 * Serves the D2XX calls from an in-process Instrument on a simulated millisecond clock. FT_Write
 * hands each byte to the instrument and queues its emissions in m_rx with their arrival times.
 * FT_Read, SleepMs and advance move the clock and release the bytes whose time has come. An
 * emission with pull set fixes m_pullTime; once the clock reaches it, the device is marked dead.
 * Calls on a handle need FT_Open first, which hands out the address of m_token.
 */
#include "SimFtd2xx.h"

#include <algorithm>

using namespace platform;

namespace instsim {

SimFtd2xx::SimFtd2xx(InstrumentConfig config) : m_instrument(std::move(config)) {}

// The clock never moves back. m_onTime is called even when to equals m_now.
void SimFtd2xx::advance(uint64_t to) {
  if (to < m_now) return;
  m_now = to;
  if (m_now >= m_pullTime) m_dead = true;
  if (m_onTime) m_onTime(m_now);
}

FT_STATUS SimFtd2xx::check(FT_HANDLE handle) {
  if (!m_open || handle != &m_token) return FT_INVALID_HANDLE;
  if (m_now >= m_pullTime) m_dead = true;
  return m_dead ? FT_IO_ERROR : FT_OK;
}

// Counts the leading entries whose time has come and stops at the first one still due.
size_t SimFtd2xx::arrivedCount() const {
  size_t n = 0;
  while (n < m_rx.size() && m_rx[n].time <= m_now) ++n;
  return n;
}

FT_STATUS SimFtd2xx::FT_ListDevices(uint32_t* count, uint32_t) {
  if (!count) return FT_INVALID_PARAMETER;
  *count = m_attached && !m_dead && m_pullTime == UINT64_MAX ? 1 : 0;
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_Open(int device, FT_HANDLE* handle) {
  ++m_openCalls;
  *handle = nullptr;
  if (!m_attached || device != 0) return FT_DEVICE_NOT_FOUND;
  if (m_noPermission) return FT_NO_PERMISSION;
  // A held or already open device fails with FT_DEVICE_NOT_OPENED.
  if (m_held || m_open) return FT_DEVICE_NOT_OPENED;
  m_open = true;
  *handle = &m_token;
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_Close(FT_HANDLE handle) {
  if (!m_open || handle != &m_token) return FT_INVALID_HANDLE;
  m_open = false;
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) {
  *received = 0;
  if (const FT_STATUS s = check(handle); s != FT_OK) return s;
  auto* out = static_cast<uint8_t*>(buffer);
  // The clock jumps to the next arrival, the pull or the deadline. With now 100 and a timeout of
  // 500, a byte due at 120 is taken at 120; with an empty queue, the clock moves to 600 and FT_OK
  // returns with fewer bytes.
  const uint64_t deadline = m_now + m_readTimeout;
  while (*received < count) {
    if (!m_rx.empty() && m_rx.front().time <= m_now) {
      out[(*received)++] = m_rx.front().byte;
      m_rx.pop_front();
      continue;
    }
    // Reaching the pull fails the read, even if *received already counts bytes.
    if (m_now >= m_pullTime || m_dead) return FT_IO_ERROR;
    const uint64_t next = m_rx.empty() ? UINT64_MAX : m_rx.front().time;
    const uint64_t wake = std::min(next, m_pullTime);
    if (wake > deadline) {
      advance(deadline);
      break;
    }
    advance(wake);
  }
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  if (const FT_STATUS s = check(handle); s != FT_OK) return s;
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    m_written.push_back(in[i]);
    // Each answer starts 1 ms after now, or after the previous emission, and emission delays add
    // up.
    uint64_t t = std::max(m_now + 1, m_lineFree);
    for (const Emission& e : m_instrument.receive(in[i], m_baud)) {
      t += e.delayMs;
      for (uint8_t b : e.bytes) m_rx.push_back({t, b});
      if (e.pull) m_pullTime = t;
    }
    m_lineFree = t;
  }
  *written = count;
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_SetBaudRate(FT_HANDLE handle, uint32_t baudRate) {
  if (const FT_STATUS s = check(handle); s != FT_OK) return s;
  m_baudRates.push_back(baudRate);
  // A rate of 0 is recorded but refused, and m_baud keeps its last value.
  if (baudRate == 0) return FT_INVALID_BAUD_RATE;
  m_baud = baudRate;
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t, uint8_t, uint8_t) { return check(handle); }
FT_STATUS SimFtd2xx::FT_SetFlowControl(FT_HANDLE handle, uint16_t, uint8_t, uint8_t) { return check(handle); }

FT_STATUS SimFtd2xx::FT_GetModemStatus(FT_HANDLE handle, uint32_t* status) {
  *status = FT_MODEM_DSR;
  return check(handle);
}

FT_STATUS SimFtd2xx::FT_Purge(FT_HANDLE handle, uint32_t mask) {
  if (const FT_STATUS s = check(handle); s != FT_OK) return s;
  // Only bytes that have arrived are dropped; those still due stay queued.
  if (mask & FT_PURGE_RX) m_rx.erase(m_rx.begin(), m_rx.begin() + static_cast<long>(arrivedCount()));
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t) {
  if (const FT_STATUS s = check(handle); s != FT_OK) return s;
  m_readTimeout = readMs;
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_GetQueueStatus(FT_HANDLE handle, uint32_t* count) {
  if (const FT_STATUS s = check(handle); s != FT_OK) return s;
  *count = static_cast<uint32_t>(arrivedCount());
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* events) {
  if (const FT_STATUS s = check(handle); s != FT_OK) return s;
  *rx = static_cast<uint32_t>(arrivedCount());
  *tx = 0;
  *events = 0;
  return FT_OK;
}

FT_STATUS SimFtd2xx::FT_GetDriverVersion(FT_HANDLE handle, uint32_t* version) {
  *version = 0x060102;
  return check(handle);
}

FT_STATUS SimFtd2xx::FT_GetLibraryVersion(uint32_t* version) {
  *version = 0x060402;
  return FT_OK;
}

}  // namespace instsim
