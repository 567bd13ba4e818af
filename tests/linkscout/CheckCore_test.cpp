/*
 * Tests CheckUsbConfiguration by running it against a fake window, a registry store written as
 * .reg text in a temporary folder, and an empty or populated sysfs tree. FakeWindow records every
 * log line with the colour set last, every progress bar and message box, beeps and raises. It
 * answers boxes from a queue and passes each import to a function chosen by the test, after
 * reading the file it is given. CheckTest writes the store with WriteStore, runs the check with no
 * delays through Run, and reads values back from disk with Config. Run also asserts that the check
 * ended, the window is back in place and the temp folder is empty.
 */
#include "CheckCore.h"

#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "Dialogs.h"
#include "HiveStore.h"
#include "TempDir.h"
#include "UsbFixture.h"

using namespace linkscout;
namespace fs = std::filesystem;

namespace {

// Key under HKEY_LOCAL_MACHINE where the tested devices sit; the trailing backslash lets a device
// name be appended directly, and the fallback test passes a shorter path instead.
const std::string kMain = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\";

// Records what the check shows; answers the tuning box from a queue; the importer is a
// function of the test.
class FakeWindow : public TCheckWindow {
 public:
  // One AddLogLine call, with the colour that was current when it was added.
  struct Line {
    std::string text;
    LogColour colour;
  };
  // One progress call; the defaulted equality lets tests compare single bars and vectors of bars.
  struct Bar {
    char fill;  // 'B' or 'R'
    int percent;
    bool operator==(const Bar&) const = default;
  };
  // The arguments of one MessageBox call.
  struct Box {
    std::string text, caption;
    unsigned flags;
  };

  std::vector<Line> lines;
  std::vector<Bar> bars;
  std::vector<Box> boxes;
  // Return values for MessageBox, used front first; once the queue is empty every box gets IDOK.
  std::deque<int> answers;
  // Argument list of each RunImporter call, in order.
  std::vector<std::vector<std::string>> imports;
  // The registry file's content, read during the call because Run later asserts the temp folder is
  // empty.
  std::vector<std::string> importedTexts;
  // Called by RunImporter; assigning a fresh FakeWindow clears it, so a test that resets the
  // window and then imports must set it again.
  std::function<ImportOutcome(const std::vector<std::string>&)> importer;
  // Runs on each box before the answer is taken, so a test can change the window mid-check.
  std::function<void(FakeWindow&)> onBox;
  int raised = 0;  // pixels above the normal place
  // Highest value raised reached, since raised itself must return to 0 by the end of a run.
  int maxRaised = 0;
  int beeps = 0;
  bool closed = false;
  // Set by CheckEnded; Run asserts it on every path.
  bool ended = false;
  // Applied to each following AddLogLine until changed; starts black.
  LogColour colour = LogColour::Black;

  void SetLogColour(LogColour c) override { colour = c; }
  void AddLogLine(const std::string& text) override { lines.push_back({text, colour}); }
  void ShowProgressBlue(int percent) override { bars.push_back({'B', percent}); }
  void ShowProgressRed(int percent) override { bars.push_back({'R', percent}); }
  void ProcessMessages() override {}
  void Sleep(int) override {}
  // Records the box, runs the hook, then answers from the queue.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    boxes.push_back({text, caption, flags});
    if (onBox) onBox(*this);
    if (answers.empty()) return platform::IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void MessageBeep() override { ++beeps; }
  // The check moves the window back with negative values, so raised returning to 0 means it is in
  // its normal place again.
  void MoveUp(int pixels) override {
    raised += pixels;
    maxRaised = std::max(maxRaised, raised);
  }
  // The arguments are the option, the store and the file, as the repair test asserts; at(2) throws
  // if fewer than three are passed.
  ImportOutcome RunImporter(const fs::path&, const std::vector<std::string>& arguments, int timeoutMs) override {
    EXPECT_EQ(timeoutMs, 30000);
    imports.push_back(arguments);
    std::ifstream in(arguments.at(2), std::ios::binary);
    importedTexts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return importer(arguments);
  }
  bool Closed() const override { return closed; }
  void CheckEnded() override { ended = true; }

