/*
 * Holds the process-wide Ftd2xx driver behind a mutex, at first NoDevice, which acts as if no
 * device were attached. It lists zero devices and fails to open any. Every call on a handle
 * returns FT_INVALID_HANDLE, with any byte count it hands back set to zero, and the library
 * version gives FT_OTHER_ERROR. SleepMs and TickMs still really wait and read a clock. SetFtd2xx
 * installs another driver, or NoDevice again for null, and returns the one it replaces.
 */
#include "Ftd2xx.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// No device attached: the list is empty and every open fails.
class NoDevice : public Ftd2xx {
 public:
  // A null count is allowed. The second argument is ignored.
  FT_STATUS FT_ListDevices(uint32_t* count, uint32_t) override {
    if (count) *count = 0;
    return FT_OK;
  }
  FT_STATUS FT_Open(int, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
  FT_STATUS FT_Close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  // Zeroing the count lets a caller that adds up the bytes read or written see none, rather than
  // an uninitialised value.
  FT_STATUS FT_Read(FT_HANDLE, void*, uint32_t, uint32_t* received) override {
    if (received) *received = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_Write(FT_HANDLE, const void*, uint32_t, uint32_t* written) override {
    if (written) *written = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetBaudRate(FT_HANDLE, uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE, uint8_t, uint8_t, uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetDtr(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_ClrDtr(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetRts(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_ClrRts(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetModemStatus(FT_HANDLE, uint32_t*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_Purge(FT_HANDLE, uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetQueueStatus(FT_HANDLE, uint32_t*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetStatus(FT_HANDLE, uint32_t*, uint32_t*, uint32_t*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetDriverVersion(FT_HANDLE, uint32_t*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetLibraryVersion(uint32_t*) override { return FT_OTHER_ERROR; }
  // The sleep and clock are real even without a device, so a caller's timeouts and pauses still
  // take their time.
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Read from steady_clock, so the value never goes backwards when the wall clock is changed. Its
  // starting point is unspecified, so only differences between two readings mean anything.
  uint64_t TickMs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

std::mutex g_mutex;
std::shared_ptr<Ftd2xx>& Current() {
  static std::shared_ptr<Ftd2xx> driver = std::make_shared<NoDevice>();
  return driver;
}

}  // namespace

Ftd2xx& Ftd2xxDriver() {
  std::lock_guard lock(g_mutex);
  return *Current();
}

std::shared_ptr<Ftd2xx> SetFtd2xx(std::shared_ptr<Ftd2xx> driver) {
  std::lock_guard lock(g_mutex);
  auto old = Current();
  // A null driver installs a fresh NoDevice, so Ftd2xxDriver() always has a driver to return.
  Current() = driver ? std::move(driver) : std::make_shared<NoDevice>();
  return old;
}

}  // namespace platform
