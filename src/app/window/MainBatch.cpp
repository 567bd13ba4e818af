// TMainFrm: the batch ("Batch" action): the batch list dialog, the compute and test runs on a
// TThreadBatch while the main thread waits, the batch log header and the stop request of the
// log window.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "BatchFrm.h"
#include "BatchLogFrm.h"
#include "BatchText.h"
#include "Events.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "StopSignals.h"
#include "ThreadBatch.h"
#include "VelmoraLogger.h"

TThreadBatch* RunningBatch = nullptr;

namespace {

std::string Caption(const QAction* a) { return a ? a->text().remove('&').toStdString() : std::string(); }
std::string Title(const QMenu* m) { return m ? m->title().remove('&').toStdString() : std::string(); }
bool Checked(const QAction* a) { return a && a->isChecked(); }

// The first checked of the actions, else the caption of the last.
std::string FirstChecked(std::initializer_list<const QAction*> actions) {
  const QAction* last = nullptr;
  for (const QAction* a : actions) {
    if (Checked(a)) return Caption(a);
    last = a;
  }
  return Caption(last);
}

// The computation options as the main window's options and TimeTxt say them.
TComputeOptions BatchComputeOptions(const TMainFrm& f) {
  return BuildComputeOptions({f.ProcessFlags, f.FilterFlags, f.ProcessExtra, f.IpMode, f.Timing,
                              f.SearchTimeManual->isChecked(), f.SearchTimeOnI->isChecked(),
                              f.SearchTimeOnV->isChecked(), f.TimeTxt->text().toStdString()});
}

// The run's reports in the log window and the main window (main thread). The stop request is
// not the window's to answer: the thread reads its own flag, which StopBatch sets.
class TBatchWindowSink : public TBatchSink {
 public:
  explicit TBatchWindowSink(TMainFrm& f) : f_(f) {}
  void LogElement(const std::string& text) override {
    if (BatchLogFrm) BatchLogFrm->AddText(text);
  }
  void WindowOnlyLine(const std::string& text) override { LogElement(text); }
  void SetCaption(const std::string& c) override {
    if (BatchLogFrm) BatchLogFrm->setWindowTitle(QString::fromStdString(c));
  }
  void Notice(const std::string& text) override {
    LogElement("\r\n" + text + "\r\n");
    VelmoraLogger::error() << text << std::endl;
  }
  void StatusLine(const std::string& text) override { f_.statusBar()->showMessage(QString::fromStdString(text)); }
  void ProcessMessages() override { platform::ProcessMessages(true); }
  void ResetVmnBar() override { Bar(true, [](QProgressBar* b) { b->setValue(0); }); }
  void SetVmnBarMax(int n) override { Bar(true, [n](QProgressBar* b) { b->setMaximum(std::max(n, 1)); }); }
  void StepVmnBar() override { Bar(true, Step); }
  void StepIabBar() override { Bar(false, Step); }
  void ResetBars() override {
    Bar(true, [](QProgressBar* b) { b->setValue(0); });
    Bar(false, [](QProgressBar* b) { b->setValue(0); });
    f_.BatchOKLbl->hide();
    f_.BatchBtn->show();
  }
  void FileCaption(const std::string& c) override { f_.setWindowTitle(QString::fromStdString(c)); }

 private:
  static void Step(QProgressBar* b) { b->setValue(std::min(b->value() + 1, b->maximum())); }
  template <typename F>
  void Bar(bool vmn, F f) {
    if (BatchLogFrm) f(vmn ? BatchLogFrm->BatchPgrBarV : BatchLogFrm->BatchPgrBarI);
  }
  TMainFrm& f_;
};

}  // namespace

void TMainFrm::StopBatch() {
  if (RunningBatch) RunningBatch->StopRequested = true;
}

