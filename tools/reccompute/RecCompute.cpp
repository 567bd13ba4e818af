#include "RecCompute.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "BlockFile.h"
#include "Compute.h"
#include "Result.h"
#include "SampleFill.h"

namespace {

const char* const Usage = "usage: reccompute IAB|- VMN|- [--type 0|1|2] [--ipmode 0|1|2|3] [--time-ms N]\n";

bool Integer(const char* text, int32_t low, int32_t high, int32_t& value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

void PrintHeader(FILE* out) {
  std::fputs("start,channel,time_ms,vp,sp,in,rho,m", out);
  for (int i = 1; i <= IpWindowCount; ++i) std::fprintf(out, ",m%d", i);
  std::fputs(",q,stack,first,last\n", out);
}

void PrintLine(FILE* out, int32_t start, int32_t channel, const TResultEntry& e) {
  std::fprintf(out, "%d,%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g", start, channel, e.Timing.Time * 10, e.Vp, e.Sp, e.In, e.Rho,
               e.M);
  for (float m : e.Mi) std::fprintf(out, ",%.9g", m);
  std::fprintf(out, ",%.9g,%d,%d,%d\n", e.Q, e.Stack, e.FirstIndex, e.LastIndex);
}

bool Read(const char* name, RecordSide side, TRecordData& records, FILE* err) {
  if (std::strcmp(name, "-") == 0) return true;
  const BlockReadResult r = ReadBlockFile(name, records, side);
  if (!r.ok) {
    std::fprintf(err, "reccompute: %s\n", r.message.c_str());
    return false;
  }
  if (r.Corrupted) std::fprintf(err, "reccompute: %s: frames with a wrong value count were skipped\n", name);
  return true;
}

}  // namespace

int RunRecCompute(int argc, const char* const* argv, FILE* out, FILE* err) {
  const char* files[2] = {nullptr, nullptr};
  int nfiles = 0;
  TComputeOptions options;  // the program's defaults: on the voltage, arithmetic windows, time on the current
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int32_t v = 0;
    if ((a == "--type" || a == "--ipmode" || a == "--time-ms") && i + 1 < argc) {
      const char* value = argv[++i];
      if (a == "--type" && Integer(value, 0, 2, v)) {
        options.ProcessFlags = static_cast<uint32_t>(v);
      } else if (a == "--ipmode" && Integer(value, 0, 3, v)) {
        options.IpMode = v;
      } else if (a == "--time-ms" && Integer(value, 1, 655350, v)) {
        options.TimeSearch = TimeSearchManual;
        options.TypedPeriodMs = v;
      } else {
        std::fprintf(err, "reccompute: bad value for %s: %s\n%s", a.c_str(), value, Usage);
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::fprintf(err, "reccompute: unknown option %s\n%s", a.c_str(), Usage);
      return 2;
    } else if (nfiles < 2) {
      files[nfiles++] = argv[i];
    } else {
      std::fputs(Usage, err);
      return 2;
    }
  }
  if (nfiles != 2) {
    std::fputs(Usage, err);
    return 2;
  }

  try {
    auto records = std::make_unique<TRecordData>();
    if (!Read(files[0], RecordSide::Iab, *records, err) || !Read(files[1], RecordSide::Vmn, *records, err)) return 1;
    auto results = std::make_unique<TResultList>();
    auto buffers = std::make_unique<TSampleBuffers>();
    PrintHeader(out);
    const TStartTable& vmn = records->VmnStarts;
    auto compute = [&](int32_t start, int32_t channel) {
      FillSamples(*records, channel, start, {}, *buffers);
      TComputeRequest rq;
      rq.Start = start;
      rq.Channel = channel;
      rq.Last = start >= 0 ? vmn.StartFrameCount[start] : 0;
      const TComputeOutcome o = ComputeStartChannel(*records, *results, options, rq, *buffers);
      TResultEntry empty;
      empty.StartIndex = 0;
      const TResultEntry* e = o.Entry(*results);
      PrintLine(out, start, channel, e ? *e : empty);
    };
    if (vmn.StartCount > 0) {
      for (int32_t s = 0; s < vmn.StartCount; ++s) {
        const int32_t channels = std::min(vmn.Starts[s].ChannelCount, MaxVmnChannels);
        for (int32_t c = 0; c < channels; ++c) compute(s, c);
      }
    } else if (records->IabStarts.FrameCount > 0) {
      compute(-1, 0);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
      std::fputs("reccompute: writing the table failed\n", err);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(err, "reccompute: %s\n", e.what());
    return 1;
  }
}
