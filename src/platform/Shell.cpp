#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
std::function<bool(const ShellRequest&)>& TestShell() {
  static std::function<bool(const ShellRequest&)> shell;
  return shell;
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

}  // namespace

bool ShellOpen(const std::string& target) {
  bool result = false;
  if (ToTestShell({"open", target, {}}, result)) return result;
  const QString text = Q(target);
  // A local path is opened as a file; anything with a scheme as an address.
  const QUrl url = QFileInfo(text).isAbsolute() ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::StrictMode);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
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

}  // namespace platform
