#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

TEST(SaveFile, OnlyTheTargetsOwnTemporaryNamesAreRemoved) {
  TempDir dir;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string pid = std::to_string(gone);
  const std::vector<std::string> kept = {
      ".other.binx." + pid + ".5.tmp",  // another target's
      ".set.binx." + pid + ".tmp",      // not the pattern
      ".set.binx.x" + pid + ".5.tmp",
      ".set.binx." + pid + ".5.tmp.bak",
  };
  for (const std::string& name : kept) SaveBytes(dir / name, "k", 1);
  SaveBytes(dir / (".set.binx." + pid + ".5.tmp"), "gone", 4);
  SaveBytes(dir / "set.binx", "new", 3);
  std::vector<std::string> left = HiddenFiles(dir.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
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
