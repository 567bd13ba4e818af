// Every byte of a whole download, in turn, lost, sent twice or flipped on the line, in each
// direction, on simulated time: a 3-store system-3 download and a 1,360-byte block download. Each
// run must end with the file of a clean run, or with a failure that gives its reason and writes
// nothing; never with a saved file that differs.

#include <gtest/gtest.h>

#include <cstdio>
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

InstrumentConfig Config(Kind kind) {
  InstrumentConfig c;
  if (kind == Kind::Stores) {
    c.systemWord = 3;
    c.sizeWord = 260;
    c.stores = instsim::MakeStores(3, 3);
  } else {
    c.systemWord = TMerovanTembra::kSystemVmn;
    c.file.resize(1360);
    for (size_t i = 0; i < c.file.size(); ++i) c.file[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
  }
  return c;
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
