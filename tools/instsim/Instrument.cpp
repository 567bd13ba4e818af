/*
 * Builds sample store records and plays the instrument's side of a download as a state machine fed
 * one byte at a time. receive applies any line fault on the received side, passes the byte to
 * answer, then lets faultSent alter the outgoing bytes. answer moves from Sync to Range, and then
 * to either Opening/Blocks (block systems) or Name/Stores. sendBlock and sendStore frame one item
 * each and both go through withFaults, which counts sendings per item in m_sent. m_pending gathers
 * multi-byte numbers across calls, and m_current holds the item sent last, -1 before any.
 */
#include "Instrument.h"

#include <algorithm>
#include <cstring>

namespace instsim {

namespace {

// Little-endian, least significant byte first: 0x01020304 appends 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites in place, so the caller must keep at + 2 (or at + 4 for SetU32) within r.
void SetU16(std::vector<uint8_t>& r, size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v & 0xFF);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void SetU32(std::vector<uint8_t>& r, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the float's bit pattern, copied with memcpy, in the same little-endian order as SetU32.
void SetF32(std::vector<uint8_t>& r, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  SetU32(r, at, v);
}

}  // namespace

// Reads 12 bytes from name. A record from MakeStoreRecord with empty set matches, because its byte
// 11 is still zero.
bool IsEmptyStoreName(const uint8_t* name) {
  for (int i = 0; i < 11; ++i)
    if (name[i] != 0xFF) return false;
  return name[11] == 0;
}

// Starts at byte 12, so the name is left out; a record of 12 bytes or fewer sums to 0. The sum
// wraps modulo 2^32.
uint32_t RecordSum(const std::vector<uint8_t>& record) {
  uint32_t sum = 0;
  for (size_t i = 12; i < record.size(); ++i) sum += record[i];
  return sum;
}

std::vector<uint8_t> MakeStoreRecord(int system, int32_t index, bool empty) {
  const bool shortForm = system == 1;
  // Zero-filled, so every field not set below stays 0 and ends a short name.
  std::vector<uint8_t> r(shortForm ? 236 : 272, 0);
  if (empty) {
    std::fill(r.begin(), r.begin() + 11, 0xFF);
    return r;
  }
  const std::string name = "ST" + std::to_string(index);
  std::copy(name.begin(), name.end(), r.begin());
  // 1 | 4 << 4 gives 0x41.
  SetU16(r, 12, static_cast<uint16_t>(1 | 4 << 4));  // channel 1 of 4
  SetU16(r, 14, static_cast<uint16_t>(index));
  // Index 7 gives 1 + 7 % 6 = 2.
  SetU32(r, 20, static_cast<uint32_t>(1 + index % 6));  // electrode-array code 1..6
  SetU16(r, 24, 200);                                    // time base 2000 ms
  SetU16(r, 28, 4);                                      // M delay 40 ms
  // Twenty 16-bit values, 2 to 21, at bytes 30 to 69.
  for (int i = 0; i < 20; ++i) SetU16(r, 30 + 2 * i, static_cast<uint16_t>(2 + i));
  SetF32(r, 72, 4530.0f);  // 45 deg 30 min
  SetF32(r, 76, 230.0f);   // 2 deg 30 min
  // Shifted by the index: index 3 gives 3, 33, 13, 23.
  const float x[4] = {0.0f, 30.0f, 10.0f, 20.0f};
  // The short form stores 8-byte pairs (x, 0) at bytes 84 to 115; the long form stores 12-byte
  // triples at bytes 84 to 131.
  if (shortForm) {
    for (int e = 0; e < 4; ++e) {
      SetF32(r, 84 + 8 * e, x[e] + static_cast<float>(index));
      SetF32(r, 88 + 8 * e, 0.0f);
    }
    SetF32(r, 124, 100.0f + static_cast<float>(index));  // Rho
    SetF32(r, 132, 12.0f);                               // stacks
    SetF32(r, 144, 50.0f);                               // Vp
    SetF32(r, 148, 200.0f);                              // In
    SetF32(r, 152, 8.0f);                                // M
    // Values 8.0 down to 3.25 at bytes 156 to 235, the last of the 236.
    for (int i = 0; i < 20; ++i) SetF32(r, 156 + 4 * i, 8.0f - 0.25f * static_cast<float>(i));
  } else {
    for (int e = 0; e < 4; ++e) {
      SetF32(r, 84 + 12 * e, x[e] + static_cast<float>(index));
      SetF32(r, 88 + 12 * e, 0.0f);
      SetF32(r, 92 + 12 * e, 0.0f);
    }
    SetF32(r, 144, 100.0f + static_cast<float>(index));
    SetF32(r, 152, 12.0f);
    SetF32(r, 160, 24.0f);  // Tx Vab
    SetF32(r, 164, 12.5f);
    SetF32(r, 168, 12.1f);
    SetF32(r, 172, 21.0f);
    SetF32(r, 180, 50.0f);
    SetF32(r, 184, 200.0f);
    SetF32(r, 188, 8.0f);
    // Bytes 192 to 271, the last of the 272.
    for (int i = 0; i < 20; ++i) SetF32(r, 192 + 4 * i, 8.0f - 0.25f * static_cast<float>(i));
  }
  return r;
}

// The date grows by 60 per index: index 2 gives 1000000120. The record is never the empty form.
Store MakeStore(int system, int32_t index) { return {index, 1000000000 + 60 * index, MakeStoreRecord(system, index)}; }

// Indices 1 to count; a count of 0 or less gives no stores.
std::vector<Store> MakeStores(int system, int count) {
  std::vector<Store> stores;
  for (int i = 1; i <= count; ++i) stores.push_back(MakeStore(system, i));
  return stores;
}

// Skips Sync and Range, so m_sent must be sized here, because withFaults indexes it.
Instrument::Instrument(InstrumentConfig config) : m_config(std::move(config)) {
  if (m_config.transferOnly) {
    m_phase = Phase::Opening;
    m_sent.assign(static_cast<size_t>(blockCount()), 0);
  }
}

bool Instrument::isBlockSystem() const {
  return m_config.systemWord == 0x40000003u || m_config.systemWord == 0x50000003u;
}

// One block per explicit length word; otherwise a rounded-up division: a 1000-byte file with
// 528-byte blocks gives (1000 + 527) / 528 = 2. An empty file gives 0.
int Instrument::blockCount() const {
  if (!m_config.lengthWords.empty()) return static_cast<int>(m_config.lengthWords.size());
  const size_t n = m_config.file.size(), b = static_cast<size_t>(m_config.blockLength);
  return static_cast<int>((n + b - 1) / b);
}

std::vector<Emission> Instrument::withFaults(int k, std::vector<uint8_t> bytes, size_t loseAt, size_t sumAt) {
  // Resendings of the same item raise its count, so faults limited to the first sending miss them.
  const int sending = ++m_sent[k - 1];
  const bool first = sending == 1;
  ++m_sendings;
  Emission e;
  // The pull returns before any other fault. It halves only the first sending of item pullAfter +
  // 1, and m_pulled then silences answer.
  if (first && m_config.pullAfter > 0 && k == m_config.pullAfter + 1) {
    bytes.resize(bytes.size() / 2);
    e.bytes = std::move(bytes);
    e.pull = true;
    m_pulled = true;
    return {e};
  }
  // The sum is flipped before the byte loss. loseAt lies before sumAt, so the erase would
  // otherwise shift the sum to a different index.
  if (sending <= m_config.badSumSendings && k == m_config.badSum && sumAt < bytes.size()) bytes[sumAt] ^= 0x01;
  if (first && k == m_config.loseByte && loseAt < bytes.size()) bytes.erase(bytes.begin() + static_cast<long>(loseAt));
  if (first && k == m_config.silence) e.delayMs = m_config.silenceMs;
  e.bytes = std::move(bytes);
  return {e};
}

// Frame: 2-byte sequence, 2-byte length word, data, then a 16-bit sum. The sum starts from the
// length's high and low bytes: 528 = 0x210 starts at 2 + 0x10 = 18.
std::vector<Emission> Instrument::sendBlock(int block, uint16_t sequence) {
  std::vector<uint8_t> out;
  PutU16(out, sequence);
  size_t offset = 0, length = 0;
  uint16_t word;
  if (!m_config.lengthWords.empty()) {
    for (int i = 0; i < block; ++i) {
      const uint16_t w = m_config.lengthWords[i];
      // Words below 0x8440 carry the length above bit 6 (0x2100 >> 6 = 132); any other word counts
      // as a full blockLength.
      offset += w < 0x8440 ? w >> 6 : static_cast<size_t>(m_config.blockLength);
    }
    word = m_config.lengthWords[block];
    // For the other words, the length is what is left of the file, up to blockLength.
    length = word < 0x8440 ? word >> 6 : std::min<size_t>(m_config.blockLength, m_config.file.size() - std::min(offset, m_config.file.size()));
  } else {
    offset = static_cast<size_t>(block) * m_config.blockLength;
    length = std::min<size_t>(m_config.blockLength, m_config.file.size() - offset);
    // Without implicitLength, 528 is sent as 528 << 6 = 0x8400.
    word = m_config.implicitLength ? 0xFFFF : static_cast<uint16_t>(length << 6);
  }
  // Keeps the reads within the file, whatever the length words claim.
  length = std::min(length, m_config.file.size() - std::min(offset, m_config.file.size()));
  PutU16(out, word);
  uint32_t sum = static_cast<uint32_t>(length >> 8) + static_cast<uint32_t>(length & 0xFF);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(m_config.file[offset + i]);
    sum += m_config.file[offset + i];
  }
  // A zero-length block goes out as a header only, with no sum and no faults, and it does not
  // count in m_sent.
  if (length == 0) return {Emission{0, out, false}};
  const size_t sumAt = out.size();
  PutU16(out, static_cast<uint16_t>(sum & 0xFFFF));
  // 4 + length / 2 skips the 4-byte header and hits the middle data byte.
  return withFaults(block + 1, std::move(out), 4 + length / 2, sumAt);
}

// Frame: 4-byte index, 4-byte date for system 3 only, the record, then the 4-byte RecordSum.
std::vector<Emission> Instrument::sendStore() {
  std::vector<uint8_t> out;
  // m_current stays pinned at the range size, so every later 0x0F or 0x55 repeats this end marker.
  if (m_current >= static_cast<int>(m_range.size())) {
    PutU32(out, m_config.endPastLast ? static_cast<uint32_t>(m_last) + 1 : 0xFFFFFFFFu);
    m_current = static_cast<int>(m_range.size());
    m_finished = true;
    return {Emission{0, out, false}};
  }
  const Store& s = *m_range[m_current];
  PutU32(out, static_cast<uint32_t>(s.index));
  if (m_config.systemWord == 3) PutU32(out, static_cast<uint32_t>(s.date));
  const size_t recordAt = out.size();
  out.insert(out.end(), s.record.begin(), s.record.end());
  const size_t sumAt = out.size();
  PutU32(out, RecordSum(s.record));
  const int k = m_current + 1;
  std::vector<Emission> sent = withFaults(k, std::move(out), recordAt + s.record.size() / 2, sumAt);
  // Applied after withFaults, so a pulled emission keeps its index; at is clamped to 0..3 to stay
  // inside the index word.
  const auto at = static_cast<size_t>(std::clamp(m_config.loseIndexByteAt, 0, 3));
  if (m_sent[m_current] <= m_config.loseIndexByteSendings && k == m_config.loseIndexByte && !sent.front().pull && at < sent.front().bytes.size())
    sent.front().bytes.erase(sent.front().bytes.begin() + static_cast<long>(at));
  return sent;
}

std::vector<Emission> Instrument::receive(uint8_t byte, uint32_t baudRate) {
  const LineFault& f = m_config.lineFault;
  std::vector<Emission> out;
  // At the faulted offset, a Flip feeds the altered byte and a Duplicate feeds the byte twice. A
  // Lose matches neither branch, so the byte gets no answer, yet it is still counted.
  if (f.kind != LineFault::Kind::None && f.direction == LineFault::Direction::Received && m_receivedBytes == f.offset) {
    if (f.kind == LineFault::Kind::Flip) out = answer(static_cast<uint8_t>(byte ^ f.mask), baudRate);
    if (f.kind == LineFault::Kind::Duplicate) {
      out = answer(byte, baudRate);
      std::vector<Emission> second = answer(byte, baudRate);
      out.insert(out.end(), second.begin(), second.end());
    }
  } else {
    out = answer(byte, baudRate);
  }
  ++m_receivedBytes;
  faultSent(out);
  return out;
}

void Instrument::faultSent(std::vector<Emission>& emissions) {
  const LineFault& f = m_config.lineFault;
  for (Emission& e : emissions) {
    // Offsets count the bytes as built, before this fault. With start 10, 6 bytes and offset 12,
    // byte 2 is hit.
    const uint64_t start = m_sentBytes;
    m_sentBytes += e.bytes.size();
    if (f.kind == LineFault::Kind::None || f.direction != LineFault::Direction::Sent || f.offset < start ||
        f.offset >= m_sentBytes)
      continue;
    const auto at = e.bytes.begin() + static_cast<long>(f.offset - start);
    if (f.kind == LineFault::Kind::Lose) e.bytes.erase(at);
    if (f.kind == LineFault::Kind::Duplicate) {
      const uint8_t twice = *at;
      e.bytes.insert(at, twice);
    }
    if (f.kind == LineFault::Kind::Flip) *at = static_cast<uint8_t>(*at ^ f.mask);
  }
}

std::vector<Emission> Instrument::answer(uint8_t byte, uint32_t baudRate) {
  // After a pull, nothing more is answered.
  if (m_pulled) return {};
  switch (m_phase) {
    case Phase::Sync: {
      if (byte != 0x40) return {};
      // The first unansweredAts at-signs are swallowed; a rate mismatch counts only when both
      // rates are nonzero.
      if (++m_ats <= m_config.unansweredAts) return {};
      if (m_config.answerRate != 0 && baudRate != 0 && baudRate != m_config.answerRate) return {};
      std::vector<uint8_t> out{0x40};
      for (const std::string& line : {m_config.name, m_config.speed}) {
        out.insert(out.end(), line.begin(), line.end());
        out.push_back(0x0D);
        out.push_back(0x0A);
      }
      PutU32(out, m_config.systemWord);
      PutU32(out, m_config.sizeWord);
      m_phase = Phase::Range;
      m_pending.clear();
      return {Emission{0, out, false}};
    }
    case Phase::Range: {
      m_pending.push_back(byte);
      // Two little-endian int32 values: the first and the last store numbers.
      if (m_pending.size() < 8) return {};
      auto word = [&](size_t at) {
        return static_cast<int32_t>(m_pending[at] | m_pending[at + 1] << 8 | m_pending[at + 2] << 16 |
                                    static_cast<uint32_t>(m_pending[at + 3]) << 24);
      };
      m_first = word(0);
      m_last = word(4);
      m_pending.clear();
      if (isBlockSystem()) {
        m_phase = Phase::Opening;
        m_sent.assign(static_cast<size_t>(blockCount()), 0);
      } else {
        m_phase = Phase::Name;
        for (const Store& s : m_config.stores)
          if (s.index >= m_first && s.index <= m_last) m_range.push_back(&s);
        m_sent.assign(m_range.size(), 0);
      }
      return {};
    }
    case Phase::Opening:
    case Phase::Blocks: {
      // Only before any block request: in Opening this moves to Blocks, and in Blocks it may be
      // repeated until the first request comes.
      if (byte == 0x00 && m_pending.empty() && m_current < 0) {
        std::vector<uint8_t> out{0x00};
        if (!m_config.noLength)
          PutU32(out, static_cast<uint32_t>(m_config.announcedTotal.value_or(static_cast<int32_t>(m_config.file.size()))));
        m_phase = Phase::Blocks;
        return {Emission{0, out, false}};
      }
      if (m_phase != Phase::Blocks) return {};
      m_pending.push_back(byte);
      if (m_pending.size() < 2) return {};
      const uint16_t sequence = static_cast<uint16_t>(m_pending[0] | m_pending[1] << 8);
      m_pending.clear();
      m_requests.push_back(sequence);
      // After the end, each request is echoed alone.
      if (m_finished) {
        std::vector<uint8_t> out;
        PutU16(out, sequence);
        return {Emission{0, out, false}};
      }
      // The first request gets its echo plus a length word of 0; the next one is echoed alone and
      // ends the download.
      if (m_config.file.empty() && m_config.lengthWords.empty()) {
        // No record: block 1 is a length word of 0; the closing request that follows is echoed.
        std::vector<uint8_t> out;
        PutU16(out, sequence);
        if (m_emptyAnswered)
          m_finished = true;
        else
          PutU16(out, 0);
        m_emptyAnswered = true;
        return {Emission{0, out, false}};
      }
      // A repeat of the last sequence resends the block, counted as another sending. Any sequence
      // other than the next one is ignored. sequenceOf wraps: block 126 gives 127, and block 127
      // gives 1.
      if (m_current >= 0 && sequence == sequenceOf(m_current)) return sendBlock(m_current, sequence);
      if (sequence != sequenceOf(m_current + 1)) return {};
      ++m_current;
      if (m_current >= blockCount()) {
        std::vector<uint8_t> out;
        PutU16(out, sequence);
        m_current = blockCount();
        m_finished = true;
        return {Emission{0, out, false}};
      }
      return sendBlock(m_current, sequence);
    }
    case Phase::Name:
      // The name is read until a 0 byte or the 11th byte, with no answer.
      if (byte == 0 || ++m_nameBytes >= 11) m_phase = Phase::Stores;
      return {};
    case Phase::Stores:
      if (byte == 0x0F) {
        // The first 0x0F starts the range at store 0.
        if (m_current < 0) m_current = 0;
        return sendStore();
      }
      if (byte == 0x55) {
        // Capped at the range size, so repeated 0x55 bytes repeat the end marker.
        if (m_current < static_cast<int>(m_range.size())) ++m_current;
        return sendStore();
      }
      return {};
    case Phase::Done:
      break;
  }
  return {};
}

}  // namespace instsim
