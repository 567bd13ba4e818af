#include "Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <mutex>

#include "Dialogs.h"
#include "HandlerGuard.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::function<bool(const ShellRequest&)>& TestShell() {
  static std::function<bool(const ShellRequest&)> shell;
  return shell;
}
std::vector<std::string>& TestOpener() {
  static std::vector<std::string> opener;
  return opener;
}

bool ToTestShell(const ShellRequest& request, bool& result) {
  std::function<bool(const ShellRequest&)> shell;
  {
    std::lock_guard lock(g_mutex);
    shell = TestShell();
  }
  if (!shell) return false;
  result = shell(request);
  return true;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The opener's program and leading arguments; empty when the desktop has none.
QStringList Opener() {
  {
    std::lock_guard lock(g_mutex);
    if (!TestOpener().empty()) {
      QStringList list;
      for (const std::string& s : TestOpener()) list << Q(s);
      return list;
    }
  }
  const QString xdg = QStandardPaths::findExecutable("xdg-open");
  if (!xdg.isEmpty()) return {xdg};
  const QString gio = QStandardPaths::findExecutable("gio");
  if (!gio.isEmpty()) return {gio, "open"};
  return {};
}

// What xdg-open's exit status means (its manual); other openers say it on their error output.
std::string ExitReason(int code) {
  switch (code) {
    case 2: return "The file does not exist.";
    case 3: return "A program that the desktop needs to open it is not installed.";
    case 4: return "No program of the desktop opens it.";
    default: return "The desktop's opener failed (exit status " + std::to_string(code) + ").";
  }
}

// Watches one opener until it ends; a failure is shown in a box. The opener's error output is
// kept to its last 4 KB, for the box's last line.
void Watch(QProcess* process, const std::string& target) {
  // Shared by the two handlers, so that it goes with them when the process object goes.
  const auto errors = std::make_shared<QByteArray>();
  const auto keep = [process, errors] {
    errors->append(process->readAllStandardError());
    constexpr qsizetype last = 4096;
    if (errors->size() > last) errors->remove(0, errors->size() - last);
  };
  QObject::connect(process, &QProcess::readyReadStandardError, process, keep);
  QObject::connect(process, &QProcess::finished, process, [=](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    Guarded([&] {
      keep();
      std::string reason;
      if (status == QProcess::CrashExit) {
        reason = "The desktop's opener stopped before it had opened it.";
      } else if (code != 0) {
        const QList<QByteArray> lines = errors->trimmed().split('\n');
        const QByteArray last = lines.isEmpty() ? QByteArray() : lines.last().trimmed();
        reason = last.isEmpty() ? ExitReason(code) : last.toStdString();
      }
      if (!reason.empty()) Dialogs().MessageBox(ShellFailureText(target, reason), "Open", MB_OK | MB_ICONWARNING);
    });
  });
}

}  // namespace

std::string ShellFailureText(const std::string& target, const std::string& reason) {
  return "Could not open " + target + ".\n" + reason;
}

bool ShellOpenOrSay(const std::string& target, const std::string& caption) {
  std::string reason;
  if (ShellOpen(target, reason)) return true;
  Dialogs().MessageBox(ShellFailureText(target, reason), caption, MB_OK | MB_ICONWARNING);
  return false;
}

bool ShellOpen(const std::string& target, std::string& reason) {
  bool result = false;
  if (ToTestShell({"open", target, {}}, result)) {
    if (!result) reason = "The desktop refused it.";
    return result;
  }
  const QString text = Q(target);
  // A local path is opened as a file; anything with a scheme as an address.
  const QUrl url = QFileInfo(text).isAbsolute() ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    reason = "It is neither a file nor an address.";
    return false;
  }
  QStringList command = Opener();
  if (command.isEmpty()) {
    reason = "The desktop has no program to open files and addresses (xdg-open is not installed).";
    return false;
  }
  const QString program = command.takeFirst();
  command << (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));
  // Parented to the application, so that a watch still running at exit ends with it.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(program);
  process->setArguments(command);
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardInputFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted(5000)) {
    reason = "The desktop's opener " + program.toStdString() + " could not be started: " +
             process->errorString().toStdString();
    delete process;
    return false;
  }
  Watch(process, target);
  return true;
}

bool ShellOpen(const std::string& target) {
  std::string reason;
  return ShellOpen(target, reason);
}

bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  bool result = false;
  if (ToTestShell({"start", program.string(), arguments}, result)) return result;
  QStringList list;
  for (const std::string& argument : arguments) list << Q(argument);
  return QProcess::startDetached(QString::fromStdString(program.string()), list);
}

void SetShellForTesting(std::function<bool(const ShellRequest&)> shell) {
  std::lock_guard lock(g_mutex);
  TestShell() = std::move(shell);
}

void SetShellOpenerForTesting(std::vector<std::string> opener) {
  std::lock_guard lock(g_mutex);
  TestOpener() = std::move(opener);
}

}  // namespace platform
