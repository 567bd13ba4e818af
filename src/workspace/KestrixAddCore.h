#pragma once
// Adding a computed result to a Kestrix measurement file: the measure record built from a result
// entry and its start record, the working directory that the data files of the added records
// share, and the add itself, under the file's lock: the file is read once into a set that adds
// keep using while the file is unchanged, and each add writes its record after the counted ones
// in place when it can (with the old .bin file rewritten beside it when an old file was picked).
//
// The main window's AddToKestrixBinFile asks for the file and calls AddResultToKestrixFile; the
// batch calls it through the same window routine.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <string>

#include "Data.h"
#include "FileLock.h"
#include "Ondavoheader.h"
#include "Result.h"

// Serial number and file number of an instrument's data file, read from its name.
struct TSerialName {
  int16_t Serial = 0;
  int32_t FileNumber = 0;
  bool operator==(const TSerialName&) const = default;
};

// A name that is not empty and holds a "-" and an "@" (for instance "I-1234@56.iab") is read
// from its start as a text stream that skips blanks before each item: one character, one
// character, the serial (int16), one character, the file number (int32). The first item that
// cannot be read leaves it and every later one at 0. Other names give 0 and 0.
TSerialName ReadSerialName(const std::string& name);

// The entry of (start, channel): start is an index of the Vmn start table, whose FirstFrame is
// the entry's key; the last matching entry wins. Null when the list is empty, start is not a
// start of the Vmn side, or nothing matches. The pointer is into `results`.
const TResultEntry* FindResultEntry(const TRecordData& records, const TResultList& results, int32_t start,
                                    int32_t channel);

// True when the result carries something to store: |Sp| + |Vp| + |In|, summed as floats, above
// 1e-7.
bool ResultIsAddable(const TResultEntry& entry);

// The measure record of a result entry E, channel c = E.Channel, start record S = E.Start:
//   m_vp, m_in, m_rho, m_ps, m_mpp    E.Vp, E.In, E.Rho, E.Sp, E.M (mV, mA, Ohm.m, mV/V)
//   m_et_mpp, m_date_time, m_nb_cren  E.Q, E.Date, E.Stack
//   m_time, m_mdly, m_tm[i]           E.Timing.Time, MDelay, Tm[i] x 10 (samples -> ms)
//   m_mppx[i]                         E.Mi[i]
//   electrodes A, B, M, N (x, y)      S.Electrode[0], [1], [2 + c], [3 + c] (Ca, Cb, Pc+1, Pc+2), metres
//   m_overload                        E.Overload, or 1 when |Sp| + |Vp| passes the start's input range
//   m_channel                         c
//   m_latitude, m_longitude           S.Latitude, S.Longitude from ddmm.mmmm to degrees
//   m_rs_check                        S.RsCheck[c] for channels 0 and 1 when S.RxBattery is not 0, else 0
//   m_rx_bat, m_rx_temperature        S.RxBattery / 10 (floating point), S.RxTemperature
//   m_more_measure                    3
//   path indices, serials, file numbers  as given
//   m_coef_k                          computeCoefK of the finished record
// Every other field keeps its default. Throws std::out_of_range when c is outside 0..19.
TData BuildKestrixRecord(const TResultEntry& entry, const TSerialName& iab, const TSerialName& vmn, int32_t iabPathIndex,
                         int32_t vmnPathIndex);

// The working directory after a record whose data file is `path` joins (paths use "/"):
// - an empty path changes nothing (no file of that side is open);
// - an empty working directory becomes the folder of path ("/" for a file at the root; a path
//   ending in "/" is that folder itself; a bare name leaves it empty);
// - otherwise the deepest folder that the working directory and path both lie in: "/" when they
//   share only the root, empty when they share nothing (relative paths, or a folder written on
//   another system).
std::string UpdatedWorkingDirectory(const std::string& workingDirectory, const std::string& path);

// fileName with the extension of its last path element (from its last ".") replaced by ext, or
// ext appended when it has none; the folder and the base name are kept as they are.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
// The extension of the last path element, from its last ".", upper-cased (".BINX"); empty when
// it has none.
std::string UpperFileExt(const std::string& fileName);

// What one add works on. The file's extension chooses the formats: ".bin" (any case) picks an
// old Kestrix file, written beside the Kestrix file; any other keeps to the Kestrix file.
struct TKestrixAdd {
  std::string FileName;                  // the file picked
  std::string IabName, VmnName;          // data-file names as the path table keeps them (no folder)
  std::string IabFilePath, VmnFilePath;  // their full paths, for the working directory; empty: none
};

