#include "ProgramStart.h"

#include <csignal>
#include <cstdio>
#include <new>

namespace platform {

void StartProgram() { std::signal(SIGXFSZ, SIG_IGN); }

std::string ExceptionText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return e.what();
}

int ToolMain(const char* name, const std::function<int()>& work) noexcept {
  StartProgram();
  try {
    return work();
  } catch (const std::exception& e) {
    // Printing may itself need memory that is not there: the status still says it.
    try {
      std::fprintf(stderr, "%s: %s\n", name, ExceptionText(e).c_str());
    } catch (...) {
    }
  } catch (...) {
    std::fprintf(stderr, "%s: unknown error\n", name);
  }
  return 1;
}

}  // namespace platform
