/*
 * Runs one check of the converter's registry entries and, when the user agrees, their repair,
 * driving every visible step through the TCheckWindow interface. CheckUsbConfiguration builds a
 * Check, opens a TRegistry from the options' sources and calls Run. Run lists the device keys and
 * classes each one in CheckPass. After the user confirms, RepairPass fixes each failing device by
 * writing a RepairFile and running the importer on it. Results live in the shared TCheckState:
 * ErrorsFound is counted by the check, ErrorsRemaining starts equal to it and drops with each
 * verified repair, and AtRest tracks whether the window is raised. Each log line or pause checks
 * whether the window was closed and throws Stopped, which unwinds to CheckUsbConfiguration; other
 * std::exceptions end in an error box.
 */
#include "CheckCore.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

#include "Dialogs.h"
#include "Paths.h"
#include "Registry.h"

namespace linkscout {

namespace fs = std::filesystem;

namespace {

// The user closed the window: the check ends without another step.
struct Stopped {};

// The tuning writes the hive store through hivemend, with the rights of the user who runs
// Linkscout.
std::string TuningText(const fs::path& store) {
  return "An USB Driver tuning will be processed,\nthis requires write access to the registry store\n'" +
         store.string() + "'.\n\nPlease run Linkscout as a user allowed to write it";
}

// The registry file of one repair: created with a unique name (mode 0600) and removed on every
// path.
class RepairFile {
 public:
  // The file name is the folder plus a six-character unique part and the .reg suffix; the 4 passed
  // to mkstemps is that suffix's length, so only the X's are replaced.
  RepairFile(const fs::path& folder, const std::string& text) {
    std::string pattern = (folder / "LinkscoutXXXXXX.reg").string();
    // Built before mkstemps rewrites the pattern, so the message shows the template rather than a
    // half-made name.
    const std::string failure = "Cannot create register file:\n'" + pattern + "'\n\n(check for administrator rights)";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) throw std::runtime_error(failure);
    path_ = pattern;
    size_t done = 0;
    // Loops until every byte is written: a write interrupted by a signal is retried, a short write
    // continues where it stopped, and a zero or failed write closes the descriptor before
    // throwing.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error(failure);
      }
      done += static_cast<size_t>(n);
    }
    // A failing close is reported as well, since close can return an error for data written before
    // it.
    if (::close(fd) != 0) throw std::runtime_error(failure);
  }
  ~RepairFile() { Remove(); }
  RepairFile(const RepairFile&) = delete;
  RepairFile& operator=(const RepairFile&) = delete;
  const fs::path& path() const { return path_; }
  // Clearing the path makes a second call, such as the destructor's after an explicit Remove, do
  // nothing.
  void Remove() noexcept {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  fs::path path_;
};

class Check {
 public:
  Check(TCheckWindow& window, TCheckState& state, const CheckOptions& options)
      : w_(window), s_(state), o_(options) {}

  void Run(platform::TRegistry& registry) {
    // The main path is tried first; without it the shorter fallback path is checked, and with
    // neither the no-driver advice ends the run.
    if (!registry.OpenKeyReadOnly(kMainPath)) {
      if (!registry.OpenKeyReadOnly(kFallbackPath)) return NoDriverAdvice();
      const std::vector<std::string> names = DeviceNames(registry, "- USB drivers found: ");
      if (names.empty()) return;
      // No tuning here: the repair file names the main path.
      CheckPass(registry, names, kFallbackPath);
      // Nothing is repaired on this path, so every error found still remains.
      s_.ErrorsRemaining = s_.ErrorsFound;
      if (s_.ErrorsFound == 0) {
        w_.SetLogColour(LogColour::Blue);
        Log("\n- Check finished : No problem found !");
      } else {
        FinalReport();
      }
      ShowProgress(w_, s_.ErrorsRemaining, 100);
      return;
    }
    const std::vector<std::string> names = DeviceNames(registry, "- USB Drivers to check: ");
    if (names.empty()) return;
    CheckPass(registry, names, kMainPath);
    s_.ErrorsRemaining = s_.ErrorsFound;
    if (s_.ErrorsFound == 0) {
      w_.SetLogColour(LogColour::Blue);
      Log("\n- Check finished : No problem found !");
    } else {
      // Before the question box the window is raised by 15 steps of 16 pixels, 240 in all,
      // handling events between steps; AtRest set to 0 lets Lower move it back once.
      if (s_.AtRest) {
        s_.AtRest = 0;
        for (int step = 0; step < 15; ++step) {
          w_.MoveUp(16);
          w_.ProcessMessages();
          Pause(o_.RaiseStepMs);
        }
      }
      // Cancel skips the repair and leaves ErrorsRemaining equal to ErrorsFound, so the bar at 60
      // and the final report stay red.
      const int answer = w_.MessageBox(TuningText(o_.Sources.Store), "USB Driver Tuning", platform::MB_OKCANCEL | platform::MB_ICONWARNING);
      // The user may have closed the window while the box was up; the check stops here instead of
      // writing the registry.
      StopIfClosed();
      if (answer == platform::IDOK) {
        Log("- Tuning USB configuration...");
        Pause(o_.StepMs);
        RepairPass(registry, names);
      }
      ShowProgress(w_, s_.ErrorsRemaining, 60);
      Lower();
      FinalReport();
    }
    ShowProgress(w_, s_.ErrorsRemaining, 100);
  }

