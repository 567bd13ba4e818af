// recpositions as a process: a generated pair rewritten from two tables, refusals, files that
// fail, and the KML export of a pair.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "BlockFile.h"
#include "RecordGenerator.h"
#include "NonRegularFiles.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The pair has two starts of 700 and 500 frames over 12 channels. The work folder holds the
// tables.
struct RecpositionsTest : ::testing::Test {
  TempDir in, out, work;
  fs::path base;
  void SetUp() override {
    recgen::RecordParams p;
    p.startFrames = {700, 500};
    p.channels = std::vector<recgen::ChannelSignal>(12);
    base = in / "Site@D12_T10";
    recgen::WriteRecordPair(p, base);
  }
  // Puts the program path first, so callers pass only options and files.
  ProgramRun Tool(std::vector<std::string> args) {
    args.insert(args.begin(), RECPOSITIONS_PROGRAM);
    return RunProgram(args);
  }
};

}  // namespace

TEST_F(RecpositionsTest, APairIsWrittenWithTheTablesPositionsAndP10AndP11Untouched) {
  WriteText(work / "iab.txt", "Site@D12_T10_Ca,5,0\n");
  // The vmn table has a byte-order mark and a CR LF ending. Both must still match P1.
  WriteText(work / "vmn.txt", "\xEF\xBB\xBFSite@D12_T10_P1,1.5,-2.25\r\n");
  // Kept to show the input file is left unchanged.
  const std::vector<uint8_t> input = FileBytes(base.string() + ".vmn");
  const ProgramRun r = Tool({"--iab-table", (work / "iab.txt").string(), "--vmn-table", (work / "vmn.txt").string(),
                                "--out", out.path().string(), base.string() + ".iab", base.string() + ".vmn"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each electrode prints as "name old -> new". The new part is empty when the table gives
  // nothing, as for Cb.
  EXPECT_NE(r.out.find("Site@D12_T10_Ca 10,0 -> 5,0\nSite@D12_T10_Cb 0,0 -> \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Site@D12_T10_P1 20,0 -> 1.5,-2.25\n"), std::string::npos);
  EXPECT_NE(r.out.find("Site@D12_T10_P10 110,0 -> \nSite@D12_T10_P11 120,0 -> \n"), std::string::npos);
  EXPECT_NE(r.out.find("written " + (out / "Site@D12_T10.iab").string() + "\nwritten " +
                       (out / "Site@D12_T10.vmn").string() + "\n"),
            std::string::npos);
  EXPECT_EQ(FileBytes(base.string() + ".vmn"), input);

  auto back = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(out / "Site@D12_T10.vmn", *back, RecordSide::Vmn).ok);
  ASSERT_EQ(back->VmnStarts.StartCount, 2);
  for (int s = 0; s < 2; ++s) {
    // Vmn electrode index k holds P(k-1): P1 is at 2, and P10 and P11 at 11 and 12 keep their
    // generated 110 and 120 in both starts.
    EXPECT_EQ(back->VmnStarts.Starts[s].Electrode[2].X, 1.5f);
    EXPECT_EQ(back->VmnStarts.Starts[s].Electrode[11].X, 110);  // P10
    EXPECT_EQ(back->VmnStarts.Starts[s].Electrode[12].X, 120);  // P11
  }
}

TEST_F(RecpositionsTest, ARefusalWritesNothingAndFailuresAreReportedPerFile) {
  // The y part "x" is not a number. This is refused before any file is written, so status is 1 and
  // the output folder stays empty.
  WriteText(work / "bad.txt", "Site@D12_T10_P2,1,x\n");
  ProgramRun r = Tool({"--vmn-table", (work / "bad.txt").string(), "--out", out.path().string(), base.string() + ".vmn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Site@D12_T10_P2 : y = x is not a number\n");
  EXPECT_TRUE(fs::is_empty(out.path()));

  const std::vector<uint8_t> bytes = FileBytes(base.string() + ".iab");
  // The first 550 bytes of a valid .iab, so the file is cut short.
  WriteBytes(in / "cut.iab", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 550));
  WriteText(out / "Site@D12_T10.vmn", "old");
  // One run with four inputs: a good .iab, the cut one, a missing .irw and the good .vmn, whose
  // output already exists.
  r = Tool({"--out", out.path().string(), base.string() + ".iab", (in / "cut.iab").string(),
            (in / "missing.irw").string(), base.string() + ".vmn"});
  EXPECT_EQ(r.status, 1);
  // The cut file still lists its Ca row, at 0,0.
  EXPECT_NE(r.out.find("cut_Ca 0,0 -> \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("written " + (out / "Site@D12_T10.iab").string() + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("failed " + (out / "cut.iab").string() + ": "), std::string::npos);
  // The output for missing.irw is named missing.iab.
  EXPECT_NE(r.out.find("failed " + (out / "missing.iab").string() + ": "), std::string::npos);
  // An existing output is not replaced by the tool. It is reported as failed and keeps its bytes.
  EXPECT_NE(r.out.find("failed " + (out / "Site@D12_T10.vmn").string() + ": the file exists and is not replaced\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(out / "cut.iab"));
  EXPECT_EQ(FileBytes(out / "Site@D12_T10.vmn"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(RecpositionsTest, AnElectrodeNamedTwiceWithTwoPositionsKeepsItsOwnAndIsNamed) {
  // P1 is given 1,2 and then 3,4, with a P2 row in between.
  WriteText(work / "vmn.txt", "Site@D12_T10_P1,1,2\nSite@D12_T10_P2,5,5\nSite@D12_T10_P1,3,4\n");
  const ProgramRun r =
      Tool({"--vmn-table", (work / "vmn.txt").string(), "--out", out.path().string(), base.string() + ".vmn"});
  // The clash is only a warning on stderr naming the table, so the status stays 0. P1 keeps 20,0
  // and P2 takes 5,5.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "recpositions: " + (work / "vmn.txt").string() +
                       ": Site@D12_T10_P1 : two rows of the table give different positions; the electrode keeps its "
                       "position\n");
  EXPECT_NE(r.out.find("Site@D12_T10_P1 20,0 -> \nSite@D12_T10_P2 30,0 -> 5,5\n"), std::string::npos) << r.out;
}

TEST_F(RecpositionsTest, ATableThatCannotBeReadWritesNothing) {
  // Each file would be rewritten with its old positions: the tool stops with the reason instead.
  auto bad = MakeNonRegularFiles(work.path(), ".txt");
  bad.push_back({"missing", work / "missing.txt", "No such file or directory"});
  WriteText(work / "good.txt", "Site@D12_T10_P1,1,2\n");
  for (const NonRegularFile& f : bad)
    for (const char* option : {"--vmn-table", "--iab-table"}) {
      SCOPED_TRACE(f.label + " " + option);
      // The other table is the good one, so the refusal comes from the bad table alone.
      const std::string other = std::string(option) == "--vmn-table" ? "--iab-table" : "--vmn-table";
      ProgramRun r;
      // Bounded to 10 seconds, so a table that blocks its open or never ends fails the test rather
      // than hanging it.
      EXPECT_TRUE(EndsWithin(
          10,
          [&] {
            r = Tool({option, f.path.string(), other, (work / "good.txt").string(), "--out", out.path().string(),
                      base.string() + ".iab", base.string() + ".vmn"});
          },
          bad[0].path));
      EXPECT_EQ(r.status, 1);
      // The same text the reader throws, plus a final newline. Nothing goes to stdout and nothing
      // is written.
      EXPECT_EQ(r.err, "Cannot read position table : " + f.path.string() + "\n" + f.reason + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

TEST_F(RecpositionsTest, TheKmlOfAPairCarriesBothRecordersInDegrees) {
  recgen::RecordParams p;
  p.latitudeNmea = 4830.5f;
  p.longitudeNmea = -130.25f;
  p.altitudeM = 152.5f;
  // The "&" and "<" in the names check XML escaping. The placemark name is the part before "_".
  recgen::WriteRecordPair(p, in / "AB&_1");
  // The second pair lies south: -3330 reads as -33.5 degrees and 1530 as 15.5 degrees.
  p.latitudeNmea = -3330.0f;
  p.longitudeNmea = 1530.0f;
  recgen::WriteRecordPair(p, in / "CD<_2");
  const ProgramRun r = Tool({"--kml", (work / "out.kml").string(), (in / "AB&_1.iab").string(), (in / "CD<_2.vmn").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> bytes = FileBytes(work / "out.kml");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("<name>AB&amp;</name>\r\n\t\t\t\t\t\t<Point>\r\n<coordinates>-1.504167,48.508333,152.500000"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<name>CD&lt;</name>\r\n\t\t\t\t\t\t<Point>\r\n<coordinates>15.500000,-33.500000,152.500000"),
            std::string::npos);
  // "--kml" with no record file gives status 2, apart from the 1 used for failed files.
  EXPECT_EQ(Tool({"--kml", "x"}).status, 2);
}
