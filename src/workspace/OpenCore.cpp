/*
 * Decides a record file's kind from its extension, runs the matching reader through TOpenWindow,
 * and then updates the names, lists, result list and display in a fixed order; every failure goes
 * through one error path. OpenRecordFile empties the file names of the side being replaced before
 * reading. It sets them again only after a read that found a start, so a failed open leaves them
 * empty. The PPS check reads the frames that a read left on both sides: the last Iab frames, and
 * the Vmn frames that FramesBetween lines up with them.
 */
#include "OpenCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "BlockFile.h"
#include "VelmoraLogger.h"

namespace {

constexpr const char* OpenFailedCaption = "Error opening last file";
// Length of the frame window that is scanned at the end of each side for a PPS mark.
constexpr int32_t PpsFrames = 120;
constexpr const char* UnknownKindReason = "no reader for this extension (.hrw .vmn .iab .vrw .irw .xrw .srw)";  // 1.2 s at 100 frames a second

std::string Trim(const std::string& text) {
  // Every byte up to the space counts as blank, control characters included. Reading it as
  // unsigned char keeps bytes above 127 from turning negative and counting as blank.
  const auto blank = [](unsigned char c) { return c <= ' '; };
  auto b = std::find_if_not(text.begin(), text.end(), blank);
  // The reverse search stops at b, so an all-blank text gives e == b and an empty result instead
  // of running past the start.
  auto e = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(b), blank).base();
  return std::string(b, e);
}

// The frame count a table can stand for, whatever a file left in it.
int32_t Frames(const TStartTable& t) { return std::clamp(t.FrameCount, 0, MaxFrames); }

// True when the read found at least one start on the side(s) the file kind replaces: a file
// that holds none (an empty file, bytes of no record) is no record to open.
bool FoundStart(const TRecordData& records, RecordFileKind kind) {
  const auto holds = [](const TStartTable& t) { return t.StartCount > 0; };
  // Iab and raw Iab files replace only the Iab side. A saved state replaces both sides, so a start
  // on either one is enough. Every other kind, Unknown included, is judged by the Vmn side.
  switch (kind) {
    case RecordFileKind::Iab:
    case RecordFileKind::Irw: return holds(records.IabStarts);
    case RecordFileKind::Xrw:
    case RecordFileKind::Srw: return holds(records.IabStarts) || holds(records.VmnStarts);
    default: return holds(records.VmnStarts);
  }
}

// The actions that end a successful read, in their order.
struct TEnd {
  // Both fields are read by endOfRead. Only a saved-state open turns them off.
  bool ResetResults = true;
  bool Colours = true;
};

}  // namespace

