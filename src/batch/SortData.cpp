#include "SortData.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <mutex>
#include <condition_variable>

#include "BlockFile.h"
#include "FolderScan.h"
#include "RegularFile.h"
#include "SaveFile.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int64_t> copyWriteLimit{-1};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  }
  return true;
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// Closes a descriptor when it goes out of scope (errors of such a close do not matter: the
// descriptors closed this way were only read, or belong to a copy that is being abandoned).
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

constexpr size_t CopyPiece = 1 << 20;

// Reads up to size bytes; fewer only at the end of the file. -1 on an error.
ssize_t ReadFull(int fd, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// True when both files hold the same bytes; false when they differ, one cannot be read or one is
// not a regular file (which is never opened so that it could block).
bool SameBytes(const fs::path& a, const fs::path& b) {
  Fd fa(OpenRegularFileForReading(a).fd);
  Fd fb(OpenRegularFileForReading(b).fd);
  if (fa.fd < 0 || fb.fd < 0) return false;
  struct stat sa {}, sb {};
  if (::fstat(fa.fd, &sa) != 0 || ::fstat(fb.fd, &sb) != 0 || sa.st_size != sb.st_size) return false;
  ReadBytes bufferA(CopyPiece), bufferB(CopyPiece);
  for (;;) {
    const ssize_t na = ReadFull(fa.fd, bufferA.data(), CopyPiece);
    const ssize_t nb = ReadFull(fb.fd, bufferB.data(), CopyPiece);
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(na)) != 0) return false;
  }
}

CopyResult Refused(std::string reason) { return {CopyOutcome::Failed, std::move(reason)}; }

// The outcome when the target name is taken: the same bytes count as copied already.
CopyResult TargetExists(const fs::path& source, const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return Refused(std::string(NonRegularKind(st.st_mode)) + " exists as " + target.string());
  if (SameBytes(source, target)) return {CopyOutcome::SameExists, {}};
  // An empty file is never the copy of a source that holds bytes; named so, it is not taken for one.
  if (S_ISREG(st.st_mode) && st.st_size == 0)
    return Refused("an empty file, not a finished copy, exists as " + target.string());
  return Refused("another file exists as " + target.string());
}

bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM ||
         error == EMLINK;
}

