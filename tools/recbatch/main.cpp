// recbatch: a batch run of the program over record files, without windows. See RecBatch.h.

#include <cstdio>

#include "RecBatch.h"

int main(int argc, char** argv) { return RunRecBatch(argc, argv, stdout, stderr); }
