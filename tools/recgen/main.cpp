// recgen: writes a synthetic Iab/Vmn block-file pair, BASE.iab and BASE.vmn.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RecordGenerator.h"
#include "ProgramStart.h"

namespace {

// Printed to standard output by --help or -h. The list options take comma-separated values that
// Numbers splits, and Item spreads the per-start and per-channel lists, the last value serving the
// rest.
const char* const Usage =
    "usage: recgen [options] BASE\n"
    "Writes the block files BASE.iab and BASE.vmn of a synthetic record pair.\n"
    "\n"
    "Injection (cycle of 4 time bases: positive on-time, off-time, negative on-time, off-time):\n"
    "  --time-base-ms N      one on-time, ms, multiple of 10 (default 2000)\n"
    "  --phase-ms N          cycle position of each start's first sample, ms (default 0: a\n"
    "                        positive on-time begins)\n"
    "  --current-ma X        current during on-times, mA (default 100)\n"
    "  --current-noise-ma X  Gaussian noise on the current, mA (default 0)\n"
    "Starts:\n"
    "  --starts N            number of starts (default 1)\n"
    "  --start-s X[,X...]    length of each start, s; the last value serves the further\n"
    "                        starts (default 60)\n"
    "  --gap-s N             whole seconds between starts (default 10)\n"
    "  --start-time T        first frame, \"yyyy-mm-dd hh:mm:ss\" (default 2024-05-14 09:30:00)\n"
    "  --iab-delay-s N       the Iab record of each start begins N s later (default 0)\n"
    "  --no-pps              no PPS mark (by default every whole second carries one)\n"
    "Channels (lists give one value per channel; the last value serves the further channels):\n"
    "  --channels N          receiver channels, 1 to 15 (default 4)\n"
    "  --vp-mv X[,X...]      primary voltage, mV (default 100)\n"
    "  --m-mvv X[,X...]      decay amplitude after switch-off, mV/V (default 0)\n"
    "  --tau-ms X[,X...]     decay time constant, ms (default 0: no decay)\n"
    "  --sp-mv X[,X...]      self-potential offset, mV (default 0)\n"
    "  --drift-mv-s X[,X...] drift from each start's first frame, mV/s (default 0)\n"
    "  --noise-mv X[,X...]   Gaussian noise, mV (default 0)\n"
    "  --seed N              noise seed (default 1)\n"
    "Start records:\n"
    "  --lat X               GPS latitude, NMEA ddmm.mmmm (default 4530.1234)\n"
    "  --lon X               GPS longitude, NMEA dddmm.mmmm, negative west (default 123.4567)\n"
    "  --alt-m X             GPS altitude, m (default 250)\n"
    "  --input-range N       receiver input range code (default 1)\n"
    "  --spacing-m X         electrodes on a line along x, one spacing apart: Ca, Cb, P1 ...\n"
    "                        (default 10)\n"
    "  --electrodes X,Y;...  electrode positions in metres, Ca;Cb;P1;... (replaces --spacing-m)\n"
    "  --help                this text\n";

// A type of its own so main can tell misuse, which gets exit status 2 and the hint to --help, from
// every other failure, which passes on to ToolMain.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the whole text as a T with std::from_chars: an empty text, leftover characters or a value
// outside T's range throw UsageError naming the option. For example "12x" stops at 'x', so ptr
// differs from end and the value is refused.
template <typename T>
T Number(std::string_view text, const std::string& option) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) throw UsageError("not a number for " + option + ": \"" + std::string(text) + "\"");
  return value;
}

// Splits at each separator and parses every piece, so "1,2" gives two values and "5" one. An empty
// piece, as from a trailing comma, fails in Number, so the result is never empty.
template <typename T>
std::vector<T> Numbers(std::string_view text, const std::string& option, char separator = ',') {
  std::vector<T> values;
  for (;;) {
    const size_t cut = text.find(separator);
    values.push_back(Number<T>(text.substr(0, cut), option));
    if (cut == std::string_view::npos) return values;
    text.remove_prefix(cut + 1);
  }
}

TDateTime ParseTime(const std::string& text) {
  int y, mo, d, h, mi, s;
  char tail;
  // The trailing %c only matches when text follows the seconds. That gives a count of 7, which is
  // refused like a short match.
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    throw UsageError("start time not of the form \"yyyy-mm-dd hh:mm:ss\": \"" + text + "\"");
  try {
    // Fields the encoders reject throw EConvertError, which is turned into a UsageError below.
    return platform::EncodeDate(y, mo, d) + platform::EncodeTime(h, mi, s, 0);
  } catch (const platform::EConvertError&) {
    throw UsageError("invalid start time: \"" + text + "\"");
  }
}

// Value i of a per-item list whose last value serves the items beyond it.
template <typename T>
T Item(const std::vector<T>& values, size_t i, T fallback) {
  // With values {5, 7}, item 0 gets 5 and every item from 1 on gets 7. An option that was never
  // given leaves its list empty, so the fallback is used.
  if (values.empty()) return fallback;
  return values[std::min(i, values.size() - 1)];
}

