// recdump FILE: reads an .iab or .vmn block file with the program's reader and prints one line
// per start, then the side's counts:
//   start <i> first <FirstFrame> frames <StartFrameCount> seconds <s> text <start-list text>
//   frames <FrameCount> starts <StartCount> channels <ChannelCount> corrupted <0|1> ok <0|1>
// where <s> is the start's first frame in whole seconds since 1990. Exit status 0 when the file
// was read, 1 when the reader refused it (the reason goes to the standard error), 2 on misuse.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BlockFile.h"
#include "Tools.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fputs("usage: recdump FILE.iab|FILE.vmn\n", argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  const std::filesystem::path path = argv[1];
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".iab" && ext != ".vmn") {
    std::fprintf(stderr, "recdump: %s: not an .iab or .vmn file\n", argv[1]);
    return 2;
  }
  const RecordSide side = ext == ".vmn" ? RecordSide::Vmn : RecordSide::Iab;
  try {
    auto records = std::make_unique<TRecordData>();
    const BlockReadResult result = ReadBlockFile(path, *records, side);
    const TStartTable& table = side == RecordSide::Vmn ? records->VmnStarts : records->IabStarts;
    const std::vector<std::string> texts = StartListTexts(*records, side);
    for (int32_t i = 0; i < table.StartCount; ++i) {
      const int32_t first = table.FirstFrame[i];
      const TDateTime time = side == RecordSide::Vmn ? records->VmnFrames[first].Time : records->IabFrames[first].Time;
      uint32_t seconds = 0;
      DateTimeToSeconds(seconds, time);
      std::printf("start %d first %d frames %d seconds %u text %s\n", i, first, table.StartFrameCount[i], seconds,
                  texts[static_cast<size_t>(i)].c_str());
    }
    std::printf("frames %d starts %d channels %d corrupted %d ok %d\n", table.FrameCount, table.StartCount,
                records->ChannelCount, result.Corrupted ? 1 : 0, result.ok ? 1 : 0);
    if (!result.ok) std::fprintf(stderr, "recdump: %s\n", result.message.c_str());
    if (std::fflush(stdout) != 0) return 1;
    return result.ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recdump: %s\n", e.what());
    return 1;
  }
}
