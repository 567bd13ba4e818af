// recsort DEST FOLDER...: lists every record file of each FOLDER as "Select data to sort" does,
// sorts them into DEST (created when missing) as "Sort" does, and prints the error text (when a
// name or folder error stopped the sort, or DEST lies inside a FOLDER) and then the report text
// (when the dialog would show one), each followed by a line break. A FOLDER that is missing or is
// not a folder is named ("Error : cannot read the folder \"FOLDER\" : " and the reason) and
// nothing is sorted. Exit status 0 when every file was copied (or was there already), 1 when an
// error stopped the sort or any file was not copied, 2 on misuse.

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RegularFile.h"

#include "FolderScan.h"
#include "ProgramStart.h"
#include "SortData.h"

namespace {

int Run(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: recsort DEST FOLDER...\n", stderr);
    return 2;
  }
  std::vector<std::string> files, folders;
  for (int i = 2; i < argc; ++i) {
    struct stat st {};
    std::string reason;
    if (::stat(argv[i], &st) != 0)
      reason = std::strerror(errno);
    else if (S_ISREG(st.st_mode))
      reason = "a file, not a folder";
    else if (!S_ISDIR(st.st_mode))
      reason = std::string(NonRegularKind(st.st_mode)) + ", not a folder";
    if (!reason.empty()) {
      std::printf("Error : cannot read the folder \"%s\" : %s\n", argv[i], reason.c_str());
      return 1;
    }
    AddAllFilesFromFolder(files, argv[i], SortDataExtensions);
    folders.push_back(argv[i]);
  }

  QuietSortSink sink;
  std::atomic<bool> stop{false};
  const SortOutcome outcome = SortFiles(files, folders, argv[1], sink, stop);
  if (outcome.end == SortEnd::NameError) std::printf("%s\n", outcome.error.c_str());
  if (!outcome.report.empty()) std::printf("%s\n", outcome.report.c_str());
  return outcome.end == SortEnd::Finished && outcome.notCopied.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return platform::ToolMain("recsort", [&] { return Run(argc, argv); }); }
