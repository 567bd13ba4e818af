#pragma once
// TPortVirt: the instrument link, a byte-oriented serial line with time-outs, a small command
// layer (a prompt, an echo handshake, a command byte with its complement) and the block download
// of a whole record file. The link over the D2XX calls derives from it; this unit knows none of
// its implementations.
//
// The link runs on the main thread. Its owner gives it two calls: the pump, which lets the
// application process its pending window messages (user input included, so a Cancel button can
// close the link), and the cursor, which shows or clears the hourglass. The waits for the
// instrument (reads with a time-out or none, the pauses of an exchange, the tries of the open)
// pump at least every 20 ms, so closing the link from a handler ends a transfer within one
// slice: the running wait then raises its error. Not pumped: close()'s own wait with the lines
// down (it runs inside those handlers), the fixed sleeps of a few ms between a command byte and
// its complement, the character delay, and a write, which waits for its bytes to leave.
//
// Errors: a LinkError carrying the link's texts ("Port err. Getcom", "Port err. putcom",
// "Port err.", "Port err. getstring", "Port err. Setcmd", "Port err. xbtCload"); the raising
// operation first resets the cursor. Time-outs of single reads are results (-1, a short count,
// false), never errors.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DownloadDisplay.h"
#include "LibraryError.h"

class LinkError : public LibraryError {
 public:
  using LibraryError::LibraryError;
};

class TPortVirt {
 public:
  // Block download: the wait for one byte after which a block counts as bad (ms), and the size
  // of one block of the block file format.
  static constexpr int kBlockByteWaitMs = 5000;
  static constexpr int32_t kMaxBlockLength = 528;
  // Block download: attempts that may fail in a row (openings, requests, blocks) before it fails.
  static constexpr int kMaxBlockAttempts = 50;
  // The longest a wait of the link goes without pumping (ms).
  static constexpr int kSliceMs = 20;

  TPortVirt() = default;
  virtual ~TPortVirt() = default;
  TPortVirt(const TPortVirt&) = delete;
  TPortVirt& operator=(const TPortVirt&) = delete;

  // putChar of each byte in order.
  virtual void putBlock(const uint8_t* bytes, int count);
  // Waits without limit for a byte; raises "Port err. Getcom" when the link is or becomes closed.
  virtual uint8_t getChar() = 0;
  virtual void close() = 0;
  // Reads a line: CR and LF are not stored, LF ends it; stops after maxLength bytes. False (and an
  // empty text) when a byte did not come within timeoutMs. Raises "Port err. getstring" when closed.
  virtual bool getString(std::string& text, int maxLength, int timeoutMs) = 0;
  virtual bool waitPrompt() = 0;
  // Opens device 0; returns the state (id on success, 0 on failure).
  virtual int32_t open(int32_t id, int32_t baudRate, int32_t charDelayMs) = 0;
  virtual bool sendCommand(uint8_t command, int timeoutMs) = 0;
  virtual bool waitPromptAndSend(uint8_t command, int timeoutMs) = 0;
  // True when text arrived; false after 300000 ms without it. Raises "Wait error" when closed.
  virtual bool waitText(const std::string& text) = 0;
  virtual void putChar(uint8_t byte) = 0;
  // Reads count bytes, each within timeoutMs; returns the number received.
  virtual int getBlock(uint8_t* buffer, int count, int timeoutMs) = 0;
  virtual bool synchronize(std::string& name, std::string& speed) = 0;
  virtual void getCharBlock(uint8_t* buffer, int count) = 0;
  virtual void purgeRx() = 0;
  virtual void purgeTx() = 0;
  virtual int writeByte(uint8_t byte) = 0;
  virtual int readBlock(uint8_t* buffer, int count, int timeoutMs) = 0;
  virtual int readByteTimeout(int timeoutMs) = 0;
  virtual int readByte() = 0;
  virtual void setState(int32_t state) = 0;
  virtual void reserved1() = 0;
  virtual void setBaudRate(int32_t baudRate) = 0;
  virtual void setParity(int32_t code) = 0;
  virtual void setDataBits(int32_t bits) = 0;
  virtual void setStopBits(int32_t stopBits) = 0;
  virtual void setXonXoff(int32_t on) = 0;
  virtual void setDtrDsr(int32_t on) = 0;
  virtual void setRtsCts(int32_t on) = 0;
  virtual void setDtr(int32_t level) = 0;
  virtual void setRts(int32_t level) = 0;
  virtual int32_t rxQueueLength() = 0;
  virtual int32_t txQueueLength() = 0;
  virtual int32_t getState() = 0;
  virtual int32_t reserved2() = 0;
  virtual int32_t getBaudRate() = 0;
  virtual int32_t getDataBits() = 0;
  virtual int32_t getStopBits() = 0;
  virtual int32_t getXonXoff() = 0;
  virtual int32_t getParity() = 0;
  virtual int32_t getDtrDsr() = 0;
  virtual int32_t getRtsCts() = 0;
  virtual int32_t getDtr() = 0;
  virtual int32_t getRts() = 0;
  virtual int32_t getDsr() = 0;
  virtual void setLatencyTimer(int32_t) {}
  virtual int32_t highestRate() = 0;
  virtual void typeName(std::string& text) = 0;
  virtual void versionText(std::string& text) = 0;

  // The clock the link waits by (ms).
  virtual void sleepMs(uint32_t ms) = 0;
  virtual uint64_t tickMs() = 0;

  // Receives a whole record file into m_download (emptied first). display may be null; its label
  // is shown while the last block was bad and hidden after a good one. The total length is read
  // until two readings in a row agree; the transfer ends when exactly that many bytes came (an
  // instrument announcing 0 gives one block, or none). A bad block (a wrong sum, a byte that did
  // not come within 5 s, a length of 0 while bytes are owed or one longer than what is owed) is
  // asked for again. Raises "Port err. xbtCload" when the link is not open, "Time out Length ???"
  // when no total length comes within 3000 ms, a LibraryError "Bad total length N" for a negative
  // total and "No good reading of ... in 50 attempts" after kMaxBlockAttempts failed attempts in a
  // row, and the link's errors (a closed link); m_download then holds the blocks received so far
  // and is not a record. A missing answer to the closing request is ignored after 5 s.
  void downloadBlocks(TDownloadDisplay* display);

  // A byte within timeoutMs (-1 when none), pumping every slice. Raises "Port err. Getcom" when
  // the link is or becomes closed.
  int getCharWithin(int timeoutMs);
  // Drops what arrives until the line has been quiet for quietMs (at most about limitMs): the
  // rest of a sending whose start was misread, however slow the line.
  void waitQuiet(int quietMs, int limitMs);
  // Sleeps ms in slices, pumping between them; returns early when the link closes.
  void pauseMs(int ms);
  // Sleeps ms in slices, pumping between them, while keepGoing() holds.
  void pauseWhile(uint64_t ms, const std::function<bool()>& keepGoing);

  void setPump(std::function<void()> pump) { m_pump = std::move(pump); }
  void setCursor(std::function<void(bool busy)> cursor) { m_cursor = std::move(cursor); }

  std::vector<uint8_t> m_download;  // the download buffer

 protected:
  void pump() {
    if (m_pump) m_pump();
  }
  void cursor(bool busy) {
    if (m_cursor) m_cursor(busy);
  }
  [[noreturn]] void fail(const char* text);

 private:
  std::function<void()> m_pump;
  std::function<void(bool)> m_cursor;
};
