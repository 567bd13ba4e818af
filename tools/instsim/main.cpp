// instsim [--record F.vmn|F.iab | --system 1|2|3 --stores N] [--lose-byte K] [--bad-sum K]
//         [--silence K:MS] [--no-length] [--pull-after K]
// A simulated instrument behind a pseudo-terminal: prints the terminal's path alone on its first
// line, serves one download and exits 0 (1 on a bad command line, when the other side closed the
// terminal before the end, or when nothing came for a minute). K counts blocks (or stores) from 1; a fault hits the first sending of block K only.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "Instrument.h"
#include "PtyServer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: instsim [--record F.vmn|F.iab | --system 1|2|3 --stores N] [--lose-byte K] [--bad-sum K]\n"
               "               [--silence K:MS] [--no-length] [--pull-after K]\n");
  return 1;
}

bool Number(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || v < 0 || v > 1000000000) return false;
  value = static_cast<int>(v);
  return true;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  instsim::InstrumentConfig config;
  std::string record;
  int system = 0, stores = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--record" && hasValue) {
      record = argv[++i];
    } else if (a == "--system" && hasValue) {
      if (!Number(argv[++i], system) || system < 1 || system > 3) return Usage();
    } else if (a == "--stores" && hasValue) {
      if (!Number(argv[++i], stores)) return Usage();
    } else if (a == "--lose-byte" && hasValue) {
      if (!Number(argv[++i], config.loseByte)) return Usage();
    } else if (a == "--bad-sum" && hasValue) {
      if (!Number(argv[++i], config.badSum)) return Usage();
    } else if (a == "--silence" && hasValue) {
      const std::string v = argv[++i];
      const size_t colon = v.find(':');
      int ms = 0;
      if (colon == std::string::npos || !Number(v.substr(0, colon).c_str(), config.silence) ||
          !Number(v.substr(colon + 1).c_str(), ms))
        return Usage();
      config.silenceMs = static_cast<uint32_t>(ms);
    } else if (a == "--no-length") {
      config.noLength = true;
    } else if (a == "--pull-after" && hasValue) {
      if (!Number(argv[++i], config.pullAfter)) return Usage();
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
    std::ifstream in(record, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "instsim: cannot read %s\n", record.c_str());
      return 1;
    }
    config.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    if (stores < 0) return Usage();
    config.systemWord = static_cast<uint32_t>(system);
    config.sizeWord = system == 1 ? 224 : 260;
    config.stores = instsim::MakeStores(system, stores);
  }
  try {
    instsim::Instrument instrument(config);
    instsim::PtyServer server(instrument);
    std::printf("%s\n", server.path().c_str());
    std::fflush(stdout);
    return server.serve();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "instsim: %s\n", e.what());
    return 1;
  }
}
