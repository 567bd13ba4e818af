// recbatch: a batch run of the program over record files, without windows. See RecBatch.h.

#include <cstdio>

#include "ProgramStart.h"

#include "RecBatch.h"

int main(int argc, char** argv) {
  return platform::ToolMain("recbatch", [&] { return RunRecBatch(argc, argv, stdout, stderr); });
}
