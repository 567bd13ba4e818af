/*
 * Maps a path's lowercased extension to a record file kind, and loads or saves a Workspace
 * (records, results, settings) through the reader or writer for that kind. Load dispatches on the
 * kind, turns each reader's result into a LoadResult, refuses a file with no start, and clears the
 * result list except after saved-state files, which bring their own. Save writes only the kinds
 * IsWritable lists and refuses the rest with a message.
 */
#include "RecordFiles.h"

#include <algorithm>
#include <cctype>

#include "Hrw.h"

namespace rectools {

// Case-insensitive: "A.IAB" and "a.iab" both give Iab; no extension or any other gives Unknown.
FileKind KindOf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, FileKind> kinds[] = {
      {".iab", FileKind::Iab}, {".vmn", FileKind::Vmn}, {".hrw", FileKind::Hrw}, {".irw", FileKind::Irw},
      {".vrw", FileKind::Vrw}, {".xrw", FileKind::Xrw}, {".srw", FileKind::Srw}};
  for (const auto& [text, kind] : kinds)
    if (ext == text) return kind;
  return FileKind::Unknown;
}

// Every kind but Iab and Irw, including Unknown and the saved states, counts as the Vmn side.
RecordSide SideOf(FileKind kind) {
  return kind == FileKind::Iab || kind == FileKind::Irw ? RecordSide::Iab : RecordSide::Vmn;
}

bool IsSavedState(FileKind kind) { return kind == FileKind::Xrw || kind == FileKind::Srw; }

bool IsWritable(FileKind kind) {
  return kind == FileKind::Iab || kind == FileKind::Vmn || kind == FileKind::Irw || kind == FileKind::Vrw ||
         kind == FileKind::Xrw;
}

LoadResult Load(const std::filesystem::path& path, Workspace& w) {
  LoadResult out;
  const FileKind kind = KindOf(path);
  switch (kind) {
    case FileKind::Iab:
    case FileKind::Vmn: {
      // Vmn and Hrw reads start with ChannelCount at zero; an Iab read keeps it.
      if (kind == FileKind::Vmn) w.records.ChannelCount = 0;
      const BlockReadResult r = ReadBlockFile(path, w.records, SideOf(kind));
      out.ok = r.ok;
      out.corrupted = r.Corrupted;
      out.message = r.message;
      break;
    }
    case FileKind::Hrw: {
      w.records.ChannelCount = 0;
      const HrwReadResult r = ReadHrwFile(path, w.records);
      out.ok = r.ok();
      // A CannotOpen message is used as is; other failures get the path in front.
      if (!r.ok()) out.message = r.status == HrwReadResult::CannotOpen ? r.message : path.string() + ": " + r.message;
      out.warnings = r.warnings;
      break;
    }
    case FileKind::Irw:
    case FileKind::Vrw: {
      const RawReadResult r = ReadRawFile(path, w.records, SideOf(kind));
      out.ok = r.ok();
      out.message = r.message;
      break;
    }
    case FileKind::Xrw:
    case FileKind::Srw: {
      // The last argument is true only for Srw.
      const RawReadResult r = ReadSavedState(path, w.records, w.results, w.settings, kind == FileKind::Srw);
      out.ok = r.ok();
      out.message = r.message;
      // A saved state holds both sides; it is refused only when neither has a start.
      if (out.ok && w.records.IabStarts.StartCount <= 0 && w.records.VmnStarts.StartCount <= 0) {
        out.ok = false;
        out.message = NoStartFoundText(path.string());
      }
      return out;  // the file brought its own result list
    }
    case FileKind::Unknown:
      // Returns before the start check and before the results are cleared.
      out.message = path.string() + ": not a record file";
      return out;
  }
  // As in the window, a file that holds no start on its side is no record.
  const TStartTable& table = SideOf(kind) == RecordSide::Iab ? w.records.IabStarts : w.records.VmnStarts;
  if (out.ok && table.StartCount <= 0) {
    out.ok = false;
    out.message = NoStartFoundText(path.string());
  }
  // Cleared whether or not the load succeeded.
  w.results.Reset();
  return out;
}

bool Save(const std::filesystem::path& path, const Workspace& w, std::string& message, bool& unconfirmed) {
  const FileKind kind = KindOf(path);
  // Copies message and Unconfirmed from any writer's result and returns its ok, so every writer's
  // result type needs these three members.
  const auto take = [&](const auto& r) {
    message = r.message;
    unconfirmed = r.Unconfirmed;
    return r.ok;
  };
  // Stays false on the refused path below.
  unconfirmed = false;
  switch (kind) {
    case FileKind::Iab:
    case FileKind::Vmn:
      return take(WriteBlockFile(w.records, SideOf(kind), path));
    case FileKind::Irw:
    case FileKind::Vrw:
      return take(WriteRawFile(w.records, SideOf(kind), path));
    case FileKind::Xrw:
      return take(WriteSavedState(w.records, w.results, w.settings, path));
    // Hrw, Srw and Unknown land here.
    default:
      message = path.string() + ": this kind of file is not written";
      return false;
  }
}

}  // namespace rectools
