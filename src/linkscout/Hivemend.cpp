// hivemend [--hive STORE] FILE.reg: imports a registry file into the hive store of the
// local-machine root, all or nothing.
//
// Exit codes: 0 the store was rewritten; 1 a malformed file or store, a key outside
// HKEY_LOCAL_MACHINE, a missing file, a folder or anything but a regular file, a file or store
// past its bound, or a failed write (the reason on standard error, the store unchanged); 2 a
// wrong command line.

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "HiveStore.h"
#include "ProgramStart.h"

namespace {

int Run(int argc, char** argv) {
  std::string hive;
  std::string file;
  bool misuse = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hive" && i + 1 < argc && hive.empty()) {
      hive = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      file = arg;
    } else {
      misuse = true;
    }
  }
  if (misuse || file.empty()) {
    std::fprintf(stderr, "usage: hivemend [--hive STORE] FILE.reg\n");
    return 2;
  }
  try {
    platform::HiveStore::Import(file, platform::HiveStore::DefaultPath(hive));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "hivemend: %s: not enough memory to import it into the store\n", file.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hivemend: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::ToolMain("hivemend", [&] { return Run(argc, argv); }); }
