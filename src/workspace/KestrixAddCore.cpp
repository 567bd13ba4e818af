#include "KestrixAddCore.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <sys/stat.h>
#include <system_error>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "ByteStream.h"
#include "FileLock.h"
#include "LibraryError.h"
#include "Compute.h"
#include "Merovan.h"
#include "MerovanKestrixII.h"
#include "SaveFile.h"
#include "Tools.h"
#include "VelmoraLogger.h"

namespace {

constexpr const char* kLogPrefix = "AddToKestrixBinFile";

void LogError(const std::string& text) { VelmoraLogger::error() << kLogPrefix << " : " << text << std::endl; }

// Start of the last path element.
size_t NameStart(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the extension's point in the last path element, or npos.
size_t ExtensionPoint(const std::string& fileName) {
  const size_t point = fileName.rfind('.');
  return point == std::string::npos || point < NameStart(fileName) ? std::string::npos : point;
}

bool Missing(const std::string& fileName) {
  std::error_code ec;
  return std::filesystem::status(fileName, ec).type() == std::filesystem::file_type::not_found;
}

}  // namespace

TSerialName ReadSerialName(const std::string& name) {
  TSerialName out;
  if (name.empty() || name.find('-') == std::string::npos || name.find('@') == std::string::npos) return out;
  std::istringstream in(name);
  in.imbue(std::locale::classic());
  char c = 0;
  int16_t serial = 0;
  int32_t number = 0;
  // A failed numeric read may still store a bound in its target, so values are taken only
  // from reads that succeeded.
  if (!(in >> c >> c >> serial)) return out;
  out.Serial = serial;
  if (!(in >> c >> number)) return out;
  out.FileNumber = number;
  return out;
}

const TResultEntry* FindResultEntry(const TRecordData& records, const TResultList& results, int32_t start,
                                    int32_t channel) {
  if (results.Count <= 0 || start < 0 || start >= records.VmnStarts.StartCount || start >= MaxStarts) return nullptr;
  const int32_t index = results.Find(records.VmnStarts.FirstFrame[static_cast<size_t>(start)], channel);
  return index < 0 ? nullptr : &results.Entries[static_cast<size_t>(index)];
}

bool ResultIsAddable(const TResultEntry& e) {
  const float sum = std::fabs(e.Sp) + std::fabs(e.Vp) + std::fabs(e.In);
  return static_cast<double>(sum) > 1e-7;
}

TData BuildKestrixRecord(const TResultEntry& e, const TSerialName& iab, const TSerialName& vmn, int32_t iabPathIndex,
                         int32_t vmnPathIndex) {
  const int32_t c = e.Channel;
  if (c < 0 || c >= MaxVmnChannels) throw std::out_of_range("channel " + std::to_string(c) + " outside 0..19");
  const TStartRecord& s = e.Start;

  TData d;
  d.setVp(e.Vp);
  d.setIn(e.In);
  d.setRho(e.Rho);
  d.setPs(e.Sp);
  d.setMpp(e.M);
  d.setEtMpp(e.Q);
  d.setDateTime(e.Date);
  d.setTime(e.Timing.Time * 10);
  d.setMdly(e.Timing.MDelay * 10);
  for (unsigned i = 0; i < static_cast<unsigned>(IpWindowCount); ++i) {
    d.setTm(i, e.Timing.Tm[i] * 10);
    d.setMppWindow(i, e.Mi[i]);
  }
  d.setElectrodeXY(0, s.Electrode[0].X, s.Electrode[0].Y);
  d.setElectrodeXY(1, s.Electrode[1].X, s.Electrode[1].Y);
  d.setElectrodeXY(2, s.Electrode[2 + c].X, s.Electrode[2 + c].Y);
  d.setElectrodeXY(3, s.Electrode[3 + c].X, s.Electrode[3 + c].Y);
  d.setOverload(e.Overload);
  if (std::fabs(e.Sp) + std::fabs(e.Vp) > OverloadLimit(s)) d.setOverload(1);
  d.setChannel(c);
  d.setLatitude(NmeaToDegrees(s.Latitude));
  d.setLongitude(NmeaToDegrees(s.Longitude));
  d.setNbCren(e.Stack);
  d.setRsCheck(s.RxBattery != 0 && (c == 0 || c == 1) ? s.RsCheck[c] : 0.0);
  d.setRxBat(static_cast<float>(s.RxBattery) / 10.0f);
  d.setRxTemperature(s.RxTemperature);
  d.setMoreMeasure(3);
  d.setIndexPathIab(iabPathIndex);
  d.setIndexPathVmn(vmnPathIndex);
  d.setIabSerial(iab.Serial);
  d.setIabFileNumber(iab.FileNumber);
  d.setVmnSerial(vmn.Serial);
  d.setVmnFileNumber(vmn.FileNumber);
  d.setCoefK(d.computeCoefK());
  return d;
}

std::string UpdatedWorkingDirectory(const std::string& workingDirectory, const std::string& path) {
  if (path.empty()) return workingDirectory;
  if (workingDirectory.empty()) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  const std::string a = workingDirectory.back() == '/' ? workingDirectory : workingDirectory + '/';
  size_t n = 0;
  while (n < a.size() && n < path.size() && a[n] == path[n]) ++n;
  if (n == 0) return {};
  // The last separator before the first difference: a separator at the difference itself would
  // take in a folder whose name only begins like the path's (line1 against line1x).
  const size_t k = a.rfind('/', n - 1);
  if (k == std::string::npos) return {};
  return k == 0 ? "/" : a.substr(0, k);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const size_t point = ExtensionPoint(fileName);
  return (point == std::string::npos ? fileName : fileName.substr(0, point)) + ext;
}

std::string UpperFileExt(const std::string& fileName) {
  const size_t point = ExtensionPoint(fileName);
  if (point == std::string::npos) return {};
  std::string ext = fileName.substr(point);
  for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return ext;
}

TKestrixSet::TKestrixSet() = default;
TKestrixSet::~TKestrixSet() = default;

namespace {

// Reads exactly size bytes at offset; false when the file holds fewer.
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t size) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The head of a Kestrix file whose records a walk found each as the writer writes it, and whose
// head and count are as the writer writes them too: records added after them, or the file's
// records copied after a new head, give the bytes of a whole rewrite. Not so when the reader
// would repair a record or the file came from an older version of the format.
struct WrittenFile {
  std::unique_ptr<TMerovan> Set;  // the head members; no record
  std::vector<uint8_t> Head;      // the head's bytes before the record count
  uint32_t Count = 0;
  uint64_t RecordsEnd = 0;
};

// The file `name`, open as fd; nullopt when it is not so, or cannot be walked (the whole read
// then tells why).
std::optional<WrittenFile> WalkAsWritten(const std::string& name, int fd) {
  WrittenFile file;
  file.Set = std::make_unique<TMerovan>();
  std::optional<TMerovan::TRecordsWalk> walk;
  ByteSink head;
  try {
    FileSource source(name);
    walk = file.Set->walkBinx(source.in());
    if (!walk) return std::nullopt;
    file.Set->writeBinxHead(head);
  } catch (const LibraryError&) {
    return std::nullopt;
  }
  ByteSink count;
  count.i32(static_cast<int32_t>(walk->Count));
  if (head.sizeAtHand() + count.sizeAtHand() != walk->Start) return std::nullopt;
  std::vector<uint8_t> disk(walk->Start);
  if (!ReadAt(fd, 0, disk.data(), disk.size()) || std::memcmp(disk.data(), head.bytesAtHand(), head.sizeAtHand()) != 0 ||
      std::memcmp(disk.data() + head.sizeAtHand(), count.bytesAtHand(), count.sizeAtHand()) != 0)
    return std::nullopt;
  file.Head = head.data();
  file.Count = walk->Count;
  file.RecordsEnd = walk->End;
  return file;
}

}  // namespace