struct TKestrixAddOutcome {
  bool Added = false;     // a record was appended (the result was not too small)
  int32_t Overload = 0;   // m_overload of that record; 0 when none was added
  std::string BinxName;   // the Kestrix file written
  std::string BinName;    // the old file written; empty when none
  size_t RecordCount = 0; // records in the files now
};

// The file was not added to because its existing content could not be read whole.
class KestrixAddError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMerovan;
class FileLock;
class SaveFile;
class ByteSink;

// A Kestrix file kept in memory across adds: one read (Open), any number of adds (Add), and a
// save of the adds when asked (Save). A file whose records are all as the writer writes them
// (TMerovan::walkBinx) is only walked over: the set keeps its head and the records added since,
// never the file's own records (unless an old file was picked, which is written from them). Several programs may add to the same file at once (the
// window, batches, the tools): each read and each save holds the file's lock (FileLock), and a
// save first checks that the file is still the one this set read or wrote last (device, inode,
// size, modification time). When it is not, the file is read again and this set's new records
// go after what is there, so that no writer loses another's records.
//
// A save whose adds leave the head as it is on the disk (the same data directory, every path
// already listed) writes the new records in place, after the last counted record, flushes them,
// then writes the new record count: a crash at any point leaves the file with the records before
// or after, and the bytes after the save are those of a whole rewrite. Any other save (a new
// path or data directory changes the head) writes the new head to a temporary file, copies the
// records' bytes from the file as they are, writes the new records after them and renames the
// temporary file over the file. A save of a file that the writer would not have written byte for
// byte (a file of an older version, or records the reader repaired) writes every record anew
// through a temporary file and a rename. Either way the bytes are those of a whole rewrite.
class TKestrixSet {
 public:
  TKestrixSet();
  ~TKestrixSet();
  TKestrixSet(const TKestrixSet&) = delete;
  TKestrixSet& operator=(const TKestrixSet&) = delete;

  // Step 1 below for fileName, under the file's lock. Throws KestrixAddError when an existing
  // file cannot be read whole or locked, or when the user may not write it or its old file
  // (WriteRefusal, SaveFile.h); the set is then closed and every Add refuses. FileBusyError
  // (a KestrixAddError does not hide it) when another program keeps the file locked past the
  // lock wait.
  void Open(const std::string& fileName);
  // How long a read or a save waits for a lock that another program holds; FileLock's default
  // unless set. The window waits for none: it tells the user instead.
  void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  // Where the file system keeps no locks, the set goes on without one; this is the warning that
  // says so, the first time for this set (logged as well), and empty afterwards.
  std::string TakeLockWarning();
  // Forgets the set and any adds not saved.
  void Close();
  bool IsOpen() const { return set_ != nullptr; }
  const std::string& FileName() const { return fileName_; }
  // Steps 2 and 3 in memory; `workingDirectory` takes the set's new data directory. A record
  // that the save would refuse (what TMerovan's writers throw for it) is refused now, leaving
  // the records, the path table and the data directory as they were. Throws KestrixAddError
  // when no file is open.
  TKestrixAddOutcome Add(const TKestrixAdd& add, const TResultEntry& entry, std::string& workingDirectory);
  // Step 4, under the file's lock; throws what the writers throw (FileError as well when the
  // file stays locked), or KestrixAddError when the file, changed by another program, cannot
  // be read again. The FileError's text ends with what the files then hold:
  // - " (the file was left unchanged)": the files are as they were, the adds stay to be saved;
  // - " (the new records are in the file, but the disk did not confirm them)": the Kestrix file
  //   was renamed into place, or its new count written, but a flush after that failed (of the
  //   count, or of the folder after a rename: FileUnconfirmedError); the adds count as saved;
  // - " (the new records are in the old file only; the Kestrix file was left unchanged)": the
  //   old file was replaced, the Kestrix file was not; the adds stay to be saved;
  // - " (whether the new records are in the file could not be told)".
  // After any failed save the next one reads the file again under the lock first, so that no
  // record that reached the file is written twice.
  void Save();
  // Adds not yet saved.
  bool Unsaved() const { return unsaved_; }
  size_t RecordCount() const;

