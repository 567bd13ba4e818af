#pragma once
// TPortUSB: the instrument link over the D2XX calls of the installed driver (platform/Ftd2xx.h),
// device 0 only. Closed (state 0) after construction, -1 while open() runs, the owner's
// identifier while open. Setters act only while open; queries then give -1 or a default.
//
// A driver error on the open handle (FT_IO_ERROR and the like: a pulled cable) closes the link,
// so the wait that is running raises its error instead of waiting for ever.
// The "Communication" box of open() goes through platform::Dialogs. open() pumps between its tries
// of the device, and a close() while it runs (state -1) makes it give up and return 0.

#include <cstdint>
#include <string>

#include "Ftd2xx.h"
#include "Portvirt.h"

class TPortUSB : public TPortVirt {
 public:
  static constexpr int32_t kHighestRate = 273000;

  TPortUSB();
  ~TPortUSB() override;

  // The number of attached devices the driver reports; 0 when the query fails.
  static int32_t deviceCount();

  uint8_t getChar() override;
  void close() override;
  bool getString(std::string& text, int maxLength, int timeoutMs) override;
  bool waitPrompt() override { return waitText(":>"); }
  int32_t open(int32_t id, int32_t baudRate, int32_t charDelayMs) override;
  bool sendCommand(uint8_t command, int timeoutMs) override;
  bool waitPromptAndSend(uint8_t command, int timeoutMs) override;
  bool waitText(const std::string& text) override;
  void putChar(uint8_t byte) override;
  int getBlock(uint8_t* buffer, int count, int timeoutMs) override;
  bool synchronize(std::string& name, std::string& speed) override;
  void getCharBlock(uint8_t* buffer, int count) override;
  void purgeRx() override;
  void purgeTx() override;
  int writeByte(uint8_t byte) override;
  int readBlock(uint8_t* buffer, int count, int timeoutMs) override;
  int readByteTimeout(int timeoutMs) override;
  int readByte() override;
  void setState(int32_t state) override { m_state = state; }
  void reserved1() override {}
  void setBaudRate(int32_t baudRate) override;
  void setParity(int32_t code) override;
  void setDataBits(int32_t bits) override;
  void setStopBits(int32_t stopBits) override;
  void setXonXoff(int32_t on) override;
  void setDtrDsr(int32_t on) override;
  void setRtsCts(int32_t on) override;
  void setDtr(int32_t level) override;
  void setRts(int32_t level) override;
  int32_t rxQueueLength() override;
  int32_t txQueueLength() override;
  int32_t getState() override { return m_state; }
  int32_t reserved2() override { return 0; }
  // The rate last set (by open or setBaudRate), 0 before any.
  int32_t getBaudRate() override { return m_baud_rate; }
  int32_t getDataBits() override { return m_data_bits == 7 ? 7 : 8; }
  int32_t getStopBits() override { return m_stop_bits == 2 ? 2 : 1; }
  int32_t getXonXoff() override { return m_xon_xoff; }
  int32_t getParity() override { return m_parity >= 1 && m_parity <= 4 ? m_parity : 0; }
  int32_t getDtrDsr() override { return m_dtr_dsr; }
  int32_t getRtsCts() override { return m_rts_cts; }
  int32_t getDtr() override { return m_dtr; }
  int32_t getRts() override { return m_rts; }
  int32_t getDsr() override;
  void setLatencyTimer(int32_t ms) override;
  int32_t highestRate() override { return kHighestRate; }
  void typeName(std::string& text) override { text = "USB"; }
  void versionText(std::string& text) override;
  void sleepMs(uint32_t ms) override;
  uint64_t tickMs() override;

  // Why the last open() failed when the device was not merely held by another program: the text
  // ("No permission to open <path>: add your user to the group dialout and log in again"), else empty.
  const std::string& openRefusal() const { return m_open_refusal; }
  // The last open() ended because the user cancelled it: Cancel in the "Communication" box, or a
  // close() while it was trying the device.
  bool openCancelled() const { return m_open_cancelled; }

 private:
  bool isOpen() const { return m_state > 0; }
  // Sleeps ms in slices while open() runs, pumping between them; ends early on a close().
  void openingPause(uint32_t ms);
  // A driver status on the open handle: a lost device closes the link. True on success.
  bool ok(platform::FT_STATUS status);
  void applyDataCharacteristics();
  void applyFlow(int32_t& flag, int32_t on, uint16_t mode, uint8_t xon, uint8_t xoff);

  platform::FT_HANDLE m_handle = nullptr;
  int32_t m_data_bits = 8;
  int32_t m_stop_bits = 0;  // 0 one stop bit, 2 two
  int32_t m_parity = 0;
  int32_t m_xon_xoff = 0, m_dtr_dsr = 0, m_rts_cts = 0;
  int32_t m_no_flow = 1;
  int32_t m_state = 0;
  int32_t m_dtr = 0, m_rts = 0;
  int32_t m_char_delay = 0;  // ms after each byte
  int32_t m_baud_rate = 0;
  std::string m_open_refusal;
  bool m_open_cancelled = false;
};
