/*
 * Applies the main window's rules without needing a window. It reads the command line, finds the
 * matching list items and places the stored frame on the monitors. It also packs processing words
 * into little-endian bytes and builds the about-box and configuration texts. PlaceWindow runs
 * FitScreen, then KeepOnMonitors, then optional centring, then a final clamp to the monitor the
 * frame lands on, in that order.
 */
#include "MainCore.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  const int count = static_cast<int>(arguments.size());
  // Positions counted from 1 as the original's parameters; 0 = not given.
  int startArg = 0, channelArg = 0;
  // Each option records the position of the value after it, so an option given as the last
  // argument is ignored.
  for (int i = 1; i <= count; ++i) {
    const std::string& argument = arguments[i - 1];
    if (argument == "-s") {
      if (i + 1 <= count) startArg = i + 1;
    } else if (argument == "-c") {
      if (i + 1 <= count) channelArg = i + 1;
    }
  }
  // Example: {"a.vmn", "-s", "45000.5", "-c", "3"} sets startArg 3 and channelArg 5, so files
  // falls from 5 to 1. Without options, {"a.vmn", "2"} gives channel 2 and one file, while a last
  // "0" stays a file.
  int files = count;
  if (startArg == 0 && channelArg == 0) {
    int channel = 0;
    if (count > 0 && ReadWholeNumber(arguments[count - 1], channel) && channel != 0) {
      line.Channel = channel;
      --files;
    }
  } else {
    // Each option takes its two arguments off the end of the file list only when it was given.
    if (startArg != 0) {
      double start = 0;
      if (ReadFloatNumber(arguments[startArg - 1], start)) line.StartTime = start;
      files -= 2;
    }
    if (channelArg != 0) {
      int channel = 0;
      if (ReadWholeNumber(arguments[channelArg - 1], channel)) line.Channel = channel;
      files -= 2;
    }
  }
  // Options can remove more arguments than there are; max keeps the count of files from going
  // negative.
  for (int i = 0; i < std::max(files, 0); ++i) line.Files.push_back(arguments[i]);
  return line;
}

