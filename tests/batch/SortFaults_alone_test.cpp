// The sort on media and at moments that this machine's disk does not show by itself: a file
// system without no-replace renames and hard links (exFAT through FUSE), a range copy that ends
// early, a source cut between its check and its copy, FIFOs where files are expected, and the
// flush of the folders a sort makes. The faults come from system calls replaced below; each one
// passes through to the C library until a test switches its fault on.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ProgramRun.h"
#include "RecordGenerator.h"
#include "SortData.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Faults {
  std::atomic<bool> noRenameNoReplace{false};  // renameat2 with RENAME_NOREPLACE: EINVAL
  std::atomic<bool> noLinks{false};            // link: EPERM
  std::atomic<bool> dieAtRename{false};        // rename: the process ends there, as if killed
  std::atomic<long> rangeCopyStopsAfter{-1};   // copy_file_range returns 0 past this many bytes
  std::atomic<long> rangeCopied{0};
  std::function<void()> beforeFirstRangeCopy;  // called once, on the copying thread
  std::atomic<bool> rangeCopyHookDone{false};
  std::mutex fsyncMutex;
  std::vector<std::string> fsyncedFolders;     // folders flushed, by path
};
Faults faults;

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int oldFd, const char* oldPath, int newFd, const char* newPath, unsigned int flags) noexcept {
  if ((flags & RENAME_NOREPLACE) && faults.noRenameNoReplace) {
    errno = EINVAL;
    return -1;
  }
  static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return next(oldFd, oldPath, newFd, newPath, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (faults.noLinks) {
    errno = EPERM;
    return -1;
  }
  static const auto next = Next<int (*)(const char*, const char*)>("link");
  return next(from, to);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (faults.dieAtRename) ::_exit(9);
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size,
                                   unsigned int flags) {
  if (!faults.rangeCopyHookDone.exchange(true) && faults.beforeFirstRangeCopy) faults.beforeFirstRangeCopy();
  static const auto next = Next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
  const long stopAfter = faults.rangeCopyStopsAfter;
  if (stopAfter >= 0) {
    const long room = stopAfter - faults.rangeCopied;
    if (room <= 0) return 0;
    size = std::min<size_t>(size, static_cast<size_t>(room));
  }
  const ssize_t n = next(in, inOffset, out, outOffset, size, flags);
  if (n > 0) faults.rangeCopied += n;
  return n;
}

extern "C" int fsync(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    if (n > 0) {
      std::lock_guard lock(faults.fsyncMutex);
      faults.fsyncedFolders.emplace_back(path, static_cast<size_t>(n));
    }
  }
  static const auto next = Next<int (*)(int)>("fsync");
  return next(fd);
}

namespace {

// Every fault off again at the end of a test.
struct FaultScope {
  FaultScope() { Reset(); }
  ~FaultScope() { Reset(); }
  static void Reset() {
    faults.noRenameNoReplace = false;
    faults.noLinks = false;
    faults.dieAtRename = false;
    faults.rangeCopyStopsAfter = -1;
    faults.rangeCopied = 0;
    faults.beforeFirstRangeCopy = nullptr;
    faults.rangeCopyHookDone = false;
    std::lock_guard lock(faults.fsyncMutex);
    faults.fsyncedFolders.clear();
  }
};

void WritePair(const fs::path& base) {
  recgen::RecordParams p;
  p.startFrames = {600};
  p.channels = std::vector<recgen::ChannelSignal>(1);
  recgen::WriteRecordPair(p, base);
}

std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

class ReportSink : public QuietSortSink {
 public:
  std::function<void()> onStep, onReport;
  void ProgressStep() override {
    if (onStep) onStep();
  }
  void Report(const std::string&) override {
    if (onReport) onReport();
  }
};

SortOutcome RunSort(const std::vector<std::string>& files, const fs::path& dest, ReportSink& sink) {
  std::atomic<bool> stop{false};
  return SortFiles(files, {}, dest.string(), sink, stop);
}

// Every fault off, an instrument's folder holding the pair 1@230517_101530, and an empty
// destination.
class SortFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    WritePair(folder / "1@230517_101530");
  }
  FaultScope scope;
  TempDir in, out;
  const fs::path folder = in / "VF0012DAT";
};

}  // namespace

