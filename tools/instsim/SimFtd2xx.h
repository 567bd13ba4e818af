#pragma once
// The D2XX calls over a simulated instrument, in process, on simulated time: SleepMs and the
// read time-outs move a clock that starts at 0, so a transfer of minutes runs at once. Bytes the
// instrument sends arrive one millisecond after the byte that caused them (plus the emission's
// delay), all of an emission at once.
//
// The device can be made absent (no device), held by another program or refused for want of
// permission; a pulled cable makes every later call on the handle fail with FT_IO_ERROR and the
// device list empty.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Ftd2xx.h"
#include "Instrument.h"

namespace instsim {

class SimFtd2xx : public platform::Ftd2xx {
 public:
  explicit SimFtd2xx(InstrumentConfig config);

  Instrument& instrument() { return m_instrument; }
  uint64_t now() const { return m_now; }
  uint32_t baudRate() const { return m_baud; }
  // Every baud rate set, in order.
  std::vector<uint32_t> m_baudRates;
  // Every byte the computer wrote, in order.
  std::vector<uint8_t> m_written;
  int m_openCalls = 0;
  bool m_attached = true;     // false: no device in the list
  bool m_held = false;        // another program holds the device
  bool m_noPermission = false;
  // Bytes that arrive now, from no instrument (tests of the link's reads).
  void inject(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) m_rx.push_back({m_now, b});
  }
  // Called at every clock step (tests: a Cancel at a given moment).
  std::function<void(uint64_t now)> m_onTime;

  platform::FT_STATUS FT_ListDevices(uint32_t* count, uint32_t flags) override;
  platform::FT_STATUS FT_Open(int device, platform::FT_HANDLE* handle) override;
  platform::FT_STATUS FT_Close(platform::FT_HANDLE handle) override;
  platform::FT_STATUS FT_Read(platform::FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) override;
  platform::FT_STATUS FT_Write(platform::FT_HANDLE handle, const void* buffer, uint32_t count,
                               uint32_t* written) override;
  platform::FT_STATUS FT_SetBaudRate(platform::FT_HANDLE handle, uint32_t baudRate) override;
  platform::FT_STATUS FT_SetDataCharacteristics(platform::FT_HANDLE handle, uint8_t, uint8_t, uint8_t) override;
  platform::FT_STATUS FT_SetFlowControl(platform::FT_HANDLE handle, uint16_t, uint8_t, uint8_t) override;
  platform::FT_STATUS FT_SetDtr(platform::FT_HANDLE handle) override { return check(handle); }
  platform::FT_STATUS FT_ClrDtr(platform::FT_HANDLE handle) override { return check(handle); }
  platform::FT_STATUS FT_SetRts(platform::FT_HANDLE handle) override { return check(handle); }
  platform::FT_STATUS FT_ClrRts(platform::FT_HANDLE handle) override { return check(handle); }
  platform::FT_STATUS FT_GetModemStatus(platform::FT_HANDLE handle, uint32_t* status) override;
  platform::FT_STATUS FT_Purge(platform::FT_HANDLE handle, uint32_t mask) override;
  platform::FT_STATUS FT_SetTimeouts(platform::FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
  platform::FT_STATUS FT_GetQueueStatus(platform::FT_HANDLE handle, uint32_t* count) override;
  platform::FT_STATUS FT_GetStatus(platform::FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* events) override;
  platform::FT_STATUS FT_SetLatencyTimer(platform::FT_HANDLE handle, uint8_t) override { return check(handle); }
  platform::FT_STATUS FT_GetDriverVersion(platform::FT_HANDLE handle, uint32_t* version) override;
  platform::FT_STATUS FT_GetLibraryVersion(uint32_t* version) override;
  void SleepMs(uint32_t ms) override { advance(m_now + ms); }
  uint64_t TickMs() override { return m_now; }

 private:
  struct Arrival {
    uint64_t time;
    uint8_t byte;
  };
  platform::FT_STATUS check(platform::FT_HANDLE handle);
  void advance(uint64_t to);
  size_t arrivedCount() const;

  Instrument m_instrument;
  uint64_t m_now = 0;
  uint64_t m_lineFree = 0;  // when the instrument's last emission has been sent
  std::deque<Arrival> m_rx;
  bool m_open = false;
  bool m_dead = false;
  uint64_t m_pullTime = UINT64_MAX;
  uint32_t m_baud = 9600;
  uint32_t m_readTimeout = 500;
  int m_token = 0;  // what the handle points at
};

}  // namespace instsim