  // Texts alone, for comparing with expected vectors of lines.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Line& l : lines) out.push_back(l.text);
    return out;
  }
  // First line whose text matches exactly, or nullptr.
  const Line* Find(const std::string& text) const {
    for (const Line& l : lines)
      if (l.text == text) return &l;
    return nullptr;
  }
};

// What hivemend does, in process.
ImportOutcome Import(const std::vector<std::string>& arguments) {
  // Applies the file (third argument) to the store (second argument) in process, then reports the
  // same outcome as the "started, exited normally, code 0" rows of the importer test.
  platform::HiveStore::Import(arguments.at(2), arguments.at(1));
  return {true, true, 0};
}

// Each test gets a new temp folder holding the store, the sysfs tree, the program folder and the
// temp folder.
struct CheckTest : ::testing::Test {
  TempDir dir;
  fs::path store = dir / "HKLM.reg";
  fs::path sysfs = dir / "sysfs";
  fs::path bin = dir / "bin";
  fs::path temp = dir / "tmp";
  FakeWindow window;
  TCheckState state;

  // The stub hivemend only has to exist for the check to find it; RunImporter is faked and never
  // executes it.
  void SetUp() override {
    fs::create_directories(sysfs);
    fs::create_directories(bin);
    fs::create_directories(temp);
    std::ofstream(bin / "hivemend") << "#!/bin/sh\n";
    window.importer = Import;
  }

  // Devices of the store: name and ConfigData (-1: no value, -2: no parameter key).
  void WriteStore(const std::vector<std::pair<std::string, long long>>& devices, const std::string& path = kMain) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    for (const auto& [name, value] : devices) {
      if (value == -2) {
        text += "\n[HKEY_LOCAL_MACHINE\\" + path + name + "]\n";
        continue;
      }
      text += "\n[HKEY_LOCAL_MACHINE\\" + path + name + "\\Device Parameters]\n";
      if (value >= 0) {
        // Eight hexadecimal digits plus the terminator.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08llx", value);
        text += std::string("\"ConfigData\"=dword:") + digits + "\n";
      }
    }
    std::ofstream(store, std::ios::binary) << text;
  }

  // Sources lists the store before sysfs; both delays are 0 so the check does not wait between
  // steps.
  void Run() {
    CheckOptions options;
    options.Sources = {store, sysfs};
    options.ProgramFolder = bin;
    options.TempFolder = temp;
    options.StepMs = 0;
    options.RaiseStepMs = 0;
    CheckUsbConfiguration(window, state, options);
    EXPECT_TRUE(window.ended);
    EXPECT_EQ(window.raised, 0);  // back in its place on every path
    EXPECT_TRUE(fs::is_empty(temp));  // no registry file left behind
  }

  // Reloads the store from disk; a missing value reads as -1.
  long long Config(const std::string& device) {
    const auto value = platform::HiveStore::Load(store).Value(kMain + device + "\\Device Parameters", "ConfigData");
    return value ? value->Number : -1;
  }
};

// Expected final lines when no device is found; a leading "\n" puts an empty line before a
// paragraph.
const std::vector<std::string> kAdvice = {
    "\n- No USB driver detected, please check that the",
    "  kernel driver ftdi_sio is loaded (modprobe ftdi_sio).",
    "\n- If the driver is loaded, please connect USB",
    "  link and wait a few seconds for the system to detect",
    "  new hardware, then restart Linkscout",
    "\n- To use the link, your user must be in the group",
    "  dialout (log in again after joining it).",
};

}  // namespace

