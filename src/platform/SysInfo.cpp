/*
 * Reports the program's version from build macros, the system's name and word size from QSysInfo,
 * and raises the process priority through the POSIX nice value; no function keeps state.
 */
#include "SysInfo.h"

#include <QString>
#include <QSysInfo>
#include <sys/resource.h>

#ifndef RAVELIN_VERSION_MAJOR
#error "RAVELIN_VERSION_MAJOR must come from the build"
#endif

namespace platform {

TProgramVersion ProgramVersion() {
  TProgramVersion version;
  version.Major = RAVELIN_VERSION_MAJOR;
  version.Minor = RAVELIN_VERSION_MINOR;
  version.Release = RAVELIN_VERSION_PATCH;
  return version;
}

std::string OsName() {
  const QString name = QSysInfo::prettyProductName();
  // Falls back to the kernel type, such as "linux", when Qt finds no product name.
  return name.isEmpty() ? QSysInfo::kernelType().toStdString() : name.toStdString();
}

int ProcessBits() { return static_cast<int>(sizeof(void*) * 8); }

bool Is64BitSystem() {
  const QString arch = QSysInfo::currentCpuArchitecture();
  // A 64-bit process implies a 64-bit system; otherwise an architecture name such as "x86_64" or
  // "arm64" decides by containing "64".
  return ProcessBits() == 64 || arch.contains("64");
}

bool Is32BitProcessOn64BitSystem() { return ProcessBits() == 32 && Is64BitSystem(); }

bool RaiseProcessPriority() {
  // A nice value of -5 stands for the "high" class: above ordinary programs, well below the
  // real-time classes.
  constexpr int kHighNice = -5;
  const int current = getpriority(PRIO_PROCESS, 0);
  // A nice value already at -5 or lower counts as success without a call, so a higher priority is
  // never lowered.
  if (current <= kHighNice) return true;
  return setpriority(PRIO_PROCESS, 0, kHighNice) == 0;
}

}  // namespace platform
