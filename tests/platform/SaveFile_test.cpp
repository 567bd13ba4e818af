#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FileFaults.h"
#include "LibraryError.h"
#include "SaveFile.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {
std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(SaveFile, ReplacesWholeOrNotAtAll) {
  TempDir dir;
  const fs::path target = dir / "t.binx";
  SaveBytes(target, "old", 3);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    SaveFile file(target);
    file.write("new, longer", 11);
    EXPECT_EQ(Text(target), "old");  // untouched until commit
    EXPECT_TRUE(fs::exists(file.temporaryPath()));
    EXPECT_EQ(file.temporaryPath().parent_path(), target.parent_path());
  }  // destroyed without commit: the temporary file goes, the target stays
  EXPECT_EQ(Text(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  SaveBytes(target, "new", 3);
  EXPECT_EQ(Text(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);  // kept

  // A link keeps pointing at the file, which gets the new content.
  fs::create_symlink(target, dir / "link.binx");
  SaveBytes(dir / "link.binx", "linked", 6);
  EXPECT_TRUE(fs::is_symlink(dir / "link.binx"));
  EXPECT_EQ(Text(target), "linked");

  EXPECT_THROW(SaveFile(dir / "missing" / "x.binx"), FileError);
  EXPECT_THROW(SaveFile(dir.path()), FileError);  // a folder is not replaced
}

TEST(SaveFile, AFailedFlushTellsWhetherTheNewFileIsInPlace) {
  // commit() flushes the temporary file (fsync 1), renames it, then flushes the folder (fsync 2).
  struct Case {
    int failingFsync;
    const char* after;
    bool unconfirmed;
  };
  const Case cases[] = {{1, "old", false}, {2, "new", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingFsync);
    TempDir dir;
    const fs::path target = dir / "t.binx";
    SaveBytes(target, "old", 3);
    filefaults::ScopedFileFaults faults;
    filefaults::FailFsync(c.failingFsync, EIO);
    SaveFile file(target);
    file.write("new", 3);
    try {
      file.commit();
      ADD_FAILURE() << "the commit did not fail";
    } catch (const FileUnconfirmedError&) {
      EXPECT_TRUE(c.unconfirmed);
    } catch (const FileError&) {
      EXPECT_FALSE(c.unconfirmed);
    }
    EXPECT_EQ(Text(target), c.after);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST(SaveFile, ALinkToAMissingFileCreatesItAndAWriteProtectedFileIsRefused) {
  TempDir dir;
  fs::create_symlink("made.binx", dir / "link.binx");
  SaveBytes(dir / "link.binx", "made", 4);
  EXPECT_TRUE(fs::is_symlink(dir / "link.binx"));
  EXPECT_EQ(Text(dir / "made.binx"), "made");

  // Mode 444 in a folder the user may write: neither replaced nor changed.
  const fs::path target = dir / "made.binx";
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  try {
    SaveBytes(dir / "link.binx", "other", 5);
    ADD_FAILURE() << "the save was not refused";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + target.string() + ": the file is read-only");
  }
  EXPECT_EQ(Text(target), "made");
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

namespace {
// Names of the files in folder that start with a dot (the temporary files of saves).
std::vector<std::string> HiddenFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename().string());
  return names;
}
}  // namespace

TEST(SaveFile, KilledSavesLeaveNothingOnceTheNextSaveHasRun) {
  TempDir dir;
  const fs::path target = dir / "set.binx";
  SaveBytes(target, "first", 5);
  // 100 saves killed mid-way, each once its temporary file holds data.
  for (int kill = 0; kill < 100; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SaveFile file(target);
      const std::vector<char> chunk(4096, 'x');
      for (;;) file.write(chunk.data(), chunk.size());
    }
    const std::string mark = ".set.binx." + std::to_string(child) + ".";
    auto writing = [&] {
      for (const std::string& name : HiddenFiles(dir.path()))
        if (name.starts_with(mark) && fs::file_size(dir / name) > 0) return true;
      return false;
    };
    for (int wait = 0; wait < 5000 && !writing(); ++wait) ::usleep(1000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_FALSE(HiddenFiles(dir.path()).empty());  // the last kill left its file
  EXPECT_EQ(Text(target), "first");

  // A save of this process under way keeps its file; the killed saves' files go.
  SaveFile underWay(target);
  SaveBytes(target, "second", 6);
  EXPECT_EQ(Text(target), "second");
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{underWay.temporaryPath().filename().string()});
}

// A save removes what killed writers left anywhere in its folder, whatever the name they saved,
// and only that. A leftover is told by its name, which carries a mark of the program's own, by its
// lock, which its writer holds while it writes, and by its process: gone, or started after the
// file was written (after a reboot, process 1 is alive again).
TEST(SaveFile, ASaveRemovesTheLeftoversOfItsFolderAndKeepsThoseInUse) {
  TempDir dir;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string pid = std::to_string(gone);
  const std::string made = TemporaryFileName("set.binx", gone, 5);
  const std::string otherMark = TemporaryFileName("other.binx", gone, 5);
  const std::vector<std::string> kept = {
      ".set.binx." + pid + ".tmp",  // not the pattern
      ".set.binx.x" + pid + ".5.tmp",
      made + ".bak",
      TemporaryFileName("copy.vmn", ::getpid(), 3),  // this process's, written since it started
      TemporaryFileName("held.binx", 1, 9),          // locked by a writer that still writes
      // The user's, only alike: the old shape, and another name's mark.
      ".notes." + pid + ".12.tmp",
      ".set.binx." + pid + ".5.tmp",
      ".set.binx" + otherMark.substr(otherMark.find("." + pid + ".")),
  };
  const std::vector<std::string> removed = {
      made,
      otherMark,                                // another target's
      TemporaryFileName("old.binx", 1, 4),      // process 1 started after it was written: a reboot's
  };
  for (const std::string& name : kept) SaveBytes(dir / name, "k", 1);
  for (const std::string& name : removed) SaveBytes(dir / name, "gone", 4);
  for (const std::string& name : {TemporaryFileName("old.binx", 1, 4), TemporaryFileName("held.binx", 1, 9)})
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open((dir / TemporaryFileName("held.binx", 1, 9)).c_str(), O_WRONLY);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char x;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);

  SaveBytes(dir / "set.binx", "new", 3);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  std::vector<std::string> left = HiddenFiles(dir.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// A save onto something that is not a file names what it is.
TEST(SaveFile, ASaveOntoAFifoOrADeviceNamesItsKind) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directories(dir / "folder");
  const struct {
    fs::path target;
    std::string kind;
  } cases[] = {{dir / "fifo", "a FIFO"}, {"/dev/null", "a device"}, {dir / "folder", "a folder"}};
  for (const auto& c : cases) {
    try {
      SaveFile file(c.target);
      ADD_FAILURE() << c.target;
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot replace " + c.target.string() + ": " + c.kind + ", not a regular file");
    }
  }
}

// A range of another file copied into a save: by copy_file_range between two files, by the
// buffer from a pipe (which that call refuses); a source shorter than the range asked for and a
// full disk are failures that leave the target as it was.
TEST(SaveFile, CopiesARangeOfAnotherFileWholeOrFails) {
  TempDir dir;
  const fs::path source = dir / "source.bin", target = dir / "t.bin";
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  SaveBytes(source, bytes.data(), bytes.size());
  SaveBytes(target, "old", 3);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  {
    SaveFile file(target);
    file.write("head", 4);
    file.copyFrom(in, 5, bytes.size() - 9);
    file.write("tail", 4);
    file.commit();
  }
  EXPECT_EQ(Text(target), "head" + bytes.substr(5, bytes.size() - 9) + "tail");
  EXPECT_EQ(::lseek(in, 0, SEEK_CUR), 0);  // the source's own position stays

  struct Failure {
    const char* name;
    uint64_t offset, length;
    int64_t writeLimit;
  };
  const Failure failures[] = {
      {"source too short", 10, bytes.size(), -1},
      {"offset past the end", bytes.size() + 1, 1, -1},
      {"full disk", 0, bytes.size(), 1 << 20},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    const int64_t previous = SaveFile::setWriteLimitForTesting(f.writeLimit);
    {
      SaveFile file(target);
      EXPECT_THROW(file.copyFrom(in, f.offset, f.length), FileError);
      EXPECT_THROW(file.commit(), FileError);
    }
    SaveFile::setWriteLimitForTesting(previous);
    EXPECT_EQ(Text(target), "head" + bytes.substr(5, bytes.size() - 9) + "tail");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  ::close(in);

  // From a pipe, to its end: the buffer takes over.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const std::string piped = bytes.substr(0, 60000);
  ASSERT_EQ(::write(pipeFds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  ::close(pipeFds[1]);
  const int out = ::open((dir / "piped.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  EXPECT_EQ(CopyFileBytes(pipeFds[0], nullptr, out, UINT64_MAX), 0);
  ::close(out);
  ::close(pipeFds[0]);
  EXPECT_EQ(Text(dir / "piped.bin"), piped);
}
