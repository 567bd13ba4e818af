#pragma once
// The record side of the File menu's save, split, clear, change-date and synchronise actions:
// what each changes in the record data and the result list, and what it writes. The window
// (MainSave.cpp, Changedate.cpp, Timedifference.cpp) reads its controls, calls these and shows
// the outcome.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "OptionsCore.h"
#include "RawFiles.h"
#include "Result.h"

// --- electrode positions of the spacing panel ------------------------------------------------

// Puts the converted spacing values into the records: Ca and Cb into Iab start 0 when the Iab
// side has frames; Ca, Cb and P1..P21 into Vmn start `start` when it is one of the side's starts;
// then a copy of that start record into every result entry of that start and `channel`.
void ApplySpacing(TRecordData& records, TResultList& results, int start, int channel, const TElectrodeInputs& values);

// --- the format of a saved side --------------------------------------------------------------

enum class SideFileFormat { None, Block, Raw };

// The format that a file name's extension names, letter case ignored: .iab/.vmn block files,
// .irw/.vrw raw files; None for any other extension.
SideFileFormat FormatOfName(const std::filesystem::path& path);

// --- saving ----------------------------------------------------------------------------------

enum class SaveWhat { Iab, Vmn, State };

struct SaveResult {
  bool ok = false;
  bool blockRefused = false;  // the side holds what a block file cannot (message says what)
  bool unconfirmed = false;   // saved (ok), but the disk did not confirm it (message says why)
  std::string message;
};

// Writes what is loaded to `path`, replacing it only when every byte was written: a side in the
// format its extension names (.iab/.vmn block file, .irw/.vrw raw file; any other extension is
// refused), or the whole state (both sides, the results and `settings`) as a saved state.
SaveResult SaveRecordFile(const std::filesystem::path& path, SaveWhat what, const TRecordData& records,
                          const TResultList& results, const TSavedSettings& settings);

// --- split -----------------------------------------------------------------------------------

struct SplitResult {
  bool ok = false;
  std::string message;  // why nothing was written; with unconfirmed, why the disk did not confirm
  bool unconfirmed = false;  // written (ok), but the disk did not confirm it
};

inline constexpr const char* NothingToSplitText = "Nothing to split between TMin and TMax";

// Writes frames first .. last of start `start` of `side` (indexes from the start's first frame,
// 100 frames a second) as a block file at `path`, in whole blocks from `first` (raised to 0)
// until a block begins after `last`, never past the start's last frame. Frame counters are
// reduced by whole seconds, so every frame reads back at its own date-time. Nothing is written
// (and `path` is left as it was) when the slice holds no frame, when the start's value count is
// outside 1..15 or a frame carries another count, or when the write fails.
SplitResult SplitStart(const TRecordData& records, RecordSide side, int start, int32_t first, int32_t last,
                       const std::filesystem::path& path);

// --- clears ----------------------------------------------------------------------------------

// Empties one side (its counts; stale frames stay behind the zero counts) and the result list.
void ClearSide(TRecordData& records, TResultList& results, RecordSide side);

// --- change date -----------------------------------------------------------------------------

// The date-time of a side's first frame (start 0's), or nothing when the side has no frame.
std::optional<TDateTime> SideFirstTime(const TRecordData& records, RecordSide side);

// The days of the seconds that block and instrument files hold: 1990-01-01 to 2126-02-07 (a
// uint32 count of seconds from 1990; the last one is 2126-02-07 06:28:15). Raw and saved-state
// files hold any date; a side dated outside these days is refused by the block writer.
TDateTime EarliestRecordDate();
TDateTime LatestRecordDate();

// The shift, in whole milliseconds, that moves `former` to `wanted` (both rounded to the ms).
int64_t DateShiftMs(TDateTime former, TDateTime wanted);

// Moves every frame of a side by `shiftMs` milliseconds (later when positive).
void ShiftSideDates(TRecordData& records, RecordSide side, int64_t shiftMs);

// --- Vmn/Iab synchronisation -----------------------------------------------------------------

// Seconds by which the Vmn start follows the Iab record's first frame, rounded to the ms.
double VmnIabDifference(TDateTime vmnStart, TDateTime iabFirst);
// A number as the synchronisation dialog shows it: up to 15 significant digits, ".".
std::string GeneralNumberText(double value);
// Empty when `seconds` can be the Vmn/Iab time offset; otherwise the message that refuses it:
// an offset that a saved state could not hold, and its reader would refuse, is never taken.
std::string TimeOffsetRefusal(double seconds);