void TMainFrm::WriteBatchLogHeader(const std::string& /*logPath: the run writes it*/) {
  TBatchHeaderInfo info;
  info.TypeOfProcess = Title(Typeofprocess1);
  info.Process = FirstChecked({SynchronisationonIAB1, TundilTypeComputation, NoisySignalComputation});
  info.FilterMode = Title(Filter1);
  info.SpJumps = Caption(SpJumps);
  info.RejectNoise = Caption(RejectNoise);
  info.SpJumpsChecked = Checked(SpJumps);
  info.RejectNoiseChecked = Checked(RejectNoise);
  info.IpWindowMode = Title(IpWindowMode);
  info.IpWindow = FirstChecked({IpArithmetic, IpSemilogarithmic, IpLogarithmic, IpColeCole, ProgrammableWindows1});
  info.AbsoluteRho = Caption(AbsoluteRho);
  info.AbsoluteRhoChecked = Checked(AbsoluteRho);
  info.ReverseIab = Caption(ReverseIab);
  info.ReverseIabChecked = Checked(ReverseIab);
  info.ISpacingUsed = Caption(ISpacingUsed);
  info.ISpacingUsedChecked = Checked(ISpacingUsed);
  info.Time = Checked(SearchTimeOnI) ? Caption(SearchTimeOnI)
              : Checked(SearchTimeOnV) ? "Compute Time auto. on Vmn wave"
                                       : "Enter Time manualy";
  // The header is the run's first block, written by the run as its other blocks are: a log that
  // cannot be written is said in the log window, which is shown all the same.
  const std::vector<std::string> header = BatchLogHeader(info, platform::Now());
  BatchLogHeaderText.clear();
  for (const std::string& element : header) BatchLogHeaderText += element;
  if (BatchLogFrm) {
    BatchLogFrm->setWindowTitle(EstimateUnknownCaption);
    BatchLogFrm->BatchMemo->clear();
    BatchLogFrm->BatchPgrBarV->setValue(0);
    BatchLogFrm->BatchPgrBarI->setValue(0);
    BatchLogFrm->show();
    for (const std::string& element : header) BatchLogFrm->AddText(element);
  }
}

void TMainFrm::RunBatchThread(const std::string& logPath, int mode) {
  if (BatchLogFrm) {
    BatchLogFrm->BatchPgrBarI->setMaximum(std::max<int>(static_cast<int>(IabFileList.size()), 1));
    BatchLogFrm->BatchPgrBarI->setValue(0);
  }
  TBatchRunOptions o;
  o.Mode = mode;
  o.IabList = IabFileList;
  o.VmnList = VmnFileList;
  if (!IabFileName.empty() && Records->IabStarts.FrameCount > 0) {
    o.LoadedIab = Records.get();
    o.LoadedIabName = IabFileName;
    o.LoadedIabPath = IabFilePath;
  }
  o.Compute = BatchComputeOptions(*this);
  o.ISpacingUsed = ISpacingUsed->isChecked();
  o.TimeOffset = Results.TimeOffset;
  o.KestrixFileName = KestrixFileName;
  o.LogPath = logPath;
  o.LogHeader = std::exchange(BatchLogHeaderText, {});
  o.WorkingDirectory = WorkingDirectory;
  o.Jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));

  TBatchWindowSink window(*this);
  // Only the log window takes input while the batch runs: closing it stops the batch.
  platform::SetUserInputException(BatchLogFrm);
  TBatchRunOutcome outcome;
  std::exception_ptr failure;
  // A logout or a shutdown during the run stops it: the results computed are saved and logged
  // before the program ends.
  TStopSignals stopSignals;
  {
    auto thread = std::make_unique<TThreadBatch>(o, window, false);
    RunningBatch = thread.get();
    thread->WaitFor();
    outcome = thread->Outcome;
    failure = thread->FatalException;
    RunningBatch = nullptr;
  }
  platform::SetUserInputException(nullptr);
  WorkingDirectory = outcome.WorkingDirectory;
  // The results are saved by now: a signal ends the program, whether it came during the run or
  // while the end box was up.
  const auto endOnSignal = [&] {
    if (const int signal = TStopSignals::Received()) {
      VelmoraLogger::event() << "Batch stopped by " << TStopSignals::Name(signal) << std::endl;
      FlushLog();
      stopSignals.EndProgram();
    }
  };
  endOnSignal();
  // Cleared before the end box: while it is up, the window shows nothing of the record before
  // the run under a caption that names the run's last file.
  ClearAfterBatch();
  if (outcome.NoKestrixBox) {
    // The box waits for the user, who may have logged out: a signal closes it.
    std::unique_ptr<QSocketNotifier> wake;
    if (const int fd = TStopSignals::WakeDescriptor(); fd >= 0) {
      wake = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(wake.get(), &QSocketNotifier::activated, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
      });
    }
    if (!TStopSignals::Received())
      platform::Dialogs().MessageBox(outcome.NoKestrixText, ApplicationTitle, platform::MB_OK | platform::MB_ICONWARNING);
  }
  endOnSignal();
  // What ended the run before its end (out of memory) is said by the handler's guard.
  if (failure) std::rethrow_exception(failure);
}

