#pragma once
// Iab and Vmn block files (.iab, .vmn): the receivers' own recording format, read into and
// written from one side of the record data.
//
// Layout (little-endian, packed): 528-byte blocks, block b at byte 528 x b; the last block may
// be shorter. Each block starts with a 16-byte header:
//    0  Kind  uint8    'C' configuration block, 'R' data block, anything else is skipped
//    1  Tag   char[11] "RAW_CONFIG" / "RAW", zero-terminated; bytes after the zero do not count
//   12  Time  uint32   whole seconds since 1990-01-01 00:00:00
// A configuration block carries one start record in its 188-byte disk form (bytes 16..203); it
// applies to every start opened after it. A data block carries up to 512 bytes of frames, each
// a flag word (bit 0 PPS, bits 4-7 the value count N, bits 8-31 the frame counter in hundredths
// of a second) and N float values (mV on the Vmn side, the current in mA on the Iab side);
// 512 / (4N + 4) frames fit in a block. A frame's date-time is the block's Time plus its counter
// / 100 seconds. A start opens at the file's first frame and at every frame whose counter is 0.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Ondavoheader.h"

enum class RecordSide { Iab = 0, Vmn = 1 };

constexpr size_t BlockSize = 528;
constexpr size_t BlockHeaderSize = 16;
constexpr size_t BlockTagSize = 11;
constexpr size_t BlockPayloadSize = BlockSize - BlockHeaderSize;  // 512
constexpr uint8_t BlockKindConfig = 'C';
constexpr uint8_t BlockKindData = 'R';
// Reading stops at the first block that begins after this many frames (12 hours at 100 frames
// a second); that block is still read whole.
constexpr int32_t BlockReadStopFrames = 4320000;
// A receiver clock that lost one GPS week rollover reports times before 2014-04-06 00:00:00;
// such times are moved forward by 1024 weeks unless that would put them in the future.
constexpr uint32_t GpsRolloverBefore = 765590400;
constexpr uint32_t GpsRolloverSeconds = 619315200;

// The date-time of a frame: SecondsToDateTime(seconds) + counter / 8,640,000 days, the division
// carried out in extended precision and kept as a double (no rollover rule applied).
TDateTime FrameDateTime(uint32_t seconds, uint32_t counter);

// counter / 8,640,000 (a frame counter's hundredths of a second in days), divided in extended
// precision and kept as a double: the double rounded twice, as the extended division gives it,
// for every counter a flag word can hold (0 .. 2^24 - 1), found without that slow division.
double CounterDays(uint32_t counter);

// Frames of n values that fit in one data block.
constexpr int32_t FramesPerBlock(int32_t n) { return static_cast<int32_t>(BlockPayloadSize) / (4 * n + 4); }

// True when the 11 tag bytes hold 1 to 10 characters, each in 32..124, followed only by zero
// bytes. An empty tag, a byte outside 32..124 (128 and above included), a non-zero byte after the
// first zero, or 11 characters without a zero give false.
bool IsBlockTag(const unsigned char tag[BlockTagSize]);

enum class BlockReadError {
  None,
  CannotOpen,              // the file does not open; the side is untouched
  ReadFailed,              // the system reported an error while reading
  TruncatedFrame,          // the file ends inside a frame's values
  TruncatedConfiguration,  // the file ends inside a configuration record
  BadChannelCount,         // a configuration's ChannelCount lies outside 0..20
  TooManyStarts,           // more than 56,250 starts
  TooManyFrames,           // more than 7,200,000 frames
};

struct BlockReadResult {
  bool ok = false;                   // the file was read to its end (or to the frame stop)
  bool Corrupted = false;            // a frame's value count differed from its configuration's
  bool stoppedAtFrameLimit = false;  // blocks after the 4,320,000th frame were left unread
  BlockReadError error = BlockReadError::None;
  std::string message;  // on failure: the file and what was wrong; empty on success
  std::string reason;   // on failure: what was wrong, without the file
};

// Bounds of one read. The defaults are the record data's capacities and the 12-hour stop;
// smaller values let tests reach the limits with small files. Values above the capacities are
// taken as the capacities.
struct BlockReadLimits {
  int32_t maxStarts = MaxStarts;
  int32_t maxFrames = MaxFrames;
  int32_t stopFrames = BlockReadStopFrames;
};

