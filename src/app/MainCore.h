#pragma once
// The rules of the main window that need no window: the command line, the placement of the
// window on the monitors, the stored processing words and the texts of the about box.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DateTime.h"
#include "NumberText.h"

// --- command line ---------------------------------------------------------------------------

// What the command line asks for: the record files to open in turn, then the start (by the
// date-time of its first frame, 0 for none) and the channel (counted from 1, 0 for none) to show.
struct TCommandLine {
  std::vector<std::string> Files;
  platform::TDateTime StartTime = 0;
  int Channel = 0;
};

// arguments are the program's arguments without the program itself. "-s" followed by a
// date-time (days since 1899-12-30, "." or "," as decimal mark) and "-c" followed by a channel
// number are taken from anywhere (a later one replaces an earlier one) but they take the last
// arguments away from the files, so they are meant to come after the files. Without options a
// last argument that reads as a channel other than 0 is the channel. An unreadable value reads
// as 0.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Index of the first item that contains the text of the start time (the platform's date-time
// text), or -1. A start time of 0 selects nothing.
int FindStartItem(const std::vector<std::string>& items, platform::TDateTime startTime);
// Index of the item "Channel <channel>", or -1.
int FindChannelItem(const std::vector<std::string>& items, int channel);

// --- window placement -----------------------------------------------------------------------

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TRect&) const = default;
};

// The window on first start: 12 px from the left, top 0, the screen less 24 px each way.
TRect DefaultWindowRect(int screenWidth, int screenHeight);

// What the window and its panels measure, as stored between runs.
struct TWindowLayout {
  TRect Window;
  int TopPanelHeight = 0;
  int SpacingPanelHeight = 0;
};

// Keeps a stored window on the monitors. Over all monitors it takes, each on its own, the
// smallest height H, width W, top T and left L; then a top above T becomes T, a left beyond W
// or before L becomes L, a width above W becomes W and a height above H becomes H; a top panel
// taller than the window becomes a third of it and a spacing panel taller than the window 90 px.
// An empty monitor list changes nothing.
void KeepOnMonitors(TWindowLayout& layout, const std::vector<TRect>& monitors);

// When the screen is narrower than the window: left 0 and width the screen's less 10 px; when
// it is lower: top 0 and height the screen's less 24 px.
void FitScreen(TRect& window, int screenWidth, int screenHeight);

// Where the window's frame goes on a start. `layout.Window` is the frame (title bar and borders
// included) as stored, or DefaultWindowRect when nothing is stored; `centred` when no place is
// stored; `screens` are the available areas of the monitors, the primary first. In turn:
// FitScreen on the primary area (so a stored height above the screen's becomes the screen's
// less 24 px with top 0), KeepOnMonitors, centring on the primary area when `centred`, and
// then the whole frame is kept inside the available area of the monitor it lands on (the one
// holding its centre, else the one it overlaps most, else the primary): a frame larger than
// that area is cut to it and moved in. An empty monitor list changes nothing.
void PlaceWindow(TWindowLayout& layout, bool centred, const std::vector<TRect>& screens);

// How far, in px, a window's frame may read back from where it was put without having been moved
// or resized: at a fractional scale factor positions and sizes are rounded on the way to the
// screen and back, and the frame's borders with them.
inline constexpr int WindowRoundingPx = 2;
// Whether `measured` is `placed` as far as that rounding can tell.
bool SamePlace(const TRect& placed, const TRect& measured);
bool SameSize(const TRect& placed, const TRect& measured);

// --- stored processing words ----------------------------------------------------------------

// ProcessFlags, FilterFlags and ProcessExtra as three little-endian uint32.
std::array<uint8_t, 12> EncodeProcessFilter(uint32_t process, uint32_t filter, uint32_t extra);
void DecodeProcessFilter(const std::array<uint8_t, 12>& bytes, uint32_t& process, uint32_t& filter, uint32_t& extra);
std::array<uint8_t, 4> EncodeOption(uint32_t option);
uint32_t DecodeOption(const std::array<uint8_t, 4>& bytes);

// The processing settings for the configuration log: type of process, filters, absolute rho
// and reverse polarity, one per line. The extra word is not shown.
std::string ProcessFilterText(uint32_t processFlags, uint32_t filterFlags, uint32_t processExtra);

// --- about box ------------------------------------------------------------------------------

// "V01.02.03" for version 1.2.3.
std::string VersionText(unsigned major, unsigned minor, unsigned release);
// The lines of a multi-line text, split at "\n" (a "\r" before it is dropped); a final line
// break opens no further line.
std::vector<std::string> SplitLines(const std::string& text);

// The maker's addresses, settings of the program.
struct TWebLinks {
  std::string HomePage = "https://www.velmora-instruments.com";
  std::string SupportMail = "support@velmora-instruments.com";
  // The support page: the home page's server with the path "/Support/support.html".
  std::string SupportPage() const;
};

// The program's own description, in place of a version block.
struct TProgramDescription {
  std::string ProductName = "Ravelin";
  std::string LegalCopyright = "Copyright (C) Velmora Instruments";
  std::string Comments =
      "Waveform records of the resistivity and IP receivers\n"
      "Vp, Sp, Rho, chargeability and spectrum of every start and channel\n"
      "Kestrix measurement files";
};