TEST_F(CheckTest, NoDeviceGivesTheAdviceOnARedBar) {
  // Both with no device key at all and with the USB key present but empty; for the empty key, the
  // trailing backslash of kMain is dropped to name the key itself.
  for (const bool emptyDevicesKey : {false, true}) {
    SCOPED_TRACE(emptyDevicesKey);
    window = FakeWindow{};
    if (!emptyDevicesKey) WriteStore({});  // the store names no key at all
    else std::ofstream(store) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\"
                              << kMain.substr(0, kMain.size() - 1) << "]\n";
    Run();
    ASSERT_GE(window.lines.size(), kAdvice.size());
    const std::vector<std::string> texts = window.Texts();
    // Only the last kAdvice.size() lines are compared, since earlier lines come before the advice.
    EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<std::ptrdiff_t>(kAdvice.size()), texts.end()), kAdvice);
    EXPECT_EQ(window.lines.back().colour, LogColour::Red);
    EXPECT_EQ(window.bars.back(), (FakeWindow::Bar{'R', 100}));
    EXPECT_TRUE(window.boxes.empty());
  }
}

// 0x14 has bit 0x4 set and counts as an error; the repair clears it, giving 0x10, while DEV2 at 0
// passes.
TEST_F(CheckTest, AFailingDeviceIsRepairedAndTheSoundOneLeftAlone) {
  WriteStore({{"DEV1", 0x14}, {"DEV2", 0}});
  Run();
  const std::vector<std::string> expected = {
      "- USB Drivers to check: 2",
      "    - USB driver #1 configuration: ERROR",
      "    - USB driver #2 configuration: OK",
      "- Tuning USB configuration...",
      "    - USB driver #1 configuration: OK",
      "    - USB driver #2 configuration: OK",
      "\n->>> Please unplug Velmora Instruments USB Device,",
      "       wait a few seconds, then plug it again...",
      "\n- Check finished : No error remaining !",
  };
  EXPECT_EQ(window.Texts(), expected);
  EXPECT_EQ(window.lines[1].colour, LogColour::Red);
  EXPECT_EQ(window.lines[2].colour, LogColour::Blue);
  EXPECT_EQ(window.lines.back().colour, LogColour::Blue);
  // The bar turns red with the first error and stays red through the check pass.
  const std::vector<FakeWindow::Bar> checkPass = {window.bars[3], window.bars[4]};
  EXPECT_EQ(checkPass, (std::vector<FakeWindow::Bar>{{'R', 20}, {'R', 30}}));
  EXPECT_EQ(window.bars.back(), (FakeWindow::Bar{'B', 100}));
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].caption, "USB Driver Tuning");
  EXPECT_EQ(window.boxes[0].flags, platform::MB_OKCANCEL | platform::MB_ICONWARNING);
  EXPECT_EQ(window.boxes[0].text, "An USB Driver tuning will be processed,\nthis requires write access to the registry store\n'" +
                                      store.string() + "'.\n\nPlease run Linkscout as a user allowed to write it");
  EXPECT_EQ(window.maxRaised, 240);
  EXPECT_EQ(window.beeps, 1);
  // One registry file, for device 1 only, with bit 2 cleared.
  ASSERT_EQ(window.importedTexts.size(), 1u);
  // CRLF line ends and no final newline, as RepairFileText builds them.
  EXPECT_EQ(window.importedTexts[0], RepairFileText("DEV1", 0x10));
  EXPECT_EQ(window.importedTexts[0],
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\DEV1\\Device Parameters]\r\n"
            "\"ConfigData\"=dword:00000010");
  // The importer receives "--hive", the store path, then a file in the temp folder.
  EXPECT_EQ(window.imports[0][0], "--hive");
  EXPECT_EQ(window.imports[0][1], store.string());
  EXPECT_EQ(fs::path(window.imports[0][2]).parent_path(), temp);
  EXPECT_EQ(Config("DEV1"), 0x10);
  EXPECT_EQ(Config("DEV2"), 0);
  EXPECT_EQ(state.ErrorsFound, 1);
  EXPECT_EQ(state.ErrorsRemaining, 0);
  EXPECT_EQ(state.AtRest, 1);
}

// A device key with no parameter key shows NC in grey; it is not an error and triggers no tuning.
TEST_F(CheckTest, ANotConnectedDeviceIsNeitherCountedNorRepaired) {
  WriteStore({{"DEV1", -2}, {"DEV2", 0}});
  Run();
  ASSERT_TRUE(window.Find("    - USB driver #1 configuration: NC"));
  EXPECT_EQ(window.Find("    - USB driver #1 configuration: NC")->colour, LogColour::Grey);
  EXPECT_EQ(window.lines.back().text, "\n- Check finished : No problem found !");
  EXPECT_EQ(window.bars.back(), (FakeWindow::Bar{'B', 100}));
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(window.imports.empty());
}