  // After a failure: the window back in its place and, when asked and errors were found, the
  // final report with the errors that remain.
  void AfterFailure(bool report) {
    // Lower never throws Stopped, but FinalReport's log lines can when the window is already
    // closed; that is swallowed so the caller still reaches CheckEnded.
    try {
      Lower();
      if (report && s_.ErrorsFound != 0) FinalReport();
    } catch (const Stopped&) {
    }
  }

 private:
  void StopIfClosed() {
    if (w_.Closed()) throw Stopped{};
  }
  // Every pause and every log line is followed by the close check, so a closed window stops the
  // check at its next step.
  void Pause(int ms) {
    w_.Sleep(ms);
    StopIfClosed();
  }
  void Log(const std::string& text) {
    w_.AddLogLine(text);
    StopIfClosed();
  }

  void NoDriverAdvice() {
    w_.ShowProgressRed(100);
    w_.SetLogColour(LogColour::Red);
    // The converter needs the kernel's ftdi_sio driver, and its user the group dialout.
    Log("\n- No USB driver detected, please check that the");
    Log("  kernel driver ftdi_sio is loaded (modprobe ftdi_sio).");
    Log("\n- If the driver is loaded, please connect USB");
    Log("  link and wait a few seconds for the system to detect");
    Log("  new hardware, then restart Linkscout");
    Log("\n- To use the link, your user must be in the group");
    Log("  dialout (log in again after joining it).");
  }

  // The device keys below the open key, with the bar at 3, 7 and 10 and the count logged; none
  // gives the no-driver advice.
  std::vector<std::string> DeviceNames(platform::TRegistry& registry, const std::string& countText) {
    w_.ShowProgressBlue(3);
    // A key without subkeys and a list that comes back empty both give the advice and an empty
    // list, which makes Run return.
    if (!registry.HasSubKeys()) {
      NoDriverAdvice();
      return {};
    }
    w_.ShowProgressBlue(7);
    std::vector<std::string> names = registry.GetKeyNames();
    registry.CloseKey();
    w_.ShowProgressBlue(10);
    Log(countText + std::to_string(names.size()));
    Pause(o_.StepMs);
    if (names.empty()) NoDriverAdvice();
    return names;
  }

  // ConfigData of a device, -1 when its parameter key does not open; a missing value reads as 4
  // (the error bit).
  static long long ReadConfig(platform::TRegistry& registry, const std::string& path, const std::string& device) {
    if (!registry.OpenKeyReadOnly(path + device + "\\Device Parameters\\")) return -1;
    const long long value =
        registry.ValueExists("ConfigData") ? static_cast<unsigned>(registry.ReadInteger("ConfigData")) : 4u;
    registry.CloseKey();
    return value;
  }

  std::string DeviceLine(size_t i, const char* result) const {
    // Devices are numbered from 1 in the log, so index 0 is driver #1.
    return "    - USB driver #" + std::to_string(i + 1) + " configuration: " + result;
  }

  void CheckPass(platform::TRegistry& registry, const std::vector<std::string>& names, const char* path) {
    const int n = static_cast<int>(names.size());
    for (int i = 0; i < n; ++i) {
      const long long value = ReadConfig(registry, path, names[i]);
      if (value < 0) {
        w_.SetLogColour(LogColour::Grey);
        Log(DeviceLine(i, "NC"));
      } else if (value & 4) {
        ++s_.ErrorsFound;
        w_.SetLogColour(LogColour::Red);
        Log(DeviceLine(i, "ERROR"));
      } else {
        w_.SetLogColour(LogColour::Blue);
        Log(DeviceLine(i, "OK"));
      }
      // The bar moves from 10 to 30 across the pass and turns red from the first error; with 4
      // devices it shows 15, 20, 25 and 30.
      ShowProgress(w_, s_.ErrorsFound, (20 * i + 20) / n + 10);
      Pause(o_.StepMs);
    }
  }

