#pragma once
// Writing record files anew with new electrode positions.
//
// TThreadSaveFile writes one file: its worker puts the file's new positions into the side of the
// record data that holds the file (every start), then has the main thread write the side as a
// block file under the output path. SavePositionFiles runs the whole save of the connect window
// and of recpositions over a sink: for each listed file, open it, name the output, ask before
// replacing a file, write it.

#include <string>
#include <vector>

#include "BlockFile.h"
#include "PositionRows.h"
#include "Thread.h"

class TThreadSaveFile : public platform::TThread {
 public:
  // Starts at once unless CreateSuspended. `records` must hold the file on `IsVmn`'s side and
  // must not be touched by the main thread until the thread has ended, except through the
  // write it asks for; the creator waits for it (WaitFor) and then reads Result.
  TThreadSaveFile(bool CreateSuspended, std::string fileName, bool isVmn, TRecordData& records,
                  std::vector<TElectrodeRow> rows, std::vector<std::string> newPositions);
  ~TThreadSaveFile() override;

  std::string FileName;  // the output path
  bool IsVmn;
  // The write's result, once the thread has ended (a thrown error is in FatalException).
  BlockWriteResult Result;

  // Run on the main thread through Synchronize: each writes its side to FileName.
  void WriteIab();
  void WriteVmn();

 protected:
  void Execute() override;

 private:
  TRecordData& records_;
  std::vector<TElectrodeRow> rows_;
  std::vector<std::string> newPositions_;
};

// One listed record file with its rows and their new position texts (same order).
struct TPositionFile {
  std::string Path;
  std::vector<TElectrodeRow> Rows;
  std::vector<std::string> NewPositions;
};

enum class TOverwriteAnswer { Yes, No, YesToAll, NoToAll };

// What the save asks of its caller, on the main thread.
class TPositionSaveSink {
 public:
  virtual ~TPositionSaveSink() = default;
  // Reads `path` into its side of Records(); true when it was read. `reason` says why not.
  virtual bool OpenRecord(const std::string& path, RecordSide side, std::string& reason) = 0;
  virtual TRecordData& Records() = 0;
  // `output` exists: may it be replaced?
  virtual TOverwriteAnswer AskOverwrite(const std::string& output) = 0;
  // The files of a side begin (count of them), and one more is done.
  virtual void SideStarted(RecordSide side, int count) = 0;
  virtual void FileDone(RecordSide side) = 0;
};

struct TSavedFile {
  enum class State { Written, Declined, Failed };
  std::string Input, Output;
  State Outcome = State::Failed;
  std::string Reason;  // Failed: why; Declined: empty
};

struct TSaveOutcome {
  std::vector<TSavedFile> Files;  // every file dealt with, in order
  bool StoppedByNoToAll = false;  // the files after it were left alone
};

// The Iab files, then the Vmn files, each in list order: open it (a file that does not open is
// Failed and nothing is written for it), output = OutputPathFor(folder, path, side); an existing
// output is replaced only after Yes (or Yes to All, which holds for the rest of the save, Vmn
// files included); No declines that file, No to All ends the save at once. The write runs in a
// TThreadSaveFile; its failure is reported and the save goes on.
TSaveOutcome SavePositionFiles(const std::vector<TPositionFile>& iabFiles, const std::vector<TPositionFile>& vmnFiles,
                               const std::string& folder, TPositionSaveSink& sink);

// "The positions were not written to these files:" and one line per Failed file (output path,
// " : ", reason); empty when no file failed.
std::string NotWrittenText(const TSaveOutcome& outcome);
