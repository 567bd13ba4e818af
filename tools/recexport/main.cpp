// recexport: the raw text export of an Iab/Vmn pair, as the program writes it. See RecExport.h.

#include <clocale>
#include <cstdio>

#include "DateTime.h"
#include "ProgramStart.h"
#include "RecExport.h"

int main(int argc, char** argv) {
  return platform::ToolMain("recexport", [&] {
  // Dates follow the user's locale as in the program; numbers are written with "." whatever it is.
  std::setlocale(LC_ALL, "");
  platform::LoadFormatSettingsFromLocale();
  return RunRecExport(argc, argv, stderr);
  });
}
