/*
 * Puts the FT_ calls of a device library on top of QSerialPort, each returning an FT_STATUS code.
 * Devices are listed by path, either the one given at construction or every attached port whose
 * identifiers match kVendor and kProduct, and FT_Open picks one by its index in that list. At most
 * one Port lives in m_port at a time. The handle handed out is its address, and port() checks a
 * handle against it before each call. Once an error marks the Port dead, every call except
 * FT_Close fails until the handle is closed and opened again.
 */
#include "SerialFtd2xx.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <QtSerialPort/qtserialportversion.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr quint16 kVendor = 0x0403, kProduct = 0x6001;

// With a fixed path, only that path's existence is checked and Qt's port list is never consulted;
// a missing path gives an empty list.
std::vector<std::string> AttachedDevices(const std::string& path) {
  std::vector<std::string> found;
  if (!path.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) found.push_back(path);
    return found;
  }
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    if (info.hasVendorIdentifier() && info.hasProductIdentifier() && info.vendorIdentifier() == kVendor &&
        info.productIdentifier() == kProduct)
      found.push_back(info.systemLocation().toStdString());
  // Sorted so that an index means the same device in FT_ListDevices, DevicePath and FT_Open while
  // the attached set stays the same.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

struct SerialFtd2xx::Port {
  QSerialPort serial;
  bool dead = false;  // a read, write or resource error happened: the handle is spent
  // Milliseconds, set by FT_SetTimeouts; each is the whole budget of one FT_Read or FT_Write call,
  // not of a single wait.
  uint32_t readTimeoutMs = 500, writeTimeoutMs = 500;

  // Marks the handle dead on the errors that mean the device is gone or broken.
  bool check() {
    const auto e = serial.error();
    // Only these three errors are fatal; a timeout or any other error leaves the port usable.
    // Nothing resets dead, so a dead port stays dead until FT_Close.
    if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError) {
      dead = true;
      serial.close();
    }
    return !dead;
  }
};

SerialFtd2xx::SerialFtd2xx(std::string devicePath) : m_path(std::move(devicePath)) {}
SerialFtd2xx::~SerialFtd2xx() = default;

SerialFtd2xx::Port* SerialFtd2xx::port(FT_HANDLE handle) {
  if (!handle || handle != m_port.get() || m_port->dead) return nullptr;
  // Cleared so that check() after this call sees only the error of this call, not one left from
  // before.
  m_port->serial.clearError();
  return m_port.get();
}

FT_STATUS SerialFtd2xx::FT_ListDevices(uint32_t* count, uint32_t flags) {
  // Only counting is supported; any call without FT_LIST_NUMBER_ONLY is refused.
  if (!count || !(flags & FT_LIST_NUMBER_ONLY)) return FT_INVALID_PARAMETER;
  *count = static_cast<uint32_t>(AttachedDevices(m_path).size());
  return FT_OK;
}

std::string SerialFtd2xx::DevicePath(int device) {
  const auto devices = AttachedDevices(m_path);
  // A negative or too large index gives an empty path, which FT_Open reports as
  // FT_DEVICE_NOT_FOUND.
  return device >= 0 && static_cast<size_t>(device) < devices.size() ? devices[device] : std::string();
}

