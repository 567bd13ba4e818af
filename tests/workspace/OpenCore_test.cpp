// The open sequence with a fake window: the dispatch on the extension, the order of the list,
// name, result and display steps of each branch, the error path; and the PPS check.

#include "OpenCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "RecordGenerator.h"

namespace {

// Records every request in order as one text; readers answer as told.
struct FakeWindow : TOpenWindow {
  std::vector<std::string> calls;
  bool blockRead = true;
  ReadOutcome otherRead = ReadOutcome::Read;
  std::string reason;  // what the failed reader says
  int channel = 0, start = 0;
  // The names as ShowStartChannel saw them.
  std::string vmnNameAtShow;
  const std::string* vmnName = nullptr;
  TRecordData* records = nullptr;  // a Vmn block read sets its ChannelCount to 3
  bool noStart = false;             // a read that succeeds leaves the sides it reads without a start
  void Emptied(bool iab, bool vmn) {
    if (!noStart || !records) return;
    if (iab) records->IabStarts.Clear();
    if (vmn) records->VmnStarts.Clear();
  }

  void ClearLists() override { calls.push_back("clear"); }
  void FillStartList(const std::vector<std::string>& texts) override {
    calls.push_back("starts " + std::to_string(texts.size()));
  }
  void FillChannelList(int n) override { calls.push_back("channels " + std::to_string(n)); }
  int SelectedChannel() const override { return channel; }
  int SelectedStart() const override { return start; }
  void HideBatchOK() override { calls.push_back("hideBatchOK"); }
  void SetInputsLime() override { calls.push_back("lime"); }
  void SetCaption(const std::string& caption) override { calls.push_back("caption " + caption); }
  void ErrorBox(const std::string& text) override { calls.push_back("box " + text); }
  void ClearDisplay() override { calls.push_back("blank"); }
  void FocusStartList() override { calls.push_back("focus"); }
  void EnableChangeDate(bool iab, bool vmn) override {
    calls.push_back(std::string("dates ") + (iab ? "I" : "-") + (vmn ? "V" : "-"));
  }
  void CheckMenus() override { calls.push_back("menus"); }
  bool ReadBlockFile(bool isVmn) override {
    calls.push_back(isVmn ? "read vmn" : "read iab");
    if (isVmn && blockRead && records) records->ChannelCount = 3;
    if (blockRead) Emptied(!isVmn, isVmn);
    return blockRead;
  }
  ReadOutcome ReadHrwFile() override {
    calls.push_back("read hrw");
    if (otherRead == ReadOutcome::Read) Emptied(false, true);
    return otherRead;
  }
  ReadOutcome ReadRawFile(bool isVmn) override {
    calls.push_back(isVmn ? "read vrw" : "read irw");
    if (otherRead == ReadOutcome::Read) Emptied(!isVmn, isVmn);
    return otherRead;
  }
  ReadOutcome ReadSavedStateFile(bool older) override {
    calls.push_back(older ? "read srw" : "read xrw");
    if (otherRead == ReadOutcome::Read) Emptied(true, true);
    return otherRead;
  }
  std::string ReadFailureReason() const override { return reason; }
  void CheckPpsLost() override { calls.push_back("pps"); }
  void ShowStartChannel(int c, int s, bool reset, int mode) override {
    calls.push_back("show " + std::to_string(c) + " " + std::to_string(s) + (reset ? " reset " : " ") +
                    std::to_string(mode));
    if (vmnName) vmnNameAtShow = *vmnName;
  }
};

struct Names {
  std::string vmn = "old.vmn", vmnPath = "/d/old.vmn", iab = "old.iab", iabPath = "/d/old.iab", extra = "old.xrw";
  TOpenNames refs() { return {vmn, vmnPath, iab, iabPath, extra}; }
};

struct OpenTest : ::testing::Test {
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  TResultList results;
  Names names;
  FakeWindow window;