int FindStartItem(const std::vector<std::string>& items, platform::TDateTime startTime) {
  if (startTime == 0) return -1;
  std::string text;
  try {
    text = platform::DateTimeToStr(startTime);
  } catch (const platform::EConvertError&) {
    return -1;
  }
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

int FindChannelItem(const std::vector<std::string>& items, int channel) {
  const std::string text = "Channel " + std::to_string(channel);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int>(i);
  return -1;
}

TRect DefaultWindowRect(int screenWidth, int screenHeight) {
  return TRect{12, 0, screenWidth - 24, screenHeight - 24};
}

void KeepOnMonitors(TWindowLayout& layout, const std::vector<TRect>& monitors) {
  if (monitors.empty()) return;
  // Each minimum is taken on its own, so the minima may come from different monitors. Monitors
  // {0,0,1920,1080} and {1920,0,1280,1024} give H 1024, W 1280, T 0 and L 0, and a stored left of
  // 2500 then becomes 0.
  int minHeight = monitors[0].Height, minWidth = monitors[0].Width;
  int minTop = monitors[0].Top, minLeft = monitors[0].Left;
  for (const TRect& m : monitors) {
    minHeight = std::min(minHeight, m.Height);
    minWidth = std::min(minWidth, m.Width);
    minTop = std::min(minTop, m.Top);
    minLeft = std::min(minLeft, m.Left);
  }
  TRect& w = layout.Window;
  if (w.Top < minTop) w.Top = minTop;
  if (w.Left > minWidth || w.Left < minLeft) w.Left = minLeft;
  if (w.Width > minWidth) w.Width = minWidth;
  if (w.Height > minHeight) w.Height = minHeight;
  if (layout.TopPanelHeight > w.Height) layout.TopPanelHeight = static_cast<int>(w.Height / 3.0);
  if (layout.SpacingPanelHeight > w.Height) layout.SpacingPanelHeight = 90;
}

void FitScreen(TRect& window, int screenWidth, int screenHeight) {
  // Example: a 1366 px screen and a 1500 px window give left 0 and width 1356.
  if (screenWidth < window.Width) {
    window.Left = 0;
    window.Width = screenWidth - 10;
  }
  if (screenHeight < window.Height) {
    window.Height = screenHeight - 24;
    window.Top = 0;
  }
}

namespace {

int64_t Overlap(const TRect& a, const TRect& b) {
  // Sums in 64 bits so the edge sums and the area cannot overflow int. A gap on either axis gives
  // 0.
  const int64_t w = std::min<int64_t>(int64_t{a.Left} + a.Width, int64_t{b.Left} + b.Width) - std::max(a.Left, b.Left);
  const int64_t h = std::min<int64_t>(int64_t{a.Top} + a.Height, int64_t{b.Top} + b.Height) - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The monitor whose area holds the frame's centre, else the one it overlaps most, else the
// primary.
const TRect& LandingScreen(const TRect& frame, const std::vector<TRect>& screens) {
  // The centre test is half-open: a centre on the edge shared by two side-by-side monitors belongs
  // to the right one.
  const int64_t cx = int64_t{frame.Left} + frame.Width / 2, cy = int64_t{frame.Top} + frame.Height / 2;
  for (const TRect& s : screens)
    if (cx >= s.Left && cx < int64_t{s.Left} + s.Width && cy >= s.Top && cy < int64_t{s.Top} + s.Height) return s;
  // screens must not be empty. On equal overlap the earlier monitor stays, and with no overlap at
  // all the primary is used.
  const TRect* best = &screens.front();
  int64_t most = 0;
  for (const TRect& s : screens)
    if (const int64_t o = Overlap(frame, s); o > most) {
      most = o;
      best = &s;
    }
  return *best;
}

int KeepWithin(int start, int length, int areaStart, int areaLength) {
  // std::clamp needs areaStart + areaLength - length >= areaStart. That holds because PlaceWindow
  // cuts length to areaLength first: area 0..1920 and an 800 px window at 1500 give 1120.
  return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

void PlaceWindow(TWindowLayout& layout, bool centred, const std::vector<TRect>& screens) {
  if (screens.empty()) return;
  const TRect& primary = screens.front();
  TRect& w = layout.Window;
  // FitScreen's rule reads the primary area: a window stored on a larger monitor is refitted
  // before the monitors' smallest sizes cut it.
  TRect fitted = {w.Left - primary.Left, w.Top - primary.Top, w.Width, w.Height};
  // FitScreen puts a cut side at 0, which must mean the primary area's origin. Shifting to
  // coordinates relative to that area and back keeps this true for a primary that is not at 0,0.
  FitScreen(fitted, primary.Width, primary.Height);
  w = {fitted.Left + primary.Left, fitted.Top + primary.Top, fitted.Width, fitted.Height};
  KeepOnMonitors(layout, screens);
  if (centred) {
    w.Left = primary.Left + (primary.Width - w.Width) / 2;
    w.Top = primary.Top + (primary.Height - w.Height) / 2;
  }
  const TRect& area = LandingScreen(w, screens);
  // The floor of 1 keeps the clamp bounds ordered even for a zero-sized area.
  w.Width = std::clamp(w.Width, 1, std::max(area.Width, 1));
  w.Height = std::clamp(w.Height, 1, std::max(area.Height, 1));
  w.Left = KeepWithin(w.Left, w.Width, area.Left, area.Width);
  w.Top = KeepWithin(w.Top, w.Height, area.Top, area.Height);
}

bool SamePlace(const TRect& placed, const TRect& measured) {
  // Example: placed left 100 and measured left 102 are the same place; 103 is not.
  return std::abs(placed.Left - measured.Left) <= WindowRoundingPx && std::abs(placed.Top - measured.Top) <= WindowRoundingPx;
}

bool SameSize(const TRect& placed, const TRect& measured) {
  return std::abs(placed.Width - measured.Width) <= WindowRoundingPx &&
         std::abs(placed.Height - measured.Height) <= WindowRoundingPx;
}

namespace {

void PutU32(uint8_t* out, uint32_t v) {
  // Writes the least significant byte first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
  return v;
}

}  // namespace

std::array<uint8_t, 12> EncodeProcessFilter(uint32_t process, uint32_t filter, uint32_t extra) {
  std::array<uint8_t, 12> bytes{};
  PutU32(bytes.data(), process);
  PutU32(bytes.data() + 4, filter);
  PutU32(bytes.data() + 8, extra);
  return bytes;
}

void DecodeProcessFilter(const std::array<uint8_t, 12>& bytes, uint32_t& process, uint32_t& filter, uint32_t& extra) {
  process = GetU32(bytes.data());
  filter = GetU32(bytes.data() + 4);
  extra = GetU32(bytes.data() + 8);
}

std::array<uint8_t, 4> EncodeOption(uint32_t option) {
  std::array<uint8_t, 4> bytes{};
  PutU32(bytes.data(), option);
  return bytes;
}

uint32_t DecodeOption(const std::array<uint8_t, 4>& bytes) { return GetU32(bytes.data()); }

std::string ProcessFilterText(uint32_t processFlags, uint32_t filterFlags, uint32_t /*processExtra*/) {
  std::string text = "Type of process : ";
  // Only the two low bits choose the type, so 2 and 3 both give manual processing. processFlags 25
  // has low bits 1 and bits 8 and 16 set, giving the second synchronisation text, absolute rho
  // true and reverse polarity true.
  switch (processFlags & 3u) {
    case 0: text += "Synchronisation on VMN"; break;
    case 1: text += "Synchronisation on IAB"; break;
    default: text += "Manual processing"; break;
  }
  if (filterFlags & 3u) {
    text += "\nFilter : ";
    if (filterFlags & 1u) text += "\tSp jumps\n";
    if (filterFlags & 2u) text += "\tReject noise\n";
  } else {
    text += "\nNo filter\n";
  }
  text += "Absolute rho : ";
  text += (processFlags & 8u) ? "true" : "false";
  text += "\nReverse polarity of transmitter : ";
  text += (processFlags & 16u) ? "true" : "false";
  return text;
}

std::string VersionText(unsigned major, unsigned minor, unsigned release) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "V%02u.%02u.%02u", major, minor, release);
  return buffer;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  // Example: "a\r\nb\n" gives {"a", "b"} and "a\n\nb" gives {"a", "", "b"}; an empty text gives no
  // lines.
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

std::string TWebLinks::SupportPage() const {
  // The server part of the home page: scheme and host, without any path.
  std::string server = HomePage;
  const size_t scheme = server.find("://");
  // The search starts after "://" so the scheme's slashes are skipped. A home page with no scheme
  // is cut at its first '/', and one with no path is kept whole.
  const size_t path = server.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (path != std::string::npos) server.erase(path);
  return server + "/Support/support.html";
}
