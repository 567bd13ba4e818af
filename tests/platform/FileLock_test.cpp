// The lock of a file that several programs rewrite: it excludes, its wait is bounded, a waiter
// whose file was replaced meanwhile locks the new one, and it leaves nothing of its own behind.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>

#include "FileLock.h"
#include "LibraryError.h"
#include "SaveFile.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

uint64_t InodeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

}  // namespace

TEST(FileLockTest, ExcludesAnotherLockForABoundedWaitAndThenLetsItIn) {
  TempDir dir;
  const fs::path file = dir / "shared.binx";
  std::ofstream(file) << "records";
  auto held = std::make_unique<FileLock>(file);
  EXPECT_THROW(FileLock(file, 50ms), FileError);
  held.reset();
  const FileLock after(file, 50ms);
  EXPECT_EQ(after.identity().Size, 7u);
}

TEST(FileLockTest, AWaiterWhoseFileWasReplacedLocksTheNewFile) {
  TempDir dir;
  const fs::path file = dir / "shared.binx";
  std::ofstream(file) << "old";
  auto held = std::make_unique<FileLock>(file);
  auto waiter = std::async(std::launch::async, [&] {
    const FileLock lock(file, 10s);
    return static_cast<uint64_t>(lock.identity().Inode);
  });
  std::this_thread::sleep_for(50ms);
  SaveBytes(file, "newer", 5);
  held.reset();
  EXPECT_EQ(waiter.get(), InodeOf(file));
}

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
