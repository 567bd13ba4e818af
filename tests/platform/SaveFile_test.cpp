#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
