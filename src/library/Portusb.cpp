/*
 * Implements the instrument link over the D2XX driver calls for device 0. open() waits in a dialog
 * until a device is listed, then tries the device while pumping, so a close() from the window can
 * cancel it, and finally sets the rate, time-outs, lines and data format. m_state carries the
 * lifecycle: 0 closed, -1 opening, the owner's id while open. isOpen() gates the setters and
 * queries. Most driver statuses on the open handle pass through ok(), which closes the link when
 * the device is lost, so the running wait raises its LinkError. The command layer (sendCommand,
 * synchronize) is built on putChar and readBlock.
 */
#include "Portusb.h"

#include <algorithm>
#include <cstdio>

#include "Dialogs.h"
#include "VelmoraLogger.h"

using namespace platform;

namespace {

Ftd2xx& Driver() { return Ftd2xxDriver(); }

// Formats the three low bytes as hex major, minor and build and drops the top byte; 0x00021204
// gives "v2.12.04".
std::string VersionWord(uint32_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "v%x.%02x.%02x", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  return text;
}

}  // namespace

TPortUSB::TPortUSB() = default;
TPortUSB::~TPortUSB() = default;

int32_t TPortUSB::deviceCount() {
  uint32_t count = 0;
  if (Driver().FT_ListDevices(&count, FT_LIST_NUMBER_ONLY) != FT_OK) return 0;
  return static_cast<int32_t>(count);
}

// Only these three statuses close the link, and only while it is open; other failures just return
// false and keep the handle. With state 0, the isOpen() checks in the waits raise their LinkError
// on their next turn.
bool TPortUSB::ok(FT_STATUS status) {
  if (status == FT_OK) return true;
  if (isOpen() && (status == FT_IO_ERROR || status == FT_INVALID_HANDLE || status == FT_DEVICE_NOT_FOUND)) {
    VelmoraLogger::warning() << "USB link lost (driver status " << status << ")" << std::endl;
    Driver().FT_Close(m_handle);
    m_handle = nullptr;
    m_state = 0;
    cursor(false);
  }
  return false;
}

void TPortUSB::sleepMs(uint32_t ms) { Driver().SleepMs(ms); }
uint64_t TPortUSB::tickMs() { return Driver().TickMs(); }

void TPortUSB::openingPause(uint32_t ms) {
  // Continues only while the state is still -1, so a close(), which sets 0 during an open, ends
  // the pause within one slice.
  pauseWhile(ms, [this] { return m_state == -1; });
}