RecordFileKind RecordFileKindOf(const std::string& path) {
  // The kind comes from the file name alone, so a dot in a folder name is never taken as the
  // extension.
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return RecordFileKind::Unknown;
  std::string ext = name.substr(dot);
  // Upper-casing and then trimming makes "a.Vmn " match as ".VMN". A name with no dot is already
  // Unknown, and ".vmnx" matches nothing.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  ext = Trim(ext);
  static const std::pair<const char*, RecordFileKind> kinds[] = {
      {".HRW", RecordFileKind::Hrw}, {".VMN", RecordFileKind::Vmn}, {".IAB", RecordFileKind::Iab},
      {".VRW", RecordFileKind::Vrw}, {".IRW", RecordFileKind::Irw}, {".XRW", RecordFileKind::Xrw},
      {".SRW", RecordFileKind::Srw}};
  for (const auto& [text, kind] : kinds)
    if (ext == text) return kind;
  return RecordFileKind::Unknown;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string RecordFilesCaption(const std::string& iabFileName, const std::string& vmnFileName,
                               const std::string& extraFileName) {
  std::string caption;
  for (const std::string* name : {&iabFileName, &vmnFileName, &extraFileName}) {
    if (name->empty()) continue;
    // The separator goes only between non-empty names: ("", "a.vmn", "x.xrw") gives "a.vmn /
    // x.xrw".
    if (!caption.empty()) caption += " / ";
    caption += *name;
  }
  return caption;
}

bool NamesOtherRecordFormat(const std::string& path) {
  switch (RecordFileKindOf(path)) {
    case RecordFileKind::Hrw:
    case RecordFileKind::Vrw:
    case RecordFileKind::Irw:
    case RecordFileKind::Xrw:
    case RecordFileKind::Srw: return true;
    default: return false;
  }
}

std::string ReadsBlockFilesText(const std::string& tool) { return tool + " reads .iab and .vmn block files"; }

bool OpenRecordFile(const std::string& path, int mode, TRecordData& records, TResultList& results, TOpenNames names,
                    TOpenWindow& window) {
  VelmoraLogger::event() << "Open file : " << path << std::endl;
  window.HideBatchOK();

  bool read = false;
  TEnd end;
  // The side's names are set after the mode actions for raw files, before them otherwise.
  std::string* lateName = nullptr;
  std::string* latePath = nullptr;
  const RecordFileKind kind = RecordFileKindOf(path);
  // Set when a reader succeeded but found no start: the open fails with that reason.
  bool noStart = false;
  // Called only after a reader reported success. It records in noStart why read turns false, and
  // that choice decides the reason shown in the error box.
  const auto found = [&] {
    noStart = !FoundStart(records, kind);
    return !noStart;
  };

  // Runs only after a successful read that found a start, in this order: reset the results, colour
  // the inputs lime, then do the mode's action. Modes other than 0, 1 and 3 get neither the PPS
  // check nor the show.
  auto endOfRead = [&] {
    if (end.ResetResults) results.Reset();
    if (end.Colours) window.SetInputsLime();
    if (mode == OpenPpsCheck)
      window.CheckPpsLost();
    else if (mode == OpenAndShow || mode == OpenAndCompute)
      window.ShowStartChannel(window.SelectedChannel(), window.SelectedStart(), true, mode);
  };
  // Used for a reader that showed its own box. The display is emptied and the caption set, but no
  // error box follows, and the open returns before the list focus and the Change date items are
  // touched.
  auto refused = [&] {
    window.ClearDisplay();
    window.SetCaption(OpenFailedCaption);
    return false;
  };

  switch (kind) {
    case RecordFileKind::Hrw:
    case RecordFileKind::Vmn: {
      // The Vmn names and the lists are emptied and ChannelCount is zeroed before the read, so a
      // failed read leaves no earlier Vmn names or channels behind.
      names.ExtraFileName.clear();
      names.VmnFileName.clear();
      names.VmnFilePath.clear();
      records.ChannelCount = 0;
      window.ClearLists();
      if (kind == RecordFileKind::Hrw) {
        const ReadOutcome r = window.ReadHrwFile();
        if (r == ReadOutcome::Refused) return refused();
        read = r == ReadOutcome::Read;
      } else {
        read = window.ReadBlockFile(true);
      }
      if (read) read = found();
      if (!read) break;
      names.VmnFileName = FileNameOf(path);
      names.VmnFilePath = path;
      // An instrument record offers the channels of its first start, a block file those of
      // every configuration it holds.
      int channels = records.ChannelCount;
      // An Hrw record with no start yields 0 channels. The clamp keeps any count the file left
      // within the list's capacity.
      if (kind == RecordFileKind::Hrw) channels = records.VmnStarts.StartCount > 0 ? records.VmnStarts.Starts[0].ChannelCount : 0;
      window.FillChannelList(std::clamp(channels, 0, MaxVmnChannels));
      endOfRead();
      break;
    }
    case RecordFileKind::Iab:
      // The Iab side has no lists of its own, so StartList and ChannelList keep the Vmn side's
      // items.
      names.ExtraFileName.clear();
      names.IabFileName.clear();
      names.IabFilePath.clear();
      read = window.ReadBlockFile(false);
      if (read) read = found();
      if (!read) break;
      names.IabFileName = FileNameOf(path);
      names.IabFilePath = path;
      endOfRead();
      break;
    case RecordFileKind::Vrw:
    case RecordFileKind::Irw: {
      const bool vmn = kind == RecordFileKind::Vrw;
      names.ExtraFileName.clear();
      // The pointers pick the side's two names once. They are written only after endOfRead, so the
      // show it starts runs while they are still empty.
      lateName = vmn ? &names.VmnFileName : &names.IabFileName;
      latePath = vmn ? &names.VmnFilePath : &names.IabFilePath;
      lateName->clear();
      latePath->clear();
      // Only a Vmn raw file clears the lists and refills them after the read. An Iab raw file
      // leaves the Vmn lists as they are.
      if (vmn) window.ClearLists();
      const ReadOutcome r = window.ReadRawFile(vmn);
      if (r == ReadOutcome::Refused) return refused();
      read = r == ReadOutcome::Read;
      if (read) read = found();
      if (!read) break;
      if (vmn) {
        window.FillStartList(StartListTexts(records, RecordSide::Vmn));
        window.FillChannelList(std::clamp(records.ChannelCount, 0, MaxVmnChannels));
      }
      endOfRead();
      *lateName = FileNameOf(path);
      *latePath = path;
      break;
    }
    case RecordFileKind::Xrw:
    case RecordFileKind::Srw: {
      // A saved state replaces both sides, so all five names are emptied. On success only
      // ExtraFileName is set again, which leaves the side names empty.
      for (std::string* name : {&names.VmnFileName, &names.VmnFilePath, &names.IabFileName, &names.IabFilePath,
                                &names.ExtraFileName})
        name->clear();
      window.ClearLists();
      // Only an Srw file is read with the reader's older flag set.
      const ReadOutcome r = window.ReadSavedStateFile(kind == RecordFileKind::Srw);
      if (r == ReadOutcome::Refused) return refused();
      read = r == ReadOutcome::Read;
      if (read) read = found();
      if (!read) break;
      window.FillStartList(StartListTexts(records, RecordSide::Vmn));
      window.FillChannelList(std::clamp(records.ChannelCount, 0, MaxVmnChannels));
      // The menus are brought to the file's settings before endOfRead runs the mode's action.
      window.CheckMenus();
      // The file brought its own result list and the edits keep their colours.
      end.ResetResults = false;
      end.Colours = false;
      endOfRead();
      names.ExtraFileName = FileNameOf(path);
      break;
    }
    // An unknown extension reads nothing, so read stays false and the error path below names the
    // accepted extensions.
    case RecordFileKind::Unknown:
      break;
  }

  if (!read) {
    // A file of no known kind replaced nothing: what is shown is still the record's.
    if (kind != RecordFileKind::Unknown) window.ClearDisplay();
    window.SetCaption(OpenFailedCaption);
    // The reason is chosen in this order: unknown kind, then a read that found no start, then the
    // reader's own text. An empty reason adds no second line.
    const std::string reason = kind == RecordFileKind::Unknown ? std::string(UnknownKindReason)
                               : noStart                       ? NoStartFoundText(FileNameOf(path))
                                                               : window.ReadFailureReason();
    window.ErrorBox("Error opening file : " + path + (reason.empty() ? std::string() : "\n" + reason));
  }
  // An open that shows nothing leaves nothing of the record before on screen either.
  if (read && mode == OpenPpsCheck) window.ClearDisplay();
  // Focus and the Change date items are updated after a failed open too, from whatever frame
  // counts the reader left.
  window.FocusStartList();
  window.EnableChangeDate(Frames(records.IabStarts) > 0, Frames(records.VmnStarts) > 0);
  return read;
}

int64_t FramesBetween(TDateTime vmnTime, TDateTime iabTime) {
  // Days times 86400 times 100 gives hundredths of a second, which is one Vmn frame each. For
  // example, an Iab time 0.5 s after the Vmn time gives 50.
  const double frames = std::round((iabTime - vmnTime) * 86400.0 * 100.0);
  if (!(frames > 0)) return 0;  // earlier, or not a number
  // Capping before the cast keeps the value within int64 range, and the caller's min with the last
  // Vmn frame still picks that frame.
  return static_cast<int64_t>(std::min(frames, 2.0 * MaxFrames));
}

TPpsState CheckPpsLost(const TRecordData& records, int selectedStart) {
  TPpsState state;
  // IabPpsLost starts true, and any PPS flag among the last 120 Iab frames clears it. With fewer
  // than 120 frames all of them are scanned; with none it stays lost.
  const int64_t iabFrames = Frames(records.IabStarts);
  for (int64_t k = std::max<int64_t>(0, iabFrames - PpsFrames); k < iabFrames; ++k)
    if (records.IabFrames[k].Sample.Flags & FlagPps) state.IabPpsLost = false;

  // Without a valid selected start, the Vmn side is reported as not lost.
  state.VmnPpsLost = false;
  const TStartTable& vmn = records.VmnStarts;
  if (selectedStart < 0 || selectedStart >= std::min(vmn.StartCount, MaxStarts)) return state;
  state.VmnPpsLost = true;
  const int64_t vmnFrames = Frames(vmn);
  const int64_t f = vmn.FirstFrame[selectedStart];
  if (f < 0 || f >= vmnFrames) return state;
  // Example: a first frame of 1000, Iab frame 0 starting 50 frames later and 3000 Iab frames give
  // e = 1000 + 50 + 3000 - 1 = 4049, or the last Vmn frame if the record is shorter.
  const int64_t d = iabFrames > 0 ? FramesBetween(records.VmnFrames[f].Time, records.IabFrames[0].Time) : 0;
  const int64_t e = std::min(f + d + iabFrames - 1, vmnFrames - 1);
  // An end frame of 120 or less leaves no full 120-frame window to scan, so the side stays lost.
  if (e - PpsFrames <= 0) return state;
  // Scans frames e - 119 .. e, and one PPS flag among them clears the loss.
  for (int64_t j = 0; j < PpsFrames; ++j)
    if (records.VmnFrames[e - j].Sample.Flags & FlagPps) state.VmnPpsLost = false;
  return state;
}