FT_STATUS SerialFtd2xx::FT_Open(int device, FT_HANDLE* handle) {
  if (!handle) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  // Refused even when the same device is asked for again.
  if (m_port) return FT_DEVICE_NOT_OPENED;  // one device open at a time
  const std::string path = DevicePath(device);
  if (path.empty()) return FT_DEVICE_NOT_FOUND;
  // QSerialPort reports a node we may not open and a node another program holds (its lock file)
  // alike; the user must be told which.
  if (::access(path.c_str(), R_OK | W_OK) != 0) return errno == EACCES ? FT_NO_PERMISSION : FT_DEVICE_NOT_FOUND;
  // The Port is stored only after the open succeeds, so a failed open leaves m_port empty.
  auto p = std::make_unique<Port>();
  p->serial.setPortName(QString::fromStdString(path));
  if (!p->serial.open(QIODevice::ReadWrite)) return FT_DEVICE_NOT_OPENED;
  // Eight data bits, one stop bit, no parity and no flow control are set at once; the baud rate
  // stays as QSerialPort has it until FT_SetBaudRate.
  p->serial.setDataBits(QSerialPort::Data8);
  p->serial.setStopBits(QSerialPort::OneStop);
  p->serial.setParity(QSerialPort::NoParity);
  p->serial.setFlowControl(QSerialPort::NoFlowControl);
  m_port = std::move(p);
  *handle = m_port.get();
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_Close(FT_HANDLE handle) {
  // Does not go through port(), so a dead handle can still be closed; this is the only way out of
  // the dead state.
  if (!handle || handle != m_port.get()) return FT_INVALID_HANDLE;
  m_port->serial.close();
  m_port.reset();
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) {
  if (received) *received = 0;
  Port* p = port(handle);
  // The caller's own but dead handle gives FT_IO_ERROR, while any other handle gives
  // FT_INVALID_HANDLE.
  if (!p) return m_port && handle == m_port.get() ? FT_IO_ERROR : FT_INVALID_HANDLE;
  auto* out = static_cast<char*>(buffer);
  uint32_t got = 0;
  QElapsedTimer timer;
  timer.start();
  // Takes what is buffered, then waits for more until count bytes have arrived or readTimeoutMs
  // has passed since the call began. For example, with count 10 and 500 ms, if 4 bytes come at
  // once and 6 more only at 600 ms, it returns 4 with FT_OK after about 500 ms.
  for (;;) {
    const qint64 n = p->serial.read(out + got, count - got);
    if (n < 0 || !p->check()) break;
    got += static_cast<uint32_t>(n);
    if (got >= count) break;
    const qint64 left = static_cast<qint64>(p->readTimeoutMs) - timer.elapsed();
    if (left <= 0) break;
    // waitForReadyRead also returns false on a plain timeout; check() tells that apart from a
    // fatal error, and the elapsed time then ends the loop.
    if (!p->serial.waitForReadyRead(static_cast<int>(left)) && !p->check()) break;
  }
  if (received) *received = got;
  // A short read is FT_OK. received holds what arrived even when the port died partway.
  return p->dead ? FT_IO_ERROR : FT_OK;
}

FT_STATUS SerialFtd2xx::FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  Port* p = port(handle);
  if (!p) return m_port && handle == m_port.get() ? FT_IO_ERROR : FT_INVALID_HANDLE;
  const qint64 n = p->serial.write(static_cast<const char*>(buffer), count);
  if (n < 0 || !p->check()) return FT_IO_ERROR;
  QElapsedTimer timer;
  timer.start();
  // The bytes are only queued by write(); this waits until they drain or writeTimeoutMs runs out.
  while (p->serial.bytesToWrite() > 0) {
    const qint64 left = static_cast<qint64>(p->writeTimeoutMs) - timer.elapsed();
    if (left <= 0) break;
    if (!p->serial.waitForBytesWritten(static_cast<int>(left)) && !p->check()) return FT_IO_ERROR;
  }
  // Counts the bytes queued minus those still pending. With 100 queued and 30 pending at the
  // timeout, the result is 70, still with FT_OK.
  if (written) *written = static_cast<uint32_t>(n - p->serial.bytesToWrite());
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_SetBaudRate(FT_HANDLE handle, uint32_t baudRate) {
  Port* p = port(handle);
  if (!p) return FT_INVALID_HANDLE;
  if (baudRate == 0 || !p->serial.setBaudRate(static_cast<qint32>(baudRate))) {
    // Lets a device failure during the change mark the port dead.
    p->check();
    return FT_INVALID_BAUD_RATE;
  }
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                                  uint8_t parity) {
  Port* p = port(handle);
  if (!p) return FT_INVALID_HANDLE;
  static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                 QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                 QSerialPort::SpaceParity};
  // Any word length other than FT_BITS_7 means 8 bits, and a parity index above 4 means none. Once
  // one setter fails, the later ones are not tried.
  const bool ok = p->serial.setDataBits(wordLength == FT_BITS_7 ? QSerialPort::Data7 : QSerialPort::Data8) &&
                  p->serial.setStopBits(stopBits == FT_STOP_BITS_2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
                  p->serial.setParity(parity <= 4 ? parities[parity] : QSerialPort::NoParity);
  return ok ? FT_OK : FT_INVALID_PARAMETER;
}

// The last two arguments are ignored.
FT_STATUS SerialFtd2xx::FT_SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t, uint8_t) {
  Port* p = port(handle);
  if (!p) return FT_INVALID_HANDLE;
  // QSerialPort knows no DTR/DSR flow control; it runs without.
  const auto flow = mode == FT_FLOW_XON_XOFF  ? QSerialPort::SoftwareControl
                    : mode == FT_FLOW_RTS_CTS ? QSerialPort::HardwareControl
                                              : QSerialPort::NoFlowControl;
  return p->serial.setFlowControl(flow) ? FT_OK : FT_INVALID_PARAMETER;
}