void TMainFrm::ClearAfterBatch() {
  // The run's file captions and the record shown before it go with the sides: the window is as
  // after Clear all, stopped run or not.
  ClearAll();
  BatchOKLbl->hide();
  BatchBtn->show();
}

bool TMainFrm::BatchTest(QObject*) {
  const platform::FileDialogResult answer = platform::Dialogs().SaveDialog(OpenDialogLog);
  if (!answer.Accepted || answer.Files.empty()) return false;
  const std::string logPath = answer.Files.front();
  BatchComputeOptions(*this);  // a typed time that is no number stops here, before the log
  WriteBatchLogHeader(logPath);
  RunBatchThread(logPath, BatchTestRun);
  return true;
}

void TMainFrm::BatchExecute(QObject* sender) {
  for (;;) {
    if (!IabFileName.empty()) IabFileList = {IabFilePath};
    TBatchFrm dialog(this, &VmnFileList, &IabFileList);
    dialog.CheckBox1->setText(ISpacingUsed->text());
    dialog.CheckBox1->setChecked(ISpacingUsed->isChecked());
    dialog.CheckBox2->setText(SearchTimeOnI->text());
    dialog.CheckBox2->setChecked(SearchTimeOnI->isChecked());
    dialog.TimeTxt->setText(TimeTxt->text());
    dialog.KestrixLblTxt->setText(QString::fromStdString(KestrixFileName));
    const int result = dialog.exec();
    if (result == TBatchFrm::TestResult) {
      if (!BatchTest(sender)) continue;  // log dialog cancelled: the dialog opens again
      return;
    }
    if (result != TBatchFrm::ComputeResult) return;

    const std::string typed = dialog.KestrixLblTxt->text().toStdString();
    if (typed.empty() || !IsKestrixFileName(typed)) {
      const platform::FileDialogResult answer = platform::Dialogs().SaveDialog(OpenDialogBin);
      if (!answer.Accepted || answer.Files.empty()) continue;
      KestrixFileName = answer.Files.front();
    } else {
      KestrixFileName = typed;
    }
    ISpacingUsed->setChecked(dialog.CheckBox1->isChecked());
    // The time search items are radio items: one stays checked. Unchecking the box chooses the
    // typed time; a box left unchecked keeps the item that was checked.
    if (dialog.CheckBox2->isChecked())
      SearchTimeOnI->setChecked(true);
    else if (SearchTimeOnI->isChecked())
      SearchTimeManual->setChecked(true);
    UpdateOption();
    TimeTxt->setText(dialog.TimeTxt->text());
    BatchComputeOptions(*this);  // a typed time that is no number stops here, before the log
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BatchOKLbl->show();
    const std::string logPath = BatchLogPath(KestrixFileName);
    WriteBatchLogHeader(logPath);
    QApplication::restoreOverrideCursor();
    RunBatchThread(logPath, BatchComputeRun);
    return;
  }
}
