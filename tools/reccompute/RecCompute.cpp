/*
 * Reads an Iab and a Vmn block file (either may be "-" for none) into one record set, then
 * computes each start and channel of the Vmn start table, or, with no Vmn start, the current
 * record once as start -1, printing one CSV line per computation. Each computation fills sample
 * buffers, picks a span (the covered part of the start, or the --tmin/--tmax span), calls
 * ComputeStartChannel and prints the entry it produced or a default entry. --start and --channel
 * filter the loop; a filter that matches nothing exits 2 after the header. Exceptions from reading
 * or computing end as status 1.
 */
#include "RecCompute.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "BlockFile.h"
#include "Compute.h"
#include "OpenCore.h"
#include "ProgramStart.h"
#include "Result.h"
#include "SampleFill.h"

namespace {

const char* const Usage =
    "usage: reccompute IAB|- VMN|- [--type 0|1|2] [--ipmode 0|1|2|3] [--time-ms N] [--tmin S] [--tmax S]"
    " [--start N] [--channel N]\n";

// Whole decimal number within [low, high]; trailing text, an empty string or a leading '+' is
// refused.
bool Integer(const char* text, int32_t low, int32_t high, int32_t& value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// Seconds as the window reads its T Min and T Max edits; false when the text is refused.
bool Seconds(const char* text, int32_t& index) {
  // Any std::exception from the conversion counts as refused text, as does a negative index.
  try {
    index = SecondsToSampleIndex(TextToFloat(text));
    return index >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The m1..mN columns run to IpWindowCount and must match the number of Mi values PrintLine writes.
void PrintHeader(FILE* out) {
  std::fputs("start,channel,time_ms,vp,sp,in,rho,m", out);
  for (int i = 1; i <= IpWindowCount; ++i) std::fprintf(out, ",m%d", i);
  std::fputs(",q,stack,first,last\n", out);
}

void PrintLine(FILE* out, int32_t start, int32_t channel, const TResultEntry& e) {
  // time_ms is Timing.Time times 10 (a Time of 200 prints 2000); %.9g gives floats enough digits
  // to read back the same value.
  std::fprintf(out, "%d,%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g", start, channel, e.Timing.Time * 10, e.Vp, e.Sp, e.In, e.Rho,
               e.M);
  for (float m : e.Mi) std::fprintf(out, ",%.9g", m);
  std::fprintf(out, ",%.9g,%d,%d,%d\n", e.Q, e.Stack, e.FirstIndex, e.LastIndex);
}

bool Read(const char* name, RecordSide side, TRecordData& records, FILE* err) {
  // "-" means no file for this side: success without touching records.
  if (std::strcmp(name, "-") == 0) return true;
  if (NamesOtherRecordFormat(name)) {
    std::fprintf(err, "%s: %s: %s\n", "reccompute", name, ReadsBlockFilesText("reccompute").c_str());
    return false;
  }
  const BlockReadResult r = ReadBlockFile(name, records, side);
  if (!r.ok) {
    std::fprintf(err, "reccompute: %s\n", r.message.c_str());
    return false;
  }
  // A file read without error must still hold a start on its own side.
  const TStartTable& table = side == RecordSide::Iab ? records.IabStarts : records.VmnStarts;
  if (table.StartCount <= 0) {
    std::fprintf(err, "reccompute: %s\n", NoStartFoundText(name).c_str());
    return false;
  }
  // Skipped frames are only a warning; the read still succeeds.
  if (r.Corrupted) std::fprintf(err, "reccompute: %s: frames with a wrong value count were skipped\n", name);
  return true;
}

}  // namespace

int RunRecCompute(int argc, const char* const* argv, FILE* out, FILE* err) {
  const char* files[2] = {nullptr, nullptr};
  int nfiles = 0;
  TComputeOptions options;  // the program's defaults: on the voltage, arithmetic windows, time on the current
  // A span given: each start and channel is computed over it as the window's Compute does.
  bool manual = false;
  int32_t tmin = 0, tmax = -1;  // sample indexes; -1: the start's end
  // -1: no filter.
  int32_t onlyStart = -1, onlyChannel = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int32_t v = 0;
    if ((a == "--type" || a == "--ipmode" || a == "--time-ms" || a == "--tmin" || a == "--tmax" || a == "--start" ||
         a == "--channel") &&
        i + 1 < argc) {
      const char* value = argv[++i];
      if (a == "--type" && Integer(value, 0, 2, v)) {
        options.ProcessFlags = static_cast<uint32_t>(v);
      } else if (a == "--ipmode" && Integer(value, 0, 3, v)) {
        options.IpMode = v;
      } else if (a == "--time-ms" && Integer(value, 1, 655350, v)) {
        options.TimeSearch = TimeSearchManual;
        options.TypedPeriodMs = v;
      } else if ((a == "--tmin" || a == "--tmax") && Seconds(value, v)) {
        // Either option switches to manual; the one not given keeps 0 or -1.
        manual = true;
        (a == "--tmin" ? tmin : tmax) = v;
      } else if (a == "--start" && Integer(value, 0, MaxStarts - 1, v)) {
        onlyStart = v;
      } else if (a == "--channel" && Integer(value, 0, MaxVmnChannels - 1, v)) {
        onlyChannel = v;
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
    // The Iab file is read first; a failure on either side has already printed its message.
    if (!Read(files[0], RecordSide::Iab, *records, err) || !Read(files[1], RecordSide::Vmn, *records, err)) return 1;
    auto results = std::make_unique<TResultList>();
    auto buffers = std::make_unique<TSampleBuffers>();
    PrintHeader(out);
    const TStartTable& vmn = records->VmnStarts;
    bool printed = false;
    // The Iab time runs are found once and reach every FillSamples call through fill, which points
    // at iabRuns for the whole loop.
    const TIabTimeRuns iabRuns = FindIabTimeRuns(*records);
    TFillOptions fill;
    fill.IabRuns = &iabRuns;
    auto compute = [&](int32_t start, int32_t channel) {
      // Filtered pairs return before printed is set, so a filter that matches nothing is detected
      // after the loop.
      if ((onlyStart >= 0 && start != onlyStart) || (onlyChannel >= 0 && channel != onlyChannel)) return;
      printed = true;
      const TFillOutcome filled = FillSamples(*records, channel, start, fill, *buffers);
      // As a show computes: the part of the start that the current record covers.
      const TShownSpan span = manual ? TShownSpan{} : ShownSpan(filled);
      TComputeRequest rq;
      rq.Start = start;
      rq.Channel = channel;
      rq.First = span.First;
      // Without a Vmn start (start -1) the start's frame count is unavailable, so Last is 0.
      rq.Last = span.CoveredOnly ? span.Last : start >= 0 ? vmn.StartFrameCount[start] : 0;
      if (manual) {
        rq.Reset = true;
        rq.First = tmin;
        // Without --tmax, Last stays the value chosen above; e.g. --tmin 1.5 alone computes from
        // index 150.
        if (tmax >= 0) rq.Last = tmax;
      }
      const TComputeOutcome o = ComputeStartChannel(*records, *results, options, rq, *buffers);
      // With no entry produced, a default entry is printed so each pair still gives exactly one
      // line.
      TResultEntry empty;
      empty.StartIndex = 0;
      const TResultEntry* e = o.Entry(*results);
      PrintLine(out, start, channel, e ? *e : empty);
      // Span notes go to err so the table on out stays plain CSV.
      if (const std::string note = ShownSpanNote(*records, start, span, e); !note.empty())
        std::fprintf(err, "reccompute: start %d, channel %d: %s\n", start, channel, note.c_str());
    };
    if (vmn.StartCount > 0) {
      for (int32_t s = 0; s < vmn.StartCount; ++s) {
        // Channels are capped at MaxVmnChannels whatever the start table holds.
        const int32_t channels = std::min(vmn.Starts[s].ChannelCount, MaxVmnChannels);
        for (int32_t c = 0; c < channels; ++c) compute(s, c);
      }
    } else if (records->IabStarts.FrameCount > 0) {
      compute(-1, 0);
    }
    // A failed flush or write error (full disk, closed pipe) gives status 1 instead of 0.
    if (std::fflush(out) != 0 || std::ferror(out)) {
      std::fputs("reccompute: writing the table failed\n", err);
      return 1;
    }
    if (!printed && (onlyStart >= 0 || onlyChannel >= 0)) {
      std::fputs("reccompute: no such start or channel in these files\n", err);
      return 2;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(err, "reccompute: %s\n", platform::ExceptionText(e).c_str());
    return 1;
  }
}
