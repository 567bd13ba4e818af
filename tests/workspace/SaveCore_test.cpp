// The record side of saving, splitting, clearing, changing dates and synchronising.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "FileFaults.h"
#include "RecordGenerator.h"
#include "SaveCore.h"
#include "TempDir.h"
#include "Tools.h"

namespace fs = std::filesystem;

namespace {

// One start of `frames` frames on a side, the first frame's counter `firstCounter` in the
// second 2024-05-14 09:30:00, each frame carrying its index as value(s).
void FillSide(TRecordData& records, RecordSide side, int32_t frames, int32_t channels, uint32_t firstCounter = 0) {
  // Only start 0 of the side's table is set, spanning frames 0 to frames - 1, with TStartRecord's
  // defaults but for the channel count.
  TStartTable& table = side == RecordSide::Vmn ? records.VmnStarts : records.IabStarts;
  table.StartCount = 1;
  table.FrameCount = frames;
  table.FirstFrame[0] = 0;
  table.StartFrameCount[0] = frames;
  table.Starts[0] = TStartRecord();
  table.Starts[0].ChannelCount = channels;
  TDateTime base = 0;
  SecondsToDateTime(1084527000u, base);  // 2024-05-14 09:30:00, seconds since 1990
  for (int32_t k = 0; k < frames; ++k) {
    const uint32_t counter = firstCounter + static_cast<uint32_t>(k);
    // The frame counter goes in bits 8 and up and the channel count at bit 4; FlagCounter reads
    // the counter back in the split test.
    const uint32_t flags = (counter << 8) | (static_cast<uint32_t>(channels) << 4);
    // Frame times come from the fixed second and the counter, so frame k's time follows
    // firstCounter + k.
    const TDateTime time = FrameDateTime(1084527000u, counter);
    if (side == RecordSide::Vmn) {
      records.VmnFrames[k].Time = time;
      records.VmnFrames[k].Sample.Flags = flags;
      // Vmn channel c of frame k holds k + c and the Iab current holds k, so a frame read back can
      // be matched to its source by value.
      for (int c = 0; c < channels; ++c) records.VmnFrames[k].Sample.Value[c] = static_cast<float>(k + c);
    } else {
      records.IabFrames[k].Time = time;
      records.IabFrames[k].Sample.Flags = flags;
      records.IabFrames[k].Sample.Current = static_cast<float>(k);
    }
  }
  // The record's channel count keeps the larger of the sides filled so far: Vmn with 2, then Iab
  // with 1, leaves 2.
  records.ChannelCount = std::max(records.ChannelCount, channels);
}

}  // namespace

// Electrode 0 is Ca, 1 is Cb and 2 + k is P(k+1), so XP[4] lands in Electrode[6]. Iab start 0
// takes the values whenever the Iab side has frames, whatever start is chosen. The Vmn start takes
// them only when the chosen start exists; -1 and 5 do not. Of the results only entry 0 takes them:
// entry 1 differs in channel and entry 2 in start.
TEST(SaveCoreTest, SpacingGoesToIabStartZeroTheSelectedVmnStartAndItsEntryOnly) {
  struct Case {
    bool iabFrames;
    int start;
    bool iabChanged, vmnChanged, entryChanged;
  } cases[] = {
      {true, 0, true, true, true},
      {false, 0, false, true, true},
      {true, -1, true, false, false},
      {true, 5, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.iabFrames << " " << c.start);
    auto records = std::make_unique<TRecordData>();
    FillSide(*records, RecordSide::Vmn, 10, 2);
    if (c.iabFrames) FillSide(*records, RecordSide::Iab, 10, 1);
    TResultList results;
    results.Count = 3;
    for (int i = 0; i < 3; ++i) {
      results.Entries[i].StartIndex = i == 2 ? 7 : 0;  // entry 2 belongs to another start
      results.Entries[i].Channel = i;                  // entry 1 to another channel
    }
    TElectrodeInputs values;
    values.XCa = 1;
    values.YCa = 2;
    values.XCb = 3;
    values.YCb = 4;
    values.XP[4] = 55;  // XP5
    ApplySpacing(*records, results, c.start, 0, values);
    EXPECT_EQ(records->IabStarts.Starts[0].Electrode[1].X == 3, c.iabChanged);
    EXPECT_EQ(records->VmnStarts.Starts[0].Electrode[6].X == 55, c.vmnChanged);
    EXPECT_EQ(records->VmnStarts.Starts[0].Electrode[0].Y == 2, c.vmnChanged);
    EXPECT_EQ(results.Entries[0].Start.Electrode[6].X == 55, c.entryChanged);
    EXPECT_EQ(results.Entries[1].Start.Electrode[6].X, 0);
    EXPECT_EQ(results.Entries[2].Start.Electrode[6].X, 0);
  }
}

