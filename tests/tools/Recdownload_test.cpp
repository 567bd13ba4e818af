// instsim and recdownload end to end over a pseudo-terminal, QSerialPort included: a clean, a
// lossy and a pulled-cable download of a generated record, an instrument holding no record, and
// store downloads (in order, out of order, with a lost byte in an index word); a byte of the
// exchange misread, an end of the stores above the last one, a system word misread into another
// kind, and a typed range that the instrument ends early.

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "RecordGenerator.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int instsimStatus = -1, status = -1;
  std::string out, err;
};

// Starts instsim with its options, then recdownload on the terminal it names.
Outcome Download(const std::vector<std::string>& instsimOptions, const fs::path& target,
                 const std::vector<std::string>& recdownloadOptions = {}) {
  std::vector<std::string> simArgs{INSTSIM_PROGRAM};
  simArgs.insert(simArgs.end(), instsimOptions.begin(), instsimOptions.end());
  std::vector<std::string> dlArgs{RECDOWNLOAD_PROGRAM, "--port", "{port}"};
  dlArgs.insert(dlArgs.end(), recdownloadOptions.begin(), recdownloadOptions.end());
  dlArgs.push_back(target.string());
  Outcome r;
  const ProgramRun run = RunAgainstInstrument(simArgs, dlArgs, {}, &r.instsimStatus);
  r.status = run.status;
  r.out = run.out;
  r.err = run.err;
  return r;
}

class RecdownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recgen::RecordParams p;
    p.startFrames = {1500};
    recgen::WriteRecordPair(p, dir / "x");
    record = dir / "x.vmn";
  }
  TempDir dir;
  fs::path record;
};

}  // namespace

TEST_F(RecdownloadTest, CleanAndLossyDownloadsGiveTheRecordByteForByte) {
  const std::vector<std::vector<std::string>> options = {
      {"--record", record.string()}, {"--record", record.string(), "--lose-byte", "3", "--bad-sum", "5"}};
  int n = 0;
  for (const auto& o : options) {
    const fs::path target = dir / ("got" + std::to_string(n++));
    const Outcome r = Download(o, target);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.instsimStatus, 0);
    EXPECT_EQ(r.out, "system 0x40000003 bytes " + std::to_string(fs::file_size(record)) + " records 0 saved " +
                         target.string() + ".vmn\n");
    EXPECT_EQ(FileBytes(target.string() + ".vmn"), FileBytes(record));
  }
}

