/*
 * Runs the record tools as separate programs in a temporary directory and checks their exit
 * status, their standard output and their standard error. Recgen writes a .vmn and an .iab file
 * from a base path. Recconvert turns them into other kinds, cuts a time slice or moves a side to a
 * new date. Recdump prints one line per start, then a line of totals. Across these tests status 0
 * is success, 1 is a refused input or a failed write, and 2 is misuse of the command line.
 * HrwBuilder makes instrument record files byte by byte, and MakeNonRegularFiles supplies paths
 * that are not regular files.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "HrwBuilder.h"
#include "NonRegularFiles.h"
#include "ProgramRun.h"
#include "TempDir.h"

TEST(Recdump, PrintsEveryStartAndTheCounts) {
  TempDir dir;
  const auto base = dir / "pair";
  // Start 0 lasts 12.5 s and start 1 lasts 4 s. At 100 frames a second they give 1250 and 400
  // frames, 1650 in all, as the dump below shows.
  const ProgramRun gen = RunProgram({RECGEN_PROGRAM, "--channels", "3", "--starts", "2", "--start-s", "12.5,4", "--gap-s", "3",
                                        "--start-time", "2023-07-01 08:00:00", "--noise-mv", "0.5", base.string()});
  ASSERT_EQ(gen.status, 0);

  const ProgramRun vmn = RunProgram({RECDUMP_PROGRAM, (dir / "pair.vmn").string()});
  EXPECT_EQ(vmn.status, 0);
  // 2023-07-01 08:00:00 is 1,057,046,400 s after 1990; start 1 begins 13 + 3 s later.
  EXPECT_EQ(vmn.out,
            "start 0 first 0 frames 1250 seconds 1057046400 text Start 01/07/2023 08:00:00  >> Data: 1250\n"
            "start 1 first 1250 frames 400 seconds 1057046416 text Start 01/07/2023 08:00:16  >> Data: 400\n"
            "frames 1650 starts 2 channels 3 corrupted 0 ok 1\n");

  const ProgramRun iab = RunProgram({RECDUMP_PROGRAM, (dir / "pair.iab").string()});
  EXPECT_EQ(iab.status, 0);
  // The Iab file holds the same 1650 frames with a single channel, so its totals line differs from
  // the Vmn one only in the channel count.
  EXPECT_NE(iab.out.find("frames 1650 starts 2 channels 1 corrupted 0 ok 1\n"), std::string::npos);

  // A file cut inside a frame is refused: no start, ok 0, exit status 1.
  std::filesystem::resize_file(dir / "pair.vmn", 528 + 16 + 10);
  // Cut inside a frame, nothing before the cut is counted either: the totals line is all zeros.
  const ProgramRun cut = RunProgram({RECDUMP_PROGRAM, (dir / "pair.vmn").string()});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "frames 0 starts 0 channels 0 corrupted 0 ok 0\n");
}

// Each command line below is refused with status 2: 16 channels, a time base that is not a number
// or not a multiple of 10 ms, an unknown option, a start of 0 s, and no argument at all.
TEST(Recgen, RefusesBadOptions) {
  TempDir dir;
  const std::string x = (dir / "x").string();
  const std::vector<std::vector<std::string>> cases = {
      {RECGEN_PROGRAM, "--channels", "16", x}, {RECGEN_PROGRAM, "--time-base-ms", "abc", x},
      {RECGEN_PROGRAM, "--no-such-option", "1", x}, {RECGEN_PROGRAM, "--start-s", "0", x},
      {RECGEN_PROGRAM, "--time-base-ms", "2005", x}, {RECGEN_PROGRAM}};
  // The argument count and the last argument in the message tell which case failed; the bare
  // program name is the only one-element case.
  for (const auto& args : cases) EXPECT_EQ(RunProgram(args).status, 2) << args.size() << " " << args.back();
  // Refusal comes before any output is created, so the directory stays empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Recconvert, ConvertsBetweenEveryWrittenKindAndRecdumpReadsThemAll) {
  TempDir dir;
  const auto base = dir / "pair";
  ASSERT_EQ(RunProgram({RECGEN_PROGRAM, "--channels", "3", "--starts", "2", "--start-s", "12.5,4", "--gap-s", "3",
                        "--start-time", "2023-07-01 08:00:00", base.string()})
                .status,
            0);
  const std::string iab = (dir / "pair.iab").string(), vmn = (dir / "pair.vmn").string();
  const std::string xrw = (dir / "state.XRW").string();
  // Both sides go into one state file, and the upper-case .XRW extension is accepted.
  ASSERT_EQ(RunProgram({RECCONVERT_PROGRAM, iab, vmn, xrw}).status, 0);

  const std::string vmnDump = RunProgram({RECDUMP_PROGRAM, vmn}).out;
  const std::string iabDump = RunProgram({RECDUMP_PROGRAM, iab}).out;
  const ProgramRun state = RunProgram({RECDUMP_PROGRAM, xrw});
  EXPECT_EQ(state.status, 0);
  // The Iab side's line names the record data's channel count, which the Vmn file set.
  std::string iabInState = iabDump;
  // "channels 1" and "channels 3" are both 10 characters long, so the replacement leaves the rest
  // of the dump in place.
  iabInState.replace(iabInState.find("channels 1"), 10, "channels 3");
  // The state dump is the Iab part, then the Vmn part, then one line for results and time offset,
  // both 0 here.
  EXPECT_EQ(state.out, iabInState + vmnDump + "results 0 timeoffset 0\n");

  // Through the raw files and back: the same block file, byte for byte.
  const std::string vrw = (dir / "side.vrw").string(), back = (dir / "back.vmn").string();
  // A .vrw taken from the state file holds the Vmn side, whose dump matches the original .vmn
  // dump.
  ASSERT_EQ(RunProgram({RECCONVERT_PROGRAM, xrw, vrw}).status, 0);
  EXPECT_EQ(RunProgram({RECDUMP_PROGRAM, vrw}).out, vmnDump);
  ASSERT_EQ(RunProgram({RECCONVERT_PROGRAM, vrw, back}).status, 0);
  // Converting the raw file back to a .vmn must reproduce the generated file exactly.
  EXPECT_EQ(FileBytes(back), FileBytes(vmn));

  // With --records, each start line is followed by record lines that give the channel count and
  // the position.
  const ProgramRun records = RunProgram({RECDUMP_PROGRAM, "--records", vmn});
  EXPECT_NE(records.out.find("start 0 first 0 frames 1250 seconds 1057046400 text Start 01/07/2023 08:00:00  >> Data: 1250\n"
                             "record 0 channels 3 lat "),
            std::string::npos)
      << records.out;

  // A refused input leaves OUT as it was; misuse is status 2.
  std::vector<uint8_t> bytes = FileBytes(xrw);
  // Dropping the last 600 bytes makes the state file incomplete.
  bytes.resize(bytes.size() - 600);
  const std::string cut = (dir / "cut.xrw").string();
  WriteBytes(cut, bytes);
  const std::vector<uint8_t> before = FileBytes(vrw);
  // A refused conversion exits with status 1 and leaves the existing output file byte for byte as
  // it was.
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, cut, vrw}).status, 1);
  EXPECT_EQ(FileBytes(vrw), before);
  const ProgramRun cutDump = RunProgram({RECDUMP_PROGRAM, cut});
  EXPECT_EQ(cutDump.status, 1);
  // The cut state file is reported as two empty sides and no results, with status 1.
  EXPECT_EQ(cutDump.out,
            "frames 0 starts 0 channels 0 corrupted 0 ok 0\nframes 0 starts 0 channels 0 corrupted 0 ok 0\nresults 0 timeoffset 0\n");
  bytes = FileBytes(xrw);
  bytes[1] = 1;  // version 256
  WriteBytes(cut, bytes);
  // A state file with an unknown version is refused as bad data (status 1), not as misuse.
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, cut, vrw}).status, 1);
  // The status 2 cases are a .srw output, a missing output argument and a .txt input; none of them
  // touches the existing .vrw.
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, xrw, (dir / "x.srw").string()}).status, 2);
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, xrw}).status, 2);
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, (dir / "notes.txt").string(), vrw}).status, 2);
  EXPECT_EQ(FileBytes(vrw), before);
}

// Past a file-size limit (ulimit -f) the write fails with its reason, the status is 1 and no
// temporary file is left, instead of the program being killed without a word.
TEST(Recconvert, AFileSizeLimitIsAFailedWriteWithItsReason) {
  TempDir dir;
  // A 30 s start makes the converted output far larger than the 4096-byte limit set below.
  ASSERT_EQ(RunProgram({RECGEN_PROGRAM, "--start-s", "30", (dir / "pair").string()}).status, 0);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered, so it can be raised back to old without privilege.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit is set on this process just before the run and restored right after it, so only the
  // conversion writes under it.
  const ProgramRun r =
      RunProgram({RECCONVERT_PROGRAM, (dir / "pair.iab").string(), (dir / "pair.vmn").string(), (dir / "s.xrw").string()});
  // The limit is restored before any assertion can end the test, so a failure does not leave later
  // tests under it.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r.status, 1);
  // "File too large" is the system message for EFBIG. A write past the limit fails with it once
  // SIGXFSZ does not end the process.
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only the two inputs remain: the failed save left neither s.xrw nor any temporary file.
  EXPECT_EQ(left, (std::vector<std::string>{"pair.iab", "pair.vmn"}));
}

// A user's files that only look like what a killed save leaves stay where a save writes.
TEST(Recconvert, AUsersFileThatLooksLikeALeftoverSurvivesTheSave) {
  TempDir dir;
  ASSERT_EQ(RunProgram({RECGEN_PROGRAM, (dir / "p").string()}).status, 0);
  std::filesystem::create_directories(dir / "n");
  // All three are dot-prefixed names ending in .tmp. Two of them start with the target's name
  // y.vmn, and the last has very long numeric parts.
  const std::vector<std::string> alike = {".notes.2024.12.tmp", ".y.vmn.1.4.tmp", ".y.vmn.999999999.0000000000000000.tmp"};
  for (const std::string& name : alike) WriteBytes(dir / "n" / name, {'n', 'o', 't', 'e', 's'});
  ASSERT_EQ(RunProgram({RECCONVERT_PROGRAM, (dir / "p.vmn").string(), (dir / "n/y.vmn").string()}).status, 0);
  // Each file still holds its five bytes, so the save neither removed nor overwrote any of them.
  for (const std::string& name : alike) EXPECT_EQ(FileBytes(dir / "n" / name).size(), 5u) << name;
}

TEST(Recdump, ReadsInstrumentRecordsWithTheirPositions) {
  TempDir dir;
  HrwBlockSpec spec;
  spec.positionKind = 2;
  spec.zone = 31;
  spec.hemisphere = 'N';
  spec.easting = 500000;
  spec.altitude = 12.25;
  HrwBuilder b;
  // Two results at the same second, each with two values, are read back as one start of two frames
  // and two channels.
  b.header(spec).result(1057046400, 0, {1, 2}).result(1057046400, 1, {3, 4});
  const std::string hrw = (dir / "r.HRW").string();
  WriteBytes(hrw, b.bytes());
  const ProgramRun dump = RunProgram({RECDUMP_PROGRAM, "--records", hrw});
  EXPECT_EQ(dump.status, 0);
  // The dump prints latitude and longitude with four decimals, and the altitude 12.25 with one.
  EXPECT_EQ(dump.out,
            "start 0 first 0 frames 2 seconds 1057046400 text Start 01/07/2023 08:00:00  >> Data: 2\n"
            "record 0 channels 2 lat 0.0000 lon 300.0000 alt 12.2\n"
            "frames 2 starts 1 channels 2 corrupted 0 ok 1\n");
  // Through a raw file: the same starts.
  const std::string vrw = (dir / "r.vrw").string();
  // The raw file made from the instrument file must give the same dump text, record lines
  // included.
  ASSERT_EQ(RunProgram({RECCONVERT_PROGRAM, hrw, vrw}).status, 0);
  EXPECT_EQ(RunProgram({RECDUMP_PROGRAM, "--records", vrw}).out, dump.out);
}

TEST(Recconvert, SplitsASliceAndRedatesASide) {
  TempDir dir;
  const auto base = dir / "pair";
  ASSERT_EQ(RunProgram({RECGEN_PROGRAM, "--channels", "3", "--starts", "2", "--start-s", "20", "--gap-s", "3",
                        "--start-time", "2023-07-01 08:00:00", base.string()})
                .status,
            0);
  const std::string vmn = (dir / "pair.vmn").string();
  // Three values a frame: 32 frames a block; 2 .. 3 s of start 1 are blocks from frame 200 on
  // until one begins after frame 300: 4 blocks.
  const std::string slice = (dir / "slice.vmn").string();
  ASSERT_EQ(RunProgram({RECCONVERT_PROGRAM, "--split", "2", "3", "--start", "1", vmn, slice}).status, 0);
  // The slice's start is stamped 2 s into start 1. Start 1 begins 23 s after start 0 (20 s plus
  // the 3 s gap), so the time is 1057046400 + 23 + 2.
  EXPECT_EQ(RunProgram({RECDUMP_PROGRAM, slice}).out,
            "start 0 first 0 frames 128 seconds 1057046425 text Start 01/07/2023 08:00:25  >> Data: 128\n"
            "frames 128 starts 1 channels 3 corrupted 0 ok 1\n");
  // A window from 30 to 40 s lies past the end of a 20 s start, so nothing can be written: status
  // 1.
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, "--split", "30", "40", vmn, slice}).status, 1);
  // The same kind of split with a .vrw output is misuse: status 2.
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, "--split", "0", "1", vmn, (dir / "x.vrw").string()}).status, 2);

  const std::string moved = (dir / "moved.vmn").string();
  // Redating moves start 0 to the given time, and start 1 keeps its 23 s distance: 1073012645 +
  // 23.
  ASSERT_EQ(RunProgram({RECCONVERT_PROGRAM, "--redate", "2024-01-02 03:04:05.000", vmn, moved}).status, 0);
  EXPECT_EQ(RunProgram({RECDUMP_PROGRAM, moved}).out,
            "start 0 first 0 frames 2000 seconds 1073012645 text Start 02/01/2024 03:04:05  >> Data: 2000\n"
            "start 1 first 2000 frames 2000 seconds 1073012668 text Start 02/01/2024 03:04:28  >> Data: 2000\n"
            "frames 4000 starts 2 channels 3 corrupted 0 ok 1\n");
  // A date before 1990 is a valid argument that the data cannot take (status 1); a month of 13 is
  // not a date at all (status 2).
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, "--redate", "1989-12-31 23:59:59.000", vmn, moved}).status, 1);
  EXPECT_EQ(RunProgram({RECCONVERT_PROGRAM, "--redate", "2024-13-02 03:04:05.000", vmn, moved}).status, 2);
}

TEST(Recdump, RefusesWhatIsNotARegularFileAtOnce) {
  // Each extension gets its own directory and its own set of non-regular paths.
  for (const char* ext : {".vmn", ".hrw", ".irw", ".xrw"}) {
    TempDir dir;
    const auto bad = MakeNonRegularFiles(dir.path(), ext);
    for (const NonRegularFile& f : bad) {
      SCOPED_TRACE(f.path.filename().string());
      ProgramRun r;
      // EndsWithin(10, ...) must hold for the run, so recdump has to return on such a path rather
      // than wait on it.
      EXPECT_TRUE(EndsWithin(10, [&] { r = RunProgram({RECDUMP_PROGRAM, f.path.string()}); }, bad[0].path));
      EXPECT_EQ(r.status, 1);
      // The error text names both the path and the reason MakeNonRegularFiles gave for it.
      EXPECT_NE(r.err.find(f.path.string()), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(f.reason), std::string::npos) << r.err;
    }
  }
}

TEST(Recdump, AFileThatHoldsNoStartIsRefused) {
  // Read to its end, but no record: random bytes (no block or record header a reader takes) and
  // an empty file fail with the reason, as the other refused files do.
  TempDir dir;
  std::vector<uint8_t> noise(20000);
  // A fixed seed makes the noise, and so the test, the same on every run.
  std::mt19937 engine(33);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(engine());
  for (const char* name : {"random.vmn", "empty.hrw", "empty.iab"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    // rfind at position 0 is a prefix test: only random.vmn gets the noise, and the other two
    // files are written empty.
    WriteBytes(path, std::string(name).rfind("random", 0) == 0 ? noise : std::vector<uint8_t>{});
    const ProgramRun r = RunProgram({RECDUMP_PROGRAM, path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" ok 0\n"), std::string::npos) << r.out;
    // Standard output still ends with a totals line of ok 0, while the reason goes to the standard
    // error.
    EXPECT_NE(r.err.find("recdump: no start found in " + path + "\n"), std::string::npos) << r.err;
  }
}

TEST(Recdump, AReadersWarningsGoToTheStandardError) {
  // Seen only in the window's log before: a position that does not convert and a cut result.
  TempDir dir;
  HrwBlockSpec spec;
  spec.positionKind = 2;
  spec.zone = 31;
  spec.hemisphere = 'N';
  // A NaN easting cannot become a latitude and longitude, which triggers the position warning.
  spec.easting = std::numeric_limits<double>::quiet_NaN();
  HrwBuilder b;
  b.header(spec).result(1057046400, 0, {1, 2}).result(1057046400, 1, {3, 4});
  std::vector<uint8_t> bytes = b.bytes();
  // Cutting 3 bytes off the end leaves the last result incomplete, which triggers the second
  // warning.
  bytes.resize(bytes.size() - 3);
  const std::string hrw = (dir / "warn.hrw").string();
  WriteBytes(hrw, bytes);
  const ProgramRun dump = RunProgram({RECDUMP_PROGRAM, hrw});
  // Warnings do not fail the run, so the status stays 0.
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.err.find("recdump: " + hrw + ": result cut by the end of the file"), std::string::npos) << dump.err;
  EXPECT_NE(dump.err.find("recdump: " + hrw + ": record 0: position not converted : "), std::string::npos) << dump.err;
  // Recconvert prints the same warnings, each prefixed with its own program name and the path.
  const ProgramRun convert = RunProgram({RECCONVERT_PROGRAM, hrw, (dir / "out.vrw").string()});
  EXPECT_EQ(convert.status, 0) << convert.err;
  EXPECT_NE(convert.err.find("recconvert: " + hrw + ": result cut by the end of the file"), std::string::npos) << convert.err;
  EXPECT_NE(convert.err.find("recconvert: " + hrw + ": record 0: position not converted : "), std::string::npos);
}
