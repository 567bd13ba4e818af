// recexport on a generated pair: the exit status, the message and the file.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "RawFiles.h"
#include "RecExport.h"
#include "RecordGenerator.h"
#include "TempDir.h"

namespace {

// Holds what one in-process run of the tool gave: its exit status, left at -1 until the run
// returns, and all it wrote to standard error.
struct ToolRun {
  int status = -1;
  std::string err;
};

// Puts "recexport" ahead of the arguments so that argc counts it as argv[0]. The tool writes its
// errors to a temporary file, which is rewound and read back in 512-byte chunks once the run
// returns.
ToolRun RecExport(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"recexport"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  FILE* err = std::tmpfile();
  ToolRun r;
  r.status = RunRecExport(static_cast<int>(argv.size()), argv.data(), err);
  std::rewind(err);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, err)) r.err += buffer;
  std::fclose(err);
  return r;
}

// Counts CR LF pairs, so a file of fewer than two bytes gives 0 and a bare "\n" ending is not
// counted. For example, "a\r\nb\r\n" gives 2.
size_t CountLines(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  size_t n = 0;
  for (size_t i = 1; i < bytes.size(); ++i) n += bytes[i - 1] == '\r' && bytes[i] == '\n';
  return n;
}

}  // namespace

TEST(RecExport, WritesTheRawExportOfAPair) {
  TempDir dir;
  recgen::RecordParams p;
  // Two starts, of 500 and 300 frames. Start 1 then gives 300 lines plus the header, 301; "-1"
  // gives 500 + 300 + 1 = 801; start 0 gives 501.
  p.startFrames = {500, 300};
  p.channels.assign(3, recgen::ChannelSignal{});
  recgen::WriteRecordPair(p, dir / "pair");
  const std::string iab = (dir / "pair.iab").string(), vmn = (dir / "pair.vmn").string();

  struct Case {
    std::vector<std::string> args;
    int status;
    size_t lines;  // with the header; 0: no file
  } cases[] = {
      {{iab, vmn, "1", (dir / "start1.txt").string()}, 0, 301},
      {{iab, vmn, "-1", (dir / "none.txt").string()}, 0, 801},
      {{"-", vmn, "0", (dir / "novmn.txt").string()}, 0, 501},
      {{iab, "-", "-1", (dir / "noiab.txt").string()}, 0, 801},
      {{iab, vmn, "2", (dir / "past.txt").string()}, 1, 0},
      {{iab, vmn, "x", (dir / "x.txt").string()}, 1, 0},
      {{iab, (dir / "missing.vmn").string(), "0", (dir / "missing.txt").string()}, 1, 0},
      {{iab, vmn, "0", (dir / "no" / "folder.txt").string()}, 1, 0},
      {{iab, vmn, "0"}, 1, 0},
  };
  for (const Case& c : cases) {
    const ToolRun r = RecExport(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A successful run writes nothing to standard error, and every failing case writes something
    // there.
    EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
    // The case without an output path has no file to count.
    if (c.args.size() < 4) continue;
    EXPECT_EQ(CountLines(c.args[3]), c.lines) << c.args[3];
  }
  const std::string target = (dir / "no" / "folder.txt").string();
  // A result of rfind(..., 0) equal to 0 means the message begins with this prefix. The reason
  // after ": " is not checked.
  EXPECT_EQ(RecExport({iab, vmn, "0", target}).err.rfind("recexport: Cannot write " + target + ": ", 0), 0u);
}

// recexport reads block files: a raw or instrument record is named with what the tool reads, not
// said to hold no start.
TEST(RecExport, ARecordOfAnotherKindIsNamedNotSaidToHoldNoStart) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {500};
  auto records = std::make_unique<TRecordData>();
  recgen::WriteRecordPair(p, dir / "pair", *records);
  const std::string irw = (dir / "pair.irw").string(), vrw = (dir / "pair.vrw").string();
  ASSERT_TRUE(WriteRawFile(*records, RecordSide::Iab, irw).ok);
  ASSERT_TRUE(WriteRawFile(*records, RecordSide::Vmn, vrw).ok);
  // Each tuple holds the Iab argument, the Vmn argument and the path the message must name. "-"
  // leaves that side out.
  for (const auto& [iab, vmn, named] : {std::tuple{irw, std::string("-"), irw}, std::tuple{std::string("-"), vrw, vrw}}) {
    const ToolRun r = RecExport({iab, vmn, "0", (dir / "out.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "recexport: " + named + ": recexport reads .iab and .vmn block files\n");
    // A rejected input leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  }
}