void TKestrixSet::ReadLocked(const FileLock& lock) {
  const FileIdentity identity = lock.identity();
  // The name holds the locked file (FileLock makes sure of it).
  std::optional<WrittenFile> written =
      identity.empty() ? std::nullopt : WalkAsWritten(binxName_, lock.descriptor());
  std::unique_ptr<TMerovan> set;
  uint64_t recordsEnd = 0;
  size_t fileRecords = 0;
  if (written && !oldPicked_) {
    // Adds only append to such a file: its records are never needed in memory.
    set = std::move(written->Set);
    recordsEnd = written->RecordsEnd;
    fileRecords = written->Count;
  } else if (!identity.empty()) {
    // Every record: the file will be rewritten whole, or an old file picked is written from the
    // set at every add.
    set = std::make_unique<TMerovan>();
    FileSource file(binxName_);
    ByteSource& in = file.in();
    try {
      set->readBinx(in);
    } catch (const FormatError& e) {
      throw FormatError(binxName_ + ": " + e.what());
    }
    recordsEnd = in.position();
  } else {
    set = std::make_unique<TMerovan>();
    if (oldPicked_ && !Missing(fileName_)) {
      // No Kestrix file yet: the old file holds the records so far.
      TMerovanKestrixII old;
      old.read(fileName_, nullptr);
      // The reader stops at the most records an old file keeps; a full one may have had more.
      if (old.m_old_records.size() >= TMerovanKestrixII::kMaxRecords)
        throw KestrixAddError(fileName_ + " holds " + std::to_string(TMerovanKestrixII::kMaxRecords) +
                              " records, the most an old Kestrix file keeps");
      set->m_tab_measure = std::move(old.m_tab_measure);
      set->m_format_flag = old.m_format_flag;
      set->m_data_directory = std::move(old.m_data_directory);
      set->m_tab_path = std::move(old.m_tab_path);
      set->m_title = std::move(old.m_title);
    }
  }
  set_ = std::move(set);
  identity_ = identity;
  head_ = written ? std::move(written->Head) : std::vector<uint8_t>{};
  recordsEnd_ = recordsEnd;
  fileRecords_ = fileRecords;
  savedRecords_ = RecordCount();
  savedPaths_ = set_->m_tab_path.size();
}

