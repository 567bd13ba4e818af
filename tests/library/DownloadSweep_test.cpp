// Every byte of a whole download, in turn, lost, sent twice or flipped on the line, in each
// direction, on simulated time: a 3-store system-3 download and a 1,372-byte Vmn record download;
// and every bit of the system and size words flipped, for each kind of instrument. Each run must
// end with the file of a clean run, or with a failure that gives its reason and writes nothing;
// never with a saved file that differs, nor with one saved under another kind's name.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Instrument.h"
#include "MerovanTembra.h"
#include "Portusb.h"
#include "SimFtd2xx.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;
using instsim::InstrumentConfig;
using instsim::LineFault;

namespace {

enum class Kind { Stores, Blocks };

void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A record file as a receiver writes it: a configuration block whose start record gives the
// channel count, then data blocks of frames (flag word with the value count in bits 4-7 and the
// counter from bit 8, then the values); the last block ends after its last frame.
std::vector<uint8_t> RecordFile(uint32_t channels, size_t frames) {
  std::vector<uint8_t> file(528, 0);
  file[0] = 'C';
  std::memcpy(&file[1], "RAW_CONFIG", 10);
  PutU32(file, 16 + 116, channels);  // ChannelCount of the start record
  const size_t perBlock = 512 / (4 * channels + 4);
  for (size_t k = 0; k < frames; ++k) {
    if (k % perBlock == 0) {
      const size_t at = (file.size() + 527) / 528 * 528;
      file.resize(at + 16, 0);
      file[at] = 'R';
      std::memcpy(&file[at + 1], "RAW", 3);
      PutU32(file, at + 12, 1000000000);
    }
    const size_t at = file.size();
    file.resize(at + 4 + 4 * channels);
    PutU32(file, at, static_cast<uint32_t>(k) << 8 | channels << 4);
    for (uint32_t c = 0; c < channels; ++c) {
      const float value = static_cast<float>(k % 200) * 0.5f + static_cast<float>(c);
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      PutU32(file, at + 4 + 4 * c, bits);
    }
  }
  return file;
}

InstrumentConfig StoreInstrument(int system) {
  InstrumentConfig c;
  c.systemWord = static_cast<uint32_t>(system);
  c.sizeWord = system == 1 ? 224 : 260;
  c.stores = instsim::MakeStores(system, 3);
  return c;
}

InstrumentConfig RecordInstrument(uint32_t systemWord) {
  InstrumentConfig c;
  c.systemWord = systemWord;
  c.file = systemWord == TMerovanTembra::kSystemVmn ? RecordFile(4, 40) : RecordFile(1, 100);
  return c;
}

InstrumentConfig Config(Kind kind) {
  return kind == Kind::Stores ? StoreInstrument(3) : RecordInstrument(TMerovanTembra::kSystemVmn);
}

struct SweepRun {
  bool saved = false;
  std::string name;           // the file saved, and its bytes
  std::vector<uint8_t> file;
  std::string reason;         // the failure's reason
  bool wroteNothing = true;   // after a failure: the folder is empty
  bool ended = true;          // false: stopped from outside after too long
  uint64_t sent = 0, received = 0;  // bytes the instrument sent and received
};

// One download as the dialog and recdownload run it (the dialog's range, no questions).
SweepRun Download(const InstrumentConfig& config) {
  auto sim = std::make_shared<instsim::SimFtd2xx>(config);
  const auto previous = platform::SetFtd2xx(sim);
  SweepRun r;
  {
    TPortUSB link;
    // A download without an end would show here; a few simulated hours is far above any
    // failure's bound.
    link.setPump([&] {
      if (sim->now() > 4ull * 3600 * 1000) {
        r.ended = false;
        link.close();
      }
    });
    EXPECT_EQ(link.open(99, TPortUSB::kHighestRate, 0), 99);
    TempDir dir;
    try {
      const TDownloadOutcome o = DownloadAndSave(link, 0, 44826, (dir / "t").string(), nullptr, nullptr, nullptr);
      if (!o.savedPath.empty()) {
        r.saved = true;
        r.name = fs::path(o.savedPath).filename().string();
        r.file = FileBytes(o.savedPath);
      } else {
        r.reason = "No record downloaded: nothing saved";
      }
    } catch (const DownloadError& e) {
      r.reason = e.reason();
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    r.wroteNothing = files == (r.saved ? 1u : 0u);
    link.close();
  }
  r.sent = sim->instrument().sentBytes();
  r.received = sim->instrument().receivedBytes();
  platform::SetFtd2xx(previous);
  while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
  return r;
}

const char* Name(LineFault::Kind k) {
  return k == LineFault::Kind::Lose ? "lost" : k == LineFault::Kind::Duplicate ? "sent twice" : "flipped";
}

struct SweepCase {
  Kind kind;
  LineFault::Kind fault;
};

class DownloadSweep : public ::testing::TestWithParam<SweepCase> {};

// What no reading can catch, pinned so that a change shows: the store range the computer sends is
// not echoed, and the first store 0 read by the instrument as 2 makes it send stores 2 and 3 only,
// which looks like a gap in the stores. A store's name and date, under no sum, are believed only
// when two readings agree, so a bit of them changed on the line is no longer among these.
bool Unguarded(const SweepCase& c, LineFault::Direction direction, uint64_t offset) {
  return c.kind == Kind::Stores && c.fault == LineFault::Kind::Flip && direction == LineFault::Direction::Received &&
         offset == 1;  // the first store's low byte
}

}  // namespace

TEST_P(DownloadSweep, EveryByteOfTheExchangeEndsWholeOrFailsWithItsReason) {
  const SweepCase c = GetParam();
  const SweepRun clean = Download(Config(c.kind));
  ASSERT_TRUE(clean.saved) << clean.reason;
  int whole = 0, failed = 0, unguarded = 0;
  std::vector<std::string> wrong;
  for (const auto direction : {LineFault::Direction::Sent, LineFault::Direction::Received}) {
    const uint64_t bytes = direction == LineFault::Direction::Sent ? clean.sent : clean.received;
    for (uint64_t offset = 0; offset < bytes; ++offset) {
      // One bit of each byte flipped, the bit going round with the offset, so that every bit
      // position is hit over eight bytes and the sweep stays short.
      const auto mask = static_cast<uint8_t>(c.fault == LineFault::Kind::Flip ? 1u << (offset % 8) : 1u);
      {
        InstrumentConfig config = Config(c.kind);
        config.lineFault = {c.fault, direction, offset, mask};
        const SweepRun r = Download(config);
        char where[96];
        std::snprintf(where, sizeof where, "byte %llu %s by the %s, mask 0x%02x",
                      static_cast<unsigned long long>(offset), Name(c.fault),
                      direction == LineFault::Direction::Sent ? "instrument" : "computer", mask);
        if (r.ended && r.saved && Unguarded(c, direction, offset))
          ++unguarded;
        else if (!r.ended)
          wrong.push_back(std::string(where) + ": no end");
        else if (r.saved && (r.file != clean.file || r.name != clean.name))
          wrong.push_back(std::string(where) + ": saved a file that differs (" + r.name + ", " +
                          std::to_string(r.file.size()) + " bytes)");
        else if (!r.saved && r.reason.empty())
          wrong.push_back(std::string(where) + ": failed without a reason");
        else if (!r.saved && !r.wroteNothing)
          wrong.push_back(std::string(where) + ": failed and wrote");
        ++(r.saved ? whole : failed);
      }
    }
  }
  std::string shown;
  for (size_t i = 0; i < wrong.size() && i < 40; ++i) shown += "\n  " + wrong[i];
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " runs went wrong:" << shown;
  std::printf("%s, a byte %s: %d runs whole, %d failed with a reason, %d saved a byte no check covers\n",
              c.kind == Kind::Stores ? "stores" : "blocks", Name(c.fault), whole - unguarded, failed, unguarded);
}

INSTANTIATE_TEST_SUITE_P(Line, DownloadSweep,
                         ::testing::Values(SweepCase{Kind::Stores, LineFault::Kind::Lose},
                                           SweepCase{Kind::Stores, LineFault::Kind::Duplicate},
                                           SweepCase{Kind::Stores, LineFault::Kind::Flip},
                                           SweepCase{Kind::Blocks, LineFault::Kind::Lose},
                                           SweepCase{Kind::Blocks, LineFault::Kind::Duplicate},
                                           SweepCase{Kind::Blocks, LineFault::Kind::Flip}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           const char* fault = info.param.fault == LineFault::Kind::Lose        ? "Lost"
                                               : info.param.fault == LineFault::Kind::Duplicate ? "Duplicated"
                                                                                                : "Flipped";
                           return std::string(info.param.kind == Kind::Stores ? "Stores" : "Blocks") + fault;
                         });

// The reason a misread system word gives, for each word that the data after it can tell.
TEST(DownloadKind, AWordMisreadIntoAnotherKindFailsWithTheKindItsDataFits) {
  const std::string misread = ": its system word was misread. Nothing was saved; download again";
  struct Case {
    const char* name;
    InstrumentConfig config;
    uint64_t byte;  // of the system word
    uint8_t mask;
    std::string reason;
  };
  const Case cases[] = {
      {"system 3 read as 2", StoreInstrument(3), 0, 0x01,
       "The instrument announced system 2 but sends a date before each store, as system 3 does" + misread},
      {"system 2 read as 3", StoreInstrument(2), 0, 0x01,
       "The instrument announced system 3 but sends its stores without a date, as system 2 does" + misread},
      {"Vmn read as Iab", RecordInstrument(TMerovanTembra::kSystemVmn), 3, 0x10,
       "The instrument announced an Iab record but sends a record of 4 values per frame (an Iab record has 1)" +
           misread},
  };
  for (const Case& c : cases) {
    InstrumentConfig config = c.config;
    const uint64_t words = 1 + config.name.size() + 2 + config.speed.size() + 2;
    config.lineFault = {LineFault::Kind::Flip, LineFault::Direction::Sent, words + c.byte, c.mask};
    const SweepRun r = Download(config);
    EXPECT_FALSE(r.saved) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_TRUE(r.wroteNothing) << c.name;
  }
}

namespace {

struct WordCase {
  const char* name;
  InstrumentConfig config;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class DownloadWordSweep : public ::testing::TestWithParam<WordCase> {};

}  // namespace

// Every bit of the system word and of the size word flipped on its way to the computer. A word
// misread into another accepted kind must not decide alone: the stores or the record that follow
// are checked against the kind, and a run that does not fit it fails with the reason. What no
// check can tell: an Iab record announced as Vmn (bit 28) is a one-channel Vmn record to every
// reading, and is pinned here so that a change shows.
TEST_P(DownloadWordSweep, EveryBitOfTheSystemAndSizeWordsEndsWholeOrFailsWithItsReason) {
  const WordCase& c = GetParam();
  const SweepRun clean = Download(c.config);
  ASSERT_TRUE(clean.saved) << clean.reason;
  // Before the system word: the echo and the name and speed lines with their CR LF.
  const uint64_t words = 1 + c.config.name.size() + 2 + c.config.speed.size() + 2;
  std::vector<std::string> wrong;
  int whole = 0, failed = 0, unguarded = 0;
  for (uint64_t offset = words; offset < words + 8; ++offset) {
    for (int bit = 0; bit < 8; ++bit) {
      InstrumentConfig config = c.config;
      config.lineFault = {LineFault::Kind::Flip, LineFault::Direction::Sent, offset, static_cast<uint8_t>(1u << bit)};
      const SweepRun r = Download(config);
      const std::string where = std::string(offset < words + 4 ? "system" : "size") + " word bit " +
                                std::to_string(8 * (offset - words) % 32 + static_cast<uint64_t>(bit));
      const bool iabAsVmn = c.config.systemWord == TMerovanTembra::kSystemIab && offset == words + 3 && bit == 4;
      if (iabAsVmn && r.saved && r.name == "t.vmn" && r.file == clean.file) {
        ++unguarded;
        continue;
      }
      if (!r.ended)
        wrong.push_back(where + ": no end");
      else if (r.saved && (r.file != clean.file || r.name != clean.name))
        wrong.push_back(where + ": saved " + r.name + ", " + std::to_string(r.file.size()) + " bytes" +
                        (r.name != clean.name ? " under another kind's name" : " that differ"));
      else if (!r.saved && (r.reason.empty() || !r.wroteNothing))
        wrong.push_back(where + ": failed " + (r.reason.empty() ? "without a reason" : "and wrote"));
      ++(r.saved ? whole : failed);
    }
  }
  std::string shown;
  for (const std::string& w : wrong) shown += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " runs went wrong:" << shown;
  EXPECT_EQ(unguarded, c.config.systemWord == TMerovanTembra::kSystemIab ? 1 : 0);
  std::printf("%s: %d runs whole, %d failed with a reason, %d saved under the other side's name\n", c.name, whole,
              failed, unguarded);
}

INSTANTIATE_TEST_SUITE_P(Words, DownloadWordSweep,
                         ::testing::Values(WordCase{"System1", StoreInstrument(1)}, WordCase{"System2", StoreInstrument(2)},
                                           WordCase{"System3", StoreInstrument(3)},
                                           WordCase{"Vmn", RecordInstrument(TMerovanTembra::kSystemVmn)},
                                           WordCase{"Iab", RecordInstrument(TMerovanTembra::kSystemIab)}),
                         [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });
