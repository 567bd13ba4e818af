// The data sorting: name rules, the copy that never overwrites, the sort over generated folders,
// and recsort.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "FolderScan.h"
#include "ProgramRun.h"
#include "RecordGenerator.h"
#include "SaveFile.h"
#include "SortData.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// A small record pair: 6 s, one channel.
void WritePair(const fs::path& base) {
  // Every test in this file uses the same 600-frame, one-channel pair; WriteRecordPair puts a .vmn
  // and an .iab at base.
  recgen::RecordParams p;
  p.startFrames = {600};
  p.channels = std::vector<recgen::ChannelSignal>(1);
  recgen::WriteRecordPair(p, base);
}

// Gives the first frame of the first data block a value count other than its configuration's:
// the reader then marks the file Corrupted.
void Corrupt(const fs::path& file) {
  // The size check makes sure the changed byte exists; only its upper four bits are replaced, with
  // 3, and the lower four are kept.
  std::vector<uint8_t> bytes = FileBytes(file);
  ASSERT_GT(bytes.size(), 528u + 20u);
  bytes[528 + 16] = static_cast<uint8_t>((bytes[528 + 16] & 0x0f) | (3 << 4));
  WriteBytes(file, bytes);
}

// Records each sink call as a string, in the order the sort makes them; onStep runs inside
// ProgressStep, so a test can act at a chosen step.
class RecordingSink : public SortSink {
 public:
  std::vector<std::string> calls;
  std::function<void()> onStep;
  void ProgressStart(int maximum) override { calls.push_back("start " + std::to_string(maximum)); }
  void ProgressStep() override {
    calls.push_back("step");
    if (onStep) onStep();
  }
  void Error(const std::string& text) override { calls.push_back("error " + text); }
  void Finished() override { calls.push_back("finished"); }
  void Report(const std::string& text) override { calls.push_back("report " + text); }
};

// The empty source-folder list leaves SortFiles no folder to test the destination against; the
// stop flag starts false.
struct Sort {
  RecordingSink sink;
  std::atomic<bool> stop{false};
  SortOutcome Run(const std::vector<std::string>& files, const fs::path& dest) {
    return SortFiles(files, {}, dest.string(), sink, stop);
  }
};

// Collects relative paths of regular files only, sorted so that comparisons do not depend on the
// directory order.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The digits between VF or IF and DAT are kept as written (12 stays 12), and a lower-case folder
// name is accepted. The name 1234@230517_1 gets no day folder, so it goes to the destination root.
// A folder with one digit, the parts in another order, a file name without exactly one '@', or no
// folder at all is refused.
TEST(SortNamesTest, TargetsAndErrorsFollowTheFolderAndFileNames) {
  struct Case {
    const char* source;
    const char* target;  // empty: refused with `error`
    const char* error;
  } cases[] = {
      {"/in/VF0012DAT/1234@230517_101530.vmn", "/out/23-05-17/1234-0012@230517_101530.vmn", ""},
      {"/in/IF0012DAT/1234@230517_101530.iab", "/out/23-05-17/1234-0012@230517_101530.iab", ""},
      {"/in/VF12DAT/1234@230517_101530.vmn", "/out/23-05-17/1234-12@230517_101530.vmn", ""},
      {"/in/vf0012dat/1234@230517_101530.vmn", "/out/23-05-17/1234-0012@230517_101530.vmn", ""},
      {"/in/VF0012DAT/1234@230517_1.vmn", "/out/1234-0012@230517_1.vmn", ""},
      {"/in/VF1DAT/1234@230517_101530.vmn", "",
       "Error : Directory name is incorrect : \"VF1DAT\". The directory must be name VF****DAT or IF****DAT "
       "where * are numbers"},
      {"/in/DATA0012VF/1234@230517_101530.vmn", "",
       "Error : Directory name is incorrect : \"DATA0012VF\". The directory must be name VF****DAT or "
       "IF****DAT where * are numbers"},
      {"/in/VF0012DAT/1234_230517.vmn", "", "Error format name : 1234_230517.vmn"},
      {"/in/VF0012DAT/12@34@230517.vmn", "", "Error format name : 12@34@230517.vmn"},
      {"1234@230517_101530.vmn", "", "Error format name : 1234@230517_101530.vmn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string error;
    // On success SortTarget joins /out, the day folder and the new name.
    const std::optional<std::string> target = SortTarget(c.source, "/out", error);
    EXPECT_EQ(target.value_or(""), c.target);
    EXPECT_EQ(error, c.error);
  }
}

TEST(SortDataTest, ThreeFilesWithTheSecondCorruptedAreAllCopiedAndTheSecondReported) {
  TempDir in, out;
  const fs::path folder = in / "VF0012DAT";
  fs::create_directories(folder);
  WritePair(folder / "1234@230517_101530");
  WritePair(folder / "1235@230517_111530");
  const std::vector<std::string> files = {(folder / "1234@230517_101530.vmn").string(),
                                          (folder / "1235@230517_111530.vmn").string(),
                                          (folder / "1234@230517_101530.iab").string()};
  // Only the second .vmn is corrupted; its .iab is not in the list.
  Corrupt(files[1]);

  Sort sort;
  const SortOutcome outcome = sort.Run(files, out.path());
  EXPECT_EQ(outcome.end, SortEnd::Finished);
  // The corrupted file is still copied and named in the report, and the sort still ends Finished.
  EXPECT_EQ(outcome.report, "Copy complete.\n\nFiles corrupted :\n" + files[1] + "\n");
  EXPECT_EQ(FilesUnder(out.path()), (std::vector<std::string>{"23-05-17/1234-0012@230517_101530.iab",
                                                              "23-05-17/1234-0012@230517_101530.vmn",
                                                              "23-05-17/1235-0012@230517_111530.vmn"}));
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path name = fs::path(files[i]).filename();
    const std::string newName = name.string().insert(4, "-0012");
    EXPECT_EQ(FileBytes(out / "23-05-17" / newName), FileBytes(files[i])) << name;
  }
  // Six steps, then the end and the report.
  EXPECT_EQ(sort.sink.calls.front(), "start 6");
  EXPECT_EQ(std::count(sort.sink.calls.begin(), sort.sink.calls.end(), "step"), 6);
  // The end comes before the report, and both come after every step.
  EXPECT_EQ(sort.sink.calls[sort.sink.calls.size() - 2], "finished");
  EXPECT_EQ(sort.sink.calls.back(), "report " + outcome.report);
}

TEST(SortDataTest, UnreadableFilesExistingTargetsAndFailedCopiesAreReported) {
  TempDir in, out;
  const fs::path folder = in / "IF0007DAT";
  fs::create_directories(folder);
  WritePair(folder / "1@230517_101530");
  WritePair(folder / "2@230517_101530");
  WritePair(folder / "3@230517_101530");
  const fs::path truncated = folder / "1@230517_101530.iab";
  std::vector<uint8_t> bytes = FileBytes(truncated);
  // The reader cannot read the first frame whole; the file is reported corrupted, yet it is copied
  // as it is.
  bytes.resize(528 + 16 + 6);  // ends inside the first frame
  WriteBytes(truncated, bytes);
  // A raw file is copied without a check: the block reader's verdict would mean nothing.
  WriteBytes(folder / "4@230517_101530.irw", {1, 2, 3});

  fs::create_directories(out / "23-05-17");
  const fs::path same = out / "23-05-17/2-0007@230517_101530.vmn";
  // An identical file already under the target name is not reported: the outcome below names only
  // file 3.
  fs::copy_file(folder / "2@230517_101530.vmn", same);
  const fs::path other = out / "23-05-17/3-0007@230517_101530.vmn";
  // Different bytes under the target name: that copy is refused and these three bytes stay.
  WriteBytes(other, {9, 9, 9});

  const std::vector<std::string> files = {truncated.string(), (folder / "2@230517_101530.vmn").string(),
                                          (folder / "3@230517_101530.vmn").string(),
                                          (folder / "4@230517_101530.irw").string()};
  Sort sort;
  const SortOutcome outcome = sort.Run(files, out.path());
  ASSERT_EQ(outcome.corrupted.size(), 1u);
  // "path : reason", the path once.
  EXPECT_EQ(outcome.corrupted[0].rfind(truncated.string() + " : ", 0), 0u) << outcome.corrupted[0];
  // rfind at 0 tests the start; find from offset 1 finding nothing shows the path is not repeated
  // in the reason.
  EXPECT_EQ(outcome.corrupted[0].find(truncated.string(), 1), std::string::npos) << outcome.corrupted[0];
  ASSERT_EQ(outcome.notCopied.size(), 1u);
  EXPECT_EQ(outcome.notCopied[0], files[2] + " : another file exists as " + other.string());
  EXPECT_EQ(FileBytes(other), (std::vector<uint8_t>{9, 9, 9}));
  EXPECT_EQ(FileBytes(out / "23-05-17/1-0007@230517_101530.iab"), FileBytes(truncated));
  EXPECT_EQ(FileBytes(out / "23-05-17/4-0007@230517_101530.irw"), (std::vector<uint8_t>{1, 2, 3}));
  // Corrupted files come before files not copied, and with a file not copied the report starts
  // Copy incomplete instead of Copy complete.
  EXPECT_EQ(outcome.report, "Copy incomplete.\n\nFiles corrupted :\n" + outcome.corrupted[0] +
                                "\n\nFiles not copied :\n" + outcome.notCopied[0] + "\n");

  // A copy that fails part-way leaves nothing behind.
  const int64_t previous = SetCopyWriteLimitForTesting(1000);
  TempDir out2;
  Sort failing;
  const SortOutcome failed = failing.Run({files[1]}, out2.path());
  SetCopyWriteLimitForTesting(previous);
  ASSERT_EQ(failed.notCopied.size(), 1u);
  EXPECT_EQ(failed.notCopied[0].rfind(files[1] + " : ", 0), 0u);
  // Neither the target nor a temporary file is left.
  EXPECT_EQ(FilesUnder(out2.path()), std::vector<std::string>{});
}

