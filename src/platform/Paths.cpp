/*
 * Finds the program's folders from environment variables, with fallbacks. The temporary folder is
 * made once per process under a mutex and kept in a function-static RunTemp, whose destructor
 * removes it with all its contents when statics are destroyed at normal exit.
 */
#include "Paths.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

struct RunTemp {
  fs::path path;
  ~RunTemp() {
    std::error_code ec;
    // Errors are dropped through the error_code, since the removal runs during exit.
    if (!path.empty()) fs::remove_all(path, ec);
  }
};
}  // namespace

fs::path AppDataFolder() {
  if (const std::string appdata = Env("APPDATA"); !appdata.empty()) return appdata;
  if (const std::string xdg = Env("XDG_DATA_HOME"); !xdg.empty()) return xdg;
  std::string home = Env("HOME");
  if (home.empty()) home = "/tmp";
  return fs::path(home) / ".local" / "share";
}

fs::path TempFolder() {
  static std::mutex mutex;
  static RunTemp temp;
  std::lock_guard lock(mutex);
  if (temp.path.empty()) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "ravelin-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder in " + base.string());
    temp.path = pattern;
  }
  return temp.path;
}

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the current folder is used.
  return ec ? fs::current_path() : exe.parent_path();
}

}  // namespace platform