int32_t TPortUSB::open(int32_t id, int32_t baudRate, int32_t charDelayMs) {
  m_char_delay = charDelayMs;
  m_open_refusal.clear();
  m_open_cancelled = false;
  // Any handle left from an earlier open is closed before device 0 is opened again.
  if (m_handle) {
    Driver().FT_Close(m_handle);
    m_handle = nullptr;
  }
  // close() sees -1 and only resets the state instead of closing a handle that open() still owns.
  m_state = -1;
  for (;;) {
    uint32_t count = 0;
    if (Driver().FT_ListDevices(&count, FT_LIST_NUMBER_ONLY) == FT_OK && count > 0) break;
    // The box comes back until the driver lists at least one device or the user presses Cancel.
    const int answer = Dialogs().MessageBox(
        "Connect USB link between computer and MEROVAN/TUNDIL,\nthen press < OK > button\n\n"
        "Warning first download : if you don't have internet check USB driver (launch linkscout or check "
        "that the ftdi_sio driver is loaded)",
        "Communication", MB_OKCANCEL | MB_ICONINFORMATION);
    if (answer == IDCANCEL) {
      m_open_cancelled = true;
      return 0;
    }
  }
  // The tries let the window run (a held device takes them all, about 9 s), and a close() from
  // it gives the open up.
  bool opened = false;
  for (int attempt = 0; attempt < 501 && !opened; ++attempt) {
    openingPause(15);
    if (m_state != -1) break;
    const FT_STATUS status = Driver().FT_Open(0, &m_handle);
    opened = status == FT_OK;
    if (status == FT_NO_PERMISSION) {
      // Trying again cannot help: the user must join the group first.
      m_open_refusal = "No permission to open " + Driver().DevicePath(0) +
                       ": add your user to the group dialout and log in again";
      m_handle = nullptr;
      return 0;
    }
  }
  if (opened) {
    // Both lines stay low through the 1 s pause below and are raised only after the rate and
    // time-outs are set.
    Driver().FT_ClrDtr(m_handle);
    Driver().FT_ClrRts(m_handle);
  } else {
    m_handle = nullptr;
  }
  openingPause(1000);
  // A close() during the 1 s pause also counts as a cancel, even after a successful FT_Open, so
  // the handle is closed here.
  if (m_state != -1) {
    // Given up from the window.
    if (m_handle) Driver().FT_Close(m_handle);
    m_handle = nullptr;
    m_state = 0;
    m_open_cancelled = true;
    return 0;
  }
  if (!opened) return 0;
  m_baud_rate = baudRate;
  Driver().FT_SetBaudRate(m_handle, static_cast<uint32_t>(baudRate));
  Driver().FT_SetTimeouts(m_handle, 500, 500);
  // The state must be set before setDtr and setRts, because they act only when isOpen(), which
  // needs an id greater than 0; an id of 0 or less leaves the link unusable.
  m_state = id;
  setDtr(1);
  setRts(1);
  applyDataCharacteristics();
  // pauseMs stops early if the link closes, so the result can be 0.
  pauseMs(400);
  return m_state;
}

void TPortUSB::close() {
  if (m_state == -1) {
    // An open in progress: it gives up at its next step.
    m_state = 0;
    return;
  }
  if (!isOpen()) return;
  setDtr(0);
  setRts(0);
  Driver().SleepMs(1000);
  Driver().FT_Close(m_handle);
  m_handle = nullptr;
  m_state = 0;
  cursor(false);
}

// Has no overall limit: it reads in slices of kSliceMs and pumps between them, and only a closed
// link ends it, by raising.
uint8_t TPortUSB::getChar() {
  if (!isOpen()) fail("Port err. Getcom");
  for (;;) {
    pump();
    const int b = readByteTimeout(kSliceMs);
    if (b >= 0) return static_cast<uint8_t>(b);
    if (!isOpen()) fail("Port err. Getcom");
  }
}

// The first loop repeats the write until the driver takes the byte. The second waits until the
// transmit queue reports 0, so each byte has left before the next one is sent.
void TPortUSB::putChar(uint8_t byte) {
  do {
    if (!isOpen()) fail("Port err. putcom");
    pump();
  } while (writeByte(byte) == -1);
  do {
    if (!isOpen()) fail("Port err.");
    pump();
  } while (txQueueLength() != 0);
  if (m_char_delay != 0) Driver().SleepMs(static_cast<uint32_t>(m_char_delay));
}

// Each byte gets its own full timeoutMs. If count is 4 and the third byte never comes, the result
// is 2.
int TPortUSB::getBlock(uint8_t* buffer, int count, int timeoutMs) {
  for (int i = 0; i < count; ++i) {
    if (!isOpen()) fail("Port err. Getcom");
    const int b = readBlock(buffer + i, 1, timeoutMs) == 1 ? buffer[i] : -1;
    if (b < 0) {
      // Tells a time-out (a short count) apart from a link that closed during the read (an error).
      if (!isOpen()) fail("Port err. Getcom");
      return i;
    }
  }
  return count;
}

void TPortUSB::getCharBlock(uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) buffer[i] = getChar();
}

