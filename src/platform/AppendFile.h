#pragma once
// Appending a piece of text to a log file whole: the batch log and the daily log. The text is
// written at the end of the file in one piece and flushed to the disk before the call returns,
// so that a power cut after the call keeps it; a file that the call created and could not write
// is removed again, so that a full disk leaves no empty log behind.
//
// With `locked`, the append holds the file's advisory lock (FileLock), so that two programs that
// append blocks to one file (two batches writing one log) never put one block inside another;
// and a block that could be written only in part is cut off again, so the file ends with whole
// blocks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A writer's heading for its next block, written before it only when another writer appended
// to the file since this writer's last block (the file no longer ends at End), so that the
// block does not seem to belong to the other writer's heading. End is updated by each append.
struct TAppendLead {
  uint64_t End = 0;
  std::string Text;
};

// Appends `text` to `path` (created, read and write for everyone less the umask, when missing).
// Returns "" when the text is in the file and flushed, else the reason (the system's error text,
// or what the path names instead of a regular file). Never throws. `lead` is used only with
// `locked`.
std::string AppendWhole(const std::filesystem::path& path, std::string_view text, bool locked,
                        TAppendLead* lead = nullptr);
