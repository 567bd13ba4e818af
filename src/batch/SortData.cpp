#include "SortData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "BlockFile.h"
#include "FolderScan.h"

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
ssize_t ReadFull(int fd, char* buffer, size_t size) {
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

bool WriteFull(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// True when both files hold the same bytes; false when they differ or one cannot be read.
bool SameBytes(const fs::path& a, const fs::path& b) {
  Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (fa.fd < 0 || fb.fd < 0) return false;
  struct stat sa {}, sb {};
  if (::fstat(fa.fd, &sa) != 0 || ::fstat(fb.fd, &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  auto bufferA = std::make_unique<char[]>(CopyPiece);
  auto bufferB = std::make_unique<char[]>(CopyPiece);
  for (;;) {
    const ssize_t na = ReadFull(fa.fd, bufferA.get(), CopyPiece);
    const ssize_t nb = ReadFull(fb.fd, bufferB.get(), CopyPiece);
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(bufferA.get(), bufferB.get(), static_cast<size_t>(na)) != 0) return false;
  }
}

CopyResult Refused(std::string reason) { return {CopyOutcome::Failed, std::move(reason)}; }

// The outcome when the target name is taken: the same bytes count as copied already.
CopyResult TargetExists(const fs::path& source, const fs::path& target) {
  if (SameBytes(source, target)) return {CopyOutcome::SameExists, {}};
  return Refused("another file exists as " + target.string());
}

// Gives `temp` the name `target` unless that name exists.
int RenameNoReplace(const fs::path& temp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link refuses an existing name just as well.
  if (::link(temp.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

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

FileCheck CheckRecordFile(const fs::path& path, TRecordData& work) {
  const BlockReadResult read = ReadBlockFile(path, work, RecordSide::Iab);
  return {read.ok, read.Corrupted, read.message};
}

int64_t SetCopyWriteLimitForTesting(int64_t bytes) { return copyWriteLimit.exchange(bytes); }

CopyResult CopyWithoutOverwrite(const fs::path& source, const fs::path& target, const std::atomic<bool>* stop) {
  struct stat targetState {};
  if (::lstat(target.c_str(), &targetState) == 0) return TargetExists(source, target);

  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.fd < 0) return Refused(SystemReason(errno));
  struct stat sourceState {};
  if (::fstat(in.fd, &sourceState) != 0) return Refused(SystemReason(errno));
  if (!S_ISREG(sourceState.st_mode)) return Refused("not a regular file");

  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".sort-XXXXXX")).string();
  Fd out(::mkostemp(pattern.data(), O_CLOEXEC));
  if (out.fd < 0) return Refused(SystemReason(errno));
  const fs::path temp(pattern);
  // From here on every way out removes the temporary file, unless it took the target's name.
  struct Remove {
    const fs::path& path;
    bool keep = false;
    ~Remove() {
      if (!keep) ::unlink(path.c_str());
    }
  } remove{temp};

  auto buffer = std::make_unique<char[]>(CopyPiece);
  const int64_t limit = copyWriteLimit.load();
  int64_t written = 0;
  for (;;) {
    if (stop && stop->load()) return {CopyOutcome::Cancelled, {}};
    const ssize_t n = ReadFull(in.fd, buffer.get(), CopyPiece);
    if (n < 0) return Refused(SystemReason(errno));
    if (n == 0) break;
    size_t size = static_cast<size_t>(n);
    if (limit >= 0 && written + n > limit) size = static_cast<size_t>(std::max<int64_t>(0, limit - written));
    if (!WriteFull(out.fd, buffer.get(), size)) return Refused(SystemReason(errno ? errno : EIO));
    if (size != static_cast<size_t>(n)) return Refused(SystemReason(ENOSPC));
    written += n;
  }
  ::fchmod(out.fd, sourceState.st_mode & 0644);
  if (::fsync(out.fd) != 0) return Refused(SystemReason(errno));
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return Refused(SystemReason(errno));
  if (stop && stop->load()) return {CopyOutcome::Cancelled, {}};

  const int error = RenameNoReplace(temp, target);
  if (error == EEXIST) return TargetExists(source, target);
  if (error != 0) return Refused(SystemReason(error));
  remove.keep = true;
  return {CopyOutcome::Copied, {}};
}

// --- the sort ----------------------------------------------------------------------------------

std::string SortReportText(SortEnd end, const std::vector<std::string>& corrupted,
                           const std::vector<std::string>& notCopied) {
  if (corrupted.empty() && notCopied.empty() && end != SortEnd::Cancelled) return {};
  std::string text = end == SortEnd::Cancelled ? "Sort cancelled.\n" : "Copy complete.\n";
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

SortOutcome SortFiles(const std::vector<std::string>& files, const std::string& outputFolder, SortSink& sink,
                      const std::atomic<bool>& stop, TRecordData& work) {
  SortOutcome outcome;
  sink.ProgressStart(static_cast<int>(std::min<size_t>(files.size() * 2, 0x7fffffff)));

  // Check pass: only block files mean anything to the block reader.
  for (const std::string& file : files) {
    if (stop.load()) {
      outcome.end = SortEnd::Cancelled;
      break;
    }
    const std::string extension = LowerExtension(file);
    if (extension == ".iab" || extension == ".vmn") {
      const FileCheck check = CheckRecordFile(file, work);
      if (!check.ok) {
        outcome.corrupted.push_back(file + " : " + check.message);
      } else if (check.Corrupted) {
        outcome.corrupted.push_back(file);
      }
    }
    sink.ProgressStep();
  }

  // Copy pass.
  if (outcome.end == SortEnd::Finished) {
    for (const std::string& file : files) {
      if (stop.load()) {
        outcome.end = SortEnd::Cancelled;
        break;
      }
      std::string error;
      const std::optional<std::string> target = SortTarget(file, outputFolder, error);
      if (!target) {
        outcome.end = SortEnd::NameError;
        outcome.error = error;
        break;
      }
      const fs::path targetPath(*target);
      std::error_code ec;
      if (!fs::is_directory(targetPath.parent_path(), ec)) fs::create_directory(targetPath.parent_path(), ec);
      if (ec) {
        outcome.notCopied.push_back(file + " : cannot make the folder " + targetPath.parent_path().string() +
                                    ": " + ec.message());
      } else {
        const CopyResult copy = CopyWithoutOverwrite(file, targetPath, &stop);
        if (copy.outcome == CopyOutcome::Cancelled) {
          outcome.end = SortEnd::Cancelled;
          break;
        }
        if (copy.outcome == CopyOutcome::Failed) outcome.notCopied.push_back(file + " : " + copy.reason);
      }
      sink.ProgressStep();
    }
  }

  outcome.report = SortReportText(outcome.end, outcome.corrupted, outcome.notCopied);
  if (outcome.end == SortEnd::NameError) {
    sink.Error(outcome.error);
  } else {
    sink.Finished();
  }
  if (!outcome.report.empty()) sink.Report(outcome.report);
  return outcome;
}
