// recsort DEST FOLDER...: lists every record file of each FOLDER as "Select data to sort" does,
// sorts them into DEST (created when missing) as "Sort" does, and prints the error text (when a
// name or folder error stopped the sort, or DEST lies inside a FOLDER) and then the report text
// (when the dialog would show one), each followed by a line break. Exit status 0 when the sort
// reached its end, 1 when an error stopped it, 2 on misuse.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "FolderScan.h"
#include "SortData.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: recsort DEST FOLDER...\n", stderr);
    return 2;
  }
  std::vector<std::string> files, folders;
  for (int i = 2; i < argc; ++i) {
    AddAllFilesFromFolder(files, argv[i], SortDataExtensions);
    folders.push_back(argv[i]);
  }

  QuietSortSink sink;
  std::atomic<bool> stop{false};
  const SortOutcome outcome = SortFiles(files, folders, argv[1], sink, stop);
  if (outcome.end == SortEnd::NameError) std::printf("%s\n", outcome.error.c_str());
  if (!outcome.report.empty()) std::printf("%s\n", outcome.report.c_str());
  return outcome.end == SortEnd::NameError ? 1 : 0;
}
