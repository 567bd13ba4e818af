// updatecheck: the update check of the "?" menu from the command line. See UpdateCheckTool.h.

#include <cstdio>

#include "UpdateCheckTool.h"

int main(int argc, char** argv) { return RunUpdateCheckTool(argc, argv, stdout, stderr); }