  static recgen::RecordParams TwoSidesParams() {
    recgen::RecordParams p;
    p.startFrames = {1000, 2000};
    p.channels.resize(3);
    return p;
  }
  void SetUp() override {
    recgen::FillRecordData(TwoSidesParams(), *records);
    results.Count = 5;
    results.TimeOffset = 2.5;
    window.vmnName = &names.vmn;
    window.records = records.get();
  }
  bool Open(const std::string& path, int mode) {
    return OpenRecordFile(path, mode, *records, results, names.refs(), window);
  }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(RecordFileKind, TheExtensionNamesTheReader) {
  const std::pair<const char*, RecordFileKind> cases[] = {
      {"/data/a.vmn", RecordFileKind::Vmn},        {"/data/A.VMN", RecordFileKind::Vmn},
      {"/data/a.Iab", RecordFileKind::Iab},        {"a.hrw", RecordFileKind::Hrw},
      {"a.vrw", RecordFileKind::Vrw},              {"a.IRW", RecordFileKind::Irw},
      {"a.xrw", RecordFileKind::Xrw},              {"a.srw", RecordFileKind::Srw},
      {"a.vmn ", RecordFileKind::Vmn},             {"a.txt", RecordFileKind::Unknown},
      {"/data/vmn", RecordFileKind::Unknown},      {"/data.vmn/a", RecordFileKind::Unknown},
      {"a.vmnx", RecordFileKind::Unknown},         {"", RecordFileKind::Unknown},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(RecordFileKindOf(path), kind) << path;
  EXPECT_EQ(FileNameOf("/data/day 1/a.vmn"), "a.vmn");
}

TEST_F(OpenTest, AVmnBlockFileReplacesTheVmnSideAndShowsTheSelection) {
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    window.calls.clear();
    results.Count = 5;
    window.channel = 1;
    EXPECT_TRUE(Open("/d/new.VMN", mode));
    const std::string m = std::to_string(mode);
    EXPECT_EQ(window.calls, (Calls{"hideBatchOK", "clear", "read vmn", "channels 3", "lime", "show 1 0 reset " + m,
                                   "focus", "dates IV"}));
    EXPECT_EQ(results.Count, 0);
    EXPECT_EQ(results.TimeOffset, 2.5);
    EXPECT_EQ(names.vmn, "new.VMN");
    EXPECT_EQ(names.vmnPath, "/d/new.VMN");
    EXPECT_EQ(window.vmnNameAtShow, "new.VMN");  // the caption drawn by the show names the new file
    EXPECT_EQ(names.extra, "");
    EXPECT_EQ(names.iab, "old.iab");
  }
}

TEST_F(OpenTest, ModeOneChecksThePpsMarksAndShowsNothingOfTheRecordBefore) {
  // Nothing is shown of the file read, so nothing of the record before may stay on screen.
  EXPECT_TRUE(Open("a.iab", 1));
  EXPECT_EQ(window.calls, (Calls{"hideBatchOK", "read iab", "lime", "pps", "blank", "focus", "dates IV"}));
  EXPECT_EQ(results.Count, 0);
  EXPECT_EQ(names.iab, "a.iab");
  EXPECT_EQ(names.vmn, "old.vmn");
}

TEST_F(OpenTest, FailuresTakeTheErrorPath) {
  struct Case {
    const char* path;
    bool blockRead;
    ReadOutcome other;
    const char* reason;
    Calls calls;
    const char* vmnName;
    const char* extra;
    int count;
    bool noStart = false;  // the reader succeeds and finds no start
  } cases[] = {
      // Unknown extension: nothing read, nothing emptied.
      {"/d/notes.txt", true, ReadOutcome::Read, "",
       {"hideBatchOK", "caption Error opening last file",
        "box Error opening file : /d/notes.txt\nno reader for this extension (.hrw .vmn .iab .vrw .irw .xrw .srw)", "focus",
        "dates IV"},
       "old.vmn", "old.xrw", 5},
      // A block file that fails: the lists and the side's names were emptied first, and what
      // the window showed of the record before goes.
      {"/d/bad.vmn", false, ReadOutcome::Read, "the file ends inside a frame of block 375",
       {"hideBatchOK", "clear", "read vmn", "blank", "caption Error opening last file",
        "box Error opening file : /d/bad.vmn\nthe file ends inside a frame of block 375", "focus", "dates IV"},
       "", "", 5},
      // Readers that this build does not have fail the same way.
      // A reader that gives no reason: the first line alone.
      {"/d/rec.hrw", true, ReadOutcome::Failed, "",
       {"hideBatchOK", "clear", "read hrw", "blank", "caption Error opening last file", "box Error opening file : /d/rec.hrw",
        "focus", "dates IV"},
       "", "", 5},
      // A raw file of another version: its reader showed the box; the caption only, and the
      // focus and menus stay.
      {"/d/old.vrw", true, ReadOutcome::Refused, "",
       {"hideBatchOK", "clear", "read vrw", "blank", "caption Error opening last file"}, "", "", 5},
      // Files read to their end that hold no start (an empty file, random bytes): no record,
      // whatever the reader; the file name says where.
      {"/d/random.vmn", true, ReadOutcome::Read, "",
       {"hideBatchOK", "clear", "read vmn", "blank", "caption Error opening last file",
        "box Error opening file : /d/random.vmn\nno start found in random.vmn", "focus", "dates I-"},
       "", "", 5, true},
      {"/d/random.hrw", true, ReadOutcome::Read, "",
       {"hideBatchOK", "clear", "read hrw", "blank", "caption Error opening last file",
        "box Error opening file : /d/random.hrw\nno start found in random.hrw", "focus", "dates I-"},
       "", "", 5, true},
      {"/d/empty.vrw", true, ReadOutcome::Read, "",
       {"hideBatchOK", "clear", "read vrw", "blank", "caption Error opening last file",
        "box Error opening file : /d/empty.vrw\nno start found in empty.vrw", "focus", "dates I-"},
       "", "", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    names = Names{};
    results.Count = 5;
    window.calls.clear();
    window.blockRead = c.blockRead;
    window.otherRead = c.other;
    window.reason = c.reason;
    window.noStart = c.noStart;
    if (c.noStart) recgen::FillRecordData(TwoSidesParams(), *records);
    EXPECT_FALSE(Open(c.path, 0));
    EXPECT_EQ(window.calls, c.calls);
    EXPECT_EQ(names.vmn, c.vmnName);
    EXPECT_EQ(names.extra, c.extra);
    EXPECT_EQ(names.iab, "old.iab");
    EXPECT_EQ(results.Count, c.count);
  }
}

TEST_F(OpenTest, RawFilesResetTheResultsAndTakeTheirNamesAfterTheShow) {
  EXPECT_TRUE(Open("/d/new.vrw", 0));
  EXPECT_EQ(window.calls, (Calls{"hideBatchOK", "clear", "read vrw", "starts 2", "channels 3", "lime",
                                 "show 0 0 reset 0", "focus", "dates IV"}));
  EXPECT_EQ(results.Count, 0);  // no result of the record before is recalled for this one
  EXPECT_EQ(window.vmnNameAtShow, "");
  EXPECT_EQ(names.vmn, "new.vrw");
  EXPECT_EQ(names.vmnPath, "/d/new.vrw");

  window.calls.clear();
  results.Count = 3;
  EXPECT_TRUE(Open("/d/new.irw", 3));
  EXPECT_EQ(window.calls, (Calls{"hideBatchOK", "read irw", "lime", "show 0 0 reset 3", "focus", "dates IV"}));
  EXPECT_EQ(results.Count, 0);
  EXPECT_EQ(names.iab, "new.irw");
}

TEST_F(OpenTest, ASavedStateKeepsItsResultsAndColoursAndSetsTheMenus) {
  EXPECT_TRUE(Open("/d/state.xrw", 0));
  EXPECT_EQ(window.calls, (Calls{"hideBatchOK", "clear", "read xrw", "starts 2", "channels 3", "menus",
                                 "show 0 0 reset 0", "focus", "dates IV"}));
  EXPECT_EQ(results.Count, 5);
  EXPECT_EQ(names.extra, "state.xrw");
  EXPECT_EQ(names.vmn, "");
  EXPECT_EQ(names.iabPath, "");
}

TEST_F(OpenTest, TheChangeDateItemsFollowTheSidesThatHoldFrames) {
  records->IabStarts.Clear();
  Open("a.txt", 0);
  EXPECT_EQ(window.calls.back(), "dates -V");
  records->VmnStarts.Clear();
  window.calls.clear();
  Open("a.txt", 0);
  EXPECT_EQ(window.calls.back(), "dates --");
}

// --- PPS check ------------------------------------------------------------------------------

namespace {

// A Vmn side of one start and an Iab side starting `delayFrames` frames later, every PPS bit
// clear; the frame times are those of the block reader (whole second + counter / 8,640,000).
struct PpsRecords {
  std::unique_ptr<TRecordData> r = std::make_unique<TRecordData>();
  PpsRecords(int vmnFrames, int iabFrames, int delayFrames, TDateTime vmnStart = 45426.396) {
    TStartTable& v = r->VmnStarts;
    v.StartCount = 1;
    v.FrameCount = vmnFrames;
    v.StartFrameCount[0] = vmnFrames;
    const TDateTime second = std::floor(vmnStart * 86400.0) / 86400.0;
    for (int i = 0; i < vmnFrames; ++i) r->VmnFrames[i].Time = second + i / 8640000.0L;
    TStartTable& a = r->IabStarts;
    a.StartCount = iabFrames > 0 ? 1 : 0;
    a.FrameCount = iabFrames;
    a.StartFrameCount[0] = iabFrames;
    const TDateTime iabSecond = second + (delayFrames / 100) / 86400.0;
    for (int k = 0; k < iabFrames; ++k)
      r->IabFrames[k].Time = iabSecond + (delayFrames % 100 + k) / 8640000.0L;
  }
  void VmnPps(int frame) { r->VmnFrames[frame].Sample.Flags |= FlagPps; }
  void IabPps(int frame) { r->IabFrames[frame].Sample.Flags |= FlagPps; }
};

}  // namespace

TEST(PpsCheck, TheIabMarksOfTheLast120Frames) {
  struct Case {
    int frames;
    int mark;  // -1: none
    bool lost;
  } cases[] = {{50, -1, true}, {50, 0, false}, {50, 49, false}, {6000, 5880, false}, {6000, 5879, true},
               {0, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " " + std::to_string(c.mark));
    PpsRecords p(200, c.frames, 0);
    if (c.mark >= 0) p.IabPps(c.mark);
    EXPECT_EQ(CheckPpsLost(*p.r, -1).IabPpsLost, c.lost);
    EXPECT_FALSE(CheckPpsLost(*p.r, -1).VmnPpsLost);  // no start selected
  }
}

TEST(PpsCheck, TheVmnMarksAroundTheFrameOfTheLastIabFrame) {
  // Iab 10.5 s after the start, 6,000 frames: the frames examined are 1,050 + 5,999 - 119 ..
  // 1,050 + 5,999, found with the time difference rounded (its truncation gives 1,049 for most
  // start times).
  const int e = 1050 + 5999;
  struct Case {
    int vmnFrames;
    int mark;
    bool lost;
  } cases[] = {{10000, e, false},      {10000, e - 119, false}, {10000, e + 1, true}, {10000, e - 120, true},
               {10000, -1, true},      {5000, 4999, false},      // the match is cut to the last Vmn frame
               {5000, 4879, true},     {120, 119, true}};        // a last frame of 120 or less: lost
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vmnFrames) + " " + std::to_string(c.mark));
    PpsRecords p(c.vmnFrames, 6000, 1050);
    if (c.mark >= 0) p.VmnPps(c.mark);
    EXPECT_EQ(CheckPpsLost(*p.r, 0).VmnPpsLost, c.lost);
  }
  // A selected start that the table does not have counts as none.
  PpsRecords p(10000, 6000, 1050);
  EXPECT_FALSE(CheckPpsLost(*p.r, 1).VmnPpsLost);
}

TEST(PpsCheck, TheTimeDifferenceIsRoundedToTheFrame) {
  const TDateTime t = 45426.39627314815;  // a time of day whose frame times are not exact in binary
  struct Case {
    double seconds;
    int64_t frames;
  } cases[] = {{10.5, 1050}, {0.01, 1}, {0.004, 0}, {0.006, 1}, {-3, 0}, {36000.07, 3600007}, {1e12, 2 * MaxFrames}};
  for (const Case& c : cases) EXPECT_EQ(FramesBetween(t, t + c.seconds / 86400.0), c.frames) << c.seconds;
  EXPECT_EQ(FramesBetween(t, std::nan("")), 0);
}