// Gives `temp` the name `target` unless that name exists; 0, EEXIST or the error.
int RenameNoReplace(const fs::path& temp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
  // File systems without the flag: a hard link refuses an existing name just as well.
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  if (!Unsupported(errno)) return errno;
  // File systems with neither (exFAT, FAT, many FUSE ones): the name is looked at and taken
  // while this folder is locked, so that no two sorts take one name. No placeholder takes the
  // name first: a sort stopped between the two would leave an empty file under the copy's name,
  // which looks like the copy. The lock binds the program's own copies only; a file that another
  // program makes under this very name between the look and the rename would be replaced.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Fd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.fd < 0) return errno;
  // Where the file system keeps no locks the look alone decides.
  while (::flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat taken {};
  if (::lstat(target.c_str(), &taken) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// What tells that a file changed: the file it is, its size and its times.
SourceStamp StampOf(const struct stat& st) {
  SourceStamp stamp;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

// The reason given for a source that changed between its check and its copy, or during either.
const char* const ChangedReason = "the file changed during the sort";

}  // namespace

// --- names -------------------------------------------------------------------------------------

bool IsDataFolderName(const std::string& folder) {
  return folder.size() > 6 && (StartsWithNoCase(folder, "VF") || StartsWithNoCase(folder, "IF")) &&
         EndsWithNoCase(folder, "DAT");
}

std::string DataFolderNumber(const std::string& folder) {
  if (folder.size() <= 5) return {};
  return folder.substr(2, folder.size() - 5);
}

std::optional<SplitName> SplitAtSign(const std::string& name) {
  const size_t at = name.find('@');
  if (at == std::string::npos || name.find('@', at + 1) != std::string::npos) return std::nullopt;
  return SplitName{name.substr(0, at), name.substr(at + 1)};
}

std::string SortedFileName(const SplitName& name, const std::string& number) {
  if (number.empty()) return name.head + "@" + name.tail;
  return name.head + "-" + number + "@" + name.tail;
}

std::string DayFolderName(const std::string& tail) {
  if (tail.size() != 17) return {};
  return tail.substr(0, 2) + "-" + tail.substr(2, 2) + "-" + tail.substr(4, 2);
}

std::string NameErrorText(const std::string& name) { return "Error format name : " + name; }

std::string FolderErrorText(const std::string& folder) {
  return "Error : Directory name is incorrect : \"" + folder +
         "\". The directory must be name VF****DAT or IF****DAT where * are numbers";
}

std::optional<std::string> SortTarget(const std::string& source, const std::string& outputFolder, std::string& error) {
  const fs::path path(source);
  const std::string fileName = path.filename().string();
  const fs::path folderPath = path.parent_path();
  if (folderPath.empty()) {
    error = NameErrorText(fileName);
    return std::nullopt;
  }
  const std::string folder = folderPath.filename().string();
  if (!IsDataFolderName(folder)) {
    error = FolderErrorText(folder);
    return std::nullopt;
  }
  const std::optional<SplitName> name = SplitAtSign(fileName);
  if (!name) {
    error = NameErrorText(fileName);
    return std::nullopt;
  }
  const std::string day = DayFolderName(name->tail);
  const std::string newName = SortedFileName(*name, DataFolderNumber(folder));
  return day.empty() ? outputFolder + "/" + newName : outputFolder + "/" + day + "/" + newName;
}

// --- one file ----------------------------------------------------------------------------------

FileCheck CheckRecordFile(const fs::path& path) {
  const BlockReadResult read = CheckBlockFile(path);
  return {read.ok, read.Corrupted, read.message};
}

std::optional<SourceStamp> StampOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return StampOf(st);
}

int64_t SetCopyWriteLimitForTesting(int64_t bytes) { return copyWriteLimit.exchange(bytes); }

namespace {

// Copies the rest of `in` to `out` (CopyFileBytes), reading `stop` between pieces. 0, ECANCELED
// or the error; `written` is the size of `out` afterwards, which the caller compares with the
// source's size (a range copy may end early without an error).
int CopyBytes(int in, int out, const std::atomic<bool>* stop, int64_t& written) {
  const int error = CopyFileBytes(in, nullptr, out, UINT64_MAX, stop, copyWriteLimit.load());
  struct stat copied {};
  written = ::fstat(out, &copied) == 0 ? static_cast<int64_t>(copied.st_size) : -1;
  return error;
}

}  // namespace

PendingCopy::~PendingCopy() {
  if (fd >= 0) ::close(fd);
  if (!temp.empty()) ::unlink(temp.c_str());
}

CopyResult StartCopy(const fs::path& source, const fs::path& target, PendingCopy& pending,
                     const std::atomic<bool>* stop) {
  struct stat targetState {};
  if (::lstat(target.c_str(), &targetState) == 0) return TargetExists(source, target);

  std::string refusal;
  Fd in(OpenRegularFile(source, refusal));
  if (in.fd < 0) return Refused(refusal);
  struct stat sourceState {};
  if (::fstat(in.fd, &sourceState) != 0) return Refused(SystemReason(errno));

  pending.source = source;
  pending.target = target;
  pending.stamp = StampOf(sourceState);
  // The temporary file of a copy is named and locked as a save's, so that a later sort (or save)
  // removes what a killed sort left.
  pending.fd = CreateTemporaryFile(target, pending.temp, 0600);
  if (pending.fd < 0) return Refused(SystemReason(errno));
  int64_t written = 0;
  const int error = CopyBytes(in.fd, pending.fd, stop, written);
  if (error == ECANCELED) return {CopyOutcome::Cancelled, {}};
  if (error != 0) return Refused(SystemReason(error));
  // The bytes copied are those of the file as it was opened only when nothing changed it while
  // they were read.
  struct stat after {};
  if (::fstat(in.fd, &after) != 0) return Refused(SystemReason(errno));
  if (!(StampOf(after) == pending.stamp)) return Refused(ChangedReason);
  if (written != sourceState.st_size)
    return Refused("copied " + std::to_string(written) + " of " + std::to_string(sourceState.st_size) + " bytes");
  (void)::fchmod(pending.fd, sourceState.st_mode & 0644);
  // The kernel starts writing now; FinishCopies waits for it with the other copies.
  (void)::sync_file_range(pending.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return {CopyOutcome::Copied, {}};
}

std::vector<CopyResult> FinishCopies(std::vector<std::unique_ptr<PendingCopy>>& copies) {
  std::vector<CopyResult> results(copies.size());
  if (copies.empty()) return results;
  // Every copy's writing started when its bytes were in; the flushes now mostly wait for that,
  // and the first one commits the file system's journal for the whole group. A copy whose
  // descriptor was closed is reopened for its flush.
  std::vector<fs::path> folders;
  for (size_t i = 0; i < copies.size(); ++i) {
    PendingCopy& copy = *copies[i];
    CopyResult& result = results[i];
    result.outcome = CopyOutcome::Copied;
    if (copy.fd < 0) copy.fd = ::open(copy.temp.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (copy.fd < 0 || ::fsync(copy.fd) != 0) {
      result = Refused(SystemReason(errno));
      continue;
    }
    const int fd = copy.fd;
    copy.fd = -1;
    if (::close(fd) != 0) {
      result = Refused(SystemReason(errno));
      continue;
    }
    const int error = RenameNoReplace(copy.temp, copy.target);
    if (error == EEXIST) {
      result = TargetExists(copy.source, copy.target);
      continue;
    }
    if (error != 0) {
      result = Refused(SystemReason(error));
      continue;
    }
    copy.temp.clear();
    if (std::find(folders.begin(), folders.end(), copy.target.parent_path()) == folders.end())
      folders.push_back(copy.target.parent_path());
  }
  // The new names themselves: a copy whose name may not last counts as not made.
  for (const fs::path& folder : folders) {
    const int error = FlushFolder(folder);
    if (error == 0) continue;
    for (size_t i = 0; i < copies.size(); ++i)
      if (results[i].outcome == CopyOutcome::Copied && copies[i]->target.parent_path() == folder)
        results[i] = Refused("cannot flush the folder " + folder.string() + ": " + SystemReason(error));
  }
  copies.clear();
  return results;
}

CopyResult CopyWithoutOverwrite(const fs::path& source, const fs::path& target, const std::atomic<bool>* stop) {
  std::vector<std::unique_ptr<PendingCopy>> copies;
  copies.push_back(std::make_unique<PendingCopy>());
  const CopyResult started = StartCopy(source, target, *copies.front(), stop);
  if (started.outcome != CopyOutcome::Copied) return started;
  if (stop && stop->load()) return {CopyOutcome::Cancelled, {}};
  return FinishCopies(copies).front();
}

std::string DestinationProblem(const std::string& outputFolder, const std::vector<std::string>& sourceFolders) {
  std::error_code ec;
  const fs::path destination = fs::weakly_canonical(fs::absolute(outputFolder, ec), ec);
  for (const std::string& folder : sourceFolders) {
    std::error_code ignored;
    const fs::path source = fs::weakly_canonical(fs::absolute(folder, ignored), ignored);
    if (source.empty() || destination.empty()) continue;
    // Component by component: /data/VF1 does not hold /data/VF12.
    auto d = destination.begin();
    auto s = source.begin();
    while (s != source.end() && !s->empty() && d != destination.end() && *s == *d) ++s, ++d;
    if (s == source.end() || s->empty())
      return "Error : the destination folder \"" + outputFolder + "\" is inside the folder to sort \"" + folder + "\"";
  }
  return {};
}

// --- the sort ----------------------------------------------------------------------------------

std::string SortReportText(SortEnd end, const std::vector<std::string>& corrupted,
                           const std::vector<std::string>& notCopied) {
  if (corrupted.empty() && notCopied.empty() && end != SortEnd::Cancelled) return {};
  // Only a sort that copied every file says it is complete.
  std::string text = end == SortEnd::Cancelled                       ? "Sort cancelled.\n"
                     : end == SortEnd::Finished && notCopied.empty() ? "Copy complete.\n"
                                                                     : "Copy incomplete.\n";
  if (!corrupted.empty()) {
    text += "\nFiles corrupted :\n";
    for (const std::string& line : corrupted) text += line + "\n";
  }
  if (!notCopied.empty()) {
    text += "\nFiles not copied :\n";
    for (const std::string& line : notCopied) text += line + "\n";
  }
  return text;
}

namespace {

// The reader's message without the quoted path it starts with: the report line names the file.
std::string ReasonOnly(const std::string& file, const std::string& message) {
  const std::string prefix = "\"" + file + "\": ";
  return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// Copies of one folder wait here until their flush; never more than this many at once.
constexpr size_t MaxPendingCopies = 64;

// Creates `folder` and the folders above it that are missing, and adds each one it made to
// `made` (outermost first), so that their entries can be flushed in their parents.
void MakeFolders(const fs::path& folder, std::vector<fs::path>& made, std::error_code& ec) {
  ec.clear();
  if (folder.empty() || fs::is_directory(folder, ec)) return;
  ec.clear();
  MakeFolders(folder.parent_path(), made, ec);
  if (ec) return;
  if (fs::create_directory(folder, ec)) made.push_back(folder);
}

}  // namespace

SortOutcome SortFiles(const std::vector<std::string>& files, const std::vector<std::string>& sourceFolders,
                      const std::string& outputFolder, SortSink& sink, const std::atomic<bool>& stop) {
  SortOutcome outcome;
  if (std::string problem = DestinationProblem(outputFolder, sourceFolders); !problem.empty()) {
    outcome.end = SortEnd::NameError;
    outcome.error = std::move(problem);
    sink.Error(outcome.error);
    return outcome;
  }
  sink.ProgressStart(static_cast<int>(std::min<size_t>(files.size() * 2, 0x7fffffff)));

  // The copying runs beside the check, on a thread of its own: each copy waits under its
  // temporary name, and none takes its name before the check has ended. So the check still
  // comes first for the user (a cancel during it leaves nothing copied), and the two passes cost
  // about what the longer of them costs.
  std::vector<std::string> lines(files.size());
  std::vector<std::unique_ptr<PendingCopy>> copies(files.size());
  std::atomic<size_t> copied{0};       // files the copying has dealt with, in order
  std::atomic<bool> copyStop{false};
  std::vector<fs::path> madeFolders;   // by the copying, outermost first
  size_t nameErrorAt = files.size();   // the first file whose name stops the copying
  std::string nameError;
  std::mutex copiedMutex;
  std::condition_variable copiedChanged;
  std::thread copier([&] {
    std::vector<fs::path> cleaned;
    for (size_t i = 0; i < files.size() && !copyStop.load(); ++i) {
      const std::string& file = files[i];
      std::string error;
      const std::optional<std::string> target = SortTarget(file, outputFolder, error);
      if (!target) {
        nameErrorAt = i;
        nameError = error;
        break;
      }
      const fs::path targetPath(*target);
      const fs::path folder = targetPath.parent_path();
      std::error_code ec;
      MakeFolders(folder, madeFolders, ec);
      if (ec) {
        lines[i] = file + " : cannot make the folder " + folder.string() + ": " + ec.message();
      } else {
        if (std::find(cleaned.begin(), cleaned.end(), folder) == cleaned.end()) {
          // What sorts (and saves) that were killed left behind in this folder.
          SaveFile::removeFolderLeftovers(folder);
          cleaned.push_back(folder);
        }
        auto copy = std::make_unique<PendingCopy>();
        const CopyResult started = StartCopy(file, targetPath, *copy, &copyStop);
        if (started.outcome == CopyOutcome::Cancelled) break;
        if (started.outcome == CopyOutcome::Failed) lines[i] = file + " : " + started.reason;
        if (started.outcome == CopyOutcome::Copied) {
          // Reopened for the flush: a long list would otherwise hold a descriptor per file.
          ::close(copy->fd);
          copy->fd = -1;
          copies[i] = std::move(copy);
        }
      }
      {
        std::lock_guard lock(copiedMutex);
        copied = i + 1;
      }
      copiedChanged.notify_all();
    }
    {
      std::lock_guard lock(copiedMutex);
      copyStop = true;  // from here on: the copying has ended
    }
    copiedChanged.notify_all();
  });
  struct Join {
    std::thread& thread;
    std::atomic<bool>& stop;
    ~Join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } join{copier, copyStop};

  // Check pass: only block files mean anything to the block reader. The stamps taken around each
  // check tell whether the copy, made at another time, holds the bytes that were checked.
  std::vector<std::optional<SourceStamp>> checked(files.size());
  std::vector<char> changed(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    if (stop.load()) {
      outcome.end = SortEnd::Cancelled;
      break;
    }
    const std::string extension = LowerExtension(file);
    if (extension == ".iab" || extension == ".vmn") {
      const std::optional<SourceStamp> before = StampOf(file);
      const FileCheck check = CheckRecordFile(file);
      const std::optional<SourceStamp> after = StampOf(file);
      if (before && after && *before == *after)
        checked[i] = before;
      else if (before || after)
        changed[i] = 1;
      if (!check.ok) {
        outcome.corrupted.push_back(file + " : " + ReasonOnly(file, check.message));
      } else if (check.Corrupted) {
        outcome.corrupted.push_back(file);
      }
    }
    sink.ProgressStep();
  }

  // Copy pass: a step per file as the copying deals with it. A file counts as copied once its
  // step is out; the copies after it are dropped when the sort ends early.
  size_t stepped = 0;
  while (outcome.end == SortEnd::Finished) {
    size_t have = 0;
    {
      std::unique_lock lock(copiedMutex);
      copiedChanged.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return copied.load() > stepped || copyStop.load() || stop.load(); });
      have = copied.load();
    }
    for (; stepped < have; ++stepped) {
      if (stop.load()) break;
      sink.ProgressStep();
    }
    if (stop.load()) {
      outcome.end = SortEnd::Cancelled;
      break;
    }
    if (copyStop.load() && stepped == copied.load()) {
      if (nameErrorAt < files.size()) {
        outcome.end = SortEnd::NameError;
        outcome.error = nameError;
      }
      break;
    }
  }
  copyStop = true;
  copier.join();
  const size_t kept = outcome.end == SortEnd::Finished ? files.size() : std::min(stepped, files.size());
  if (outcome.end != SortEnd::Finished)
    for (size_t i = kept; i < files.size(); ++i) lines[i].clear();

  // The copies kept take their names, flushed together a folder at a time.
  std::vector<std::unique_ptr<PendingCopy>> group;
  std::vector<size_t> groupIndex;
  const auto flush = [&] {
    const std::vector<CopyResult> results = FinishCopies(group);
    for (size_t k = 0; k < results.size(); ++k)
      if (results[k].outcome == CopyOutcome::Failed) lines[groupIndex[k]] = files[groupIndex[k]] + " : " + results[k].reason;
    groupIndex.clear();
  };
  for (size_t i = 0; i < kept; ++i) {
    if (!copies[i]) continue;
    if (changed[i] || (checked[i] && !(*checked[i] == copies[i]->stamp))) {
      lines[i] = files[i] + " : " + ChangedReason;
      copies[i].reset();
      continue;
    }
    if (!group.empty() && (group.front()->target.parent_path() != copies[i]->target.parent_path() ||
                           group.size() >= MaxPendingCopies))
      flush();
    group.push_back(std::move(copies[i]));
    groupIndex.push_back(i);
  }
  flush();
  copies.clear();  // what was dropped goes with its temporary file
  // The folders the sort made, in their parents: without this a power cut could take a new day
  // folder, and every copy in it, back after the report.
  for (const fs::path& folder : madeFolders) {
    if (const int error = FlushFolder(folder.has_parent_path() ? folder.parent_path() : fs::path(".")); error != 0)
      lines.push_back(folder.string() + " : cannot flush the folder: " + SystemReason(error));
  }
  for (std::string& line : lines)
    if (!line.empty()) outcome.notCopied.push_back(std::move(line));

  outcome.report = SortReportText(outcome.end, outcome.corrupted, outcome.notCopied);
  if (outcome.end == SortEnd::NameError) {
    sink.Error(outcome.error);
  } else {
    sink.Finished();
  }
  if (!outcome.report.empty()) sink.Report(outcome.report);
  return outcome;
}
