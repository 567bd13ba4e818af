// recdump [--records] FILE: reads a record file of any kind (.iab .vmn .hrw .irw .vrw .xrw .srw)
// with the program's readers and prints, for each side the file carries, one line per start and
// then the side's counts:
//   start <i> first <FirstFrame> frames <StartFrameCount> seconds <s> text <start-list text>
//   frames <FrameCount> starts <StartCount> channels <ChannelCount> corrupted <0|1> ok <0|1>
// where <s> is the start's first frame in whole seconds since 1990 and corrupted is always 0
// outside block files. A saved state (.xrw, .srw) prints its Iab side, then its Vmn side, then
//   results <Count> timeoffset <TimeOffset>
// With --records each start line is followed by
//   record <i> channels <ChannelCount> lat <Latitude> lon <Longitude> alt <AltitudeZ>
// Exit status 0 when the file was read, 1 when a reader refused it (the reason goes to the
// standard error), 2 on misuse. A reader's warnings (.hrw blocks cut and dropped, positions
// that did not convert) go to the standard error as "recdump: FILE: <warning>".

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "RecordFiles.h"
#include "ProgramStart.h"
#include "Tools.h"

namespace {

void PrintSide(const rectools::Workspace& w, RecordSide side, bool withRecords, const rectools::LoadResult& result) {
  const TRecordData& r = w.records;
  const TStartTable& table = side == RecordSide::Vmn ? r.VmnStarts : r.IabStarts;
  const std::vector<std::string> texts = StartListTexts(r, side);
  for (int32_t i = 0; i < table.StartCount; ++i) {
    const int32_t first = table.FirstFrame[i];
    const size_t at = static_cast<size_t>(std::clamp(first, 0, MaxFrames - 1));
    const TDateTime time = side == RecordSide::Vmn ? r.VmnFrames[at].Time : r.IabFrames[at].Time;
    uint32_t seconds = 0;
    DateTimeToSeconds(seconds, time);
    std::printf("start %d first %d frames %d seconds %u text %s\n", i, first, table.StartFrameCount[i], seconds,
                texts[static_cast<size_t>(i)].c_str());
    if (withRecords) {
      const TStartRecord& s = table.Starts[i];
      std::printf("record %d channels %d lat %.4f lon %.4f alt %.1f\n", i, s.ChannelCount, static_cast<double>(s.Latitude),
                  static_cast<double>(s.Longitude), static_cast<double>(s.AltitudeZ));
    }
  }
  std::printf("frames %d starts %d channels %d corrupted %d ok %d\n", table.FrameCount, table.StartCount, r.ChannelCount,
              result.corrupted ? 1 : 0, result.ok ? 1 : 0);
}

int Usage(FILE* to, int status) {
  std::fputs("usage: recdump [--records] FILE.iab|.vmn|.hrw|.irw|.vrw|.xrw|.srw\n", to);
  return status;
}

int Run(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  bool withRecords = false;
  int arg = 1;
  if (argc == 3 && std::string(argv[1]) == "--records") {
    withRecords = true;
    arg = 2;
  }
  if (argc != arg + 1) return Usage(stderr, 2);
  const std::filesystem::path path = argv[arg];
  const rectools::FileKind kind = rectools::KindOf(path);
  if (kind == rectools::FileKind::Unknown) {
    std::fprintf(stderr, "recdump: %s: not a record file\n", argv[arg]);
    return 2;
  }
  auto w = std::make_unique<rectools::Workspace>();
  const rectools::LoadResult result = rectools::Load(path, *w);
  for (const std::string& warning : result.warnings) std::fprintf(stderr, "recdump: %s: %s\n", argv[arg], warning.c_str());
  if (rectools::IsSavedState(kind)) {
    PrintSide(*w, RecordSide::Iab, withRecords, result);
    PrintSide(*w, RecordSide::Vmn, withRecords, result);
    std::printf("results %d timeoffset %.17g\n", w->results.Count, w->results.TimeOffset);
  } else {
    PrintSide(*w, rectools::SideOf(kind), withRecords, result);
  }
  if (!result.ok) std::fprintf(stderr, "recdump: %s\n", result.message.c_str());
  if (std::fflush(stdout) != 0) return 1;
  return result.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return platform::ToolMain("recdump", [&] { return Run(argc, argv); }); }
