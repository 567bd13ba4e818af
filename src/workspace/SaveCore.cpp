/*
 * Writes a record side, a slice of one start, or the whole saved state to disk. It also applies
 * typed electrode positions to the record and its results, clears a side and shifts a side's
 * dates. SaveRecordFile chooses the writer from what is saved and the path's extension. SplitStart
 * copies part of one start into a fresh record of its own and rebases the frame counters before
 * handing it to the same block writer. The date helpers work in TDateTime days and convert to
 * milliseconds or hundredths at fixed factors.
 */
#include "SaveCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Tools.h"

namespace {

TStartTable& Table(TRecordData& records, RecordSide side) {
  return side == RecordSide::Vmn ? records.VmnStarts : records.IabStarts;
}
const TStartTable& Table(const TRecordData& records, RecordSide side) {
  return side == RecordSide::Vmn ? records.VmnStarts : records.IabStarts;
}

// The counter lives above the low 8 flag bits of a sample's flags.
uint32_t Counter(uint32_t flags) { return flags >> 8; }

// Hundredths of a second since 1990-01-01 of a frame's date-time.
int64_t HundredthsSince1990(TDateTime value) {
  // The epoch is taken from SecondsToDateTime(0), and a day holds 8,640,000 hundredths of a
  // second.
  TDateTime epoch = 0;
  SecondsToDateTime(0, epoch);
  return std::llround((value - epoch) * 8640000.0);
}

}  // namespace

void ApplySpacing(TRecordData& records, TResultList& results, int start, int channel, const TElectrodeInputs& values) {
  // The Ca and Cb of the Iab side's first start are updated whenever that side has frames and a
  // start, even when the Vmn start below is out of range.
  if (records.IabStarts.FrameCount > 0 && records.IabStarts.StartCount > 0) {
    TStartRecord& iab = records.IabStarts.Starts[0];
    iab.Electrode[0].X = values.XCa;
    iab.Electrode[1].X = values.XCb;
    iab.Electrode[0].Y = values.YCa;
    iab.Electrode[1].Y = values.YCb;
  }
  if (start < 0 || start >= records.VmnStarts.StartCount) return;
  TStartRecord& vmn = records.VmnStarts.Starts[start];
  vmn.Electrode[0] = {values.XCa, values.YCa};
  vmn.Electrode[1] = {values.XCb, values.YCb};
  // Slots 0 and 1 hold Ca and Cb, so P1 .. P21 fill slots 2 .. 22.
  for (size_t k = 0; k < values.XP.size(); ++k) vmn.Electrode[2 + k] = {values.XP[k], values.YP[k]};
  // Results of this start are found by the start's first frame and the channel. Each match gets a
  // copy of the whole updated start record.
  const int32_t key = records.VmnStarts.FirstFrame[start];
  for (int32_t i = 0; i < results.Count && i < MaxResults; ++i) {
    TResultEntry& entry = results.Entries[i];
    if (entry.StartIndex == key && entry.Channel == channel) entry.Start = vmn;
  }
}

SideFileFormat FormatOfName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The extension is compared case-insensitively, so "A.IAB" is a block file. Any other extension,
  // or none, gives None.
  if (ext == ".iab" || ext == ".vmn") return SideFileFormat::Block;
  if (ext == ".irw" || ext == ".vrw") return SideFileFormat::Raw;
  return SideFileFormat::None;
}

SaveResult SaveRecordFile(const std::filesystem::path& path, SaveWhat what, const TRecordData& records,
                          const TResultList& results, const TSavedSettings& settings) {
  SaveResult result;
  // A saved state is written whatever the extension says.
  if (what == SaveWhat::State) {
    const RawWriteResult written = WriteSavedState(records, results, settings, path);
    result.ok = written.ok;
    result.unconfirmed = written.Unconfirmed;
    result.message = written.message;
    return result;
  }
  const RecordSide side = what == SaveWhat::Vmn ? RecordSide::Vmn : RecordSide::Iab;
  switch (FormatOfName(path)) {
    case SideFileFormat::Block: {
      // A side the block format cannot hold is refused with its reason before any file is written.
      // blockRefused tells this case apart from a failed write.
      result.message = BlockSideProblem(records, side);
      if (!result.message.empty()) {
        result.blockRefused = true;
        return result;
      }
      const BlockWriteResult written = WriteBlockFile(records, side, path);
      result.ok = written.ok;
      result.unconfirmed = written.Unconfirmed;
      result.message = written.message;
      return result;
    }
    case SideFileFormat::Raw: {
      const RawWriteResult written = WriteRawFile(records, side, path);
      result.ok = written.ok;
      result.unconfirmed = written.Unconfirmed;
      result.message = written.message;
      return result;
    }
    case SideFileFormat::None:
      break;
  }
  result.message = "the name ends in neither a block nor a raw file's extension";
  return result;
}