// Reads the block file at `path` into one side of `records`: frames with their date-times from
// index 0, the start table and one start record per start (the latest configuration before the
// start); records.ChannelCount becomes the largest ChannelCount of the configurations read.
//
// Frames whose value count differs from the configuration's ChannelCount set Corrupted and end
// their block. A zero flag word under a configuration with channels ends its block's frames
// without setting Corrupted (writers pad partly filled blocks with zeros). Block times before
// 2014-04-06 are moved forward 1024 weeks when the result is not later than platform::Now().
//
// Only regular files are read: a FIFO, a device or a folder is a file that does not open
// (CannotOpen). A file that does not open leaves the side as it was. Any other failure (see BlockReadError)
// leaves the side empty (StartCount and FrameCount 0) and records.ChannelCount as it was before
// the read. Throws nothing but std::bad_alloc.
BlockReadResult ReadBlockFile(const std::filesystem::path& path, TRecordData& records, RecordSide side,
                              const BlockReadLimits& limits = {});

// The verdict of ReadBlockFile on the same file with the same limits, without reading it into a
// record data: every block goes through the same tests (tags, sizes, value counts, channel counts,
// start and frame capacities, the 12-hour stop), so ok, Corrupted, stoppedAtFrameLimit, error,
// message and reason are what ReadBlockFile gives on either side, but no frame, date-time, start
// or channel count is kept anywhere. Costs the reading of the file and a look at each flag word.
// Throws nothing but std::bad_alloc.
BlockReadResult CheckBlockFile(const std::filesystem::path& path, const BlockReadLimits& limits = {});

struct BlockWriteResult {
  bool ok = false;
  std::string message;  // on failure: what was refused or which write failed; with Unconfirmed, why
  // The file is in place under its name (ok), but the disk did not confirm it (its folder's flush
  // failed after the rename).
  bool Unconfirmed = false;
};

// Empty when the side can be written as a block file; otherwise the reason it is refused: the
// start table does not cover frames 0 .. FrameCount - 1 with its starts in order, a start with
// frames has a ChannelCount outside 1..15 (or other than 1 on the Iab side), a frame's value
// count (flag bits 4-7) differs from its start's ChannelCount, or the side would not read back
// with its own starts and date-times: a start after the file's first frame begins at a frame
// counter other than 0, a later frame of a start has counter 0, or a frame's date-time is not,
// to the millisecond, the whole second of its block plus its counter (a side re-dated by a
// fraction of a second; records whose counters do not run from 0 at their whole second).
std::string BlockSideProblem(const TRecordData& records, RecordSide side);

// Writes one side as a block file into `stream` (opened by the caller with mode "wb"), then
// closes it, also on failure. Every start with frames is written as a configuration block
// carrying that start's own record, followed by its frames in data blocks of their own; flag
// words are written unchanged, so a start read back opens at its first frame only when that
// frame's counter is 0 (or it is the file's first frame). Blocks that a start leaves partly
// filled are padded with zero bytes, except the file's last block, which ends after its last
// frame. A side without frames is written as one configuration block (start 0's record, or a
// zero record when there is no start).
// A refused side (BlockSideProblem) writes nothing. Every write and the close are checked.
BlockWriteResult WriteBlockFile(const TRecordData& records, RecordSide side, FILE* stream);

// The same into the file at `path`, through a SaveFile: a temporary file in the same folder,
// flushed to the disk and renamed over `path` only when everything was written; on failure
// `path` is left as it was. Leftovers of killed saves of `path` are removed first.
BlockWriteResult WriteBlockFile(const TRecordData& records, RecordSide side, const std::filesystem::path& path);

// Start-list entry: "Start " + platform::DateTimeToStr(first frame's date-time) + "  >> Data: "
// + the start's frame count in decimal.
std::string StartListText(TDateTime firstFrameTime, int32_t frameCount);
// Why an open of `file` fails when its reader found no start in it (an empty file, bytes that
// hold no record): "no start found in " + file.
std::string NoStartFoundText(const std::string& file);

// The entries of every start of a side, in order.
std::vector<std::string> StartListTexts(const TRecordData& records, RecordSide side = RecordSide::Vmn);
