// The save: a generated pair rewritten with new positions and read back, files that do not open
// or fail to write, and the overwrite answers.

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "Hrw.h"
#include "HrwBuilder.h"
#include "RecordGenerator.h"
#include "TempDir.h"
#include "Tthreadsavefile.h"

namespace fs = std::filesystem;

namespace {

// Two starts of 1200 and 900 frames over 12 channels.
recgen::RecordParams TwelveChannels() {
  recgen::RecordParams p;
  p.startFrames = {1200, 900};
  p.channels = std::vector<recgen::ChannelSignal>(12);
  return p;
}

// Opens block files into a record data of its own, as the tool does.
class BlockSink : public TPositionSaveSink {
 public:
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  // Taken from the front, one per question. Once the queue is empty, every question is answered
  // No.
  std::deque<TOverwriteAnswer> answers;
  // Every output path the save asked about, in order.
  std::vector<std::string> asked;
  // Counts FileDone calls, one for each file handled.
  int steps = 0;

  // Any ".hrw" file goes to ReadHrwFile whatever side is given. Other files are read as block
  // files of that side. Either way, reason gets the reader's message.
  bool OpenRecord(const std::string& path, RecordSide side, std::string& reason) override {
    if (fs::path(path).extension() == ".hrw") {
      const HrwReadResult r = ReadHrwFile(path, *records);
      reason = r.message;
      return r.ok();
    }
    const BlockReadResult r = ReadBlockFile(path, *records, side);
    reason = r.message;
    return r.ok;
  }
  TRecordData& Records() override { return *records; }
  TOverwriteAnswer AskOverwrite(const std::string& output) override {
    asked.push_back(output);
    if (answers.empty()) return TOverwriteAnswer::No;
    const TOverwriteAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void SideStarted(RecordSide, int) override {}
  void FileDone(RecordSide) override { ++steps; }
};

// The rows are listed even when the read fails (r.ok is passed along), so a missing file still has
// rows at 0,0. NewPositions is then resized to the row count: short lists are padded with empty
// texts, which keep the old position.
TPositionFile FileOf(const fs::path& path, RecordSide side, TRecordData& records, std::vector<std::string> news) {
  const BlockReadResult r = ReadBlockFile(path, records, side);
  TPositionFile f{path.string(), ListFileRows(path.string(), side, r.ok, records), std::move(news)};
  f.NewPositions.resize(f.Rows.size());
  return f;
}

// Each test gets a fresh generated pair in the input folder and an empty output folder.
struct SaveTest : ::testing::Test {
  TempDir in, out;
  BlockSink sink;
  fs::path base;
  void SetUp() override {
    base = in / "Site@D12_T10";
    recgen::WriteRecordPair(TwelveChannels(), base);
  }
};

}  // namespace

TEST_F(SaveTest, APairIsRewrittenWithTheNewPositionsInEveryStartAndTheSameFrames) {
  auto before = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(base.string() + ".iab", *before, RecordSide::Iab).ok);
  ASSERT_TRUE(ReadBlockFile(base.string() + ".vmn", *before, RecordSide::Vmn).ok);
  const std::vector<uint8_t> iabBytes = FileBytes(base.string() + ".iab");

  // A separate record data, so listing the rows does not touch before.
  auto scratch = std::make_unique<TRecordData>();
  // Eleven rows, P1 to P11. Index 0 is P1 and index 10 is P11.
  std::vector<std::string> p(11);
  p[0] = "1.5,-2.25";    // P1
  p[10] = "110,111";     // P11
  const TPositionFile vmn = FileOf(base.string() + ".vmn", RecordSide::Vmn, *scratch, p);
  ASSERT_EQ(vmn.Rows.size(), 11u);
  // Ca gets 5,0 and Cb is left empty, so it keeps its position.
  const TPositionFile iab = FileOf(base.string() + ".iab", RecordSide::Iab, *scratch, {"5,0", ""});

  const TSaveOutcome outcome = SavePositionFiles({iab}, {vmn}, out.path().string(), sink);
  ASSERT_EQ(outcome.Files.size(), 2u);
  for (const TSavedFile& f : outcome.Files) EXPECT_EQ(f.Outcome, TSavedFile::State::Written) << f.Reason;
  // NotWrittenText is empty when no file failed.
  EXPECT_EQ(NotWrittenText(outcome), "");
  EXPECT_EQ(FileBytes(base.string() + ".iab"), iabBytes);  // the input is untouched

