#include "Tthreadcopyfile.h"

#include <utility>

namespace {

// Passes each call of the sort to the dialog on the main thread.
class SynchronizedSink : public SortSink {
 public:
  SynchronizedSink(SortSink& target, std::function<void(const std::function<void()>&)> synchronize)
      : target_(target), synchronize_(std::move(synchronize)) {}
  void ProgressStart(int maximum) override {
    synchronize_([&] { target_.ProgressStart(maximum); });
  }
  void ProgressStep() override {
    synchronize_([&] { target_.ProgressStep(); });
  }
  void Error(const std::string& text) override {
    synchronize_([&] { target_.Error(text); });
  }
  void Finished() override {
    synchronize_([&] { target_.Finished(); });
  }
  void Report(const std::string& text) override {
    synchronize_([&] { target_.Report(text); });
  }

 private:
  SortSink& target_;
  std::function<void(const std::function<void()>&)> synchronize_;
};

}  // namespace

TThreadCopyFile::TThreadCopyFile(std::vector<std::string> files, std::vector<std::string> sourceFolders,
                                 std::string outputFolder, SortSink& dialog)
    : files_(std::move(files)),
      sourceFolders_(std::move(sourceFolders)),
      outputFolder_(std::move(outputFolder)),
      dialog_(dialog) {
  Start();
}

TThreadCopyFile::~TThreadCopyFile() {
  RequestStop();
  WaitFor();
}

void TThreadCopyFile::Execute() {
  NameThreadForDebugging("Sort data");
  SynchronizedSink sink(dialog_, [this](const std::function<void()>& call) { Synchronize(call); });
  // The record data commits its memory only as frames are read, so one per sort costs what the
  // largest checked file needs.
  const SortOutcome outcome = SortFiles(files_, sourceFolders_, outputFolder_, sink, stop_);
  Report = outcome.report;
  End = outcome.end;
}