// maxLength counts every byte read, CR and LF included. "ab\r\n" gives "ab"; with maxLength 2,
// "abc" gives "ab" and true without an LF.
bool TPortUSB::getString(std::string& text, int maxLength, int timeoutMs) {
  if (!isOpen()) fail("Port err. getstring");
  text.clear();
  for (int read = 0; read < maxLength;) {
    uint8_t c = 0;
    if (readBlock(&c, 1, timeoutMs) != 1) {
      text.clear();
      return false;
    }
    ++read;
    if (c == 0x0A) return true;
    if (c != 0x0D) text.push_back(static_cast<char>(c));
  }
  return true;
}

// Searches the whole received text again after each byte. The 300000 ms limit is checked only
// after a slice with no byte.
bool TPortUSB::waitText(const std::string& text) {
  const uint64_t start = tickMs();
  std::string received;
  for (;;) {
    const int b = isOpen() ? readByteTimeout(kSliceMs) : -1;
    if (b >= 0) {
      received.push_back(static_cast<char>(b));
      if (received.find(text) != std::string::npos) return true;
      continue;
    }
    pump();
    if (!isOpen()) fail("Wait error");
    if (tickMs() - start > 300000) return false;
  }
}

// In the first phase, 0x40 is sent until it is echoed, up to 82 times, and an echo after the 78th
// attempt still counts as a failure. In the second phase, the command and its complement are sent
// (0x1B, then 0xE4), up to six times. It succeeds only if the answer equals the command.
bool TPortUSB::sendCommand(uint8_t command, int timeoutMs) {
  cursor(true);
  if (!isOpen()) fail("Port err. Setcmd");
  purgeRx();
  int attempts = 0;
  bool echoed = false;
  while (attempts < 82 && !echoed) {
    ++attempts;
    putChar(0x40);
    uint8_t c = 0;
    echoed = readBlock(&c, 1, timeoutMs) == 1 && c == 0x40;
  }
  purgeTx();
  if (!echoed || attempts > 78) {
    cursor(false);
    return false;
  }
  int answer = -1;
  for (int attempt = 0; attempt < 6; ++attempt) {
    purgeRx();
    for (const uint8_t byte : {command, static_cast<uint8_t>(~command)}) {
      for (;;) {
        if (!isOpen()) fail("Port err. Setcmd");
        if (writeByte(byte) != -1) break;
        pump();
      }
      // The 10 ms gap comes only between the command and its complement.
      if (byte == command) Driver().SleepMs(10);
    }
    uint8_t c = 0;
    answer = readBlock(&c, 1, timeoutMs) == 1 ? c : -1;
    pump();
    // Only 0xFF or no answer leads to another try; any other byte, even a wrong one, ends the
    // tries.
    if (answer != 0xFF && answer != -1) break;
  }
  cursor(false);
  if (answer >= 0 && (answer & 0xFF) == command) {
    Driver().SleepMs(20);
    return true;
  }
  return false;
}

bool TPortUSB::waitPromptAndSend(uint8_t command, int timeoutMs) {
  return waitPrompt() && sendCommand(command, timeoutMs);
}

// Sends 0x40 on each turn until it is echoed. After ten unanswered turns it switches to 115200 and
// remembers the old rate. At the twentieth turn it restores that rate and sends 0x1B, returning
// false if that is not acknowledged, then starts counting again. Once echoed, it reads the name
// line and then the speed line.
bool TPortUSB::synchronize(std::string& name, std::string& speed) {
  try {
    int k = 0;
    int32_t remembered = 0;
    for (;;) {
      pump();
      // Drops whatever is waiting, so that only a fresh echo can end the loop.
      while (rxQueueLength() > 0) {
        uint8_t drop;
        readBlock(&drop, 1, 100);
      }
      putChar(0x40);
      pauseMs(100);
      uint8_t c = 0;
      if (readBlock(&c, 1, 2000) != 1) c = 0;
      if (k == 10) {
        remembered = getBaudRate();
        setBaudRate(115200);
      }
      if (++k == 20) {
        setBaudRate(remembered);
        pauseMs(100);
        if (!sendCommand(0x1B, 2000)) return false;
        k = 0;
        pauseMs(1000);
      }
      if (c == 0x40) break;
    }
    if (!getString(name, 40, 15000)) return false;
    return getString(speed, 40, 15000);
  } catch (const LinkError&) {
    // A closed link (Cancel, a pulled cable) is the caller's to report, not a question of speed.
    if (!isOpen()) throw;
    Dialogs().ShowMessage("Unknown Baudrate");
    return false;
  } catch (...) {
    Dialogs().ShowMessage("Unknown Baudrate");
    return false;
  }
}

