#pragma once
// Reading and writing every kind of record file the program knows, by extension, the way the
// main window's open replaces what each kind replaces: the drivers recdump and recconvert share it.

#include <filesystem>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "Ondavoheader.h"
#include "RawFiles.h"
#include "Result.h"

namespace rectools {

enum class FileKind { Iab, Vmn, Hrw, Irw, Vrw, Xrw, Srw, Unknown };

// The kind named by the extension, case ignored.
FileKind KindOf(const std::filesystem::path& path);
// The side a one-side kind replaces (Iab for .iab and .irw, Vmn for .vmn, .hrw and .vrw).
RecordSide SideOf(FileKind kind);
bool IsSavedState(FileKind kind);

// The record data, result list and settings that a sequence of opens builds up.
struct Workspace {
  TRecordData records;
  TResultList results;
  TSavedSettings settings;  // the defaults until a saved state brings its own
};

struct LoadResult {
  bool ok = false;
  bool corrupted = false;  // a block file's frame whose value count differed from its configuration's
  std::string message;     // on failure: the file and the reason
  std::vector<std::string> warnings;  // what the reader dropped or could not convert (.hrw)
};

// Reads `path` into the workspace as an open of the main window would: a block file, instrument
// record or raw file replaces its side (the Vmn kinds reset the channel count first), a saved
// state both sides, the results and the settings; every read empties the result list before. On
// failure the reader's own rules say what is left (a refused version: nothing touched).
LoadResult Load(const std::filesystem::path& path, Workspace& w);

// Writes the workspace to `path` by its extension: .iab/.vmn as a block file, .irw/.vrw as a raw
// file, .xrw as a saved state with the workspace's settings. False with the reason on failure;
// `path` is then left as it was. True with `unconfirmed` and its reason when the file is in place
// but the disk did not confirm it.
bool Save(const std::filesystem::path& path, const Workspace& w, std::string& message, bool& unconfirmed);
// True for the kinds Save writes.
bool IsWritable(FileKind kind);

}  // namespace rectools