namespace {

// Runs body, turning every failure into a KestrixAddError that says the file was not changed,
// logged once.
template <typename Body>
void Unchanged(Body body) {
  try {
    body();
  } catch (const KestrixAddError& e) {
    LogError(e.what());
    throw;
  } catch (const FileBusyError& e) {
    // Told apart, so that the window can offer to wait.
    LogError(e.what());
    throw;
  } catch (const std::exception& e) {
    LogError(e.what());
    throw KestrixAddError(std::string("the file was left unchanged: ") + e.what());
  } catch (const std::string& text) {
    LogError(text);
    throw KestrixAddError("the file was left unchanged: " + text);
  } catch (const char* text) {
    LogError(text ? text : "");
    throw KestrixAddError(std::string("the file was left unchanged: ") + (text ? text : ""));
  } catch (...) {
    LogError("error load_tab_measure");
    throw KestrixAddError("the file was left unchanged: error load_tab_measure");
  }
}

}  // namespace

void TKestrixSet::Open(const std::string& fileName) {
  Close();
  fileName_ = fileName;
  oldPicked_ = UpperFileExt(fileName) == ".BIN";
  binxName_ = ChangeFileExt(fileName, ".binx");
  binName_ = oldPicked_ ? ChangeFileExt(fileName, ".bin") : std::string();
  // The whole file or nothing: a set that holds only part of the file would be written back
  // over it and drop the rest.
  Unchanged([&] {
    const std::unique_ptr<FileLock> lock = Lock();
    // A file the user may not write is refused before any add, not replaced by a rename.
    auto refuse = [](const std::string& name) {
      struct stat state {};
      if (::stat(name.c_str(), &state) != 0) return;
      const std::string refusal = WriteRefusal(name, state);
      if (!refusal.empty()) throw KestrixAddError("cannot write " + name + ": " + refusal);
    };
    refuse(lock->path().string());
    if (oldPicked_) refuse(SavedFilePath(binName_).string());
    ReadLocked(*lock);
  });
}

std::unique_ptr<FileLock> TKestrixSet::Lock() {
  auto lock = std::make_unique<FileLock>(binxName_, lockWait_);
  if (!lock->locked() && !lockWarned_) {
    lockWarned_ = true;
    lockWarning_ = "The file system of " + binxName_ + " keeps no locks (" + std::strerror(lock->lockError()) +
                   "): adds go on without the lock";
    VelmoraLogger::warning() << kLogPrefix << " : " << lockWarning_ << std::endl;
  }
  return lock;
}

std::string TKestrixSet::TakeLockWarning() { return std::exchange(lockWarning_, {}); }

void TKestrixSet::Close() {
  set_.reset();
  unsaved_ = false;
  head_.clear();
  fileRecords_ = 0;
  identity_ = {};
  readAgain_ = false;
  pendingCount_.reset();
}