// The extension is compared without regard to case; .vrw and .irw give Raw, .vmn and .iab Block,
// and any other extension or none gives None.
TEST(SaveCoreTest, TheFormatFollowsTheExtensionWhateverItsCase) {
  EXPECT_EQ(FormatOfName("a/x.vrw"), SideFileFormat::Raw);
  EXPECT_EQ(FormatOfName("x.IRW"), SideFileFormat::Raw);
  EXPECT_EQ(FormatOfName("x.Vmn"), SideFileFormat::Block);
  EXPECT_EQ(FormatOfName("x.iab"), SideFileFormat::Block);
  EXPECT_EQ(FormatOfName("x.txt"), SideFileFormat::None);
  EXPECT_EQ(FormatOfName("x"), SideFileFormat::None);
}

// A split starts at the frame at TMin, clamped to the start's first frame, and writes whole blocks
// until TMax is covered, cut short at the start's end. Iab with one channel holds 64 frames a
// block: frames 0 to 1000 are 1001 frames, so 16 blocks or 1024 frames. Vmn with four channels
// holds 25 a block: 120 to 130 fits one block, and from 2990 only 10 frames are left.
TEST(SaveCoreTest, SplitWritesWholeBlocksFromTMinAndFramesReadBackAtTheirOwnTimes) {
  struct Case {
    RecordSide side;
    int32_t channels, frames;
    uint32_t firstCounter;
    int32_t first, last;
    int32_t expectFrom, expectCount;  // frames of the start expected in the file
  } cases[] = {
      {RecordSide::Iab, 1, 10000, 0, 0, 1000, 0, 1024},     // 64 frames a block: 16 blocks
      {RecordSide::Iab, 1, 10000, 250, 0, 1000, 0, 1024},   // counters rebased by whole seconds
      {RecordSide::Vmn, 4, 3000, 37, 120, 130, 120, 25},    // 25 frames a block
      {RecordSide::Vmn, 4, 3000, 0, -50, 10, 0, 25},        // TMin below 0 starts at the first frame
      {RecordSide::Vmn, 4, 3000, 0, 2990, 4000, 2990, 10},  // the last block stops at the start's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " counter " << c.firstCounter);
    TempDir dir;
    auto records = std::make_unique<TRecordData>();
    FillSide(*records, c.side, c.frames, c.channels, c.firstCounter);
    const fs::path path = dir / (c.side == RecordSide::Vmn ? "slice.vmn" : "slice.iab");
    // SplitStart takes the side, the start index and the first and last frame indexes, and writes
    // to path.
    const SplitResult result = SplitStart(*records, c.side, 0, c.first, c.last, path);
    ASSERT_TRUE(result.ok) << result.message;

    auto back = std::make_unique<TRecordData>();
    const BlockReadResult read = ReadBlockFile(path, *back, c.side);
    ASSERT_TRUE(read.ok) << read.message;
    const TStartTable& table = c.side == RecordSide::Vmn ? back->VmnStarts : back->IabStarts;
    // The frame count read back is what the file holds; it is then compared frame by frame with
    // the source from expectFrom on.
    ASSERT_EQ(table.FrameCount, c.expectCount);
    for (int32_t k = 0; k < c.expectCount; ++k) {
      const int32_t from = c.expectFrom + k;
      if (c.side == RecordSide::Vmn) {
        // Times are compared within 1e-9 of a day, so each frame keeps its own time even when its
        // counters were rebased.
        ASSERT_NEAR(back->VmnFrames[k].Time, records->VmnFrames[from].Time, 1e-9) << k;
        ASSERT_EQ(back->VmnFrames[k].Sample.Value[3], records->VmnFrames[from].Sample.Value[3]);
      } else {
        ASSERT_NEAR(back->IabFrames[k].Time, records->IabFrames[from].Time, 1e-9) << k;
        ASSERT_EQ(back->IabFrames[k].Sample.Current, records->IabFrames[from].Sample.Current);
      }
    }
    // The first written counter is checked only where the source counters start at 0 and the slice
    // begins at the first frame, and there it is 0.
    if (c.firstCounter == 0 && c.first <= 0) {
      EXPECT_EQ(FlagCounter(c.side == RecordSide::Vmn ? back->VmnFrames[0].Sample.Flags : back->IabFrames[0].Sample.Flags), 0u);
    }
  }
}