  auto after = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(out / "Site@D12_T10.iab", *after, RecordSide::Iab).ok);
  ASSERT_TRUE(ReadBlockFile(out / "Site@D12_T10.vmn", *after, RecordSide::Vmn).ok);
  for (const RecordSide side : {RecordSide::Iab, RecordSide::Vmn}) {
    const TStartTable& a = side == RecordSide::Vmn ? after->VmnStarts : after->IabStarts;
    const TStartTable& b = side == RecordSide::Vmn ? before->VmnStarts : before->IabStarts;
    ASSERT_EQ(a.StartCount, 2);
    // The frame count and, for each start, the first frame and frame count must match, so only the
    // positions differ.
    ASSERT_EQ(a.FrameCount, b.FrameCount);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(a.FirstFrame[s], b.FirstFrame[s]);
      EXPECT_EQ(a.StartFrameCount[s], b.StartFrameCount[s]);
      const TStartRecord& r = a.Starts[s];
      if (side == RecordSide::Iab) {
        // Iab electrode 0 is Ca.
        EXPECT_EQ(r.Electrode[0].X, 5);
        EXPECT_EQ(r.Electrode[0].Y, 0);
        EXPECT_EQ(r.Electrode[1].X, b.Starts[s].Electrode[1].X);  // Cb kept
      } else {
        EXPECT_EQ(r.Electrode[2].X, 1.5f);
        EXPECT_EQ(r.Electrode[2].Y, -2.25f);
        EXPECT_EQ(r.Electrode[12].X, 110);
        EXPECT_EQ(r.Electrode[12].Y, 111);
        EXPECT_EQ(r.Electrode[3].X, b.Starts[s].Electrode[3].X);  // P2 kept
      }
    }
  }
  // Every 97th frame is sampled. Flags, time and all 12 values must be unchanged.
  for (int32_t f = 0; f < before->VmnStarts.FrameCount; f += 97) {
    EXPECT_EQ(after->VmnFrames[f].Sample.Flags, before->VmnFrames[f].Sample.Flags);
    EXPECT_EQ(after->VmnFrames[f].Time, before->VmnFrames[f].Time);
    for (int c = 0; c < 12; ++c) EXPECT_EQ(after->VmnFrames[f].Sample.Value[c], before->VmnFrames[f].Sample.Value[c]);
  }
}

TEST_F(SaveTest, FilesThatDoNotOpenAreReportedAndNothingIsWrittenForThem) {
  const std::vector<uint8_t> bytes = FileBytes(base.string() + ".vmn");
  // The first 600 bytes of the .vmn, so the file is cut short.
  WriteBytes(in / "cut.vmn", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 600));
  auto scratch = std::make_unique<TRecordData>();
  const std::vector<TPositionFile> vmn = {FileOf(base.string() + ".vmn", RecordSide::Vmn, *scratch, {"1,2"}),
                                          FileOf(in / "cut.vmn", RecordSide::Vmn, *scratch, {"1,2"}),
                                          FileOf(in / "missing.vmn", RecordSide::Vmn, *scratch, {"1,2"})};
  // Rows of a file that failed to read show 0,0.
  EXPECT_EQ(vmn[1].Rows[0].OldPosition, "0,0");
  EXPECT_EQ(vmn[2].Rows[0].OldPosition, "0,0");
  const TSaveOutcome outcome = SavePositionFiles({}, vmn, out.path().string(), sink);
  ASSERT_EQ(outcome.Files.size(), 3u);
  EXPECT_EQ(outcome.Files[0].Outcome, TSavedFile::State::Written);
  EXPECT_EQ(outcome.Files[1].Outcome, TSavedFile::State::Failed);
  EXPECT_EQ(outcome.Files[2].Outcome, TSavedFile::State::Failed);
  EXPECT_TRUE(fs::exists(out / "Site@D12_T10.vmn"));
  EXPECT_FALSE(fs::exists(out / "cut.vmn"));
  EXPECT_FALSE(fs::exists(out / "missing.vmn"));
  const std::string text = NotWrittenText(outcome);
  // The text starts with the header, then the first failed output, cut.vmn, followed by " : " and
  // its reason.
  EXPECT_EQ(text.rfind("The positions were not written to these files:\n" + (out / "cut.vmn").string() + " : ", 0), 0u);
  EXPECT_NE(text.find((out / "missing.vmn").string() + " : "), std::string::npos);
  // FileDone is called for failed files too: three files, three steps.
  EXPECT_EQ(sink.steps, 3);
}

