// TMainFrm: the update check, from "?" > "Check update" and at start-up.
//
// From the menu the document and its signature are fetched while the window waits (input held
// back, each request bounded by its deadline). The setup program is fetched on a thread of its
// own while a window-modal progress dialog with Cancel keeps the window painted. At start-up the
// document is fetched on a thread of its own, so the window appears and works at once; the rest
// of the check (question, download, start) follows on the window's thread once the document is
// in.

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "Main.h"
#include "Paths.h"
#include "Shell.h"
#include "UpdateCheckCore.h"
#include "UrlDownload.h"
#include "VelmoraLogger.h"

namespace {

TUpdateSettings SettingsOf(const TMainFrm& form) {
  TUpdateSettings settings;
  settings.Server = form.UpdateServer;
  settings.KeyFile = form.UpdateKeyFile;
  // Not the private temporary folder: that goes at exit while the setup may still read its file.
  settings.UpdatesFolder = platform::AppDataFolder() / "Ravelin" / "Updates";
  return settings;
}

std::string KiB(int64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

// Fetches the setup program on a thread of its own; the window's thread shows the progress and
// lets the dialog's Cancel through while it waits.
platform::DownloadResult DownloadWithProgress(QWidget* owner, const std::string& url, platform::DownloadOptions options,
                                              const platform::DownloadSink& sink) {
  std::atomic<bool> cancel{false};
  std::atomic<int64_t> received{0}, total{-1};
  options.Cancel = &cancel;
  options.Progress = [&](int64_t bytes, int64_t length) {
    received = bytes;
    total = length;
  };

  QProgressDialog progress(QStringLiteral("Downloading the new version..."), QStringLiteral("Cancel"), 0, 0, owner);
  progress.setObjectName("UpdateProgress");
  progress.setWindowTitle(ApplicationTitle);
  progress.setWindowModality(Qt::WindowModal);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(0);
  QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancel = true; });

  platform::DownloadResult result;
  std::unique_ptr<QThread> worker(QThread::create([&] { result = platform::UrlDownload(url, options, sink); }));
  QEventLoop loop;
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &progress, [&] {
    if (progress.wasCanceled()) cancel = true;
    if (cancel) return;
    const int64_t have = received, length = total;
    if (length > 0) {
      progress.setMaximum(1000);
      progress.setValue(static_cast<int>(std::min<int64_t>(1000, have * 1000 / length)));
      progress.setLabelText(QString::fromStdString("Downloading the new version: " + KiB(have) + " of " + KiB(length)));
    } else {
      progress.setLabelText(QString::fromStdString("Downloading the new version: " + KiB(have)));
    }
  });
  tick.start(100);
  worker->start();
  progress.show();
  // Input goes through: the dialog is modal to the window, so only Cancel (and the dialog's own
  // controls) can be reached.
  if (!worker->isFinished()) loop.exec();
  worker->wait();
  progress.hide();
  return result;
}

TUpdateOutcome ContinueInWindow(TMainFrm& form, const TUpdateSettings& settings, const TVersionFetch& fetch) {
  int major = 0, minor = 0, release = 0, build = 0;
  form.GetProgramVersion(major, minor, release, build);
  return ContinueUpdateCheck(
      settings, {major, minor, release}, fetch,
      [](const std::string& text, const std::string& caption, unsigned flags) {
        return platform::Dialogs().MessageBox(text, caption, flags);
      },
      [](const std::filesystem::path& file) { return platform::ShellOpen(file.string()); },
      platform::UrlDownload,
      [&form](const std::string& url, const platform::DownloadOptions& options, const platform::DownloadSink& sink) {
        return DownloadWithProgress(&form, url, options, sink);
      });
}

// The start-up check: the document on a thread, the rest on the window's thread. A child of the
// window: when the window goes first, the fetch is cancelled and waited for.
class TStartupUpdateCheck : public QObject {
 public:
  TStartupUpdateCheck(TMainFrm& form, TUpdateSettings settings) : QObject(&form), form_(form), settings_(std::move(settings)) {
    setObjectName("StartupUpdateCheck");
    thread_.reset(QThread::create([this] {
      fetch_ = FetchVersionDocument(settings_, [this](const std::string& url, const platform::DownloadOptions& options,
                                                      const platform::DownloadSink& sink) {
        platform::DownloadOptions cancellable = options;
        cancellable.Cancel = &cancel_;
        return platform::UrlDownload(url, cancellable, sink);
      });
    }));
    connect(thread_.get(), &QThread::finished, this, &TStartupUpdateCheck::Continue, Qt::QueuedConnection);
    thread_->start();
  }
  ~TStartupUpdateCheck() override {
    cancel_ = true;
    thread_->wait();
  }

 private:
  void Continue() {
    // A question in the middle of another dialog or of a long task would come at the wrong
    // moment: it waits for them.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || !form_.isEnabled()) {
      QTimer::singleShot(300, this, &TStartupUpdateCheck::Continue);
      return;
    }
    try {
      const TUpdateOutcome outcome = ContinueInWindow(form_, settings_, fetch_);
      // At start-up a failed check is reported only once the user asked for the download.
      if (!outcome.Failure.empty() && outcome.AfterConsent)
        platform::Dialogs().MessageBox(outcome.Failure, ApplicationTitle,
                                       unsigned{platform::MB_OK} | platform::MB_ICONERROR);
    } catch (const std::exception& e) {
      VelmoraLogger::error() << "Update check: " << e.what() << std::endl;
    } catch (...) {
    }
    deleteLater();
  }

  TMainFrm& form_;
  TUpdateSettings settings_;
  TVersionFetch fetch_;
  std::atomic<bool> cancel_{false};
  std::unique_ptr<QThread> thread_;
};

}  // namespace

bool TMainFrm::CheckUpdate() {
  const TUpdateSettings settings = SettingsOf(*this);
  const TVersionFetch fetch = FetchVersionDocument(settings, platform::UrlDownload);
  const TUpdateOutcome outcome = ContinueInWindow(*this, settings, fetch);
  if (!outcome.Failure.empty()) throw EUpdateCheck(outcome.Failure, outcome.AfterConsent);
  return outcome.Result;
}

void TMainFrm::StartUpdateCheck() {
  TUpdateSettings settings = SettingsOf(*this);
  // Without a server the check only has a text for the menu, which start-up does not show.
  if (settings.Server.empty()) return;
  new TStartupUpdateCheck(*this, std::move(settings));
}

void TMainFrm::Checkupdate1Click(QObject*) {
  try {
    if (!CheckUpdate()) platform::Dialogs().ShowMessage(UpToDateText);
  } catch (const std::exception& e) {
    platform::Dialogs().MessageBox(e.what(), ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  }
}
