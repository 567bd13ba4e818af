#pragma once
// Linkscout's check of the USB-serial converter entries (vendor 0403, product 6001) of the
// local-machine root, and their repair. The check drives its window through TCheckWindow, so a
// test runs the whole check with a fake.
//
// For every device key it reads "Device Parameters\ConfigData": bit 2 set (mask 4) or the value
// missing is an ERROR, a parameter key that does not open is NC (not connected), anything else
// OK. When errors were found and the user agrees, each failing device gets a registry file with
// its value, bit 2 cleared, which hivemend (beside the program) imports into the hive store.

#include <filesystem>
#include <string>
#include <vector>

#include "LocalMachine.h"

namespace linkscout {

// Colour of the log lines that follow: Blue (RGB 0,51,153) and Red (RGB 153,51,0) are bold,
// Grey keeps the weight of the line before.
enum class LogColour { Black, Blue, Red, Grey };

struct ImportOutcome {
  bool Started = false;
  bool NormalExit = false;  // false when killed by a signal or at the time limit
  int ExitCode = -1;
  bool Succeeded() const { return Started && NormalExit && ExitCode == 0; }
};

class TCheckWindow {
 public:
  virtual ~TCheckWindow() = default;
  virtual void SetLogColour(LogColour colour) = 0;
  // Appends a line (a '\n' inside starts a new one) in the colour set last, shows it and lets
  // the window process pending events.
  virtual void AddLogLine(const std::string& text) = 0;
  // The bar: width of the blue or red fill in percent of the grey one, the other fill 1 pixel.
  virtual void ShowProgressBlue(int percent) = 0;
  virtual void ShowProgressRed(int percent) = 0;
  virtual void ProcessMessages() = 0;
  // Waits while the window keeps painting.
  virtual void Sleep(int ms) = 0;
  // flags as platform::MessageBox; returns platform::IDOK, IDCANCEL ...
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  virtual void MessageBeep() = 0;
  // Moves the window up by `pixels` (down when negative).
  virtual void MoveUp(int pixels) = 0;
  // Runs the importer with the arguments (no command interpreter), waits at most timeoutMs and
  // kills it past that.
  virtual ImportOutcome RunImporter(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    int timeoutMs) = 0;
  // True once the user closed the window: the check stops before its next step.
  virtual bool Closed() const = 0;
  // The end of the check on every path: the OK button enabled and given the focus.
  virtual void CheckEnded() = 0;
};

// The form's members.
struct TCheckState {
  int ErrorsFound = 0;
  int ErrorsRemaining = 0;
  int AtRest = 1;  // 1: the window is in its normal place; 0 while it is raised
};

struct CheckOptions {
  platform::LocalMachineSources Sources;
  std::filesystem::path ProgramFolder;  // where hivemend is looked for
  std::filesystem::path TempFolder;     // where the registry file is written
  int ImportTimeoutMs = 30000;
  int StepMs = 500;                     // the pause after each step
  int RaiseStepMs = 10;
};

inline constexpr char kApplicationTitle[] = "Linkscout";
inline constexpr char kImporterName[] = "hivemend";
inline constexpr char kMainPath[] = "\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\";
inline constexpr char kFallbackPath[] = "\\Enum\\USB\\VID_0403&PID_6001\\";

// Runs the whole check once. Every error ends in a box (caption "Linkscout"); nothing is thrown.
void CheckUsbConfiguration(TCheckWindow& window, TCheckState& state, const CheckOptions& options);

// ShowProgress: red when errors is not 0, else blue.
void ShowProgress(TCheckWindow& window, int errors, int percent);

// The registry file that sets a device's ConfigData, CR LF between the lines, none after the
// last.
std::string RepairFileText(const std::string& deviceKey, unsigned value);

}  // namespace linkscout