// Options are read in one pass into locals and only expanded into startFrames and channels after
// the loop, so --channels may come before or after the per-channel lists. A repeated option
// replaces its earlier value.
int Run(int argc, char** argv) {
  recgen::RecordParams p;
  int channels = 4;
  int starts = 1;
  std::vector<double> startSeconds, vp, m, tau, sp, drift, noise;
  std::string base;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--no-pps") {
      p.vmnPps = p.iabPps = false;
      continue;
    }
    // Any argument that does not begin with "--" is the base name, so a single-dash word other
    // than -h becomes the base. A second such word is refused.
    if (arg.rfind("--", 0) != 0) {
      if (!base.empty()) throw UsageError("more than one output base name");
      base = arg;
      continue;
    }
    // Every other option takes the next argument as its value, even one that begins with "--".
    if (i + 1 >= argc) throw UsageError("missing value for " + arg);
    const std::string value = argv[++i];
    if (arg == "--time-base-ms") p.timeBaseMs = Number<int32_t>(value, arg);
    else if (arg == "--phase-ms") p.phaseMs = Number<int32_t>(value, arg);
    else if (arg == "--current-ma") p.currentMa = Number<float>(value, arg);
    else if (arg == "--current-noise-ma") p.currentNoiseMa = Number<float>(value, arg);
    else if (arg == "--starts") starts = Number<int>(value, arg);
    else if (arg == "--start-s") startSeconds = Numbers<double>(value, arg);
    else if (arg == "--gap-s") p.startGapS = Number<int32_t>(value, arg);
    else if (arg == "--start-time") p.startTime = ParseTime(value);
    else if (arg == "--iab-delay-s") p.iabDelayS = Number<int32_t>(value, arg);
    else if (arg == "--channels") channels = Number<int>(value, arg);
    else if (arg == "--vp-mv") vp = Numbers<double>(value, arg);
    else if (arg == "--m-mvv") m = Numbers<double>(value, arg);
    else if (arg == "--tau-ms") tau = Numbers<double>(value, arg);
    else if (arg == "--sp-mv") sp = Numbers<double>(value, arg);
    else if (arg == "--drift-mv-s") drift = Numbers<double>(value, arg);
    else if (arg == "--noise-mv") noise = Numbers<double>(value, arg);
    else if (arg == "--seed") p.seed = Number<uint32_t>(value, arg);
    else if (arg == "--lat") p.latitudeNmea = Number<float>(value, arg);
    else if (arg == "--lon") p.longitudeNmea = Number<float>(value, arg);
    else if (arg == "--alt-m") p.altitudeM = Number<float>(value, arg);
    else if (arg == "--input-range") p.inputRange = Number<int32_t>(value, arg);
    else if (arg == "--spacing-m") p.electrodeSpacingM = Number<float>(value, arg);
    else if (arg == "--electrodes") {
      // Each ';'-separated piece must be exactly one X,Y pair: "0,0;10,0" gives two electrodes,
      // while "0,0,5" or an empty piece is refused.
      p.electrodes.clear();
      std::string_view rest = value;
      for (;;) {
        const size_t cut = rest.find(';');
        const std::vector<float> xy = Numbers<float>(rest.substr(0, cut), arg);
        if (xy.size() != 2) throw UsageError("--electrodes takes X,Y pairs separated by ';'");
        p.electrodes.emplace_back(xy[0], xy[1]);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
      }
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (base.empty()) throw UsageError("no output base name");
  if (channels < 1 || channels > 15) throw UsageError("--channels must be 1 to 15");
  if (starts < 1 || starts > MaxStarts) throw UsageError("--starts must be 1 to 56250");

  // The default single start is dropped, and one entry is built for each of the requested starts.
  p.startFrames.clear();
  for (int s = 0; s < starts; ++s) {
    const double seconds = Item(startSeconds, static_cast<size_t>(s), 60.0);
    // The negated test also refuses NaN, which from_chars can parse from "nan". Infinity fails the
    // upper bound.
    if (!(seconds > 0 && seconds <= MaxFrames / 100.0)) throw UsageError("--start-s values must lie above 0 and up to 72000");
    // Seconds become frames at 100 a second, rounded to the nearest frame: 60 s gives 6000.5,
    // truncated to 6000 frames, and 0.126 s gives 13.1, truncated to 13.
    p.startFrames.push_back(static_cast<int32_t>(seconds * 100.0 + 0.5));
  }
  // Every channel starts from ChannelSignal's defaults, and each field is then taken from its list
  // or the same default value.
  p.channels.assign(static_cast<size_t>(channels), recgen::ChannelSignal());
  for (size_t c = 0; c < p.channels.size(); ++c) {
    recgen::ChannelSignal& sig = p.channels[c];
    sig.vpMv = static_cast<float>(Item(vp, c, 100.0));
    sig.chargeabilityMvV = static_cast<float>(Item(m, c, 0.0));
    sig.decayMs = static_cast<float>(Item(tau, c, 0.0));
    sig.spMv = static_cast<float>(Item(sp, c, 0.0));
    sig.driftMvPerS = static_cast<float>(Item(drift, c, 0.0));
    sig.noiseMv = static_cast<float>(Item(noise, c, 0.0));
  }
  // Checked here so that unfitting parameters become a UsageError with exit status 2 and the help
  // hint, instead of the std::invalid_argument that WriteRecordPair would throw.
  if (const std::string problem = recgen::ParamsProblem(p); !problem.empty()) throw UsageError(problem);
  // A file that cannot be written throws std::runtime_error. It is not a UsageError, so it passes
  // through main's handler to ToolMain.
  recgen::WriteRecordPair(p, base);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::ToolMain("recgen", [&] {
    try {
      return Run(argc, argv);
    } catch (const UsageError& e) {
      // The message goes to standard error; standard output stays empty on misuse.
      std::fprintf(stderr, "recgen: %s\n(recgen --help lists the options)\n", e.what());
      return 2;
    }
  });
}