void TPortUSB::purgeRx() {
  if (m_handle) ok(Driver().FT_Purge(m_handle, FT_PURGE_RX));
  pump();
}

void TPortUSB::purgeTx() {
  if (isOpen()) ok(Driver().FT_Purge(m_handle, FT_PURGE_TX));
}

int TPortUSB::writeByte(uint8_t byte) {
  if (!isOpen()) return -1;
  uint32_t written = 0;
  return ok(Driver().FT_Write(m_handle, &byte, 1, &written)) && written == 1 ? 0 : -1;
}

// Sets the driver's read time-out for each slice to the time left, at most kSliceMs. For timeoutMs
// 50 the slices are 20, 20 and 10 ms. Returns -1 only when the link is closed at entry; otherwise
// it returns the bytes received so far.
int TPortUSB::readBlock(uint8_t* buffer, int count, int timeoutMs) {
  if (!isOpen()) return -1;
  // In slices, pumping between them, so a Cancel closes the link within one slice.
  const uint64_t start = tickMs();
  int got = 0;
  while (got < count && isOpen()) {
    const uint64_t spent = tickMs() - start;
    const int left = timeoutMs - static_cast<int>(std::min<uint64_t>(spent, static_cast<uint64_t>(timeoutMs)));
    // This also sets the write time-out to 500 ms.
    if (!ok(Driver().FT_SetTimeouts(m_handle, static_cast<uint32_t>(std::clamp(left, 0, kSliceMs)), 500))) break;
    uint32_t received = 0;
    if (!ok(Driver().FT_Read(m_handle, buffer + got, static_cast<uint32_t>(count - got), &received))) break;
    got += static_cast<int>(received);
    if (got >= count || tickMs() - start >= static_cast<uint64_t>(timeoutMs)) break;
    pump();
  }
  return got;
}

int TPortUSB::readByteTimeout(int timeoutMs) {
  if (!isOpen()) return -1;
  // A negative time-out becomes 0. The value stays set for later readByte calls.
  if (!ok(Driver().FT_SetTimeouts(m_handle, static_cast<uint32_t>(std::max(timeoutMs, 0)), 500))) return -1;
  return readByte();
}

int TPortUSB::readByte() {
  if (!isOpen()) return -1;
  uint8_t b = 0;
  uint32_t received = 0;
  if (!ok(Driver().FT_Read(m_handle, &b, 1, &received)) || received != 1) return -1;
  return b;
}

void TPortUSB::setBaudRate(int32_t baudRate) {
  if (!isOpen()) return;
  m_baud_rate = baudRate;
  ok(Driver().FT_SetBaudRate(m_handle, static_cast<uint32_t>(baudRate)));
}

void TPortUSB::applyDataCharacteristics() {
  ok(Driver().FT_SetDataCharacteristics(m_handle, static_cast<uint8_t>(m_data_bits),
                                        static_cast<uint8_t>(m_stop_bits), static_cast<uint8_t>(m_parity)));
}

void TPortUSB::setParity(int32_t code) {
  if (!isOpen()) return;
  // Codes outside 1 to 4 become 0, the same mapping that getParity applies.
  m_parity = code >= 1 && code <= 4 ? code : 0;
  applyDataCharacteristics();
}

