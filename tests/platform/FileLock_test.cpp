// The lock of a file that several programs rewrite: it excludes, its wait is bounded, a waiter
// whose file was replaced meanwhile locks the new one, and it leaves nothing of its own behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>

#include "FileFaults.h"
#include "FileLock.h"
#include "LibraryError.h"
#include "SaveFile.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Returns 0 when stat fails, such as for a missing path. A comparison against a waiter's inode
// then simply fails and does not throw.
uint64_t InodeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

}  // namespace

// With the first lock held, a second lock that may wait 50 ms throws FileError instead of
// blocking. Once the first lock is released, the same 50 ms wait succeeds, and identity() reports
// the file's size: 7 bytes for "records".
TEST(FileLockTest, ExcludesAnotherLockForABoundedWaitAndThenLetsItIn) {
  TempDir dir;
  const fs::path file = dir / "shared.binx";
  std::ofstream(file) << "records";
  // The lock is held through a unique_ptr so that reset() can release it in the middle of the
  // test.
  auto held = std::make_unique<FileLock>(file);
  EXPECT_THROW(FileLock(file, 50ms), FileError);
  held.reset();
  const FileLock after(file, 50ms);
  EXPECT_EQ(after.identity().Size, 7u);
}

// The waiter blocks for up to 10 s on the held lock while SaveBytes writes a new file at the path.
// Once the lock is released, the waiter must report the inode now at the path, not the inode of
// the file it first waited on.
TEST(FileLockTest, AWaiterWhoseFileWasReplacedLocksTheNewFile) {
  TempDir dir;
  const fs::path file = dir / "shared.binx";
  std::ofstream(file) << "old";
  auto held = std::make_unique<FileLock>(file);
  auto waiter = std::async(std::launch::async, [&] {
    const FileLock lock(file, 10s);
    return static_cast<uint64_t>(lock.identity().Inode);
  });
  // The pause lets the waiter start waiting on the old file before the replacement. Otherwise the
  // waiter could open the new file directly, and the test would prove nothing.
  std::this_thread::sleep_for(50ms);
  SaveBytes(file, "newer", 5);
  held.reset();
  EXPECT_EQ(waiter.get(), InodeOf(file));
}

// Locking a missing path creates an empty file, and identity() is empty. If nothing was written,
// the file is removed on release. A file saved while the lock is held survives, and a directory is
// refused with FileError.
TEST(FileLockTest, AnEmptyFileItCreatedGoesAndAFolderIsRefused) {
  TempDir dir;
  const fs::path file = dir / "new.binx";
  {
    const FileLock lock(file);
    EXPECT_TRUE(lock.identity().empty());
    EXPECT_TRUE(fs::exists(file));
  }
  EXPECT_FALSE(fs::exists(file));
  // A file written under the lock stays.
  {
    const FileLock lock(file);
    SaveBytes(file, "kept", 4);
  }
  EXPECT_TRUE(fs::exists(file));
  fs::create_directory(dir / "folder.binx");
  EXPECT_THROW(FileLock(dir / "folder.binx"), FileError);
}

// Through a link to a missing file, the lock resolves to the target and creates it, and a save
// through the link leaves the link in place. A link into a missing folder fails with the ENOENT
// text, and a link that points to itself also fails.
TEST(FileLockTest, ALinkToAMissingFileCreatesItAndALinkIntoNoFolderIsRefusedAtOnce) {
  TempDir dir;
  fs::create_symlink("target.binx", dir / "link.binx");
  const auto start = std::chrono::steady_clock::now();
  {
    const FileLock lock(dir / "link.binx");
    EXPECT_EQ(lock.path(), dir / "target.binx");
    SaveBytes(dir / "link.binx", "data", 4);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.binx"));
  EXPECT_EQ(fs::file_size(dir / "target.binx"), 4u);

  fs::create_symlink(dir / "gone" / "target.binx", dir / "dangling.binx");
  try {
    const FileLock lock(dir / "dangling.binx");
    ADD_FAILURE() << "a link into a missing folder was locked";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  fs::create_symlink("loop.binx", dir / "loop.binx");
  EXPECT_THROW(FileLock(dir / "loop.binx"), FileError);
  // The clock started before the first lock. Staying under 1 s shows that both refusals came
  // without any waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.binx"));
}

// The injected errors ENOLCK and EOPNOTSUPP let the lock proceed without locking: locked() is
// false, lockError() gives the errno, and the file stays writable. In either case the created
// empty file is removed. EIO is a hard FileError that also leaves no file behind.
TEST(FileLockTest, WhereTheFileSystemRefusesLocksTheFileIsUsedWithoutOneAndNothingCreatedStaysOnAFailure) {
  TempDir dir;
  const fs::path file = dir / "share.binx";
  filefaults::ScopedFileFaults faults;
  for (int error : {ENOLCK, EOPNOTSUPP}) {
    filefaults::FailLocks(error);
    {
      const FileLock lock(file, 50ms);
      EXPECT_FALSE(lock.locked());
      EXPECT_EQ(lock.lockError(), error);
      EXPECT_TRUE(lock.writable());
    }
    EXPECT_FALSE(fs::exists(file));  // the empty file it created goes
  }
  filefaults::FailLocks(EIO);
  EXPECT_THROW(FileLock(file, 50ms), FileError);
  EXPECT_FALSE(fs::exists(file));
  // Real locking is restored before the contention case that follows.
  filefaults::FailLocks(0);

  // Another program's lock: a busy error, and nothing of the waiter's left.
  std::ofstream(file) << "records";
  const FileLock held(file);
  // A held lock with a 0 ms wait throws FileBusyError, a different type from the FileError thrown
  // above.
  EXPECT_THROW(FileLock(file, 0ms), FileBusyError);
}