 private:
  void ReadLocked(const FileLock& lock);
  // Puts the records of mine that the file does not hold yet after set_'s; mine holds every
  // record from its mineFileRecords-th on.
  void MergeInto(std::unique_ptr<TMerovan> mine, size_t mineFileRecords);
  // The records not in the file yet, in their stored form.
  void WriteUnsaved(ByteSink& sink);
  void AppendInPlace(const FileLock& lock, SaveFile* binFile);
  // Renames the old file's temporary file over it; a folder flush that failed after the rename
  // is kept in unconfirmed_ and the save goes on.
  void CommitOld(SaveFile& binFile);
  std::unique_ptr<FileLock> Lock();
  enum class Settled { Counted, NotCounted, Unknown };
  Settled SettlePendingCount(const FileLock& lock);

  std::unique_ptr<TMerovan> set_;
  std::string fileName_, binxName_, binName_;
  bool oldPicked_ = false;
  bool unsaved_ = false;
  // The Kestrix file as this set last read or wrote it.
  FileIdentity identity_;
  std::vector<uint8_t> head_;  // its head before the record count; empty: the next save rewrites it
  uint64_t recordsEnd_ = 0;    // where its counted records end
  size_t savedRecords_ = 0;    // records (and paths) of the set that are in it
  // The file's first records that set_ does not hold (set_ holds the records after them): a file
  // whose records are as the writer writes them is never read into memory, only walked over.
  size_t fileRecords_ = 0;
  size_t savedPaths_ = 0;
  std::chrono::milliseconds lockWait_ = FileLock::kDefaultWait;
  // A save failed: the next one reads the file again before it writes.
  bool readAgain_ = false;
  // A save in place that failed after writing its record count: whether the count reached the
  // file is settled by reading it back (at once, or before the next save).
  struct PendingCount {
    uint64_t Offset = 0;
    std::vector<uint8_t> Bytes;
    size_t Records = 0, Paths = 0;
    uint64_t RecordsEnd = 0;
    FileIdentity After;
  };
  std::optional<PendingCount> pendingCount_;
  bool countReached_ = false;  // the failed save's count is in the file
  // What the save under way has done: the Kestrix file holds its records (renamed or counted),
  // the old file was replaced, and the folder flush that failed after a rename.
  bool inFile_ = false, oldReplaced_ = false;
  std::string unconfirmed_;
  bool lockWarned_ = false;
  std::string lockWarning_;
};

// Appends the record of `entry` to the Kestrix file of add.FileName (extension ".binx") and, for
// an old file, writes the old file (extension ".bin") with the same records:
// 1. The Kestrix file is read whole. When it does not exist and an old file was picked that
//    exists, the old file is read instead, so that its records are kept. Only a file that does
//    not exist starts an empty set.
// 2. The set's data directory, then the Iab and Vmn paths narrow the working directory, which
//    becomes the set's data directory; the two names get their path indices.
// 3. A result too small to store (ResultIsAddable) adds nothing; the files are written all the
//    same.
// 4. The old file is written whole beside its target and replaces it; then the Kestrix file
//    gets the record, in place or by a rename (TKestrixSet), so that the file the next add
//    reads is the last one changed.
// `workingDirectory` is updated only when the files were written.
//
// Errors, each logged on the error stream as "AddToKestrixBinFile : " and its text, leave every
// file as it was, except where a FileError's text says otherwise (TKestrixSet::Save: the record
// in the file but not confirmed by the disk, or in the old file only):
// - KestrixAddError: an existing file could not be read whole (the log line carries the
//   reader's text, or "error load_tab_measure" for an error that has none), or the user may not
//   write the Kestrix file or its old file ("cannot write <file>: the file is read-only");
// - FileBusyError: another program kept the file locked for longer than the set's lock wait;
// - std::out_of_range: a channel outside 0..19;
// - what TMerovan's writers throw: FileError (a write, close, rename or lock failed), FormatError
//   (a text too long for the file), GeographicLib::GeographicErr (an old file, a record
//   positioned in degrees with an invalid latitude).
TKestrixAddOutcome AddResultToKestrixFile(const TKestrixAdd& add, const TResultEntry& entry,
                                          std::string& workingDirectory);
// The same with a set kept between adds (the window's): the set read before is used while the
// file is unchanged, and read again when another program changed it; a different file is
// opened. A failed add closes the set, so that its record is not written by a later add.
TKestrixAddOutcome AddResultToKestrixFile(TKestrixSet& kept, const TKestrixAdd& add, const TResultEntry& entry,
                                          std::string& workingDirectory);
