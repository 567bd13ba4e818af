#pragma once
// The program's own record files: raw files (.irw Iab side, .vrw Vmn side) and saved-state
// files (.xrw, both sides, the result list and the processing settings; the older .srw is read
// only). All are little-endian and packed and start with the int32 version word 512.
//
// .irw   0 version          4 StartCount n      8 FrameCount m
//       12 FirstFrame[n]    12+4n StartFrameCount[n]    12+8n n start records (188-byte disk form)
//       12+196n m frames of 16 bytes: double Time, uint32 Flags, float Current
// .vrw   0 version          4 c (channels)      8 StartCount n     12 FrameCount m
//       16 FirstFrame[n]    16+4n StartFrameCount[n]    16+8n n start records (disk form)
//       16+196n m frames of 12 + 4c bytes: double Time, uint32 Flags, float Value[c]
// .xrw  version; the Iab part (.irw after its version word); the Vmn part (.vrw after its
//       version word); int32 Count; double TimeOffset; Count result-entry images of 16,584 bytes;
//       Timing (46 bytes); uint32 ProcessFlags, FilterFlags, ProcessExtra; int32 IpMode;
//       uint32 Option; int32 Reserved[128].
// .srw  version; the record data's in-memory image (845,550,024 bytes); the result list's image
//       (8,491,024 bytes); Timing; the three process words; int32 IpMode (854,041,114 bytes in
//       all). Only its used parts are read, by offset.
//
// Readers check every count against the capacities and the file's length, every start against
// the frames, every start record's ChannelCount (0..20), every used result entry
// (ResultEntryIsSound) and every date-time (finite, within the calendar) before the data are
// used. A file that breaks them, or ends early, fails: the sides the file would replace are left
// empty, the result list reset (saved states) and the settings untouched. A version word other
// than 512 is refused before anything is touched.

#include <cstdint>
#include <filesystem>
#include <string>

#include "BlockFile.h"
#include "IpTiming.h"
#include "Ondavoheader.h"
#include "Result.h"

constexpr int32_t RecordFileVersion = 512;
constexpr size_t IabFrameDiskSize = 16;
constexpr size_t SrwFileSize = 854041114;
constexpr int32_t ReservedWords = 128;

// The processing settings that a saved-state file carries: the main window's programmable
// window set, process and filter words, chargeability-window mode, option word and reserved
// block. The defaults are the main window's after construction.
struct TSavedSettings {
  TIpTiming Timing;
  uint32_t ProcessFlags = 0;
  uint32_t FilterFlags = 0;
  uint32_t ProcessExtra = 0;
  int32_t IpMode = 0;
  uint32_t Option = 8;                  // .xrw only; an .srw open keeps it
  int32_t Reserved[ReservedWords] = {};  // written as is, never read back
};

struct RawReadResult {
  enum Status {
    Read,        // the file was read
    CannotOpen,  // the file did not open: nothing touched
    Failed,      // short, damaged or beyond the capacities: message says why
    Refused,     // version word other than 512: nothing touched
  };
  Status status = Failed;
  std::string message;
  // Why the file was not read, without the path (the system's error text or the reader's own);
  // empty when it was read.
  std::string reason;
  bool ok() const { return status == Read; }
};

// Reads an .irw (side Iab) or .vrw (side Vmn) into that side of `records`; a .vrw also sets
// records.ChannelCount to its c. The file must be exactly as long as its counts say. Only a
// regular file is opened, without waiting (a FIFO, a folder or a device does not open: message
// "Cannot open file : " + path, then the reason on a second line). On Failed the side is left empty (and for Vmn ChannelCount 0);
// the other side is never touched. Throws nothing but std::bad_alloc.
RawReadResult ReadRawFile(const std::filesystem::path& path, TRecordData& records, RecordSide side);

// Reads an .xrw (older false) or .srw (older true) into both sides, the result list and the
// settings. An .xrw must be exactly as long as its counts say; only a regular file is opened. On success `settings` takes the file's Timing, process words and IpMode, and from an
// .xrw also Option; Reserved is kept. On Failed both sides are empty, records.ChannelCount 0,
// the result list reset and `settings` untouched; on Refused and CannotOpen nothing is touched.
// Throws nothing but std::bad_alloc.
RawReadResult ReadSavedState(const std::filesystem::path& path, TRecordData& records, TResultList& results,
                             TSavedSettings& settings, bool older);

struct RawWriteResult {
  bool ok = false;
  std::string message;  // on failure: what was refused or which write failed; with Unconfirmed, why
  // The file is in place under its name (ok), but the disk did not confirm it (its folder's flush
  // failed after the rename).
  bool Unconfirmed = false;
};

// Writes one side as an .irw (Iab) or .vrw (Vmn, with records.ChannelCount values per frame)
// to `path`. The bytes go through a SaveFile in buffered pieces, version word 512 first; `path`
// is replaced only when everything was written and is left as it was on failure. A side whose
// counts lie outside the capacities (or ChannelCount outside 0..20) is refused. Only reads the
// model. Throws nothing but std::bad_alloc.
RawWriteResult WriteRawFile(const TRecordData& records, RecordSide side, const std::filesystem::path& path);

// Writes both sides, the first results.Count entries and the settings as an .xrw to `path`,
// the same way.
RawWriteResult WriteSavedState(const TRecordData& records, const TResultList& results, const TSavedSettings& settings,
                               const std::filesystem::path& path);

// True for a date-time that is finite and lies within years 1 .. 9999.
bool IsCalendarDateTime(TDateTime value);

// Seconds either way that a saved state's TimeOffset may reach: the calendar's span.
constexpr double MaxTimeOffsetSeconds = 2958466.0 * 2 * 86400.0;
// True for a TimeOffset that a saved state can hold and its reader takes: finite and within
// MaxTimeOffsetSeconds either way. The saved-state writer refuses any other.
bool IsSavedTimeOffset(double seconds);
