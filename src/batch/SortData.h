#pragma once
// "Sort data": the instrument stores its block files in numbered folders (VF0012DAT for Vmn,
// IF0012DAT for Iab). The sort checks that every listed file can be read, then copies each one
// into a destination folder under a name that carries its folder's number, in one sub-folder
// per day:
//
//   <source>/VF0012DAT/1234@230517_101530.vmn  ->  <dest>/23-05-17/1234-0012@230517_101530.vmn
//
// A file name is head + "@" + tail (exactly one "@"); the new name is head + "-" + folder number
// + "@" + tail. A tail of exactly 17 characters names the day folder "yy-mm-dd" from its first
// six; any other tail goes straight into the destination.
//
// The sort never reads into a record data: its check keeps nothing of the files it reads, and it
// never overwrites a file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// --- names -------------------------------------------------------------------------------------

// True for a folder name longer than 6 characters that starts with "VF" or "IF" and ends with
// "DAT", letter case ignored.
bool IsDataFolderName(const std::string& folder);
// The folder number: the text between the first two and the last three characters.
std::string DataFolderNumber(const std::string& folder);

struct SplitName {
  std::string head;
  std::string tail;  // extension included
};
// head and tail of a name that holds exactly one "@"; nothing otherwise.
std::optional<SplitName> SplitAtSign(const std::string& name);
// head + "-" + number + "@" + tail; head + "@" + tail when the number is empty.
std::string SortedFileName(const SplitName& name, const std::string& number);
// "yy-mm-dd" from a tail of exactly 17 characters; empty for any other tail.
std::string DayFolderName(const std::string& tail);

std::string NameErrorText(const std::string& name);      // "Error format name : " + name
std::string FolderErrorText(const std::string& folder);  // "Error : Directory name is incorrect : ..."

// Where the sort copies `source`: the destination, the day folder when there is one, the new
// name, joined with "/". On a name or folder error: nothing, and `error` holds its text.
std::optional<std::string> SortTarget(const std::string& source, const std::string& outputFolder, std::string& error);

// --- one file ----------------------------------------------------------------------------------

struct FileCheck {
  bool ok = false;         // read to its end by the block reader
  bool Corrupted = false;  // a frame's value count differed from its configuration's
  std::string message;     // the reader's text when not ok
};

// The block reader's verdict on a block file (.iab or .vmn): what reading it into a side of a
// record data would give (CheckBlockFile), without storing its frames anywhere.
FileCheck CheckRecordFile(const std::filesystem::path& path);

enum class CopyOutcome {
  Copied,      // the target now holds the source's bytes
  SameExists,  // the target existed already with the same bytes; nothing was written
  Failed,      // nothing was written; `reason` says why (the target exists with other bytes too)
  Cancelled,   // the stop request came during the copy; nothing was left of it
};

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::Failed;
  std::string reason;
};

// What tells that a file changed between two looks at it: the file it is, its size, and the
// times of its last write and last change.
struct SourceStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const SourceStamp&) const = default;
};
// The stamp of the file a path names now; nothing when it cannot be looked at.
std::optional<SourceStamp> StampOf(const std::filesystem::path& path);

// Copies `source` to `target` without ever replacing a file: the bytes go to a temporary file in
// the target's folder (CreateTemporaryFile, as the record saves make theirs), are flushed to the
// disk, and the temporary file takes the target's name through a rename that refuses an existing
// name (a hard link where the file system has no such rename; where it has neither, a rename
// after a look at the name, both under a lock on the folder that binds the program's own copies).
// The name never holds less than the whole copy, whenever the sort stops. An empty file under the
// name is reported as not a finished copy. A source that changed
// while it was copied, or a copy that is shorter or longer than the source, is a failed copy. A
// failure or a stop request (read between pieces) removes the temporary file, and the folder's
// new entry is flushed before the copy counts as made. Throws nothing but std::bad_alloc.
CopyResult CopyWithoutOverwrite(const std::filesystem::path& source, const std::filesystem::path& target,
                                const std::atomic<bool>* stop = nullptr);

// The same in two steps, so that the copies into one folder are flushed together:
// StartCopy copies the bytes into a temporary file held by `pending` (Copied, or what ended it);
// FinishCopies flushes every pending copy, then renames each onto its target, and gives each
// one's outcome (Copied, SameExists or Failed). A PendingCopy that is not finished removes its
// temporary file.
struct PendingCopy {
  std::filesystem::path source, target, temp;
  SourceStamp stamp;  // the source as it was copied
  int fd = -1;
  PendingCopy() = default;
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  ~PendingCopy();
};
CopyResult StartCopy(const std::filesystem::path& source, const std::filesystem::path& target, PendingCopy& pending,
                     const std::atomic<bool>* stop = nullptr);
std::vector<CopyResult> FinishCopies(std::vector<std::unique_ptr<PendingCopy>>& pending);

// The error text when `outputFolder` is one of `sourceFolders` or lies inside one (a sort there
// would list its own copies the next time); empty otherwise.
std::string DestinationProblem(const std::string& outputFolder, const std::vector<std::string>& sourceFolders);

// For tests: copies fail after writing this many bytes (per copy), as on a full disk; a negative
// value removes the limit. Returns the previous limit.
int64_t SetCopyWriteLimitForTesting(int64_t bytes);

// --- the sort ----------------------------------------------------------------------------------

// What the sort tells the dialog. Every call comes from the sorting thread.
class SortSink {
 public:
  virtual ~SortSink() = default;
  virtual void ProgressStart(int maximum) = 0;  // two steps per file
  virtual void ProgressStep() = 0;
  // A name or folder error stopped the sort.
  virtual void Error(const std::string& text) = 0;
  // The sort reached its end or was cancelled (the dialog hides).
  virtual void Finished() = 0;
  // The report to show in a box; called last, and only when there is one to show.
  virtual void Report(const std::string& text) = 0;
};

// A sink that shows nothing: for a sort whose outcome is read from its return value alone.
class QuietSortSink : public SortSink {
 public:
  void ProgressStart(int) override {}
  void ProgressStep() override {}
  void Error(const std::string&) override {}
  void Finished() override {}
  void Report(const std::string&) override {}
};

// NameError: a name or folder error stopped the copying, or the destination was refused.
enum class SortEnd { Finished, Cancelled, NameError };

struct SortOutcome {
  SortEnd end = SortEnd::Finished;
  std::string error;                 // the name, folder or destination error text
  std::vector<std::string> corrupted;  // report lines: a path, or path + " : " + the reader's message
  std::vector<std::string> notCopied;  // report lines: path + " : " + reason
  std::string report;                // the report text; empty when none is shown
};

// "Copy complete." (or "Sort cancelled.") and a line break, then "\nFiles corrupted :\n" and
// "\nFiles not copied :\n" each with its lines, when it has any. Empty when a finished or stopped
// sort has nothing to report.
std::string SortReportText(SortEnd end, const std::vector<std::string>& corrupted,
                           const std::vector<std::string>& notCopied);

// Sorts `files` (the list as it stood when the sort started) into `outputFolder`. A destination
// inside one of `sourceFolders` (the folders the list was made from) is refused before anything
// is read or copied. Then it checks every block file (.iab, .vmn; raw files are copied
// unchecked) and copies every file, creating the destination and day folders as needed and
// removing the temporary files that killed sorts left in them. `stop` is read before each file
// and during each copy. The first name or folder error stops the copying; files copied before it
// stay.
SortOutcome SortFiles(const std::vector<std::string>& files, const std::vector<std::string>& sourceFolders,
                      const std::string& outputFolder, SortSink& sink, const std::atomic<bool>& stop);