TKestrixAddOutcome TKestrixSet::Add(const TKestrixAdd& add, const TResultEntry& entry, std::string& workingDirectory) {
  if (!set_) throw KestrixAddError("the file was left unchanged: no Kestrix file open");
  TMerovan& set = *set_;
  TKestrixAddOutcome out;
  out.BinxName = binxName_;
  out.BinName = binName_;
  const TSerialName iab = ReadSerialName(add.IabName);
  const TSerialName vmn = ReadSerialName(add.VmnName);
  const size_t paths = set.m_tab_path.size();
  const std::string storedDirectory = set.getDataDirectory();
  try {
    std::string directory = workingDirectory;
    if (!storedDirectory.empty()) directory = UpdatedWorkingDirectory(directory, storedDirectory + "/");
    directory = UpdatedWorkingDirectory(directory, add.IabFilePath);
    directory = UpdatedWorkingDirectory(directory, add.VmnFilePath);
    const int32_t iabIndex = set.getPathIndex(add.IabName);
    const int32_t vmnIndex = set.getPathIndex(add.VmnName);
    set.setDataDirectory(directory);
    std::optional<TData> record;
    if (ResultIsAddable(entry)) record = BuildKestrixRecord(entry, iab, vmn, iabIndex, vmnIndex);
    // What the save would refuse (a text too long, a position the old format cannot hold) is
    // found now, on this record alone, so that one bad record does not spoil the save.
    {
      TMerovan probe;
      probe.setDataDirectory(directory);
      probe.m_tab_path = set.m_tab_path;
      if (record) probe.addMeasure(*record);
      ByteSink discard;
      probe.writeBinx(discard, {}, false);
      if (oldPicked_) {
        TMerovanKestrixII old;
        old.copyFrom(probe, true);
        ByteSink discardOld;
        old.writeOldBin(discardOld);
      }
    }
    if (record) {
      out.Overload = record->getOverload();
      set.addMeasure(std::move(*record));
      out.Added = true;
    }
    out.RecordCount = RecordCount();
    workingDirectory = directory;
    unsaved_ = true;
  } catch (const std::exception& e) {
    set.m_tab_path.resize(paths);
    set.setDataDirectory(storedDirectory);
    LogError(e.what());
    throw;
  }
  return out;
}

void TKestrixSet::MergeInto(std::unique_ptr<TMerovan> mine, size_t mineFileRecords) {
  // set_ is the file as it is now; this set's paths and records that were not saved yet go
  // after what is there, their path indices taken anew by name.
  TMerovan& file = *set_;
  auto pathIndex = [&](int32_t index) -> int32_t {
    if (index < 0 || static_cast<size_t>(index) >= mine->m_tab_path.size()) return index;
    return file.getPathIndex(mine->m_tab_path[static_cast<size_t>(index)]);
  };
  for (size_t i = savedPaths_; i < mine->m_tab_path.size(); ++i) file.getPathIndex(mine->m_tab_path[i]);
  for (size_t i = savedRecords_; i < mineFileRecords + mine->m_tab_measure.size(); ++i) {
    TData record = std::move(mine->m_tab_measure[i - mineFileRecords]);
    record.m_index_path_iab = pathIndex(record.m_index_path_iab);
    record.m_index_path_vmn = pathIndex(record.m_index_path_vmn);
    file.addMeasure(std::move(record));
  }
  // The folder that the file's data and this set's data share.
  const std::string& ours = mine->m_data_directory;
  if (!ours.empty())
    file.m_data_directory = file.m_data_directory.empty() ? ours : UpdatedWorkingDirectory(file.m_data_directory, ours + "/");
}

namespace {

constexpr const char* kNotInFile = " (the file was left unchanged)";
constexpr const char* kInFile = " (the new records are in the file, but the disk did not confirm them)";
constexpr const char* kUnknown = " (whether the new records are in the file could not be told)";
constexpr const char* kInOldOnly = " (the new records are in the old file only; the Kestrix file was left unchanged)";

}  // namespace

// Whether a record count that a failed save wrote reached the file, read back under the lock from
// a file that no other program changed since. Counted: its records are this set's saved ones.
TKestrixSet::Settled TKestrixSet::SettlePendingCount(const FileLock& lock) {
  const PendingCount& pending = *pendingCount_;
  std::vector<uint8_t> disk(pending.Bytes.size());
  if (!(lock.identity() == pending.After)) return Settled::Unknown;
  if (!ReadAt(lock.descriptor(), pending.Offset, disk.data(), disk.size())) return Settled::Unknown;
  if (disk != pending.Bytes) {
    pendingCount_.reset();
    return Settled::NotCounted;
  }
  savedRecords_ = pending.Records;
  savedPaths_ = pending.Paths;
  recordsEnd_ = pending.RecordsEnd;
  pendingCount_.reset();
  return Settled::Counted;
}

