/*
 * Reads the block file off the main thread and keeps the outcome for the creator; after a
 * successful Vmn read, it hands the start-list texts to the main thread.
 */
#include "Tthreadopenfile.h"

TThreadOpenFile::TThreadOpenFile(bool CreateSuspended, int IsVmn, TRecordData& records, std::filesystem::path fileName,
                                 StartListStep startListStep)
    : IsVmn(IsVmn),
      CurrentStartTable(IsVmn ? &records.VmnStarts : &records.IabStarts),
      records_(records),
      fileName_(std::move(fileName)),
      startListStep_(std::move(startListStep)) {
  if (!CreateSuspended) Start();
}

TThreadOpenFile::~TThreadOpenFile() { WaitFor(); }

void TThreadOpenFile::Execute() {
  NameThreadForDebugging("thread open file");
  Corrupted = false;
  ReturnValue = 0;
  const RecordSide side = IsVmn ? RecordSide::Vmn : RecordSide::Iab;
  Result = ReadBlockFile(fileName_, records_, side);
  Corrupted = Result.Corrupted;
  // On a failed read, ReturnValue stays 0 and the start list is left alone.
  if (!Result.ok) return;
  if (side == RecordSide::Vmn && startListStep_)
    Synchronize([this] { startListStep_(StartListTexts(records_, RecordSide::Vmn)); });
  ReturnValue = 1;
}
