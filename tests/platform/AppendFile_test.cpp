// Appending whole blocks to a log: at the end, flushed, with the reason when it cannot be written,
// no empty file left by a failure, and under the lock no block inside another.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppendFile.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

}  // namespace

TEST(AppendWhole, AppendsAndSaysWhyItCannot) {
  TempDir dir;
  for (const bool locked : {false, true}) {
    const fs::path log = dir / (locked ? "locked.log" : "plain.log");
    EXPECT_EQ(AppendWhole(log, "one\n", locked), "");
    EXPECT_EQ(AppendWhole(log, "two\n", locked), "");
    EXPECT_EQ(AppendWhole(log, "", locked), "");
    EXPECT_EQ(FileText(log), "one\ntwo\n");
    EXPECT_NE(AppendWhole(dir / "missing" / "a.log", "x", locked), "") << locked;
    EXPECT_NE(AppendWhole(dir.path(), "x", locked), "") << locked;  // a folder
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
}

// A full disk: the log that the append would have created is not left behind empty, and a block
// that did not fit leaves the file as it was.
TEST(AppendWhole, AFullDiskLeavesNoEmptyLogAndNoPartBlock) {
  TempDir dir;
  const fs::path mount = dir / "small";
  fs::create_directory(mount);
  if (geteuid() != 0 || ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "needs a small tmpfs";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{mount};
  // Fill the disk.
  {
    std::ofstream fill(mount / "fill", std::ios::binary);
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 16 && fill; ++i) fill << chunk;
  }
  const std::string big(64 * 1024, 'y');
  for (const bool locked : {false, true}) {
    const fs::path log = mount / (locked ? "locked.log" : "plain.log");
    EXPECT_NE(AppendWhole(log, big, locked), "") << locked;
    EXPECT_FALSE(fs::exists(log)) << locked;
  }
  // Room for the first block only.
  fs::remove(mount / "fill");
  const fs::path log = mount / "blocks.log";
  {
    std::ofstream fill(mount / "fill", std::ios::binary);
    fill << std::string(8 * 1024, 'x');
  }
  ASSERT_EQ(AppendWhole(log, "first\n", true), "");
  EXPECT_NE(AppendWhole(log, big, true), "");
  EXPECT_EQ(FileText(log), "first\n");
}

// Blocks appended by several writers at once stand whole, one after another.
TEST(AppendWhole, BlocksOfWritersAtOnceStayWhole) {
  TempDir dir;
  const fs::path log = dir / "shared.log";
  constexpr int kWriters = 4, kBlocks = 50;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      std::string block;
      for (int line = 0; line < 20; ++line) block += "writer " + std::to_string(w) + "\n";
      for (int b = 0; b < kBlocks; ++b) ASSERT_EQ(AppendWhole(log, block, true), "");
    });
  for (std::thread& t : writers) t.join();
  const std::string text = FileText(log);
  std::istringstream in(text);
  std::string line, first;
  int lines = 0;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n % 20 == 0) first = line;
    EXPECT_EQ(line, first) << "line " << n;
    ++lines;
  }
  EXPECT_EQ(lines, kWriters * kBlocks * 20);
}