// A parameter key without ConfigData is an error and is repaired by writing 0.
TEST_F(CheckTest, AMissingValueIsAnErrorRepairedToZero) {
  WriteStore({{"DEV1", -1}});
  Run();
  EXPECT_TRUE(window.Find("    - USB driver #1 configuration: ERROR"));
  ASSERT_EQ(window.importedTexts.size(), 1u);
  EXPECT_TRUE(window.importedTexts[0].ends_with("\"ConfigData\"=dword:00000000"));
  EXPECT_EQ(Config("DEV1"), 0);
}

// One remaining error is written in the singular and three in the plural; no beep follows when
// errors remain.
TEST_F(CheckTest, ErrorsThatRemainAreCountedInTheLastLine) {
  struct Row {
    int devices;
    const char* last;
  };
  for (const Row row : {Row{1, "\n- Check finished : 1 error remaining !"}, Row{3, "\n- Check finished : 3 errors remaining !"}}) {
    SCOPED_TRACE(row.devices);
    window = FakeWindow{};
    state = TCheckState{};
    // The window was just reset, so the importer is set again, this time to one that leaves the
    // store unchanged.
    window.importer = [](const std::vector<std::string>&) { return ImportOutcome{true, true, 0}; };  // changes nothing
    std::vector<std::pair<std::string, long long>> devices;
    for (int i = 0; i < row.devices; ++i) devices.push_back({"DEV" + std::to_string(i), 0x4});
    WriteStore(devices);
    Run();
    EXPECT_EQ(window.lines.back().text, row.last);
    EXPECT_EQ(window.lines.back().colour, LogColour::Red);
    EXPECT_EQ(window.bars.back(), (FakeWindow::Bar{'R', 100}));
    EXPECT_EQ(window.beeps, 0);
  }
}

TEST_F(CheckTest, TheBarMovesThroughBothPassesInSteps) {
  WriteStore({{"A", 0}, {"B", 0}, {"C", 0x4}});
  Run();
  std::vector<int> percents;
  for (const auto& bar : window.bars) percents.push_back(bar.percent);
  // 3, 7, 10, then the check pass (16, 23, 30), the repair pass (OK, OK, then the middle and end
  // of the repaired device), 60 and 100.
  EXPECT_EQ(percents, (std::vector<int>{3, 7, 10, 16, 23, 30, 40, 50, 55, 60, 60, 100}));
  // Entry 5 is the end of the check pass, after C failed; entry 9 is the first 60, after C was
  // repaired.
  EXPECT_EQ(window.bars[5].fill, 'R');
  EXPECT_EQ(window.bars[9].fill, 'B');  // the last error repaired
}

TEST_F(CheckTest, CancelLeavesTheFailingDevicesAsTheyAre) {
  WriteStore({{"DEV1", 0x14}, {"DEV2", 0}});
  const auto before = FileBytes(store);
  // Answers the tuning box, so the importer never runs.
  window.answers = {platform::IDCANCEL};
  Run();
  EXPECT_TRUE(window.imports.empty());
  EXPECT_EQ(window.lines.back().text, "\n- Check finished : 1 error remaining !");
  EXPECT_EQ(FileBytes(store), before);
}