void TPortUSB::setDataBits(int32_t bits) {
  if (!isOpen()) return;
  m_data_bits = bits == 7 ? 7 : 8;
  applyDataCharacteristics();
}

void TPortUSB::setStopBits(int32_t stopBits) {
  if (!isOpen()) return;
  // Any value other than 2 becomes 0, which means one stop bit; getStopBits reports it as 1.
  m_stop_bits = stopBits == 2 ? 2 : 0;
  applyDataCharacteristics();
}

// Only one flow mode is active at a time, because all three flags are cleared first. Turning any
// mode off removes flow control entirely: setRtsCts(1) followed by setXonXoff(0) leaves none.
void TPortUSB::applyFlow(int32_t& flag, int32_t on, uint16_t mode, uint8_t xon, uint8_t xoff) {
  if (!isOpen()) return;
  m_xon_xoff = m_dtr_dsr = m_rts_cts = 0;
  if (on) {
    flag = 1;
    m_no_flow = 0;
    ok(Driver().FT_SetFlowControl(m_handle, mode, xon, xoff));
  } else {
    m_no_flow = 1;
    ok(Driver().FT_SetFlowControl(m_handle, FT_FLOW_NONE, 0, 0));
  }
}

void TPortUSB::setXonXoff(int32_t on) { applyFlow(m_xon_xoff, on, FT_FLOW_XON_XOFF, 0x11, 0x13); }
void TPortUSB::setDtrDsr(int32_t on) { applyFlow(m_dtr_dsr, on, FT_FLOW_DTR_DSR, 0, 0); }
void TPortUSB::setRtsCts(int32_t on) { applyFlow(m_rts_cts, on, FT_FLOW_RTS_CTS, 0, 0); }

void TPortUSB::setDtr(int32_t level) {
  if (!isOpen()) return;
  m_dtr = level;
  level ? Driver().FT_SetDtr(m_handle) : Driver().FT_ClrDtr(m_handle);
}

void TPortUSB::setRts(int32_t level) {
  if (!isOpen()) return;
  m_rts = level;
  level ? Driver().FT_SetRts(m_handle) : Driver().FT_ClrRts(m_handle);
}

int32_t TPortUSB::rxQueueLength() {
  if (!isOpen()) return -1;
  uint32_t count = 0;
  return ok(Driver().FT_GetQueueStatus(m_handle, &count)) ? static_cast<int32_t>(count) : -1;
}

int32_t TPortUSB::txQueueLength() {
  if (!isOpen()) return -1;
  uint32_t rx = 0, tx = 0, events = 0;
  return ok(Driver().FT_GetStatus(m_handle, &rx, &tx, &events)) ? static_cast<int32_t>(tx) : -1;
}

// A closed link or a failed query reads as 0, the same as DSR low.
int32_t TPortUSB::getDsr() {
  uint32_t status = 0;
  if (!isOpen() || Driver().FT_GetModemStatus(m_handle, &status) != FT_OK) return 0;
  return (status & FT_MODEM_DSR) ? 1 : 0;
}

// Only the low 8 bits reach the driver, so 300 becomes 44.
void TPortUSB::setLatencyTimer(int32_t ms) { Driver().FT_SetLatencyTimer(m_handle, static_cast<uint8_t>(ms & 0xFF)); }

// Gives "NA" when closed and "Unknown" when the driver version query fails. The library line is
// added only if its own query succeeds.
void TPortUSB::versionText(std::string& text) {
  if (!isOpen()) {
    text = "NA";
    return;
  }
  uint32_t driver = 0, library = 0;
  if (Driver().FT_GetDriverVersion(m_handle, &driver) != FT_OK) {
    text = "Unknown";
    return;
  }
  text = "DRV " + VersionWord(driver);
  if (Driver().FT_GetLibraryVersion(&library) == FT_OK) text += "\nDLL " + VersionWord(library);
}