// An exFAT stick through FUSE: no no-replace rename, no hard links. Every file is still copied,
// and a name that is taken is still never replaced.
TEST_F(SortFaultsTest, CopiesWhereNeitherNoReplaceRenamesNorHardLinksWork) {
  WritePair(folder / "2@230517_101530");
  fs::create_directories(out / "23-05-17");
  const fs::path taken = out / "23-05-17/2-0012@230517_101530.vmn";
  WriteBytes(taken, {7, 7});
  const std::vector<std::string> files = {(folder / "1@230517_101530.vmn").string(),
                                          (folder / "1@230517_101530.iab").string(),
                                          (folder / "2@230517_101530.vmn").string()};
  faults.noRenameNoReplace = true;
  faults.noLinks = true;
  ReportSink sink;
  const SortOutcome outcome = RunSort(files, out.path(), sink);
  EXPECT_EQ(outcome.notCopied, std::vector<std::string>{files[2] + " : another file exists as " + taken.string()});
  EXPECT_EQ(outcome.report, "Copy incomplete.\n\nFiles not copied :\n" + outcome.notCopied[0] + "\n");
  EXPECT_EQ(FileBytes(out / "23-05-17/1-0012@230517_101530.vmn"), FileBytes(files[0]));
  EXPECT_EQ(FileBytes(out / "23-05-17/1-0012@230517_101530.iab"), FileBytes(files[1]));
  EXPECT_EQ(FileBytes(taken), (std::vector<uint8_t>{7, 7}));
  // No temporary file and no placeholder stays.
  EXPECT_EQ(FilesUnder(out.path()), (std::vector<std::string>{"23-05-17/1-0012@230517_101530.iab",
                                                              "23-05-17/1-0012@230517_101530.vmn",
                                                              "23-05-17/2-0012@230517_101530.vmn"}));
}

// A sort on such a stick stopped where its copy takes its name (killed, the stick pulled) leaves
// nothing under the copy's name, and the next sort makes the copy. An empty file under that name
// (what such a stop left before) is named as what it is, never taken for the copy.
TEST_F(SortFaultsTest, ASortStoppedAsItsCopyTakesItsNameLeavesNoLookAlikeAndTheNextSortCopies) {
  const std::vector<std::string> files = {(folder / "1@230517_101530.vmn").string()};
  const fs::path copy = out / "23-05-17/1-0012@230517_101530.vmn";
  faults.noRenameNoReplace = true;
  faults.noLinks = true;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    faults.dieAtRename = true;
    ReportSink sink;
    RunSort(files, out.path(), sink);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9) << "the sort never reached its rename";
  EXPECT_FALSE(fs::exists(copy));
  for (const std::string& name : FilesUnder(out.path()))
    EXPECT_EQ(fs::path(name).filename().string().front(), '.') << name;

  ReportSink sink;
  const SortOutcome next = RunSort(files, out.path(), sink);
  EXPECT_EQ(next.report, "");
  EXPECT_EQ(FileBytes(copy), FileBytes(files[0]));
  EXPECT_EQ(FilesUnder(out.path()), std::vector<std::string>{"23-05-17/1-0012@230517_101530.vmn"});

  fs::resize_file(copy, 0);
  const SortOutcome onEmpty = RunSort(files, out.path(), sink);
  EXPECT_EQ(onEmpty.notCopied,
            std::vector<std::string>{files[0] + " : an empty file, not a finished copy, exists as " + copy.string()});
  EXPECT_EQ(fs::file_size(copy), 0u);
}

// A range copy that ends before the source's size is a failed copy, not the end of the file.
TEST_F(SortFaultsTest, ARangeCopyThatEndsEarlyIsAFailedCopy) {
  TempDir dir;
  std::vector<uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  WriteBytes(dir / "source", bytes);
  faults.rangeCopyStopsAfter = 4096;
  const CopyResult copy = CopyWithoutOverwrite(dir / "source", dir / "copy");
  EXPECT_EQ(copy.outcome, CopyOutcome::Failed);
  EXPECT_EQ(copy.reason, "copied 4096 of 100000 bytes");
  EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{"source"});
}

