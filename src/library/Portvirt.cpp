#include "Portvirt.h"

#include <algorithm>
#include <string>

#include "VelmoraLogger.h"

void TPortVirt::fail(const char* text) {
  cursor(false);
  throw LinkError(text);
}

void TPortVirt::putBlock(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) putChar(bytes[i]);
}

int TPortVirt::getCharWithin(int timeoutMs) {
  if (getState() <= 0) fail("Port err. Getcom");
  const uint64_t start = tickMs();
  for (;;) {
    pump();
    if (getState() <= 0) fail("Port err. Getcom");
    const uint64_t spent = tickMs() - start;
    const int left = timeoutMs - static_cast<int>(std::min<uint64_t>(spent, static_cast<uint64_t>(timeoutMs)));
    const int b = readByteTimeout(std::clamp(left, 0, kSliceMs));
    if (b >= 0) return b;
    if (getState() <= 0) fail("Port err. Getcom");
    if (tickMs() - start >= static_cast<uint64_t>(timeoutMs)) return -1;
  }
}

void TPortVirt::pauseMs(int ms) {
  pauseWhile(static_cast<uint64_t>(std::max(ms, 0)), [this] { return getState() > 0; });
}

void TPortVirt::pauseWhile(uint64_t ms, const std::function<bool()>& keepGoing) {
  const uint64_t start = tickMs();
  while (keepGoing()) {
    const uint64_t spent = tickMs() - start;
    if (spent >= ms) return;
    sleepMs(static_cast<uint32_t>(std::min<uint64_t>(kSliceMs, ms - spent)));
    pump();
  }
}

namespace {

// Reads count bytes of a block, each within the block wait; false when one did not come.
bool ReadBlockBytes(TPortVirt& link, uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    const int b = link.getCharWithin(TPortVirt::kBlockByteWaitMs);
    if (b < 0) return false;
    buffer[i] = static_cast<uint8_t>(b);
  }
  return true;
}

}  // namespace

void TPortVirt::waitQuiet(int quietMs, int limitMs) {
  const uint64_t start = tickMs();
  while (getCharWithin(quietMs) >= 0)
    if (tickMs() - start > static_cast<uint64_t>(limitMs)) return;
}

void TPortVirt::downloadBlocks(TDownloadDisplay* display) {
  cursor(true);
  m_download.clear();
  if (getState() <= 0) fail("Port err. xbtCload");
  purgeTx();

  // Attempts that failed in a row, since the last good block (or the start): openings without
  // their echo, readings of the total that disagree, requests without their echo, bad blocks.
  int failures = 0;
  auto failed = [&](const std::string& what) {
    if (++failures < kMaxBlockAttempts) return;
    cursor(false);
    throw LibraryError("No good reading of " + what + " in " + std::to_string(kMaxBlockAttempts) + " attempts");
  };

  // The total length steers the whole transfer and no sum covers it: the opening (0x00 until the
  // instrument echoes it, the total following the echo) is made again until two readings in a
  // row agree. A total that does not come at all is the instrument's answer, not the line's.
  bool hasReading = false;
  int32_t reading = 0;
  int32_t total = 0;
  for (;;) {
    purgeRx();
    putChar(0x00);
    if (getCharWithin(kBlockByteWaitMs) != 0x00) {
      failed("the total length");
      continue;
    }
    uint8_t word[4] = {};
    const int got = readBlock(word, 4, 3000);
    if (got <= 0) fail("Time out Length ???");
    if (got < 4) {
      hasReading = false;
      failed("the total length");
      continue;
    }
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                                               static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24);
    if (hasReading && reading == value) {
      total = value;
      break;
    }
    if (hasReading) failed("the total length");
    hasReading = true;
    reading = value;
  }
  if (total < 0) {
    cursor(false);
    throw LibraryError("Bad total length " + std::to_string(total));
  }
  failures = 0;
  if (display) {
    display->setProgressMax(total > 0 ? total : kMaxBlockLength);
    display->setProgressPosition(0);
  }

  // Bytes still owed. A total of 0 (an instrument that holds no record) takes the first block the
  // instrument gives, whatever its length, and ends there; otherwise the transfer ends when every
  // byte of the total came, so a record is never kept shorter or longer than announced.
  int32_t owed = total;
  uint16_t sequence = 1;
  std::vector<uint8_t> data(kMaxBlockLength);
  for (;;) {
    const std::string block = "block " + std::to_string(sequence);
    // Request: the sequence number, which the instrument echoes before the block.
    const uint8_t request[2] = {static_cast<uint8_t>(sequence & 0xFF), static_cast<uint8_t>(sequence >> 8)};
    purgeRx();
    putBlock(request, 2);
    uint8_t echo[2];
    if (!ReadBlockBytes(*this, echo, 2) || (echo[0] | echo[1] << 8) != sequence) {
      failed(block);
      continue;
    }

    bool good = false;
    bool ended = false;
    int32_t length = 0;
    uint8_t lengthWord[2];
    if (ReadBlockBytes(*this, lengthWord, 2)) {
      const uint16_t w = static_cast<uint16_t>(lengthWord[0] | lengthWord[1] << 8);
      uint32_t high;
      if (w < 0x8440) {
        length = w >> 6;
        high = w >> 14;
      } else {
        length = std::clamp(owed, 0, kMaxBlockLength);
        high = static_cast<uint32_t>(length) >> 8;
      }
      // A length of 0 ends the transfer only when nothing is owed; a block longer than what is
      // owed could only be kept by keeping more than the total. Either is a word misread.
      if (length == 0 && owed <= 0) {
        ended = true;
      } else if (length > 0 && (total == 0 || length <= owed)) {
        uint8_t check[2];
        if (ReadBlockBytes(*this, data.data(), length) && ReadBlockBytes(*this, check, 2)) {
          uint32_t sum = high + (static_cast<uint32_t>(length) & 0xFF);
          for (int32_t i = 0; i < length; ++i) sum += data[i];
          good = (sum & 0xFFFF) == static_cast<uint32_t>(check[0] | check[1] << 8);
        }
      }
    }
    if (ended) break;
    if (!good) {
      if (display) display->setLabelVisible(true);
      VelmoraLogger::warning() << "Download: block " << sequence << " asked again" << std::endl;
      // The rest of a block whose length was misread may still be on its way.
      waitQuiet(200, 10000);
      failed(block);
      continue;
    }
    failures = 0;
    if (display) display->setLabelVisible(false);
    sequence = sequence == 127 ? 1 : sequence + 1;
    if (display) {
      int32_t position = display->progressPosition() + length;
      if (position > display->progressMax()) position = 0;
      display->setProgressPosition(position);
    }
    m_download.insert(m_download.end(), data.begin(), data.begin() + length);
    pump();
    owed -= length;
    if (owed <= 0) break;
  }

  // Closing: the answer is read and not used; a missing one is no failure.
  const uint8_t closing[2] = {static_cast<uint8_t>(sequence & 0xFF), static_cast<uint8_t>(sequence >> 8)};
  putBlock(closing, 2);
  uint8_t answer[2];
  ReadBlockBytes(*this, answer, 2);

  if (display) display->setProgressPosition(0);
  cursor(false);
  pump();
}
