// kestrix_adder FILE COUNT TAG [new]: a test driver that adds COUNT records to the Kestrix file
// FILE as the main window does (one set kept between adds, each add saved at once), and prints
// the number of each add on its own line once the add is written. The records name the data
// files "I-1@1.iab" and "TAG.vmn" in the folder /data/TAG, and carry Vp 1, 2, 3 ... With "new",
// each add names a data file of its own, "TAG.<pid>.<n>.vmn", as each new measurement does, so
// that every add changes the file's head. Exit status 0 when every add was written, 1 otherwise
// (the reason on standard error), 2 for misuse.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

#include "KestrixAddCore.h"

int main(int argc, char** argv) {
  const bool newFiles = argc == 5 && std::string(argv[4]) == "new";
  if (argc != 4 && !newFiles) {
    std::fputs("usage: kestrix_adder FILE COUNT TAG [new]\n", stderr);
    return 2;
  }
  const std::string file = argv[1], tag = argv[3];
  const int count = std::atoi(argv[2]);
  TResultEntry entry;
  entry.Channel = 0;
  entry.In = 100.0f;
  entry.Rho = 10.0f;
  entry.Date = 45000.0;
  for (int k = 0; k < ElectrodeCount; ++k) entry.Start.Electrode[k] = {10.0f * static_cast<float>(k), 0.0f};
  TKestrixAdd add{file, "I-1@1.iab", tag + ".vmn", "/data/" + tag + "/I-1@1.iab", "/data/" + tag + "/" + tag + ".vmn"};
  TKestrixSet kept;
  std::string workingDirectory;
  try {
    for (int i = 1; i <= count; ++i) {
      entry.Vp = static_cast<float>(i);
      if (newFiles) {
        add.VmnName = tag + "." + std::to_string(::getpid()) + "." + std::to_string(i) + ".vmn";
        add.VmnFilePath = "/data/" + tag + "/" + add.VmnName;
      }
      AddResultToKestrixFile(kept, add, entry, workingDirectory);
      std::printf("%d\n", i);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix_adder: %s\n", e.what());
    return 1;
  }
  return 0;
}