// A missing program and each failing outcome (non-zero exit, crash, not started) end with a
// second, error box, while the store keeps its bytes.
TEST_F(CheckTest, AnImporterThatIsMissingOrFailsEndsInABoxWithTheFileRemoved) {
  struct Row {
    const char* name;
    bool present;
    ImportOutcome outcome;
    const char* text;
  };
  const Row rows[] = {
      {"missing", false, {}, "Unable to find hivemend\n(Please reinstall the software)"},
      {"exit 1", true, {true, true, 1}, "Cannot add file to register.\n(check for administrator rights)"},
      {"crashed", true, {true, false, -1}, "Cannot add file to register.\n(check for administrator rights)"},
      {"not started", true, {false, false, -1}, "Cannot add file to register.\n(check for administrator rights)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    window = FakeWindow{};
    state = TCheckState{};
    // Captures the current row by reference; the lambda is used only within this iteration.
    window.importer = [&](const std::vector<std::string>&) { return row.outcome; };
    // Each row recreates or removes the stub, since an earlier row may have removed it.
    if (row.present) std::ofstream(bin / "hivemend") << "#!/bin/sh\n";
    else fs::remove(bin / "hivemend");
    WriteStore({{"DEV1", 0x14}, {"DEV2", 0}});
    const auto before = FileBytes(store);
    Run();
    // The tuning box first, then the error box.
    ASSERT_EQ(window.boxes.size(), 2u);
    EXPECT_EQ(window.boxes[1].text, row.text);
    EXPECT_EQ(window.boxes[1].caption, "Linkscout");
    EXPECT_EQ(window.boxes[1].flags, platform::MB_OK | platform::MB_ICONERROR);
    EXPECT_EQ(window.imports.size(), row.present ? 1u : 0u);
    EXPECT_EQ(window.lines.back().text, "\n- Check finished : 1 error remaining !");
    EXPECT_EQ(FileBytes(store), before);
    EXPECT_EQ(window.bars.back().percent, 37);  // the bar keeps its last position
  }
}

// Under the path without CurrentControlSet, devices are reported as "found", and an error is
// counted but no tuning box is shown.
TEST_F(CheckTest, TheFallbackPathIsCheckedButNotTuned) {
  WriteStore({{"X", 0x4}, {"Y", 0}}, "Enum\\USB\\VID_0403&PID_6001\\");
  Run();
  const std::vector<std::string> expected = {
      "- USB drivers found: 2",
      "    - USB driver #1 configuration: ERROR",
      "    - USB driver #2 configuration: OK",
      "\n- Check finished : 1 error remaining !",
  };
  EXPECT_EQ(window.Texts(), expected);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(window.bars.back(), (FakeWindow::Bar{'R', 100}));

  window = FakeWindow{};
  state = TCheckState{};
  // With only a sound device on that path, the check reports no problem.
  WriteStore({{"Y", 0}}, "Enum\\USB\\VID_0403&PID_6001\\");
  Run();
  EXPECT_EQ(window.lines.back().text, "\n- Check finished : No problem found !");
}

// Devices come from sysfs alone; the one with a driver bound shows OK and the other shows NC.
TEST_F(CheckTest, KernelConvertersAreOkWithADriverAndNotConnectedWithout) {
  AddUsbDevice(sysfs, "1-1", "0403", "6001", "A100", true);
  AddUsbDevice(sysfs, "1-2", "0403", "6001", "B200", false);
  Run();
  const std::vector<std::string> expected = {
      "- USB Drivers to check: 2",
      "    - USB driver #1 configuration: OK",
      "    - USB driver #2 configuration: NC",
      "\n- Check finished : No problem found !",
  };
  EXPECT_EQ(window.Texts(), expected);
  // Reading from sysfs does not create the store.
  EXPECT_FALSE(fs::exists(store));
}

// The window is closed while the tuning box is shown, so the log stops after the check line and
// nothing is imported.
TEST_F(CheckTest, ClosingTheWindowStopsTheCheckBeforeTheImporterRuns) {
  WriteStore({{"DEV1", 0x14}});
  window.onBox = [](FakeWindow& w) { w.closed = true; };
  Run();
  EXPECT_TRUE(window.imports.empty());
  EXPECT_EQ(window.lines.back().text, "    - USB driver #1 configuration: ERROR");
}

TEST_F(CheckTest, AMalformedStoreIsShownInABox) {
  std::ofstream(store) << "garbage\n";
  Run();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_NE(window.boxes[0].text.find("HKLM.reg:1: "), std::string::npos);
  EXPECT_EQ(window.boxes[0].caption, "Linkscout");
}