// The case: a record checked whole, then cut before the copying reached it. The copying
// of the first file waits until the second has been checked and cut.
TEST_F(SortFaultsTest, ASourceCutBetweenItsCheckAndItsCopyIsReportedNotCopied) {
  const std::vector<std::string> files = {(folder / "1@230517_101530.iab").string(),
                                          (folder / "1@230517_101530.vmn").string()};
  std::mutex m;
  std::condition_variable cv;
  bool cut = false;
  faults.beforeFirstRangeCopy = [&] {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return cut; });
  };
  ReportSink sink;
  int steps = 0;
  sink.onStep = [&] {
    if (++steps != 2) return;
    ASSERT_EQ(::truncate(files[1].c_str(), 5000), 0);
    std::lock_guard lock(m);
    cut = true;
    cv.notify_all();
  };
  const SortOutcome outcome = RunSort(files, out.path(), sink);
  EXPECT_TRUE(outcome.corrupted.empty());
  EXPECT_EQ(outcome.notCopied, std::vector<std::string>{files[1] + " : the file changed during the sort"});
  EXPECT_EQ(FilesUnder(out.path()), std::vector<std::string>{"23-05-17/1-0012@230517_101530.iab"});
  EXPECT_EQ(outcome.report.rfind("Copy incomplete.\n", 0), 0u) << outcome.report;
}

// A FIFO where a file is expected is never opened so that it could block: as an existing target
// (the byte comparison), and as a source whose target exists.
TEST_F(SortFaultsTest, AFifoAsTargetOrSourceIsNamedAndNeverWaitedOn) {
  fs::create_directories(out / "23-05-17");
  const fs::path fifoTarget = out / "23-05-17/1-0012@230517_101530.vmn";
  ASSERT_EQ(::mkfifo(fifoTarget.c_str(), 0644), 0);
  const fs::path fifoSource = folder / "2@230517_101530.vmn";
  ASSERT_EQ(::mkfifo(fifoSource.c_str(), 0644), 0);
  WriteBytes(out / "23-05-17/2-0012@230517_101530.vmn", {1});
  const std::vector<std::string> files = {(folder / "1@230517_101530.vmn").string(), fifoSource.string()};
  ReportSink sink;
  const SortOutcome outcome = RunSort(files, out.path(), sink);
  EXPECT_EQ(outcome.notCopied,
            (std::vector<std::string>{files[0] + " : a FIFO exists as " + fifoTarget.string(),
                                      files[1] + " : another file exists as " +
                                          (out / "23-05-17/2-0012@230517_101530.vmn").string()}));
  EXPECT_EQ(outcome.report.rfind("Copy incomplete.\n", 0), 0u);
}

// A power cut after the report keeps the copies in folders the sort made: each one is flushed
// in its parent before the report.
TEST_F(SortFaultsTest, FoldersTheSortMakesAreFlushedInTheirParentsBeforeTheReport) {
  fs::create_directories(folder / "x");
  const std::vector<std::string> files = {(folder / "1@230517_101530.vmn").string()};
  const fs::path dest = out / "new/deeper";
  ReportSink sink;
  std::vector<std::string> atReport;
  sink.onReport = [&] {
    std::lock_guard lock(faults.fsyncMutex);
    atReport = faults.fsyncedFolders;
  };
  // A report to show: a second file that is not there.
  const std::vector<std::string> withMissing = {files[0], (folder / "9@230517_101530.vmn").string()};
  const SortOutcome outcome = RunSort(withMissing, dest, sink);
  ASSERT_EQ(outcome.notCopied.size(), 1u);
  for (const fs::path& parent : {out.path(), out / "new", out / "new/deeper", out / "new/deeper/23-05-17"})
    EXPECT_NE(std::find(atReport.begin(), atReport.end(), fs::canonical(parent).string()), atReport.end())
        << parent;
}

// recsort's exit status follows what was copied: a destination past the file-size limit (as a
// full disk), a missing folder and a FIFO given as the folder all end with status 1 and a reason.
TEST_F(SortFaultsTest, RecsortExitsOneUnlessEveryFileWasCopied) {
  const fs::path fifo = in / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ProgramRun full = RunProgram({RECSORT_PROGRAM, (out / "full").string(), folder.string()});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.out.find("Copy incomplete.\n"), std::string::npos) << full.out;
  EXPECT_NE(full.out.find("File too large"), std::string::npos) << full.out;
  for (const std::string& name : FilesUnder(out / "full")) EXPECT_NE(name.find("23-05-17/"), 0u) << name;

  const struct {
    fs::path folder;
    std::string reason;
  } cases[] = {{in / "missing", "No such file or directory"}, {fifo, "a FIFO, not a folder"}};
  for (const auto& c : cases) {
    const ProgramRun r = RunProgram({RECSORT_PROGRAM, (out / "x").string(), c.folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error : cannot read the folder \"" + c.folder.string() + "\" : " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(out / "x"));
  }
}
