#pragma once
// A simulated instrument: the instrument's side of the download exchange, as a machine that is
// fed the bytes the computer sends and answers with timed emissions. Two transports run it: an
// in-process D2XX driver on simulated time (SimFtd2xx.h, most tests) and a pseudo-terminal
// (PtyServer.h, the instsim tool), so that QSerialPort runs end to end.
//
// What it answers:
// - 0x40 (at the rate it answers at): the echo 0x40, then its name and speed lines (each ended by
//   CR LF), then the 4-byte system word and the 4-byte size word;
// - then 8 bytes, the first and the last store numbers;
// - block download (system words 0x40000003, 0x50000003): 0x00 is echoed and followed by the
//   4-byte total length; each 2-byte request is echoed and followed by the block it names (length
//   word, data, check word); a request for the number after the last block is echoed alone and
//   ends the download. Blocks are numbered 1 to 127 and then from 1 again.
//   An instrument holding no record (an empty file) announces a total of 0 and answers the
//   request for block 1 with a length word of 0.
// - stores (system words 1, 2, 3): the record name (bytes up to a 0), then for each answer byte
//   0x0F the current store again and for 0x55 the next one: index, date (system 3), record, sum;
//   after the last store of the range the index -1 (or, with endPastLast, the last store number
//   asked for plus 1) ends the download. The stores of the range go in the order of the list,
//   which need not rise (nor be free of repeats).
// After the end it keeps answering the last request (the closing echo, the end index) in case the
// answer was lost.
// Faults hit the first sending of block (or store) K only, K counted from 1; a line fault hits one
// byte of the whole exchange, in the direction it names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace instsim {

// One stored measurement of an older instrument.
struct Store {
  int32_t index = 0;
  int32_t date = 0;              // seconds since 1990-01-01 (sent by system 3 only)
  std::vector<uint8_t> record;   // 236 (system 1) or 272 bytes (systems 2, 3)
};

// One byte of the exchange lost, sent twice or with bits flipped, counted from 0 in its direction:
// the bytes the instrument sends (from the echo of the first at-sign on) or those it receives
// (from the computer's first byte on).
struct LineFault {
  enum class Kind { None, Lose, Duplicate, Flip };
  enum class Direction { Sent, Received };
  Kind kind = Kind::None;
  Direction direction = Direction::Sent;
  uint64_t offset = 0;
  uint8_t mask = 0x01;  // the bits a flip changes
};

struct InstrumentConfig {
  std::string name = "MEROVAN SIM";
  std::string speed = "273000";
  uint32_t systemWord = 0x40000003;
  uint32_t sizeWord = 0;
  // Block download.
  std::vector<uint8_t> file;                // the record file sent
  std::optional<int32_t> announcedTotal;    // the total length sent (default: the file's size)
  bool implicitLength = false;              // length word 0xFFFF instead of the length << 6
  std::vector<uint16_t> lengthWords;        // explicit length words per block (tests), used in order
  int32_t blockLength = 528;
  // Stores.
  std::vector<Store> stores;
  bool endPastLast = false;    // the end of the stores is the index last + 1, not -1
  // Faults.
  uint32_t answerRate = 0;     // 0: answers at any rate; else only at this one
  int unansweredAts = 0;       // the first at-signs that get no echo
  bool transferOnly = false;   // starts at the block download's opening (tests of the link alone)
  int loseByte = 0;            // K: one data byte of block K is not sent
  int loseIndexByte = 0;       // K: byte loseIndexByteAt (0..3) of store K's index word is not sent
  int loseIndexByteAt = 0;
  int loseIndexByteSendings = 1;  // how many sendings of K lose that byte
  int badSum = 0;              // K: block K is sent with a wrong sum
  int badSumSendings = 1;      // how many sendings of K carry that same wrong sum
  int silence = 0;             // K: wait silenceMs before block K
  uint32_t silenceMs = 0;
  bool noLength = false;       // no total length after the opening echo
  int pullAfter = 0;           // K: the cable is pulled halfway through block K + 1
  LineFault lineFault;
};

struct Emission {
  uint32_t delayMs = 0;        // after the previous emission (or the byte that caused it)
  std::vector<uint8_t> bytes;
  bool pull = false;           // the cable is pulled after these bytes
};

// An empty store: eleven 0xFF bytes and a 0 as its name.
bool IsEmptyStoreName(const uint8_t* name);
// The record's sum: its bytes after the 12-byte name, as unsigned bytes, modulo 2^32.
uint32_t RecordSum(const std::vector<uint8_t>& record);
// A store record for tests and the tool: system 1 gives 236 bytes, 2 and 3 give 272; the values
// follow the index. empty: the empty-store name and zeros.
std::vector<uint8_t> MakeStoreRecord(int system, int32_t index, bool empty = false);
// Store `index` of a system (its date: a minute per store number).
Store MakeStore(int system, int32_t index);
// Stores 1..count of a system.
std::vector<Store> MakeStores(int system, int count);

class Instrument {
 public:
  explicit Instrument(InstrumentConfig config);

  // A byte from the computer, at the line's rate (0: unknown, taken as right); the line fault
  // applies to it and to what it causes.
  std::vector<Emission> receive(uint8_t byte, uint32_t baudRate);
  // The download was served to its end.
  bool finished() const { return m_finished; }
  bool pulled() const { return m_pulled; }
  // Bytes of the exchange so far, as the instrument sent and received them.
  uint64_t sentBytes() const { return m_sentBytes; }
  uint64_t receivedBytes() const { return m_receivedBytes; }
  const InstrumentConfig& config() const { return m_config; }
  // Requests and store sendings seen (tests).
  std::vector<uint16_t> m_requests;
  int m_sendings = 0;

 private:
  enum class Phase { Sync, Range, Opening, Blocks, Name, Stores, Done };
  // The instrument's answer to one byte, as it leaves it.
  std::vector<Emission> answer(uint8_t byte, uint32_t baudRate);
  // The line fault on the instrument's bytes.
  void faultSent(std::vector<Emission>& emissions);
  bool isBlockSystem() const;
  uint16_t sequenceOf(int block) const { return static_cast<uint16_t>(block % 127 + 1); }
  int blockCount() const;
  std::vector<Emission> sendBlock(int block, uint16_t sequence);
  std::vector<Emission> sendStore();
  // Applies the faults of the first sending of item k (from 1) to its bytes; the pull of
  // pullAfter cuts item pullAfter + 1 in half.
  std::vector<Emission> withFaults(int k, std::vector<uint8_t> bytes, size_t loseAt, size_t sumAt);

  InstrumentConfig m_config;
  Phase m_phase = Phase::Sync;
  std::vector<uint8_t> m_pending;   // bytes of a number being received
  int32_t m_first = 0, m_last = 0;
  int m_current = -1;               // block or store index sent last
  std::vector<int> m_sent;          // sendings so far, per block or store
  int m_ats = 0;
  std::vector<const Store*> m_range;
  size_t m_nameBytes = 0;
  bool m_pulled = false;
  bool m_finished = false;
  bool m_emptyAnswered = false;     // the length word 0 of an empty record was sent
  uint64_t m_receivedBytes = 0;     // bytes of the exchange so far, in each direction
  uint64_t m_sentBytes = 0;
};

}  // namespace instsim