FT_STATUS SerialFtd2xx::FT_SetDtr(FT_HANDLE handle) {
  Port* p = port(handle);
  // Any failure, a bad handle included, is FT_OTHER_ERROR.
  return p && p->serial.setDataTerminalReady(true) ? FT_OK : FT_OTHER_ERROR;
}
FT_STATUS SerialFtd2xx::FT_ClrDtr(FT_HANDLE handle) {
  Port* p = port(handle);
  return p && p->serial.setDataTerminalReady(false) ? FT_OK : FT_OTHER_ERROR;
}
FT_STATUS SerialFtd2xx::FT_SetRts(FT_HANDLE handle) {
  Port* p = port(handle);
  return p && p->serial.setRequestToSend(true) ? FT_OK : FT_OTHER_ERROR;
}
FT_STATUS SerialFtd2xx::FT_ClrRts(FT_HANDLE handle) {
  Port* p = port(handle);
  return p && p->serial.setRequestToSend(false) ? FT_OK : FT_OTHER_ERROR;
}

FT_STATUS SerialFtd2xx::FT_GetModemStatus(FT_HANDLE handle, uint32_t* status) {
  Port* p = port(handle);
  if (!p || !status) return FT_INVALID_HANDLE;
  *status = (p->serial.pinoutSignals() & QSerialPort::DataSetReadySignal) ? FT_MODEM_DSR : 0;
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_Purge(FT_HANDLE handle, uint32_t mask) {
  Port* p = port(handle);
  if (!p) return FT_INVALID_HANDLE;
  if (mask & FT_PURGE_RX) {
    p->serial.clear(QSerialPort::Input);
    // Drains whatever can still be read after the clear, so nothing received before the purge
    // reaches a later read.
    p->serial.readAll();
  }
  // Transmit: nothing is held here once a write has returned, and a kernel output flush would
  // throw away bytes that are on their way.
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
  Port* p = port(handle);
  if (!p) return FT_INVALID_HANDLE;
  // With zero, a read returns only what is already buffered, because the first time check ends the
  // loop.
  p->readTimeoutMs = readMs;
  p->writeTimeoutMs = writeMs;
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_GetQueueStatus(FT_HANDLE handle, uint32_t* count) {
  Port* p = port(handle);
  if (!p || !count) return m_port && handle == m_port.get() ? FT_IO_ERROR : FT_INVALID_HANDLE;
  // Collects what the kernel has received without waiting.
  p->serial.waitForReadyRead(0);
  if (!p->check()) return FT_IO_ERROR;
  *count = static_cast<uint32_t>(p->serial.bytesAvailable());
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_GetStatus(FT_HANDLE handle, uint32_t* rxCount, uint32_t* txCount, uint32_t* events) {
  Port* p = port(handle);
  if (!p) return m_port && handle == m_port.get() ? FT_IO_ERROR : FT_INVALID_HANDLE;
  p->serial.waitForReadyRead(0);
  if (!p->check()) return FT_IO_ERROR;
  if (rxCount) *rxCount = static_cast<uint32_t>(p->serial.bytesAvailable());
  if (txCount) *txCount = static_cast<uint32_t>(p->serial.bytesToWrite());
  // No events are tracked; always zero.
  if (events) *events = 0;
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_SetLatencyTimer(FT_HANDLE handle, uint8_t) {
  return port(handle) ? FT_OK : FT_INVALID_HANDLE;  // the kernel driver keeps its own
}

FT_STATUS SerialFtd2xx::FT_GetDriverVersion(FT_HANDLE handle, uint32_t* version) {
  if (!port(handle) || !version) return FT_INVALID_HANDLE;
  utsname u{};
  unsigned major = 0, minor = 0, patch = 0;
  // The kernel release needs at least major and minor, and each part keeps 8 bits. For example,
  // "6.8.12" gives 6<<16 | 8<<8 | 12 = 0x06080C.
  if (::uname(&u) != 0 || std::sscanf(u.release, "%u.%u.%u", &major, &minor, &patch) < 2) return FT_OTHER_ERROR;
  *version = (major & 0xFF) << 16 | (minor & 0xFF) << 8 | (patch & 0xFF);
  return FT_OK;
}

FT_STATUS SerialFtd2xx::FT_GetLibraryVersion(uint32_t* version) {
  if (!version) return FT_INVALID_PARAMETER;
  *version = QTSERIALPORT_VERSION;  // 0xMMNNPP, as the version words
  return FT_OK;
}

void SerialFtd2xx::SleepMs(uint32_t ms) { QThread::msleep(ms); }

uint64_t SerialFtd2xx::TickMs() {
  // The clock starts on the first call, so TickMs counts from first use, not from the start of the
  // process.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<uint64_t>(clock.elapsed());
}

}  // namespace platform