  void RepairPass(platform::TRegistry& registry, const std::vector<std::string>& names) {
    const int n = static_cast<int>(names.size());
    for (int i = 0; i < n; ++i) {
      // This pass spans 30 to 60: with 4 devices, device 0 shows 33 midway (0.5 × 30 / 4 + 30 =
      // 33.75, truncated) and 37 after, and the last device reaches exactly 60.
      const int middle = static_cast<int>((i + 0.5) * 30 / n + 30);
      const int after = (30 * i + 30) / n + 30;
      // Only the main path is repaired, since the repair file names that key.
      long long value = ReadConfig(registry, kMainPath, names[i]);
      if (value < 0) {
        ShowProgress(w_, s_.ErrorsRemaining, middle);
        w_.SetLogColour(LogColour::Grey);
        Log(DeviceLine(i, "NC"));
      } else if (!(value & 4)) {
        ShowProgress(w_, s_.ErrorsRemaining, after);
        w_.SetLogColour(LogColour::Blue);
        Log(DeviceLine(i, "OK"));
      } else {
        const fs::path folder = o_.TempFolder.empty() ? platform::TempFolder() : o_.TempFolder;
        // The file carries the current value with bit 2 cleared, so 0x0C is written as 00000008;
        // the RepairFile destructor deletes it if anything below throws.
        RepairFile file(folder, RepairFileText(names[i], static_cast<unsigned>(value) & ~4u));
        w_.ProcessMessages();
        StopIfClosed();
        ShowProgress(w_, s_.ErrorsRemaining, middle);
        const fs::path program = (o_.ProgramFolder.empty() ? platform::ProgramFolder() : o_.ProgramFolder) / kImporterName;
        std::error_code ec;
        // The error_code overload makes an unreadable path count as missing instead of throwing a
        // filesystem error.
        if (!fs::is_regular_file(program, ec))
          throw std::runtime_error(std::string("Unable to find ") + kImporterName + "\n(Please reinstall the software)");
        StopIfClosed();
        const ImportOutcome outcome =
            w_.RunImporter(program, {"--hive", o_.Sources.Store.string(), file.path().string()}, o_.ImportTimeoutMs);
        if (!outcome.Succeeded()) throw std::runtime_error("Cannot add file to register.\n(check for administrator rights)");
        // The file is deleted as soon as the import succeeded, before the value is read back.
        file.Remove();
        // The value is read again to confirm the fix; a device whose bit is still set, or whose
        // key no longer opens, stays an error and ErrorsRemaining does not drop.
        value = ReadConfig(registry, kMainPath, names[i]);
        if (value < 0 || (value & 4)) {
          ShowProgress(w_, s_.ErrorsRemaining, after);
          w_.SetLogColour(LogColour::Red);
          Log(DeviceLine(i, "ERROR"));
        } else {
          --s_.ErrorsRemaining;
          ShowProgress(w_, s_.ErrorsRemaining, after);
          w_.SetLogColour(LogColour::Blue);
          Log(DeviceLine(i, "OK"));
        }
      }
      Pause(o_.StepMs);
    }
  }

  // Undoes Run's raise with 15 steps of -16 pixels; it waits with Sleep rather than Pause, so it
  // never throws Stopped and can run after the window was closed.
  void Lower() {
    if (s_.AtRest) return;
    s_.AtRest = 1;
    for (int step = 0; step < 15; ++step) {
      w_.MoveUp(-16);
      w_.Sleep(o_.RaiseStepMs);
    }
  }

  void FinalReport() {
    // The plural follows the count: 1 gives "1 error remaining", 2 gives "2 errors remaining".
    if (s_.ErrorsRemaining != 0) {
      w_.SetLogColour(LogColour::Red);
      Log("\n- Check finished : " + std::to_string(s_.ErrorsRemaining) + " error" +
          (s_.ErrorsRemaining >= 2 ? "s" : "") + " remaining !");
    } else {
      // With every error repaired, a beep sounds and the user is asked to replug the device before
      // the closing line.
      w_.MessageBeep();
      Log("\n->>> Please unplug Velmora Instruments USB Device,");
      Log("       wait a few seconds, then plug it again...");
      w_.SetLogColour(LogColour::Blue);
      Log("\n- Check finished : No error remaining !");
    }
  }

  TCheckWindow& w_;
  TCheckState& s_;
  const CheckOptions& o_;
};

}  // namespace

void ShowProgress(TCheckWindow& window, int errors, int percent) {
  if (errors != 0) window.ShowProgressRed(percent);
  else window.ShowProgressBlue(percent);
}

std::string RepairFileText(const std::string& deviceKey, unsigned value) {
  char digits[9];
  // %08X pads to eight uppercase hex digits, which with the terminator fill the 9-byte buffer for
  // any 32-bit value; 8 becomes 00000008.
  std::snprintf(digits, sizeof digits, "%08X", value);
  return std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\" + deviceKey +
         "\\Device Parameters]\r\n\"ConfigData\"=dword:" + digits;
}

void CheckUsbConfiguration(TCheckWindow& window, TCheckState& state, const CheckOptions& options) {
  Check check(window, state, options);
  try {
    // Pending events are handled first, so a window closed before the timer fired skips the check
    // and opens no registry.
    window.ProcessMessages();
    if (!window.Closed()) {
      platform::TRegistry registry(options.Sources);
      check.Run(registry);
    }
  } catch (const Stopped&) {
    check.AfterFailure(false);
  } catch (const platform::ERegistryException& e) {
    window.MessageBox(e.what(), kApplicationTitle, platform::MB_OK | platform::MB_ICONERROR);
    check.AfterFailure(false);
  } catch (const std::exception& e) {
    window.MessageBox(e.what(), kApplicationTitle, platform::MB_OK | platform::MB_ICONERROR);
    check.AfterFailure(true);
  }
  // Reached after the normal end and after each caught exception; the window ignores it once
  // closed.
  window.CheckEnded();
}

}  // namespace linkscout
