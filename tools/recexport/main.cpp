// recexport: the raw text export of an Iab/Vmn pair, as the program writes it. See RecExport.h.

#include <clocale>
#include <csignal>
#include <cstdio>

#include "DateTime.h"
#include "RecExport.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write fails and the export removes its temporary file, instead of
  // the process being ended half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  // Dates follow the user's locale as in the program; numbers are written with "." whatever it is.
  std::setlocale(LC_ALL, "");
  platform::LoadFormatSettingsFromLocale();
  return RunRecExport(argc, argv, stderr);
}
