// Every program at a shell's limits: past ulimit -f a write fails with "File too large", the
// status is 1 and nothing is left behind, where SIGXFSZ ended the program with its temporary file
// and lock; under ulimit -v a program says it has not enough memory, where the C++ library's
// "std::bad_alloc" and SIGABRT ended it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "RecordGenerator.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string TextOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A pair whose every channel gives a result: the Kestrix file gets one record per channel.
void WritePair(const fs::path& base) {
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000, 2000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  recgen::WriteRecordPair(p, base);
}

// recdownload on the terminal of an instsim sending `record`, recdownload alone under `limits`.
ProgramRun Download(const fs::path& record, const fs::path& target, const ProgramLimits& limits) {
  return RunAgainstInstrument({INSTSIM_PROGRAM, "--record", record.string()},
                              {RECDOWNLOAD_PROGRAM, "--port", "{port}", target.string()}, limits);
}

}  // namespace

TEST(ProgramLimitsTest, PastTheFileSizeLimitEveryProgramSaysFileTooLargeAndLeavesNothing) {
  TempDir dir;
  WritePair(dir / "IN0001");
  {
    // A store too large for the limit, in keys that hivemend accepts.
    std::ofstream reg(dir / "big.reg");
    reg << "Windows Registry Editor Version 5.00\n";
    for (int i = 0; i < 200; ++i)
      reg << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Key" << i << "]\n\"Value\"=\"" << std::string(40, 'x') << "\"\n";
  }
  const std::vector<std::string> inputs = FilesIn(dir.path());
  ProgramLimits limits;
  limits.fileSize = 4096;

  struct Case {
    const char* name;
    ProgramRun run;
    std::vector<std::string> left;  // beside the inputs
  } cases[] = {
      {"recbatch",
       RunProgram({RECBATCH_PROGRAM, "--kestrix", (dir / "out.binx").string(), (dir / "IN0001.vmn").string()}, limits),
       {"out.log"}},
      {"hivemend", RunProgram({HIVEMEND_PROGRAM, "--hive", (dir / "store.reg").string(), (dir / "big.reg").string()}, limits),
       {}},
      {"recdownload", Download(dir / "IN0001.vmn", dir / "got", limits), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run.status, 1) << c.run.err;
    EXPECT_NE(c.run.err.find("File too large"), std::string::npos) << c.run.err;
    std::vector<std::string> expected = inputs;
    for (const std::string& name : c.left) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dir.path()), expected);
    for (const std::string& name : c.left) fs::remove(dir / name);
  }
}

TEST(ProgramLimitsTest, UnderAMemoryLimitEveryProgramSaysItHasNotEnoughMemory) {
  TempDir dir;
  WritePair(dir / "IN0001");
  const std::string iab = (dir / "IN0001.iab").string(), vmn = (dir / "IN0001.vmn").string();
  ProgramLimits limits;
  limits.smallMemory = true;
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      // The run's first workspace does not fit: said as a worker that cannot start says it.
      {{RECBATCH_PROGRAM, "--jobs", "1", "--kestrix", (dir / "out.binx").string(), vmn},
       "recbatch: not enough memory for the records and results of the batch\n"},
      {{RECBATCH_PROGRAM, "--jobs", "4", "--kestrix", (dir / "out.binx").string(), iab, vmn},
       "recbatch: not enough memory for the records and results of the batch\n"},
      {{RECDUMP_PROGRAM, vmn}, "recdump: out of memory\n"},
      {{RECCONVERT_PROGRAM, iab, vmn, (dir / "pair.xrw").string()}, "recconvert: out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProgramRun r = RunProgram(c.args, limits);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.binx"));
    EXPECT_FALSE(fs::exists(dir / "pair.xrw"));
  }
  // The log, beyond its header, says why the run did not compute.
  const std::string log = TextOf(dir / "out.log");
  EXPECT_NE(log.find("Time : "), std::string::npos);
  EXPECT_NE(log.find("\r\n\tnot enough memory for the records and results of the batch\r\n"), std::string::npos) << log;
}

// The windows ignore SIGXFSZ from their start, as the tools do: a save past the limit fails
// with its reason instead of ending the program with its unsaved work.
TEST(ProgramLimitsTest, TheWindowsIgnoreTheFileSizeSignalFromTheirStart) {
  TempDir home;
  // Their settings and logs go to the test's folder.
  for (const char* name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(name, home.path().c_str(), 1);
  const std::vector<std::vector<std::string>> programs = {
      {RAVELIN_PROGRAM}, {LINKSCOUT_PROGRAM, "--sysfs", home.path().string(), "--hive", (home / "hklm.reg").string()}};
  for (const std::vector<std::string>& args : programs) {
    SCOPED_TRACE(args[0]);
    const int null = open("/dev/null", O_WRONLY);
    const pid_t pid = SpawnProgram(args, null, null);
    ASSERT_GT(pid, 0);
    // SigIgn of /proc/<pid>/status: the ignored signals, a hexadecimal mask with bit n-1 for n.
    bool ignored = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ignored && std::chrono::steady_clock::now() < deadline) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("SigIgn:", 0) == 0) ignored = (std::stoull(line.substr(7), nullptr, 16) >> (SIGXFSZ - 1)) & 1;
      if (!ignored) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    WaitProgram(pid);
    close(null);
    EXPECT_TRUE(ignored);
  }
}
