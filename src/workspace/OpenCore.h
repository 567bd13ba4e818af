#pragma once
// Opening a record file into the main window: the dispatch on the file's extension, the order
// in which the lists, the file names, the result list and the display are brought up to date,
// the error path, and the PPS check that the position tools run after an open.
//
// The sequence talks to the window through TOpenWindow, so that it runs the same in the
// program (TMainFrm) and in a test (a fake that records what was asked).

#include <cstdint>
#include <string>
#include <vector>

#include "Ondavoheader.h"
#include "Result.h"

// Open modes of TMainFrm::OpenFile.
constexpr int OpenAndShow = 0;     // read, fill the lists, show and compute the selected start
constexpr int OpenPpsCheck = 1;    // read and check the PPS marks only
constexpr int OpenAndCompute = 3;  // read, fill the lists, compute without drawing (batch)

enum class RecordFileKind { Hrw, Vmn, Iab, Vrw, Irw, Xrw, Srw, Unknown };

// The kind named by the path's extension (from the last "." of the file name, upper-cased,
// blanks around it ignored): ".HRW", ".VMN", ".IAB", ".VRW", ".IRW", ".XRW", ".SRW".
RecordFileKind RecordFileKindOf(const std::string& path);
// The file name without its folder.
std::string FileNameOf(const std::string& path);
// The main window's caption of the loaded files: the names that are not empty, joined by " / "
// ("a.iab / a.vmn", "a.iab"); empty when all are.
std::string RecordFilesCaption(const std::string& iabFileName, const std::string& vmnFileName,
                               const std::string& extraFileName);
// For a tool that reads block files only: true when the path names a record of another format
// (.hrw, .vrw, .irw, .xrw, .srw), in which its block reader would find no start; the tool says
// ReadsBlockFilesText(tool) instead.
bool NamesOtherRecordFormat(const std::string& path);
std::string ReadsBlockFilesText(const std::string& tool);

// What a reader of raw, saved-state or instrument record files reports.
enum class ReadOutcome {
  Read,     // the file was read
  Failed,   // the file did not open or could not be read: the open's error path follows
  Refused,  // the reader showed its own box (version not compatible): nothing more is shown
};

// What the open sequence asks of the main window.
class TOpenWindow {
 public:
  virtual ~TOpenWindow() = default;

  // StartList and ChannelList emptied.
  virtual void ClearLists() = 0;
  // Appends the texts to StartList and selects item 0 (nothing when there are none).
  virtual void FillStartList(const std::vector<std::string>& texts) = 0;
  // Appends "Channel 1" .. "Channel n" to ChannelList and selects item 0.
  virtual void FillChannelList(int n) = 0;
  // Selected indexes, -1 when nothing is selected.
  virtual int SelectedChannel() const = 0;
  virtual int SelectedStart() const = 0;

  virtual void HideBatchOK() = 0;
  // InTxt, TMaxTxt, TMinTxt and TimeTxt in lime.
  virtual void SetInputsLime() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // After a failed open that replaced (part of) the record, and after an open that shows
  // nothing (mode 1): the traces of the four charts, the sample buffers of the shown start, the
  // result edits, the Time, In, T Min and T Max edits and the electrode edits are emptied, so
  // that nothing of the record before stays on screen or is computed again; the caption names
  // the loaded files, or nothing.
  virtual void ClearDisplay() = 0;
  // Message box with the title "Error" and the error icon.
  virtual void ErrorBox(const std::string& text) = 0;
  virtual void FocusStartList() = 0;
  // Enables "Change date Iab file" / "Change date Vmn file" for a side with frames; never
  // disables them.
  virtual void EnableChangeDate(bool iab, bool vmn) = 0;
  // Process, chargeability-window and option checks from the settings a saved state brought.
  virtual void CheckMenus() = 0;

  // Readers. They read the file the open was asked for into the record data. ReadBlockFile
  // appends the Vmn starts to StartList (and selects item 0) itself.
  virtual bool ReadBlockFile(bool isVmn) = 0;
  virtual ReadOutcome ReadHrwFile() = 0;  // fills StartList itself
  virtual ReadOutcome ReadRawFile(bool isVmn) = 0;
  virtual ReadOutcome ReadSavedStateFile(bool older) = 0;
  // Why the last reader failed (the system's error text or the reader's own, without the path);
  // empty when it gave none.
  virtual std::string ReadFailureReason() const { return {}; }

  // The actions that end a successful read.
  virtual void CheckPpsLost() = 0;
  virtual void ShowStartChannel(int channel, int start, bool reset, int mode) = 0;
};

// The file-name members of the main window that an open rewrites.
struct TOpenNames {
  std::string& VmnFileName;
  std::string& VmnFilePath;
  std::string& IabFileName;
  std::string& IabFilePath;
  std::string& ExtraFileName;
};

// Opens `path` (the window's CurrentFileName) with the given mode.
//
// A block file (.vmn, .iab) or an instrument record (.hrw) replaces one side; a raw file
// (.vrw, .irw) one side; a saved state (.xrw, .srw) both sides and the result list. Every open
// that replaces a side empties the result list (raw files included), so that no result of the
// record before is recalled for the new one. After a read: the input edits go lime (not after a
// saved state), then mode 1 checks the PPS marks, modes 0 and 3 show the selected start and
// channel with reset; mode 1 then empties the display (ClearDisplay), which still showed the
// record before.
//
// On failure (unknown extension, reader failed, or a read that found no start on the side the
// file replaces, or on either side for a saved state) the caption becomes "Error opening last
// file" and the box "Error opening file : " + path is shown, with the reason on a second line
// (the reader's ReadFailureReason, "no start found in " + the file name, or that no reader
// takes the extension); a reader that refused the file with its own box gets the caption only
// and ends the open there. The side's names were emptied before
// the read and its counts are what the reader left. Returns true when the file was read.
bool OpenRecordFile(const std::string& path, int mode, TRecordData& records, TResultList& results, TOpenNames names,
                    TOpenWindow& window);

// --- PPS check ------------------------------------------------------------------------------

// PPS marks lost at the end of the records (the last 1.2 s, 120 frames).
struct TPpsState {
  bool IabPpsLost = true;
  bool VmnPpsLost = false;
};

// Vmn frames from Vmn time `vmnTime` to Iab time `iabTime` (days), rounded to the nearest frame
// (0.01 s) and computed in 64 bits; 0 when the Iab time is earlier. Large gaps are capped at
// twice the frame capacity.
int64_t FramesBetween(TDateTime vmnTime, TDateTime iabTime);

// IabPpsLost: no PPS mark in the last 120 Iab frames. VmnPpsLost (only with a start selected,
// selectedStart >= 0): no PPS mark in the 120 Vmn frames that end at the frame matching the
// last Iab frame (the start's first frame + FramesBetween(its time, Iab frame 0's time) + the
// Iab frame count - 1, at most the last Vmn frame); also lost when that frame index is 120 or
// less. A selected start outside the start table counts as none.
TPpsState CheckPpsLost(const TRecordData& records, int selectedStart);