// Past the start's end, TMin above TMax and a missing start all give NothingToSplitText; a Vmn
// side of 16 channels is refused with another message.
TEST(SaveCoreTest, SplitRefusesAnEmptySliceAndSidesABlockFileCannotHold) {
  TempDir dir;
  auto records = std::make_unique<TRecordData>();
  FillSide(*records, RecordSide::Vmn, 300, 16);
  FillSide(*records, RecordSide::Iab, 300, 1);
  const fs::path path = dir / "x.vmn";
  // Bytes written before the splits let the last check show that no refusal touches an existing
  // file.
  WriteBytes(path, {1, 2, 3});
  struct Case {
    RecordSide side;
    int start;
    int32_t first, last;
    bool nothing;  // "Nothing to split" rather than a refusal of the side
  } cases[] = {
      {RecordSide::Iab, 0, 300, 400, true},   // past the start's end
      {RecordSide::Iab, 0, 50, 10, true},     // TMin above TMax
      {RecordSide::Iab, 3, 0, 10, true},      // no such start
      {RecordSide::Vmn, 0, 0, 10, false},     // 16 channels
  };
  for (const Case& c : cases) {
    const SplitResult result = SplitStart(*records, c.side, c.start, c.first, c.last, path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message == NothingToSplitText, c.nothing) << result.message;
  }
  EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SaveCoreTest, DatesMoveByWholeMillisecondsOnOneSideOnly) {
  auto records = std::make_unique<TRecordData>();
  FillSide(*records, RecordSide::Vmn, 300, 2);
  FillSide(*records, RecordSide::Iab, 300, 1);
  const TDateTime vmn0 = records->VmnFrames[0].Time, vmn299 = records->VmnFrames[299].Time;
  const TDateTime iab0 = records->IabFrames[0].Time;

  // Ok without a change: not a bit moves.
  EXPECT_EQ(DateShiftMs(vmn0, vmn0), 0);
  ShiftSideDates(*records, RecordSide::Vmn, DateShiftMs(vmn0, vmn0));
  EXPECT_EQ(records->VmnFrames[0].Time, vmn0);

  // One day later on the Vmn side.
  const int64_t day = DateShiftMs(vmn0, vmn0 + 1);
  EXPECT_EQ(day, 86400000);
  // Only Vmn frames move, the first and the last alike; Iab frame 0 keeps its time.
  ShiftSideDates(*records, RecordSide::Vmn, day);
  EXPECT_NEAR(records->VmnFrames[0].Time, vmn0 + 1, 1e-9);
  EXPECT_NEAR(records->VmnFrames[299].Time, vmn299 + 1, 1e-9);
  EXPECT_EQ(records->IabFrames[0].Time, iab0);
  // SideFirstTime gives Vmn frame 0's time while the side has frames, and nothing once ClearSide
  // has emptied it.
  EXPECT_EQ(*SideFirstTime(*records, RecordSide::Vmn), records->VmnFrames[0].Time);
  // ClearSide also takes a result list; a fresh one is passed here.
  ClearSide(*records, *std::make_unique<TResultList>(), RecordSide::Vmn);
  EXPECT_FALSE(SideFirstTime(*records, RecordSide::Vmn));
}

