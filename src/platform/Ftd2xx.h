#pragma once
// The FTDI D2XX driver calls that the instrument link uses, as one installable service, with the
// vendor's status codes. The program installs the QSerialPort implementation (SerialFtd2xx.h);
// tests and the simulated instrument install their own, usually on simulated time. Before any is
// installed, a driver that sees no device.
//
// A handle is an opaque pointer that FT_Open gives; every call returns a status, FT_OK (0) being
// success. Besides the driver calls, the service carries the clock the link waits by (SleepMs,
// TickMs), so a simulated driver can run a transfer of minutes in no real time.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;

// Status codes as the vendor numbers them.
inline constexpr FT_STATUS FT_OK = 0, FT_INVALID_HANDLE = 1, FT_DEVICE_NOT_FOUND = 2, FT_DEVICE_NOT_OPENED = 3,
                           FT_IO_ERROR = 4, FT_INSUFFICIENT_RESOURCES = 5, FT_INVALID_PARAMETER = 6,
                           FT_INVALID_BAUD_RATE = 7, FT_OTHER_ERROR = 18;
// Our own code, beyond the vendor's: the device node exists but the user may not open it.
inline constexpr FT_STATUS FT_NO_PERMISSION = 0x100;
// FT_ListDevices flag: the number of devices only.
inline constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;
// Data characteristics.
inline constexpr uint8_t FT_BITS_8 = 8, FT_BITS_7 = 7, FT_STOP_BITS_1 = 0, FT_STOP_BITS_2 = 2, FT_PARITY_NONE = 0,
                         FT_PARITY_ODD = 1, FT_PARITY_EVEN = 2, FT_PARITY_MARK = 3, FT_PARITY_SPACE = 4;
// Flow control modes.
inline constexpr uint16_t FT_FLOW_NONE = 0x0000, FT_FLOW_RTS_CTS = 0x0100, FT_FLOW_DTR_DSR = 0x0200,
                          FT_FLOW_XON_XOFF = 0x0400;
// Purge masks.
inline constexpr uint32_t FT_PURGE_RX = 1, FT_PURGE_TX = 2;
// Modem status bit of the DSR line.
inline constexpr uint32_t FT_MODEM_DSR = 0x20;

class Ftd2xx {
 public:
  virtual ~Ftd2xx() = default;

  // flags FT_LIST_NUMBER_ONLY: *count := the number of attached devices.
  virtual FT_STATUS FT_ListDevices(uint32_t* count, uint32_t flags) = 0;
  // FT_DEVICE_NOT_OPENED when the device is held by another program, FT_NO_PERMISSION when its
  // node may not be opened by this user.
  virtual FT_STATUS FT_Open(int device, FT_HANDLE* handle) = 0;
  virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
  // Reads up to count bytes, waiting at most the read time-out of FT_SetTimeouts for them;
  // *received := the number read. A time-out is FT_OK with fewer bytes.
  virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) = 0;
  // Writes count bytes; returns once they have left (or the write time-out passed).
  virtual FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) = 0;
  virtual FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baudRate) = 0;
  virtual FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                              uint8_t parity) = 0;
  virtual FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) = 0;
  virtual FT_STATUS FT_SetDtr(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_ClrDtr(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_SetRts(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_ClrRts(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_GetModemStatus(FT_HANDLE handle, uint32_t* status) = 0;
  // mask: FT_PURGE_RX, FT_PURGE_TX or both. Drops bytes the driver holds; never bytes that are
  // already on their way.
  virtual FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) = 0;
  // Time-outs in ms.
  virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) = 0;
  // *count := the bytes received and not yet read.
  virtual FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* count) = 0;
  virtual FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rxCount, uint32_t* txCount, uint32_t* events) = 0;
  virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms) = 0;
  // Version words: byte 2 major, byte 1 minor, byte 0 build.
  virtual FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, uint32_t* version) = 0;
  virtual FT_STATUS FT_GetLibraryVersion(uint32_t* version) = 0;

  // Where device `device` is (a device node's path), for messages; empty when unknown.
  virtual std::string DevicePath(int device) { (void)device; return {}; }

  // The clock of the link's waits.
  virtual void SleepMs(uint32_t ms) = 0;
  virtual uint64_t TickMs() = 0;
};

// The installed driver.
Ftd2xx& Ftd2xxDriver();
// Installs a driver and returns the one it replaces (null restores the one that sees no device).
std::shared_ptr<Ftd2xx> SetFtd2xx(std::shared_ptr<Ftd2xx> driver);

}  // namespace platform
