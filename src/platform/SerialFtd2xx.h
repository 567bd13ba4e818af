#pragma once
// The D2XX calls over QSerialPort, on the tty that the kernel's ftdi_sio driver gives the
// USB-serial converter 0403:6001. The line is raw, 8 data bits, one stop bit, no parity, no flow
// control unless asked, at any rate the kernel accepts (273000 included).
//
// Devices: the serial ports of vendor 0x0403 and product 0x6001, sorted by their device path;
// device 0 is the first. Given a path instead (tests, tools), that path is the only device, when
// it exists.
//
// A read, write or resource error (a pulled cable) closes the port: every later call on the
// handle fails with FT_IO_ERROR until it is opened again. FT_Purge drops what the port holds in
// its own buffers; it never throws away bytes the kernel is still sending (writes wait for their
// bytes to leave). Versions: the kernel release (driver) and Qt SerialPort's (library).

#include <memory>
#include <string>

#include "Ftd2xx.h"

namespace platform {

class SerialFtd2xx : public Ftd2xx {
 public:
  // devicePath empty: the attached 0403:6001 devices; else only that path.
  explicit SerialFtd2xx(std::string devicePath = {});
  ~SerialFtd2xx() override;

  FT_STATUS FT_ListDevices(uint32_t* count, uint32_t flags) override;
  FT_STATUS FT_Open(int device, FT_HANDLE* handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) override;
  FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override;
  FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baudRate) override;
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) override;
  FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) override;
  FT_STATUS FT_SetDtr(FT_HANDLE handle) override;
  FT_STATUS FT_ClrDtr(FT_HANDLE handle) override;
  FT_STATUS FT_SetRts(FT_HANDLE handle) override;
  FT_STATUS FT_ClrRts(FT_HANDLE handle) override;
  FT_STATUS FT_GetModemStatus(FT_HANDLE handle, uint32_t* status) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
  FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* count) override;
  FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rxCount, uint32_t* txCount, uint32_t* events) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms) override;
  FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, uint32_t* version) override;
  FT_STATUS FT_GetLibraryVersion(uint32_t* version) override;
  std::string DevicePath(int device) override;
  void SleepMs(uint32_t ms) override;
  uint64_t TickMs() override;

 private:
  struct Port;
  Port* port(FT_HANDLE handle);
  std::string m_path;
  std::unique_ptr<Port> m_port;  // the one open device
};

}  // namespace platform