void TKestrixSet::Save() {
  if (!set_) return;
  countReached_ = inFile_ = oldReplaced_ = false;
  unconfirmed_.clear();
  try {
    const std::unique_ptr<FileLock> held = Lock();
    const FileLock& lock = *held;
    if (pendingCount_ && SettlePendingCount(lock) != Settled::Counted) {
      // Not there, or not to be told: the records go after what the file holds now.
      pendingCount_.reset();
      LogError(binxName_ + ": the records of the failed save are not counted in the file; they are written again");
    }
    // After a failed save the set is read again whatever the file's identity: the failure may
    // have left the file otherwise than this set thinks.
    if (readAgain_ || !(lock.identity() == identity_)) {
      // Another program wrote the file since this set read it: read it again and put this set's
      // new records after those now there. Until that succeeds the set stays as it was.
      std::unique_ptr<TMerovan> mine = std::move(set_);
      const size_t records = savedRecords_, paths = savedPaths_, mineFileRecords = fileRecords_;
      try {
        Unchanged([&] { ReadLocked(lock); });
      } catch (...) {
        set_ = std::move(mine);
        savedRecords_ = records;
        savedPaths_ = paths;
        fileRecords_ = mineFileRecords;
        throw;
      }
      const size_t read = RecordCount(), readPaths = set_->m_tab_path.size();
      savedRecords_ = records;
      savedPaths_ = paths;
      MergeInto(std::move(mine), mineFileRecords);
      savedRecords_ = read;
      savedPaths_ = readPaths;
    }
    ByteSink head;
    set_->writeBinxHead(head);
    const bool inPlace = lock.writable() && !head_.empty() && head.data() == head_;

    // The old file is written whole first; the Kestrix file, which the next add reads, changes
    // last: by its rename, or, in place, by its record count.
    std::optional<SaveFile> binFile;
    if (oldPicked_) {
      TMerovanKestrixII old;
      old.copyFrom(*set_, true);
      binFile.emplace(std::filesystem::path(binName_));
      ByteSink sink(*binFile);
      old.writeOldBin(sink);
      sink.flush();
    }
    if (inPlace) {
      AppendInPlace(lock, binFile ? &*binFile : nullptr);
    } else {
      SaveFile binxFile{std::filesystem::path(binxName_)};
      ByteSink sink(binxFile);
      uint64_t copied = 0;
      if (!head_.empty()) {
        // The records in the file are those the writer would write: their bytes are copied as
        // they are, after the new head, and the new records follow.
        const uint64_t recordsStart = head_.size() + sizeof(int32_t);
        sink.bytes(head.bytesAtHand(), head.sizeAtHand());
        sink.i32(static_cast<int32_t>(RecordCount()));
        sink.flush();
        copied = recordsEnd_ - recordsStart;
        binxFile.copyFrom(lock.descriptor(), recordsStart, copied);
        WriteUnsaved(sink);
      } else {
        // Only a set that holds every record comes without the file's head.
        if (fileRecords_ != 0) throw std::logic_error("a Kestrix set without its file's records cannot be written whole");
        set_->writeBinx(sink, {}, false);
      }
      sink.flush();
      // The new file as written: a rename keeps its inode, size and modification time.
      const FileIdentity written = IdentityOf(binxFile.descriptor());
      if (binFile) CommitOld(*binFile);
      try {
        binxFile.commit();
      } catch (const FileUnconfirmedError& e) {
        // Renamed: the file holds the records, only the disk's word on its name is missing.
        if (unconfirmed_.empty()) unconfirmed_ = e.what();
      }
      inFile_ = true;
      identity_ = written;
      head_ = head.data();
      recordsEnd_ = sink.size() + copied;
    }
    savedRecords_ = RecordCount();
    savedPaths_ = set_->m_tab_path.size();
    unsaved_ = false;
    readAgain_ = false;
    if (!unconfirmed_.empty()) throw FileUnconfirmedError(unconfirmed_);
  } catch (const KestrixAddError&) {
    readAgain_ = true;
    throw;  // logged already
  } catch (const FileBusyError& e) {
    readAgain_ = true;  // nothing was written: the file is another program's meanwhile
    LogError(e.what());
    throw;
  } catch (const FileError& e) {
    readAgain_ = true;
    // The message says where the new records are: a file error before the count or the rename
    // leaves the file as it was; after the rename they are in it, whatever the folder's flush
    // said; after the count, the count read back tells.
    std::string text = e.what();
    if (pendingCount_) {
      text += kUnknown;
    } else if (countReached_ || inFile_) {
      text += kInFile;
      unsaved_ = false;
    } else if (oldReplaced_) {
      text += kInOldOnly;
    } else {
      text += kNotInFile;
    }
    LogError(text);
    throw FileError(text);
  } catch (const std::exception& e) {
    readAgain_ = true;
    LogError(e.what());
    throw;
  }
}

