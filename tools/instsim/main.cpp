// instsim [--record F.vmn|F.iab | --system 1|2|3 (--stores N | --store-order I,J,...)] [--lose-byte K]
//         [--bad-sum K] [--lose-index-byte K:B] [--silence K:MS] [--no-length] [--pull-after K]
//         [--line-fault lose|duplicate|flip:sent|received:N[:MASK]] [--end-past-last]
// A simulated instrument behind a pseudo-terminal: prints the terminal's path alone on its first
// line, serves one download and exits 0 (1 on a bad command line, when the other side closed the
// terminal before the end, or when nothing came for a minute). K counts blocks (or stores) from 1; a fault hits the first sending of block K only.
// --store-order sends the stores numbered I, J, ... in that order (repeats allowed);
// --lose-index-byte drops byte B (0..3) of the K-th store's index word. An empty record file
// is an instrument that holds no record.
// --line-fault loses, duplicates or flips (the bits of MASK, 0x01 when none is given) byte N,
// counted from 0, of what the instrument sends (sent) or receives (received) over the whole
// exchange; --end-past-last ends the stores with the index last + 1 (the last store asked for)
// instead of -1.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "Instrument.h"
#include "ProgramStart.h"
#include "PtyServer.h"
#include "RegularFile.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: instsim [--record F.vmn|F.iab | --system 1|2|3 (--stores N | --store-order I,J,...)]\n"
               "               [--lose-byte K] [--bad-sum K] [--lose-index-byte K:B] [--silence K:MS] [--no-length]\n"
               "               [--pull-after K] [--line-fault lose|duplicate|flip:sent|received:N[:MASK]]\n"
               "               [--end-past-last]\n");
  return 1;
}

bool Number(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || v < 0 || v > 1000000000) return false;
  value = static_cast<int>(v);
  return true;
}

// "K:V": two numbers.
bool Pair(const std::string& text, int& k, int& v) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && Number(text.substr(0, colon).c_str(), k) &&
         Number(text.substr(colon + 1).c_str(), v);
}

// "I,J,...": store numbers from 1.
bool NumberList(const std::string& text, std::vector<int>& values) {
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    int v = 0;
    if (!Number(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str(), v) || v < 1)
      return false;
    values.push_back(v);
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

// "KIND:DIRECTION:N[:MASK]", MASK in decimal or 0x hexadecimal, 1..255.
bool LineFaultOption(const std::string& text, instsim::LineFault& fault) {
  using Fault = instsim::LineFault;
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t colon = text.find(':', at);
    parts.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  if (parts.size() < 3 || parts.size() > 4) return false;
  if (parts[0] == "lose")
    fault.kind = Fault::Kind::Lose;
  else if (parts[0] == "duplicate")
    fault.kind = Fault::Kind::Duplicate;
  else if (parts[0] == "flip")
    fault.kind = Fault::Kind::Flip;
  else
    return false;
  if (parts[1] == "sent")
    fault.direction = Fault::Direction::Sent;
  else if (parts[1] == "received")
    fault.direction = Fault::Direction::Received;
  else
    return false;
  int offset = 0;
  if (!Number(parts[2].c_str(), offset)) return false;
  fault.offset = static_cast<uint64_t>(offset);
  if (parts.size() == 4) {
    if (fault.kind != Fault::Kind::Flip) return false;
    char* end = nullptr;
    const long mask = std::strtol(parts[3].c_str(), &end, 0);
    if (parts[3].empty() || !end || *end || mask < 1 || mask > 255) return false;
    fault.mask = static_cast<uint8_t>(mask);
  }
  return true;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int Run(int argc, char** argv) {
  instsim::InstrumentConfig config;
  std::string record;
  int system = 0, stores = -1;
  std::vector<int> order;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--record" && hasValue) {
      record = argv[++i];
    } else if (a == "--system" && hasValue) {
      if (!Number(argv[++i], system) || system < 1 || system > 3) return Usage();
    } else if (a == "--stores" && hasValue) {
      if (!Number(argv[++i], stores)) return Usage();
    } else if (a == "--store-order" && hasValue) {
      if (!NumberList(argv[++i], order)) return Usage();
    } else if (a == "--lose-index-byte" && hasValue) {
      if (!Pair(argv[++i], config.loseIndexByte, config.loseIndexByteAt) || config.loseIndexByteAt > 3) return Usage();
    } else if (a == "--lose-byte" && hasValue) {
      if (!Number(argv[++i], config.loseByte)) return Usage();
    } else if (a == "--bad-sum" && hasValue) {
      if (!Number(argv[++i], config.badSum)) return Usage();
    } else if (a == "--silence" && hasValue) {
      int ms = 0;
      if (!Pair(argv[++i], config.silence, ms)) return Usage();
      config.silenceMs = static_cast<uint32_t>(ms);
    } else if (a == "--no-length") {
      config.noLength = true;
    } else if (a == "--pull-after" && hasValue) {
      if (!Number(argv[++i], config.pullAfter)) return Usage();
    } else if (a == "--line-fault" && hasValue) {
      if (!LineFaultOption(argv[++i], config.lineFault)) return Usage();
    } else if (a == "--end-past-last") {
      config.endPastLast = true;
    } else {
      return Usage();
    }
  }
  if (record.empty() == (system == 0)) return Usage();
  if (!record.empty()) {
    if (EndsWith(record, ".vmn") || EndsWith(record, ".VMN"))
      config.systemWord = 0x40000003u;
    else if (EndsWith(record, ".iab") || EndsWith(record, ".IAB"))
      config.systemWord = 0x50000003u;
    else
      return Usage();
    std::string reason;
    if (!ReadRegularFile(record, config.file, reason)) {
      std::fprintf(stderr, "instsim: cannot read %s: %s\n", record.c_str(), reason.c_str());
      return 1;
    }
  } else {
    if ((stores < 0) == order.empty()) return Usage();
    config.systemWord = static_cast<uint32_t>(system);
    config.sizeWord = system == 1 ? 224 : 260;
    config.stores = instsim::MakeStores(system, stores);
    for (const int index : order) config.stores.push_back(instsim::MakeStore(system, index));
  }
  instsim::Instrument instrument(config);
  instsim::PtyServer server(instrument);
  std::printf("%s\n", server.path().c_str());
  std::fflush(stdout);
  return server.serve();
}

}  // namespace

int main(int argc, char** argv) { return platform::ToolMain("instsim", [&] { return Run(argc, argv); }); }