TEST_F(RecdownloadTest, PulledCableAndMissingLengthLeaveTheTargetAsItWas) {
  const fs::path target = dir / "old";
  WriteBytes(dir / "old.vmn", {1, 2, 3});
  for (const std::vector<std::string>& o : {std::vector<std::string>{"--record", record.string(), "--pull-after", "4"},
                                            std::vector<std::string>{"--record", record.string(), "--no-length"}}) {
    const Outcome r = Download(o, target);
    EXPECT_EQ(r.status, 1) << o.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" Error on Data: "), std::string::npos) << r.err;  // after the warnings
    EXPECT_EQ(FileBytes(dir / "old.vmn"), (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST_F(RecdownloadTest, StoresAreSavedAsAKestrixFile) {
  const fs::path target = dir / "stores";
  const Outcome r = Download({"--system", "3", "--stores", "5"}, target);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "system 0x00000003 bytes 0 records 5 saved " + target.string() + ".binx\n");
  EXPECT_TRUE(fs::exists(target.string() + ".binx"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(RecdownloadTest, StoresThatDoNotRiseEndAndTheSkippedOnesAreLogged) {
  const fs::path target = dir / "order";
  const Outcome r = Download({"--system", "2", "--store-order", "1,2,5,3,4"}, target);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "system 0x00000002 bytes 0 records 3 saved " + target.string() + ".binx\n");
  EXPECT_NE(r.err.find("Download: store 3 is skipped: its number is not above store 5\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Download: store 4 is skipped: its number is not above store 5\n"), std::string::npos) << r.err;
}

// A byte of store 3's index word lost on the line: either every store is saved or the download
// fails and writes nothing, never a success with fewer stores. Each system and each byte of the
// word once (the library's tests take every pair on simulated time).
TEST_F(RecdownloadTest, ALostIndexByteNeverEndsAsASuccessWithFewerStores) {
  const std::pair<const char*, const char*> cases[] = {{"1", "0"}, {"2", "1"}, {"3", "2"}, {"1", "3"}};
  for (const auto& [system, byte] : cases) {
    const fs::path target = dir / (std::string("lost") + system + byte);
    const Outcome r = Download({"--system", system, "--stores", "5", "--lose-index-byte", std::string("3:") + byte}, target);
    const std::string where = std::string("system ") + system + " byte " + byte;
    if (r.status == 0) {
      EXPECT_EQ(r.out, std::string("system 0x0000000") + system + " bytes 0 records 5 saved " + target.string() + ".binx\n")
          << where;
    } else {
      EXPECT_EQ(r.status, 1) << where;
      EXPECT_FALSE(fs::exists(target.string() + ".binx")) << where;
    }
  }
}

// The switches of instsim's line faults and of its end above the last store, end to end: a store
// number misread (store 1 read as 257), a block length read as 0 (a byte sent twice before block
// 2), and the end index last + 1 each end with everything saved.
TEST_F(RecdownloadTest, AMisreadWordAndAnEndAboveTheLastStoreSaveEverything) {
  const std::vector<std::string> stores[] = {{"--system", "3", "--stores", "3", "--line-fault", "flip:sent:31:0x01"},
                                             {"--system", "3", "--stores", "3", "--end-past-last"}};
  int n = 0;
  for (const auto& o : stores) {
    const fs::path target = dir / ("s" + std::to_string(n++));
    const Outcome r = Download(o, target);
    EXPECT_EQ(r.status, 0) << o.back() << r.err;
    EXPECT_EQ(r.out, "system 0x00000003 bytes 0 records 3 saved " + target.string() + ".binx\n") << o.back();
  }
  const fs::path target = dir / "b";
  const Outcome r = Download({"--record", record.string(), "--line-fault", "duplicate:sent:575"}, target);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Download: block 2 asked again\n"), std::string::npos) << r.err;
  EXPECT_EQ(FileBytes(target.string() + ".vmn"), FileBytes(record));
}

TEST_F(RecdownloadTest, AnInstrumentWithNoRecordWritesNothing) {
  WriteBytes(dir / "none.vmn", {});
  WriteBytes(dir / "old.vmn", {1, 2, 3});
  const Outcome r = Download({"--record", (dir / "none.vmn").string()}, dir / "old");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No record downloaded: nothing saved\n");
  EXPECT_EQ(FileBytes(dir / "old.vmn"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(r.instsimStatus, 0);
}

// A bit of the system word flipped into another kind the computer reads: system 3 as 2 (bit 0)
// and Vmn as Iab (bit 28). The download fails with the reason and the file of that name that was
// there stays as it was.
TEST_F(RecdownloadTest, ASystemWordMisreadIntoAnotherKindFailsAndLeavesTheFileAlone) {
  // The system word follows the echo and the lines "MEROVAN SIM" and "273000" with their CR LF.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--system", "3", "--stores", "3", "--line-fault", "flip:sent:22:0x01"}, "old.binx"},
      {{"--record", record.string(), "--line-fault", "flip:sent:25:0x10"}, "old.iab"},
  };
  for (const auto& [options, kept] : cases) {
    WriteBytes(dir / kept, {1, 2, 3});
    const Outcome r = Download(options, dir / "old");
    EXPECT_EQ(r.status, 1) << kept;
    EXPECT_EQ(r.out, "") << kept;
    EXPECT_NE(r.err.find("its system word was misread. Nothing was saved; download again\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(FileBytes(dir / kept), (std::vector<uint8_t>{1, 2, 3})) << kept;
  }
}

// First 1 and last 3, the last number read by the instrument as 2: the two stores that came are
// saved, standard error says that store 3 did not come, and the status says the range is short.
TEST_F(RecdownloadTest, ATypedRangeThatEndsEarlyIsSaidAndExitsOne) {
  const fs::path target = dir / "range";
  const Outcome r = Download({"--system", "3", "--stores", "3", "--line-fault", "flip:received:5:0x01"}, target,
                             {"--first", "1", "--last", "3"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "system 0x00000003 bytes 0 records 2 saved " + target.string() + ".binx\n");
  EXPECT_EQ(r.err, "Download: Store 3 did not come: the instrument ended after store 2\n");
  const Outcome whole = Download({"--system", "3", "--stores", "3"}, dir / "whole", {"--first", "1"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
}