SplitResult SplitStart(const TRecordData& records, RecordSide side, int start, int32_t first, int32_t last,
                       const std::filesystem::path& path) {
  const TStartTable& table = Table(records, side);
  if (start < 0 || start >= table.StartCount) return {false, NothingToSplitText};
  const int32_t f0 = table.FirstFrame[start];
  const int32_t count = table.StartFrameCount[start];
  // Iab frames carry one value, and a Vmn start as many values as it has channels. The block
  // format takes 1 to 15.
  const int32_t n = side == RecordSide::Iab ? 1 : table.Starts[start].ChannelCount;
  if (n < 1 || n > 15) return {false, "a block file holds 1 to 15 values a frame; this start has " + std::to_string(n)};
  // A negative first is taken as 0. A span that starts after its end, or past the start's frames,
  // leaves nothing to split.
  const int32_t a = std::max<int32_t>(first, 0);
  if (a > last || a >= count) return {false, NothingToSplitText};
  // Whole blocks from a while a block begins at or before `last`, cut at the start's end.
  const int64_t perBlock = FramesPerBlock(n);
  // Only whole blocks are written. If FramesPerBlock gave 100, then a = 0 and last = 250 give 3
  // blocks and 300 frames, cut to count - a when the start is shorter.
  const int64_t blocks = (static_cast<int64_t>(last) - a) / perBlock + 1;
  const int32_t frames = static_cast<int32_t>(std::min<int64_t>(blocks * perBlock, count - a));

  // The slice as a side of its own, so that the block writer lays it out.
  auto slice = std::make_unique<TRecordData>();
  TStartTable& out = Table(*slice, side);
  out.StartCount = 1;
  out.FrameCount = frames;
  out.FirstFrame[0] = 0;
  out.StartFrameCount[0] = frames;
  out.Starts[0] = table.Starts[start];
  slice->ChannelCount = n;
  // The Vmn frames are sized for n channels before they are copied in.
  if (side == RecordSide::Vmn) slice->VmnFrames.Reset(n);

  // The slice's first frame in the source record's frame numbering.
  const int32_t firstFrame = f0 + a;
  const uint32_t c0 = Counter(side == RecordSide::Vmn ? records.VmnFrames[firstFrame].Sample.Flags
                                                      : records.IabFrames[firstFrame].Sample.Flags);
  const TDateTime t0 = side == RecordSide::Vmn ? records.VmnFrames[firstFrame].Time : records.IabFrames[firstFrame].Time;
  // The first frame keeps its hundredths within the second; every other counter keeps its
  // distance from the first.
  const int64_t hundredths = HundredthsSince1990(t0);
  // Adding 100 before the second % keeps the remainder in 0 .. 99 for dates before the epoch.
  const uint32_t within = static_cast<uint32_t>(((hundredths % 100) + 100) % 100);
  for (int32_t k = 0; k < frames; ++k) {
    const int32_t from = firstFrame + k;
    uint32_t flags = side == RecordSide::Vmn ? records.VmnFrames[from].Sample.Flags : records.IabFrames[from].Sample.Flags;
    // Rebases the counter so it starts at the first frame's hundredths: source counters 5000 and
    // 5001 with t0 at .37 s become 37 and 38. The mask keeps the 24 bits that fit above the low 8
    // flag bits.
    const uint32_t counter = (Counter(flags) - c0 + within) & 0xFFFFFFu;
    flags = (flags & 0xFFu) | (counter << 8);
    if (side == RecordSide::Vmn) {
      slice->VmnFrames[k] = records.VmnFrames[from];
      slice->VmnFrames[k].Sample.Flags = flags;
    } else {
      slice->IabFrames[k] = records.IabFrames[from];
      slice->IabFrames[k].Sample.Flags = flags;
    }
  }
  const BlockWriteResult written = WriteBlockFile(*slice, side, path);
  return {written.ok, written.message, written.Unconfirmed};
}

void ClearSide(TRecordData& records, TResultList& results, RecordSide side) {
  // Every result is dropped, not only those of this side.
  results.Count = 0;
  Table(records, side).Clear();
}

std::optional<TDateTime> SideFirstTime(const TRecordData& records, RecordSide side) {
  const TStartTable& table = Table(records, side);
  // No start, no frames, or a first frame outside the table gives no time.
  if (table.StartCount <= 0 || table.FrameCount <= 0) return std::nullopt;
  const int32_t first = table.FirstFrame[0];
  if (first < 0 || first >= table.FrameCount) return std::nullopt;
  return side == RecordSide::Vmn ? records.VmnFrames[first].Time : records.IabFrames[first].Time;
}

TDateTime EarliestRecordDate() { return platform::EncodeDate(1990, 1, 1); }
// The day of LastFileSecond with its time of day cut off.
TDateTime LatestRecordDate() { return std::floor(LastFileSecond()); }

int64_t DateShiftMs(TDateTime former, TDateTime wanted) {
  // Each date is rounded to whole milliseconds before the subtraction, so the shift is a whole
  // number of ms.
  return std::llround(wanted * 86400000.0) - std::llround(former * 86400000.0);
}

void ShiftSideDates(TRecordData& records, RecordSide side, int64_t shiftMs) {
  if (shiftMs == 0) return;
  const double days = static_cast<double>(shiftMs) / 86400000.0;
  // Only the frames that the table counts are shifted.
  const int32_t frames = Table(records, side).FrameCount;
  for (int32_t k = 0; k < frames; ++k) {
    if (side == RecordSide::Vmn) {
      records.VmnFrames[k].Time += days;
    } else {
      records.IabFrames[k].Time += days;
    }
  }
}

double VmnIabDifference(TDateTime vmnStart, TDateTime iabFirst) {
  // Positive when the Vmn start comes after the first Iab frame. For example, an Iab frame 2 s
  // after the Vmn start gives -2. The result is rounded to the millisecond.
  const double seconds = -86400.0 * (iabFirst - vmnStart);
  return std::round(seconds * 1000.0) / 1000.0;
}

std::string GeneralNumberText(double value) {
  // Zero, and therefore minus zero too, prints as "0". Other values print with up to 15
  // significant digits.
  if (value == 0) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string TimeOffsetRefusal(double seconds) {
  // An empty text means the offset is accepted.
  if (IsSavedTimeOffset(seconds)) return {};
  return "Requested difference " + GeneralNumberText(seconds) + " s out of range: it must lie within -" +
         GeneralNumberText(MaxTimeOffsetSeconds) + " .. " + GeneralNumberText(MaxTimeOffsetSeconds) + " s";
}