// VmnIabDifference(vmn, iab) is vmn minus iab in seconds: 10:00:05 against 10:00:00 gives 5, and
// swapped gives -5. GeneralNumberText drops trailing zeros and keeps 15 significant digits, as 1/3
// shows.
TEST(SaveCoreTest, TheVmnIabDifferenceInSecondsAndItsText) {
  const TDateTime iab = platform::EncodeDate(2024, 5, 14) + platform::EncodeTime(10, 0, 0, 0);
  const TDateTime vmn = platform::EncodeDate(2024, 5, 14) + platform::EncodeTime(10, 0, 5, 0);
  EXPECT_EQ(GeneralNumberText(VmnIabDifference(vmn, iab)), "5");
  EXPECT_EQ(GeneralNumberText(VmnIabDifference(iab, vmn)), "-5");
  EXPECT_EQ(GeneralNumberText(0.5), "0.5");
  EXPECT_EQ(GeneralNumberText(0), "0");
  EXPECT_EQ(GeneralNumberText(1.0 / 3), "0.333333333333333");
}

// A save that fails before its rename leaves no file and says why; one whose folder's flush fails
// after the rename is saved (the file holds what was written) and says that the disk did not
// confirm it, for every kind of record file and the split.
TEST(SaveCoreTest, ASaveSaysWhatItsFileHolds) {
  // One start of 1000 frames over two channels gives every save something to write.
  auto records = std::make_unique<TRecordData>();
  recgen::RecordParams p;
  p.startFrames = {1000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  recgen::FillRecordData(p, *records);
  TResultList results;
  struct Save {
    const char* name;
    std::function<std::pair<bool, bool>(const fs::path&)> run;  // ok, unconfirmed
  };
  const Save saves[] = {
      {"x.vmn", [&](const fs::path& path) {
         const SaveResult r = SaveRecordFile(path, SaveWhat::Vmn, *records, results, {});
         return std::pair{r.ok, r.unconfirmed};
       }},
      {"x.irw", [&](const fs::path& path) {
         const SaveResult r = SaveRecordFile(path, SaveWhat::Iab, *records, results, {});
         return std::pair{r.ok, r.unconfirmed};
       }},
      {"x.xrw", [&](const fs::path& path) {
         const SaveResult r = SaveRecordFile(path, SaveWhat::State, *records, results, {});
         return std::pair{r.ok, r.unconfirmed};
       }},
      {"split.vmn", [&](const fs::path& path) {
         // The split saves frames 100 to 500 of Vmn start 0 under the same injected faults.
         const SplitResult r = SplitStart(*records, RecordSide::Vmn, 0, 100, 500, path);
         return std::pair{r.ok, r.unconfirmed};
       }},
  };
  for (const Save& save : saves) {
    for (const int failing : {1, 2}) {  // the file's own flush, then its folder's after the rename
      SCOPED_TRACE(std::string(save.name) + (failing == 1 ? ", file flush" : ", folder flush"));
      TempDir dir;
      // The fault set and the temporary folder are made anew for each save and each failing flush.
      filefaults::ScopedFileFaults faults;
      // The flush picked by failing is made to fail with EIO.
      filefaults::FailFsync(failing, EIO);
      const auto [ok, unconfirmed] = save.run(dir / save.name);
      EXPECT_EQ(ok, failing == 2);
      EXPECT_EQ(unconfirmed, failing == 2);
      EXPECT_EQ(fs::exists(dir / save.name), failing == 2);
    }
  }
}
