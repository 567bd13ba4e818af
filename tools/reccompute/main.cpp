// reccompute: every start and channel of an Iab/Vmn pair computed as the program does, as CSV.
// See RecCompute.h.

#include <cstdio>

#include "ProgramStart.h"

#include "RecCompute.h"

int main(int argc, char** argv) {
  return platform::ToolMain("reccompute", [&] { return RunRecCompute(argc, argv, stdout, stderr); });
}
