// recconvert IN... OUT: reads the inputs in order as the main window's open would (each
// replaces what its kind replaces: a block file, instrument record or raw file its side, a saved
// state both sides, the results and the settings), then writes OUT by its extension, case
// ignored: .iab/.vmn as a block file, .irw/.vrw as a raw file, .xrw as a saved state with the
// settings a state brought or the defaults.
// Exit status 0 when OUT was written, 1 on a refused input or a failed write (OUT is then left
// as it was; the reason goes to the standard error), 2 on misuse.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RecordFiles.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs("usage: recconvert IN... OUT\n", stdout);
    return 0;
  }
  if (argc < 3) {
    std::fputs("usage: recconvert IN... OUT\n", stderr);
    return 2;
  }
  const std::filesystem::path out = argv[argc - 1];
  if (!rectools::IsWritable(rectools::KindOf(out))) {
    std::fprintf(stderr, "recconvert: %s: OUT must be .iab, .vmn, .irw, .vrw or .xrw\n", argv[argc - 1]);
    return 2;
  }
  for (int i = 1; i < argc - 1; ++i)
    if (rectools::KindOf(argv[i]) == rectools::FileKind::Unknown) {
      std::fprintf(stderr, "recconvert: %s: not a record file\n", argv[i]);
      return 2;
    }
  try {
    auto w = std::make_unique<rectools::Workspace>();
    for (int i = 1; i < argc - 1; ++i) {
      const rectools::LoadResult r = rectools::Load(argv[i], *w);
      if (!r.ok) {
        std::fprintf(stderr, "recconvert: %s\n", r.message.empty() ? argv[i] : r.message.c_str());
        return 1;
      }
    }
    std::string message;
    if (!rectools::Save(out, *w, message)) {
      std::fprintf(stderr, "recconvert: %s\n", message.c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recconvert: %s\n", e.what());
    return 1;
  }
}