// The records not yet in the file are written after the last counted one and flushed, then the
// count: a crash at any point leaves a file that reads with the records before or after.
void TKestrixSet::AppendInPlace(const FileLock& lock, SaveFile* binFile) {
  const int fd = lock.descriptor();
  const std::filesystem::path name(binxName_);
  ByteSink records;
  WriteUnsaved(records);
  const uint64_t before = lock.identity().Size;
  const uint64_t end = recordsEnd_ + records.size();
  try {
    WriteAt(fd, recordsEnd_, records.data().data(), records.data().size(), name);
    // Bytes past the counted records (left by an add that stopped before its count) go.
    if (before > end && ::ftruncate(fd, static_cast<off_t>(end)) != 0)
      throw FileError("cannot write " + binxName_ + ": " + std::strerror(errno));
    FlushData(fd, name);
  } catch (...) {
    // Nothing counted changed; the file gets its former length back when it can (what lies past
    // the counted records is never read either way).
    const int restored = ::ftruncate(fd, static_cast<off_t>(before));
    (void)restored;
    throw;
  }
  if (binFile) CommitOld(*binFile);
  ByteSink count;
  count.i32(static_cast<int32_t>(RecordCount()));
  try {
    WriteAt(fd, head_.size(), count.data().data(), count.data().size(), name);
    FlushData(fd, name);
  } catch (...) {
    // The count may be in the file, and its records with it, although the disk reported an
    // error: the file tells, read back now or before the next save.
    pendingCount_ = PendingCount{head_.size(), count.data(), RecordCount(), set_->m_tab_path.size(), end,
                                 lock.identity()};
    countReached_ = SettlePendingCount(lock) == Settled::Counted;
    throw;
  }
  recordsEnd_ = end;
  identity_ = lock.identity();
  inFile_ = true;
}

void TKestrixSet::CommitOld(SaveFile& binFile) {
  try {
    binFile.commit();
  } catch (const FileUnconfirmedError& e) {
    // In place all the same: the Kestrix file follows, so that both hold the same records, and
    // its own folder flush (the same folder, as a rule) may still confirm both names.
    unconfirmed_ = e.what();
  }
  oldReplaced_ = true;
}

size_t TKestrixSet::RecordCount() const { return set_ ? fileRecords_ + set_->m_tab_measure.size() : 0; }

void TKestrixSet::WriteUnsaved(ByteSink& sink) {
  for (size_t i = savedRecords_ - fileRecords_; i < set_->m_tab_measure.size(); ++i) set_->m_tab_measure[i].write(sink);
}

TKestrixAddOutcome AddResultToKestrixFile(const TKestrixAdd& add, const TResultEntry& entry,
                                          std::string& workingDirectory) {
  TKestrixSet set;
  return AddResultToKestrixFile(set, add, entry, workingDirectory);
}

TKestrixAddOutcome AddResultToKestrixFile(TKestrixSet& kept, const TKestrixAdd& add, const TResultEntry& entry,
                                          std::string& workingDirectory) {
  if (!kept.IsOpen() || kept.FileName() != add.FileName) kept.Open(add.FileName);
  std::string directory = workingDirectory;
  TKestrixAddOutcome out;
  try {
    out = kept.Add(add, entry, directory);
    kept.Save();
  } catch (...) {
    // A record that was not written is not written by a later add either.
    kept.Close();
    throw;
  }
  out.RecordCount = kept.RecordCount();
  workingDirectory = directory;
  return out;
}