TEST_F(SaveTest, ExistingFilesAreReplacedOnlyAsAnswered) {
  auto scratch = std::make_unique<TRecordData>();
  fs::copy_file(base.string() + ".iab", in / "b.iab");
  const std::vector<TPositionFile> iab = {FileOf(base.string() + ".iab", RecordSide::Iab, *scratch, {"5,0", ""}),
                                          FileOf(in / "b.iab", RecordSide::Iab, *scratch, {"6,0", ""})};
  const TPositionFile vmn = FileOf(base.string() + ".vmn", RecordSide::Vmn, *scratch, {"1,2"});
  // All three outputs already exist, so each one needs an answer.
  for (const char* name : {"Site@D12_T10.iab", "b.iab", "Site@D12_T10.vmn"}) WriteBytes(out / name, {'o', 'l', 'd'});

  // No, then Yes to All: the second Iab file and the Vmn file are replaced without a question.
  sink.answers = {TOverwriteAnswer::No, TOverwriteAnswer::YesToAll};
  TSaveOutcome outcome = SavePositionFiles(iab, {vmn}, out.path().string(), sink);
  // Only two questions: after YesToAll, the .vmn is replaced without asking.
  EXPECT_EQ(sink.asked, (std::vector<std::string>{(out / "Site@D12_T10.iab").string(), (out / "b.iab").string()}));
  ASSERT_EQ(outcome.Files.size(), 3u);
  EXPECT_EQ(outcome.Files[0].Outcome, TSavedFile::State::Declined);
  EXPECT_EQ(outcome.Files[1].Outcome, TSavedFile::State::Written);
  EXPECT_EQ(outcome.Files[2].Outcome, TSavedFile::State::Written);
  EXPECT_EQ(FileBytes(out / "Site@D12_T10.iab"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // A declined file is not listed among the files not written.
  EXPECT_EQ(NotWrittenText(outcome), "");

  // No to All at the first file: nothing more, Vmn files included.
  for (const char* name : {"Site@D12_T10.iab", "b.iab", "Site@D12_T10.vmn"}) WriteBytes(out / name, {'o', 'l', 'd'});
  sink.answers = {TOverwriteAnswer::NoToAll};
  outcome = SavePositionFiles(iab, {vmn}, out.path().string(), sink);
  // NoToAll ends the save with no file recorded, not even the first one.
  EXPECT_TRUE(outcome.StoppedByNoToAll);
  EXPECT_TRUE(outcome.Files.empty());
  for (const char* name : {"Site@D12_T10.iab", "b.iab", "Site@D12_T10.vmn"})
    EXPECT_EQ(FileBytes(out / name), (std::vector<uint8_t>{'o', 'l', 'd'})) << name;
}

TEST_F(SaveTest, AWriteThatFailsIsReportedAndTheSaveGoesOn) {
  auto scratch = std::make_unique<TRecordData>();
  const TPositionFile iab = FileOf(base.string() + ".iab", RecordSide::Iab, *scratch, {"5,0", ""});
  const TPositionFile vmn = FileOf(base.string() + ".vmn", RecordSide::Vmn, *scratch, {"1,2"});
  // An existing folder at the output path. The answer Yes lets the save try to replace it, and the
  // write fails.
  fs::create_directory(out / "Site@D12_T10.iab");  // a folder where the file should go
  sink.answers = {TOverwriteAnswer::Yes};
  const TSaveOutcome outcome = SavePositionFiles({iab}, {vmn}, out.path().string(), sink);
  ASSERT_EQ(outcome.Files.size(), 2u);
  EXPECT_EQ(outcome.Files[0].Outcome, TSavedFile::State::Failed);
  EXPECT_FALSE(outcome.Files[0].Reason.empty());
  // The failure does not stop the save: the .vmn is still written.
  EXPECT_EQ(outcome.Files[1].Outcome, TSavedFile::State::Written);
}

TEST_F(SaveTest, AFileThatABlockFileCannotHoldIsListedAmongTheFilesNotWritten) {
  // Two instrument records 10 minutes apart whose counters run from 37: written as a block file,
  // the second would come back as part of the first, 10 minutes early.
  constexpr uint32_t T0 = 1057046400;
  // Each pass adds one header and 40 results whose counters run 37 to 76, the second pass 600
  // seconds after the first.
  HrwBlockSpec spec;
  HrwBuilder b;
  for (const uint32_t time : {T0, T0 + 600}) {
    b.header(spec);
    for (int32_t i = 0; i < 40; ++i) b.result(time, 37 + i, {1, 2});
  }
  const fs::path hrw = in / "Site@D12_T11.hrw";
  WriteBytes(hrw, b.bytes());
  auto scratch = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadHrwFile(hrw, *scratch).ok());
  // Rows are listed as the Vmn side from the .hrw data, with the read marked as succeeded.
  TPositionFile counted{hrw.string(), ListFileRows(hrw.string(), RecordSide::Vmn, true, *scratch), {"1,2"}};
  counted.NewPositions.resize(counted.Rows.size());
  const TPositionFile vmn = FileOf(base.string() + ".vmn", RecordSide::Vmn, *scratch, {"1,2"});

  const TSaveOutcome outcome = SavePositionFiles({}, {counted, vmn}, out.path().string(), sink);
  ASSERT_EQ(outcome.Files.size(), 2u);
  // The reason names start 1 and its counter, and no output file is left behind.
  EXPECT_EQ(outcome.Files[0].Outcome, TSavedFile::State::Failed);
  EXPECT_NE(outcome.Files[0].Reason.find("start 1 begins at frame counter 37"), std::string::npos)
      << outcome.Files[0].Reason;
  EXPECT_FALSE(fs::exists(outcome.Files[0].Output));
  // The next file is still written after the refusal.
  EXPECT_EQ(outcome.Files[1].Outcome, TSavedFile::State::Written);
  EXPECT_NE(NotWrittenText(outcome).find(outcome.Files[0].Output + " : "), std::string::npos);
}
