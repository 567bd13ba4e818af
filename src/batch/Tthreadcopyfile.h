#pragma once
// TThreadCopyFile: runs one "Sort data" sort on a thread of its own. It reaches the dialog only
// through synchronised calls of the sink it is given, so every control is touched on the main
// thread; the files are checked in a record data of its own, never the main window's.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "SortData.h"
#include "Thread.h"

class TThreadCopyFile : public platform::TThread {
 public:
  // Starts at once. `files` is the list as it stands now, `sourceFolders` the folders it was made
  // from; `dialog` must outlive the thread (the
  // dialog waits for it before it goes).
  TThreadCopyFile(std::vector<std::string> files, std::vector<std::string> sourceFolders, std::string outputFolder,
                  SortSink& dialog);
  ~TThreadCopyFile() override;

  // Asks the sort to stop before its next file (or inside the copy under way).
  void RequestStop() { stop_ = true; }

  // The report text, once the thread has ended (empty when there was none).
  std::string Report;
  // How the sort ended, once the thread has ended.
  SortEnd End = SortEnd::Finished;

 protected:
  void Execute() override;

 private:
  std::vector<std::string> files_;
  std::vector<std::string> sourceFolders_;
  std::string outputFolder_;
  SortSink& dialog_;
  std::atomic<bool> stop_{false};
};
