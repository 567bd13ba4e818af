// recconvert IN... OUT: reads the inputs in order as the main window's open would (each
// replaces what its kind replaces: a block file, instrument record or raw file its side, a saved
// state both sides, the results and the settings), then writes OUT by its extension, case
// ignored: .iab/.vmn as a block file, .irw/.vrw as a raw file, .xrw as a saved state with the
// settings a state brought or the defaults.
//
// recconvert --split TMIN TMAX [--start S] IN OUT: reads IN as above and writes the slice TMIN ..
// TMAX (seconds from the start's first frame) of start S (0 by default) as "Split file..."
// does; OUT's extension, .iab or .vmn, names the side.
// recconvert --redate "yyyy-mm-dd hh:mm:ss.zzz" IN OUT: reads IN, moves the side that OUT's
// extension names (.iab/.irw or .vmn/.vrw) so that its first start begins at that date-time, as
// "Change date" does, and writes it to OUT.
//
// Exit status 0 when OUT was written, 1 on a refused input or a failed write (OUT is then left
// as it was; the reason goes to the standard error), 2 on misuse. A reader's warnings go to the
// standard error as "recconvert: IN: <warning>".

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Compute.h"
#include "ProgramStart.h"
#include "RecordFiles.h"
#include "SaveFile.h"
#include "SaveCore.h"

namespace {

constexpr const char* Usage =
    "usage: recconvert IN... OUT\n"
    "       recconvert --split TMIN TMAX [--start S] IN OUT\n"
    "       recconvert --redate \"yyyy-mm-dd hh:mm:ss.zzz\" IN OUT\n";

bool LoadOne(const std::filesystem::path& in, rectools::Workspace& w) {
  const rectools::LoadResult r = rectools::Load(in, w);
  for (const std::string& warning : r.warnings) std::fprintf(stderr, "recconvert: %s: %s\n", in.c_str(), warning.c_str());
  if (!r.ok) std::fprintf(stderr, "recconvert: %s\n", r.message.empty() ? in.c_str() : r.message.c_str());
  return r.ok;
}

// What a save of `out` came to, on standard error: true only for a save the disk confirmed.
bool Reported(const std::filesystem::path& out, bool saved, bool unconfirmed, const std::string& message) {
  if (!saved) std::fprintf(stderr, "recconvert: %s\n", message.c_str());
  if (saved && unconfirmed)
    std::fprintf(stderr, "recconvert: %s: %s\n", UnconfirmedSaveText(out.string()).c_str(), message.c_str());
  return saved && !unconfirmed;
}

bool SaveOne(const std::filesystem::path& out, const rectools::Workspace& w) {
  std::string message;
  bool unconfirmed = false;
  const bool saved = rectools::Save(out, w, message, unconfirmed);
  return Reported(out, saved, unconfirmed, message);
}

int Split(int argc, char** argv) {
  // --split TMIN TMAX [--start S] IN OUT
  if (argc != 6 && argc != 8) return std::fputs(Usage, stderr), 2;
  int start = 0;
  int next = 4;
  try {
    if (argc == 8) {
      if (std::string(argv[4]) != "--start") return std::fputs(Usage, stderr), 2;
      start = TextToInteger(argv[5]);
      next = 6;
    }
    const int32_t first = SecondsToSampleIndex(TextToFloat(argv[2]));
    const int32_t last = SecondsToSampleIndex(TextToFloat(argv[3]));
    const std::filesystem::path in = argv[next], out = argv[next + 1];
    const rectools::FileKind kind = rectools::KindOf(out);
    if (kind != rectools::FileKind::Iab && kind != rectools::FileKind::Vmn) {
      std::fprintf(stderr, "recconvert: %s: OUT must be .iab or .vmn\n", out.c_str());
      return 2;
    }
    auto w = std::make_unique<rectools::Workspace>();
    if (!LoadOne(in, *w)) return 1;
    const SplitResult result = SplitStart(w->records, rectools::SideOf(kind), start, first, last, out);
    return Reported(out, result.ok, result.unconfirmed, result.message) ? 0 : 1;
  } catch (const platform::EConvertError& e) {
    std::fprintf(stderr, "recconvert: %s\n", e.what());
    return 2;
  }
}

int Redate(int argc, char** argv) {
  // --redate "yyyy-mm-dd hh:mm:ss.zzz" IN OUT
  if (argc != 5) return std::fputs(Usage, stderr), 2;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  char end = 0;
  if (std::sscanf(argv[2], "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &end) != 7) {
    std::fprintf(stderr, "recconvert: %s: not a date-time yyyy-mm-dd hh:mm:ss.zzz\n", argv[2]);
    return 2;
  }
  TDateTime wanted = 0;
  try {
    wanted = platform::EncodeDate(y, mo, d) + platform::EncodeTime(h, mi, s, ms);
  } catch (const platform::EConvertError& e) {
    std::fprintf(stderr, "recconvert: %s: %s\n", argv[2], e.what());
    return 2;
  }
  if (wanted < EarliestRecordDate() || wanted >= LatestRecordDate() + 1) {
    std::fprintf(stderr, "recconvert: %s: dates run from %s to %s\n", argv[2],
                 platform::FormatDate(EarliestRecordDate(), "yyyy-mm-dd").c_str(),
                 platform::FormatDate(LatestRecordDate(), "yyyy-mm-dd").c_str());
    return 1;
  }
  const std::filesystem::path in = argv[3], out = argv[4];
  const rectools::FileKind kind = rectools::KindOf(out);
  if (kind != rectools::FileKind::Iab && kind != rectools::FileKind::Vmn && kind != rectools::FileKind::Irw &&
      kind != rectools::FileKind::Vrw) {
    std::fprintf(stderr, "recconvert: %s: OUT must be .iab, .vmn, .irw or .vrw\n", out.c_str());
    return 2;
  }
  auto w = std::make_unique<rectools::Workspace>();
  if (!LoadOne(in, *w)) return 1;
  const RecordSide side = rectools::SideOf(kind);
  const std::optional<TDateTime> first = SideFirstTime(w->records, side);
  if (!first) {
    std::fprintf(stderr, "recconvert: %s: the %s side holds no frame\n", in.c_str(), side == RecordSide::Vmn ? "Vmn" : "Iab");
    return 1;
  }
  ShiftSideDates(w->records, side, DateShiftMs(*first, wanted));
  return SaveOne(out, *w) ? 0 : 1;
}

int Run(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--split") return Split(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--redate") return Redate(argc, argv);
  if (argc < 3) {
    std::fputs(Usage, stderr);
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
  auto w = std::make_unique<rectools::Workspace>();
  for (int i = 1; i < argc - 1; ++i)
    if (!LoadOne(argv[i], *w)) return 1;
  return SaveOne(out, *w) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return platform::ToolMain("recconvert", [&] { return Run(argc, argv); }); }
