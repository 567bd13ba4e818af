// updatecheck: the update check of the "?" menu from the command line. See UpdateCheckTool.h.

#include <cstdio>

#include "ProgramStart.h"

#include "UpdateCheckTool.h"

int main(int argc, char** argv) {
  return platform::ToolMain("updatecheck", [&] { return RunUpdateCheckTool(argc, argv, stdout, stderr); });
}
