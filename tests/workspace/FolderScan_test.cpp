// The folder scan of the batch lists against the duplicate test applied file by file: the same
// list, with block files giving way to raw files and listed names kept once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FolderScan.h"
#include "TempDir.h"

namespace fs = std::filesystem;

TEST(FolderScanTest, TheIndexedWalkGivesTheListOfTheTestFileByFile) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  const char* names[] = {"IN0001.iab", "IN0002.iab", "IN0003.irw", "sub/IN0001.irw", "sub/IN0004.iab",
                         "IN0004.irw", "IN0005.IAB", "IN0005.iab.bak", "IN0006.irw", "IN0006.iab"};
  for (const char* n : names) std::ofstream(dir / n) << "x";
  for (bool isVmn : {false, true}) {
    const std::vector<std::string> extensions = isVmn ? VmnListExtensions : IabListExtensions;
    // Listed before: a block file that a raw one replaces, a raw one that keeps its place, and a
    // name listed twice by the file pickers.
    const std::vector<std::string> before = {"/d/IN0004.iab", "/d/IN0006.irw", "/d/IN0006.irw", "/d/IN0009.iab"};
    std::vector<std::string> walked = before;
    AddFilesFromFolder(walked, dir.path(), extensions, isVmn);

    std::vector<std::string> found;
    AddAllFilesFromFolder(found, dir.path(), extensions);
    std::vector<std::string> oneByOne = before;
    for (const std::string& f : found)
      if (!IsListedRecord(oneByOne, f, isVmn)) oneByOne.push_back(f);
    EXPECT_EQ(walked, oneByOne) << isVmn;
    if (!isVmn) {
      EXPECT_EQ(std::count(walked.begin(), walked.end(), "/d/IN0004.iab"), 0);
      EXPECT_EQ(std::count(walked.begin(), walked.end(), "/d/IN0006.irw"), 2);
    }
  }
}
