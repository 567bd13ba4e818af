#pragma once
// The worker that reads one block file into one side of the record data. Its creator starts it
// (or creates it running) and waits for it with WaitFor, which serves the synchronised
// start-list step on the main thread.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "Thread.h"

class TThreadOpenFile : public platform::TThread {
 public:
  // Appends the texts to the start list in order and selects item 0; runs on the main thread.
  // The list is not cleared first: the caller empties it before it starts the thread.
  using StartListStep = std::function<void(const std::vector<std::string>& texts)>;

  // IsVmn non-zero reads into records' Vmn side, 0 into its Iab side. fileName is the file to
  // read (the window passes CurrentFileName). startListStep may be empty (no list to fill).
  // Created running unless CreateSuspended; then the creator calls Start().
  TThreadOpenFile(bool CreateSuspended, int IsVmn, TRecordData& records, std::filesystem::path fileName,
                  StartListStep startListStep = {});
  // Waits for Execute to end, so that the reader never outlives the object.
  ~TThreadOpenFile() override;

  const int IsVmn;
  // A frame's value count differed from its configuration's channel count. Read after WaitFor.
  bool Corrupted = false;
  // The whole outcome of the read (ReturnValue is 1 exactly when Result.ok). Read after WaitFor.
  BlockReadResult Result;
  // The start table that the thread fills.
  TStartTable* const CurrentStartTable;

 protected:
  void Execute() override;

 private:
  TRecordData& records_;
  const std::filesystem::path fileName_;
  const StartListStep startListStep_;
};
