/*
 * Writes new electrode positions into record files one at a time. SavePositionFiles walks the Iab
 * files, then the Vmn files. For each file it has the sink open the record into the shared
 * TRecordData, settles overwriting, and runs a TThreadSaveFile that puts the positions into that
 * data and writes the side's block file. NotWrittenText reports the failures.
 */
#include "Tthreadsavefile.h"

#include <exception>
#include <filesystem>
#include <system_error>

TThreadSaveFile::TThreadSaveFile(bool CreateSuspended, std::string fileName, bool isVmn, TRecordData& records,
                                 std::vector<TElectrodeRow> rows, std::vector<std::string> newPositions)
    : FileName(std::move(fileName)),
      IsVmn(isVmn),
      records_(records),
      rows_(std::move(rows)),
      newPositions_(std::move(newPositions)) {
  // Started only once every member is set.
  if (!CreateSuspended) Start();
}

TThreadSaveFile::~TThreadSaveFile() {
  // Waiting keeps Execute from running on after the object is destroyed.
  if (!Finished()) WaitFor();
}

void TThreadSaveFile::Execute() {
  NameThreadForDebugging("thread save file");
  const RecordSide side = IsVmn ? RecordSide::Vmn : RecordSide::Iab;
  // Positions go in before the write, so the written file carries them.
  PutNewPositions(records_, side, rows_, newPositions_);
  if (IsVmn)
    Synchronize([this] { WriteVmn(); });
  else
    Synchronize([this] { WriteIab(); });
}

void TThreadSaveFile::WriteIab() { Result = WriteBlockFile(records_, RecordSide::Iab, std::filesystem::path(FileName)); }

void TThreadSaveFile::WriteVmn() { Result = WriteBlockFile(records_, RecordSide::Vmn, std::filesystem::path(FileName)); }

namespace {

std::string ThreadError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

TSaveOutcome SavePositionFiles(const std::vector<TPositionFile>& iabFiles, const std::vector<TPositionFile>& vmnFiles,
                               const std::string& folder, TPositionSaveSink& sink) {
  TSaveOutcome outcome;
  bool yesToAll = false;
  for (const RecordSide side : {RecordSide::Iab, RecordSide::Vmn}) {
    const std::vector<TPositionFile>& files = side == RecordSide::Iab ? iabFiles : vmnFiles;
    sink.SideStarted(side, static_cast<int>(files.size()));
    for (const TPositionFile& file : files) {
      TSavedFile saved;
      saved.Input = file.Path;
      saved.Output = OutputPathFor(folder, file.Path, side);
      std::string reason;
      if (!sink.OpenRecord(file.Path, side, reason)) {
        saved.Reason = reason.empty() ? "Error opening file : " + file.Path : reason;
        outcome.Files.push_back(saved);
        sink.FileDone(side);
        continue;
      }
      std::error_code ec;
      // exists with an error code gives false on error, so such a path is written without asking;
      // Yes to all, once given, holds for both sides.
      if (!yesToAll && std::filesystem::exists(saved.Output, ec)) {
        const TOverwriteAnswer answer = sink.AskOverwrite(saved.Output);
        if (answer == TOverwriteAnswer::NoToAll) {
          outcome.StoppedByNoToAll = true;
          // Neither this file nor any later one gets a TSavedFile or a FileDone call.
          return outcome;
        }
        if (answer == TOverwriteAnswer::YesToAll) yesToAll = true;
        if (answer == TOverwriteAnswer::No) {
          saved.Outcome = TSavedFile::State::Declined;
          outcome.Files.push_back(saved);
          sink.FileDone(side);
          continue;
        }
      }
      TThreadSaveFile thread(false, saved.Output, side == RecordSide::Vmn, sink.Records(), file.Rows,
                             file.NewPositions);
      // Waited for at once, so files are written one after another into the same TRecordData.
      thread.WaitFor();
      // An escaped exception is reported before a failed write result; in both cases Outcome stays
      // as constructed, as it does for an unopened file.
      if (thread.FatalException) {
        saved.Reason = ThreadError(thread.FatalException);
      } else if (!thread.Result.ok) {
        saved.Reason = thread.Result.message;
      } else {
        saved.Outcome = TSavedFile::State::Written;
      }
      outcome.Files.push_back(saved);
      sink.FileDone(side);
    }
  }
  return outcome;
}

std::string NotWrittenText(const TSaveOutcome& outcome) {
  std::string text;
  for (const TSavedFile& f : outcome.Files)
    if (f.Outcome == TSavedFile::State::Failed) text += "\n" + f.Output + " : " + f.Reason;
  return text.empty() ? text : "The positions were not written to these files:" + text;
}