TEST(SortDataTest, ANameErrorStopsTheCopyingAndKeepsWhatWasCopied) {
  TempDir in, out;
  const fs::path folder = in / "VF0012DAT";
  fs::create_directories(folder);
  WritePair(folder / "1@230517_101530");
  WritePair(folder / "2@230517_101530");
  // nameless.vmn holds a good record under a name without '@'.
  fs::copy_file(folder / "2@230517_101530.vmn", folder / "nameless.vmn");
  const std::vector<std::string> files = {(folder / "1@230517_101530.vmn").string(), (folder / "nameless.vmn").string(),
                                          (folder / "2@230517_101530.vmn").string()};
  Sort sort;
  const SortOutcome outcome = sort.Run(files, out.path());
  EXPECT_EQ(outcome.end, SortEnd::NameError);
  EXPECT_EQ(outcome.error, "Error format name : nameless.vmn");
  EXPECT_EQ(outcome.report, "");
  // The first file stays copied; the third is never reached.
  EXPECT_EQ(FilesUnder(out.path()), std::vector<std::string>{"23-05-17/1-0012@230517_101530.vmn"});
  // The error is the sink's last call, with no report after it.
  EXPECT_EQ(sort.sink.calls.back(), "error Error format name : nameless.vmn");
}

TEST(SortDataTest, CancelStopsBetweenFilesAndInsideACopyWithNothingLeftOfIt) {
  TempDir in, out;
  const fs::path folder = in / "VF0012DAT";
  fs::create_directories(folder);
  WritePair(folder / "1@230517_101530");
  const std::vector<std::string> files = {(folder / "1@230517_101530.vmn").string(),
                                          (folder / "1@230517_101530.iab").string()};
  // Stop asked during the check (the copying, which runs beside it, may be done already) and
  // after the first file's copy: only what was copied before the stop keeps its name, and no
  // temporary file stays.
  struct Case {
    int stopAtStep;
    std::vector<std::string> kept;
  } cases[] = {{1, {}}, {2, {}}, {3, {"23-05-17/1-0012@230517_101530.vmn"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAtStep);
    TempDir dest;
    Sort sort;
    int steps = 0;
    // onStep runs from inside the sort, so the stop set here is seen at the sort's next look at
    // the flag.
    sort.sink.onStep = [&] {
      if (++steps == c.stopAtStep) {
        // Time for the copying to run ahead.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sort.stop = true;
      }
    };
    const SortOutcome outcome = sort.Run(files, dest.path());
    // All three stop points end the same way: Cancelled, the same report as the last sink call,
    // and only the kept files in the destination.
    EXPECT_EQ(outcome.end, SortEnd::Cancelled);
    EXPECT_EQ(outcome.report, "Sort cancelled.\n");
    EXPECT_EQ(FilesUnder(dest.path()), c.kept);
    EXPECT_EQ(sort.sink.calls.back(), "report Sort cancelled.\n");
  }

  // Inside a copy: neither the target nor the temporary file remains.
  TempDir out2;
  // The flag is set before the call, so the copy is cancelled and leaves nothing.
  std::atomic<bool> stop{true};
  const CopyResult copy = CopyWithoutOverwrite(files[0], out2 / "copy.vmn", &stop);
  EXPECT_EQ(copy.outcome, CopyOutcome::Cancelled);
  EXPECT_EQ(FilesUnder(out2.path()), std::vector<std::string>{});
}

// A pid that no process has any more: a child that has ended and been waited for.
pid_t GonePid() {
  // The child exits at once and waitpid reaps it, so the returned pid names no running process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(SortDataTest, TemporaryFilesOfKilledSortsGoWhenTheNextSortWritesThere) {
  TempDir in, out;
  const fs::path folder = in / "VF0012DAT";
  fs::create_directories(folder);
  WritePair(folder / "1@230517_101530");
  const fs::path day = out / "23-05-17";
  fs::create_directories(day);
  // What a sort killed in the middle of a copy leaves, next to a copy of a sort that still runs
  // and files of the user's that only look alike.
  const pid_t gonePid = GonePid();
  const std::string gone = std::to_string(gonePid);
  // This process's pid marks the file as belonging to a sort that still runs, so it must be kept.
  const std::string running = TemporaryFileName("3-0012@230517_101530.vmn", ::getpid(), 5);
  // These names share parts of a temporary name (the gone pid, a .tmp end) but are not made by
  // TemporaryFileName, so they must survive.
  const std::vector<std::string> alike = {"." + gone + ".tmp", "notes." + gone + ".1.tmp",
                                          ".x.vmn." + gone + ".1.tmp", ".notes.2024.12.tmp"};
  // Two temporary files of the gone pid sit in the day folder the sort below writes into; they
  // must go.
  for (const std::string& name : {TemporaryFileName("2-0012@230517_101530.vmn", gonePid, 77),
                                  TemporaryFileName("x.vmn", gonePid, 1), running})
    WriteBytes(day / name, {1, 2});
  for (const std::string& name : alike) WriteBytes(day / name, {1, 2});
  fs::create_directories(out / "other");
  // This is a temporary file of the same gone pid in a folder the sort never writes to.
  const std::string other = TemporaryFileName("y.vmn", gonePid, 1);
  WriteBytes(out / "other" / other, {1});

  Sort sort;
  const SortOutcome outcome = sort.Run({(folder / "1@230517_101530.vmn").string()}, out.path());
  // Removing left-overs adds nothing to the report.
  EXPECT_EQ(outcome.report, "");
  std::vector<std::string> kept = alike;
  kept.push_back(running);
  kept.push_back("1-0012@230517_101530.vmn");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(FilesUnder(day), kept);
  // Only the folders the sort wrote into are looked at.
  EXPECT_TRUE(fs::exists(out / "other" / other));
}

TEST(SortDataTest, CopiesOfAFolderAreFlushedTogetherAndNamedInOrder) {
  TempDir in, out;
  const fs::path folder = in / "VF0012DAT";
  fs::create_directories(folder);
  WritePair(folder / "1@230517_101530");
  WritePair(folder / "2@230518_101530");
  // 3 << 20 is 3145728 bytes; adding i / 4096 shifts the pattern from one 4096-byte block to the
  // next, so a block written at the wrong offset shows.
  std::vector<uint8_t> big(3 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  WriteBytes(folder / "3@230517_111530.vmn", big);
  // Two day folders, visited 17, 17, 18, 17: four groups, one file that another holds already.
  fs::create_directories(out / "23-05-17");
  // A one-byte file already holds the target name of the first .iab, so that file is the one not
  // copied.
  WriteBytes(out / "23-05-17/1-0012@230517_101530.iab", {5});
  const std::vector<std::string> files = {
      (folder / "1@230517_101530.vmn").string(), (folder / "1@230517_101530.iab").string(),
      (folder / "2@230518_101530.vmn").string(), (folder / "3@230517_111530.vmn").string()};
  Sort sort;
  const SortOutcome outcome = sort.Run(files, out.path());
  EXPECT_EQ(outcome.notCopied, std::vector<std::string>{files[1] + " : another file exists as " +
                                                        (out / "23-05-17/1-0012@230517_101530.iab").string()});
  EXPECT_EQ(FilesUnder(out.path()),
            (std::vector<std::string>{"23-05-17/1-0012@230517_101530.iab", "23-05-17/1-0012@230517_101530.vmn",
                                      "23-05-17/3-0012@230517_111530.vmn", "23-05-18/2-0012@230518_101530.vmn"}));
  // The big file, copied after the sort went to 23-05-18 and back, arrives whole.
  EXPECT_EQ(FileBytes(out / "23-05-17/3-0012@230517_111530.vmn"), big);
  EXPECT_EQ(FileBytes(out / "23-05-18/2-0012@230518_101530.vmn"), FileBytes(files[2]));
}

TEST(SortDataTest, ADestinationInsideAFolderToSortIsRefusedBeforeAnything) {
  TempDir in;
  fs::create_directories(in / "VF0012DAT");
  WritePair(in / "VF0012DAT/1@230517_101530");
  const std::vector<std::string> files = {(in / "VF0012DAT/1@230517_101530.vmn").string()};
  // Trailing slashes and .. are resolved (VF0012DAT/../sorted/ is in/sorted), and a destination
  // equal to a source or under one of its sub-folders is refused. VF0012DAT2 only shares the text
  // VF0012DAT, so it is accepted. With no source folders nothing is checked.
  struct Case {
    fs::path destination;
    std::vector<std::string> sources;
    bool refused;
  } cases[] = {
      {in / "sorted", {in.path().string()}, true},
      {in / "VF0012DAT/../sorted/", {in.path().string() + "/"}, true},
      {in.path(), {in.path().string()}, true},
      {in / "VF0012DAT/out", {(in / "VF0012DAT").string()}, true},
      {in / "VF0012DAT2", {(in / "VF0012DAT").string()}, false},
      {in / "VF0012DAT2", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination.string());
    Sort sort;
    const SortOutcome outcome = SortFiles(files, c.sources, c.destination.string(), sort.sink, sort.stop);
    if (c.refused) {
      EXPECT_EQ(outcome.end, SortEnd::NameError);
      EXPECT_EQ(outcome.error, "Error : the destination folder \"" + c.destination.string() +
                                   "\" is inside the folder to sort \"" + c.sources[0] + "\"");
      // The error is the only sink call: the refusal comes before any progress start.
      EXPECT_EQ(sort.sink.calls, std::vector<std::string>{"error " + outcome.error});
      EXPECT_FALSE(fs::exists(c.destination / "23-05-17"));
    } else {
      EXPECT_EQ(outcome.end, SortEnd::Finished);
      EXPECT_TRUE(fs::exists(c.destination / "23-05-17/1-0012@230517_101530.vmn"));
      // The next case uses the same destination, so it is emptied first.
      fs::remove_all(c.destination);
    }
  }
}

TEST(FolderScanTest, SubFoldersComeFirstAndOnlyRecordExtensionsCount) {
  TempDir in;
  fs::create_directories(in / "a/b/c");
  // One record file per folder: the order within a folder is the file system's.
  for (const char* name : {"alpha.VMN", "a/beta.iab", "a/other.txt", "a/b/gamma.vrw", "a/b/c/delta.hrw"}) WriteBytes(in / name, {1});
  std::vector<std::string> list;
  // Extensions match without regard to case (alpha.VMN), other.txt is left out, delta.hrw is not
  // among SortDataExtensions, and sub-folders are listed before their parent.
  AddAllFilesFromFolder(list, in.path(), SortDataExtensions);
  EXPECT_EQ(list, (std::vector<std::string>{(in / "a/b/gamma.vrw").string(), (in / "a/beta.iab").string(),
                                            (in / "alpha.VMN").string()}));
  // The same walk again adds every file again; the batch scan does not.
  AddAllFilesFromFolder(list, in.path(), SortDataExtensions);
  // With no duplicate check, the list grows from 3 to 6.
  EXPECT_EQ(list.size(), 6u);
  std::vector<std::string> vmn;
  AddFilesFromFolder(vmn, in.path(), VmnListExtensions, true);
  // The second call adds nothing. VmnListExtensions takes delta.hrw but not beta.iab.
  AddFilesFromFolder(vmn, in.path(), VmnListExtensions, true);
  EXPECT_EQ(vmn, (std::vector<std::string>{(in / "a/b/c/delta.hrw").string(), (in / "a/b/gamma.vrw").string(),
                                           (in / "alpha.VMN").string()}));
  // A missing folder adds nothing and throws nothing.
  AddAllFilesFromFolder(list, in / "missing", SortDataExtensions);
  EXPECT_EQ(list.size(), 6u);
}

TEST(FolderScanTest, ARawFileTakesThePlaceOfItsBlockFile) {
  struct Case {
    std::vector<std::string> list;
    const char* file;
    bool isVmn;
    bool listed;
    std::vector<std::string> after;
  } cases[] = {
      {{"/d/r1.iab"}, "/e/r1.irw", false, false, {}},
      {{"/d/r1.vmn"}, "/e/r1.vrw", true, false, {}},
      {{"/d/r1.vmn"}, "/e/r1.vmn", true, true, {"/d/r1.vmn"}},
      {{"/d/r1.irw"}, "/e/r1.iab", false, true, {"/d/r1.irw"}},
      {{"/d/r1.iab"}, "/e/r2.iab", false, false, {"/d/r1.iab"}},
      {{"/d/IN0012.iab"}, "/d/IN001.iab", false, false, {"/d/IN0012.iab"}},
      {{"/d/x.vmn.bak"}, "/d/x.vmn", true, false, {"/d/x.vmn.bak"}},
  };
  // Base names are compared across folders. A raw file (.irw, .vrw) given while its block file
  // (.iab, .vmn) is listed removes that block file and returns false. A block file given while its
  // raw file is listed returns true and keeps the raw file. Names must match whole: IN001 does not
  // match IN0012, and x.vmn does not match x.vmn.bak.
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(IsListedRecord(c.list, c.file, c.isVmn), c.listed);
    EXPECT_EQ(c.list, c.after);
  }
}

TEST(RecsortTest, SortsGeneratedFoldersAndRefusesABadFolderName) {
  TempDir in, out;
  fs::create_directories(in / "VF0012DAT");
  fs::create_directories(in / "bad/VF1DAT");
  WritePair(in / "VF0012DAT/1234@230517_101530");
  WritePair(in / "bad/VF1DAT/1@230517_101530");
  // Prepends the program path, stores the program's output in output and returns its exit status.
  const auto run = [&](std::vector<std::string> args, std::string& output) {
    args.insert(args.begin(), RECSORT_PROGRAM);
    const ProgramRun r = RunProgram(args);
    output = r.out;
    return r.status;
  };
  std::string output;
  // The arguments are the destination, then the folders to sort; success prints nothing and
  // returns 0.
  EXPECT_EQ(run({out.path().string(), (in / "VF0012DAT").string()}, output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(FilesUnder(out.path()), (std::vector<std::string>{"23-05-17/1234-0012@230517_101530.iab",
                                                              "23-05-17/1234-0012@230517_101530.vmn"}));
  // The name error is printed with a newline, and the exit status is 1.
  EXPECT_EQ(run({out.path().string(), (in / "bad").string()}, output), 1);
  EXPECT_EQ(output,
            "Error : Directory name is incorrect : \"VF1DAT\". The directory must be name VF****DAT or IF****DAT "
            "where * are numbers\n");
  // With no folder to sort, the exit status is 2.
  EXPECT_EQ(run({out.path().string()}, output), 2);

  // A destination that does not exist yet, however deep: every file is copied.
  const fs::path deep = out / "new/deeper/still";
  // Every missing level of the destination is created.
  EXPECT_EQ(run({deep.string(), (in / "VF0012DAT").string()}, output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(FilesUnder(deep), (std::vector<std::string>{"23-05-17/1234-0012@230517_101530.iab",
                                                         "23-05-17/1234-0012@230517_101530.vmn"}));
  // Into a folder of the folders to sort: refused, nothing copied.
  EXPECT_EQ(run({(in / "sorted").string(), in.path().string()}, output), 1);
  EXPECT_EQ(output, "Error : the destination folder \"" + (in / "sorted").string() + "\" is inside the folder to sort \"" +
                        in.path().string() + "\"\n");
  // The refused destination is not even created.
  EXPECT_FALSE(fs::exists(in / "sorted"));
}
