/*
 * Round-trips record sides, saved states and sparse .srw images through the raw readers and
 * writers, checking exact sizes, byte-identical rewrites and what damaged, foreign-version or
 * non-regular files do. FillSide builds distinct data on one side of a TRecordData and
 * ExpectSidesEqual compares a side bit for bit. Each test writes into its fixture's TempDir from
 * record a, then reads into record b that was first filled with other data, so anything left over
 * shows. Refused or unopenable files must leave b and the result list as they were, while damaged
 * files empty the sides they would fill.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "ByteOrder.h"
#include "NonRegularFiles.h"
#include "RawFiles.h"
#include "TempDir.h"

namespace {

// Fills one side with `starts` starts over `frames` frames, values that differ everywhere and
// date-times with all their bits in use.
void FillSide(TRecordData& r, RecordSide side, int32_t starts, int32_t frames, int32_t channels = 4) {
  TStartTable& t = side == RecordSide::Vmn ? r.VmnStarts : r.IabStarts;
  t.StartCount = starts;
  t.FrameCount = frames;
  for (int32_t i = 0; i < starts; ++i) {
    // Starts share the frames evenly and the last takes the remainder: 10 frames over 3 starts
    // give first frames 0, 3, 6 and counts 3, 3, 4.
    t.FirstFrame[i] = frames / starts * i;
    t.StartFrameCount[i] = i + 1 < starts ? frames / starts : frames - frames / starts * i;
    TStartRecord& s = t.Starts[i];
    s = TStartRecord{};
    // Only Vmn starts carry several channels; Iab starts have one.
    s.ChannelCount = side == RecordSide::Vmn ? channels : 1;
    s.Latitude = 4530.25f + static_cast<float>(i);
    s.Electrode[12] = {12.5f, -3.0f};
    s.RsCheck[1] = 2.5f;
    s.RxBattery = 12;
  }
  for (int32_t k = 0; k < frames; ++k) {
    // Each frame steps the time by a tiny fraction plus 1e-11, so low-order bits of the double
    // change between frames and any lossy round trip would show.
    const double time = 45000.0 + k / 8640000.0 + 1e-11;
    if (side == RecordSide::Vmn) {
      const auto f = r.VmnFrames[k];
      f = TVmnFrame{};
      f.Time = time;
      // The frame index sits from bit 8 up and the channel count at bit 4, with bit 0 set on every
      // hundredth frame, so no two frames share a flags word.
      f.Sample.Flags = (static_cast<uint32_t>(k) << 8) | (static_cast<uint32_t>(channels) << 4) | (k % 100 == 0 ? 1u : 0u);
      for (int32_t c = 0; c < channels; ++c) f.Sample.Value[c] = static_cast<float>(k) * 0.1f + static_cast<float>(c);
    } else {
      TIabFrame& f = r.IabFrames[k];
      f.Time = time;
      f.Sample.Flags = (static_cast<uint32_t>(k) << 8) | 0x10;
      f.Sample.Current = 100.0f + static_cast<float>(k) * 0.01f;
    }
  }
  // The record's channel count follows the Vmn side only.
  if (side == RecordSide::Vmn) r.ChannelCount = channels;
}

void ExpectSidesEqual(const TRecordData& a, const TRecordData& b, RecordSide side) {
  const TStartTable& ta = side == RecordSide::Vmn ? a.VmnStarts : a.IabStarts;
  const TStartTable& tb = side == RecordSide::Vmn ? b.VmnStarts : b.IabStarts;
  ASSERT_EQ(ta.StartCount, tb.StartCount);
  ASSERT_EQ(ta.FrameCount, tb.FrameCount);
  for (int32_t i = 0; i < ta.StartCount; ++i) {
    EXPECT_EQ(ta.FirstFrame[i], tb.FirstFrame[i]);
    EXPECT_EQ(ta.StartFrameCount[i], tb.StartFrameCount[i]);
    // memcmp makes every byte of a start record count, including any padding.
    EXPECT_EQ(std::memcmp(&ta.Starts[i], &tb.Starts[i], sizeof(TStartRecord)), 0) << "start " << i;
  }
  if (side == RecordSide::Iab) {
    // Iab frames are compared as one block over FrameCount frames; Vmn frames go one by one
    // through Get, with times compared bitwise so a NaN or a last-bit change is caught.
    EXPECT_EQ(std::memcmp(a.IabFrames.data(), b.IabFrames.data(), sizeof(TIabFrame) * static_cast<size_t>(ta.FrameCount)), 0);
    return;
  }
  for (int32_t k = 0; k < ta.FrameCount; ++k) {
    const TVmnFrame fa = a.VmnFrames.Get(k), fb = b.VmnFrames.Get(k);
    ASSERT_EQ(std::memcmp(&fa.Time, &fb.Time, sizeof fa.Time), 0) << "frame " << k;
    ASSERT_EQ(fa.Sample.Flags, fb.Sample.Flags) << "frame " << k;
    ASSERT_EQ(std::memcmp(fa.Sample.Value, fb.Sample.Value, sizeof fa.Sample.Value), 0) << "frame " << k;
  }
}

// Nonzero values in each stored settings field, so a readback cannot pass by matching defaults.
TSavedSettings SomeSettings() {
  TSavedSettings s;
  s.Timing.Time = 200;
  s.Timing.VDelay = 134;
  s.Timing.MDelay = 24;
  s.Timing.Tm[0] = 8;
  s.ProcessFlags = 0x9;
  s.FilterFlags = 0x3;
  s.ProcessExtra = 77;
  s.IpMode = 99;
  s.Option = 0x1D;
  return s;
}

// Vp is 1.5 + i, so entry 2 holds 3.5; the last of 800 curve points is -4.
void AddResults(TResultList& list, int n) {
  for (int i = 0; i < n; ++i) {
    const int32_t k = list.Append();
    TResultEntry& e = list.Entries[static_cast<size_t>(k)];
    e.StartIndex = i * 10;
    e.Channel = i % 4;
    e.SampleCount = 500;
    e.LastIndex = 400;
    e.Vp = 1.5f + static_cast<float>(i);
    e.CurvePoints = 800;
    e.Curve[799] = -4.0f;
  }
}

// Each test gets its own temporary folder, a record a to write from and b to read into.
struct RawFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<TRecordData> a = std::make_unique<TRecordData>();
  std::unique_ptr<TRecordData> b = std::make_unique<TRecordData>();
  TResultList results;
};

}  // namespace

TEST_F(RawFixture, RawFilesHaveTheirSizesAndReadBackToTheBit) {
  FillSide(*a, RecordSide::Iab, 2, 1000);
  FillSide(*a, RecordSide::Vmn, 1, 100, 4);
  ASSERT_TRUE(WriteRawFile(*a, RecordSide::Iab, dir / "a.irw").ok);
  ASSERT_TRUE(WriteRawFile(*a, RecordSide::Vmn, dir / "a.vrw").ok);
  // Version word 4, counts 8, 196 bytes per start and 16 per Iab frame give 4 + 8 + 392 + 16000 =
  // 16404; the .vrw adds a 4-byte channel count and 28-byte frames (8 + 4 + 4 × 4): 4 + 4 + 8 +
  // 196 + 2800 = 3012.
  EXPECT_EQ(FileBytes(dir / "a.irw").size(), 16404u);
  EXPECT_EQ(FileBytes(dir / "a.vrw").size(), 3012u);

  // The other side and the channel count of the reading record data are replaced or kept.
  FillSide(*b, RecordSide::Vmn, 3, 30, 2);
  b->VmnStarts.Starts[0].Electrode[13] = {5, 5};  // P12 has no place on disk
  // Reading the Iab side replaces only it: b's three Vmn starts and channel count of 2 stay.
  ASSERT_TRUE(ReadRawFile(dir / "a.irw", *b, RecordSide::Iab).ok());
  ExpectSidesEqual(*a, *b, RecordSide::Iab);
  EXPECT_EQ(b->VmnStarts.StartCount, 3);
  EXPECT_EQ(b->ChannelCount, 2);
  ASSERT_TRUE(ReadRawFile(dir / "a.vrw", *b, RecordSide::Vmn).ok());
  ExpectSidesEqual(*a, *b, RecordSide::Vmn);
  EXPECT_EQ(b->ChannelCount, 4);
  // The start record is replaced whole, so Electrode[13], which the file does not hold, reads back
  // as zero.
  EXPECT_EQ(b->VmnStarts.Starts[0].Electrode[13].X, 0.0f);

  // Written again from what was read: the same bytes.
  ASSERT_TRUE(WriteRawFile(*b, RecordSide::Vmn, dir / "b.vrw").ok);
  EXPECT_EQ(FileBytes(dir / "a.vrw"), FileBytes(dir / "b.vrw"));
}

TEST_F(RawFixture, SavedStateRoundTripsWithResultsAndSettings) {
  FillSide(*a, RecordSide::Iab, 2, 300);
  FillSide(*a, RecordSide::Vmn, 2, 300, 3);
  const TSavedSettings s = SomeSettings();
  ASSERT_TRUE(WriteSavedState(*a, results, s, dir / "none.xrw").ok);
  AddResults(results, 3);
  results.TimeOffset = -1.25;
  ASSERT_TRUE(WriteSavedState(*a, results, s, dir / "three.xrw").ok);
  // Each result entry adds 16584 bytes over the empty list's file.
  EXPECT_EQ(FileBytes(dir / "three.xrw").size() - FileBytes(dir / "none.xrw").size(), 3u * 16584u);

  // A longer record before: nothing of it stays.
  FillSide(*b, RecordSide::Vmn, 5, 600, 6);
  b->VmnStarts.Starts[1].Electrode[13] = {7, 7};
  TResultList read;
  AddResults(read, 9);
  TSavedSettings got;
  got.Reserved[0] = 5;
  // b held a longer Vmn side with 6 channels and the list 9 entries; the read must replace both
  // completely.
  const RawReadResult r = ReadSavedState(dir / "three.xrw", *b, read, got, false);
  ASSERT_TRUE(r.ok()) << r.message;
  ExpectSidesEqual(*a, *b, RecordSide::Iab);
  ExpectSidesEqual(*a, *b, RecordSide::Vmn);
  EXPECT_EQ(b->ChannelCount, 3);
  EXPECT_EQ(b->VmnStarts.Starts[1].Electrode[13].X, 0.0f);
  // Channel slots past the file's 3 are cleared, not kept from b's earlier 6.
  EXPECT_EQ(b->VmnFrames[0].Sample.Value[5], 0.0f);
  ASSERT_EQ(read.Count, 3);
  EXPECT_EQ(read.TimeOffset, -1.25);
  EXPECT_EQ(read.Entries[2].Vp, 3.5f);
  EXPECT_EQ(read.Entries[2].Curve[799], -4.0f);
  EXPECT_EQ(got.Timing, s.Timing);
  EXPECT_EQ(got.ProcessFlags, s.ProcessFlags);
  EXPECT_EQ(got.FilterFlags, s.FilterFlags);
  EXPECT_EQ(got.ProcessExtra, s.ProcessExtra);
  EXPECT_EQ(got.IpMode, s.IpMode);
  EXPECT_EQ(got.Option, s.Option);
  EXPECT_EQ(got.Reserved[0], 5);  // the reserved block is not read back

  // Reserved[0] goes back to 0 so the rewrite can match three.xrw byte for byte.
  got.Reserved[0] = 0;
  ASSERT_TRUE(WriteSavedState(*b, read, got, dir / "again.xrw").ok);
  EXPECT_EQ(FileBytes(dir / "three.xrw"), FileBytes(dir / "again.xrw"));
}

TEST_F(RawFixture, OtherVersionWordsAreRefusedBeforeAnythingIsTouched) {
  FillSide(*a, RecordSide::Iab, 1, 10);
  ASSERT_TRUE(WriteRawFile(*a, RecordSide::Iab, dir / "v.irw").ok);
  std::vector<uint8_t> bytes = FileBytes(dir / "v.irw");
  // Bytes 0 and 1 become 0 and 1, a version word of 256, which both readers must refuse before
  // changing b or the list.
  bytes[0] = 0;
  bytes[1] = 1;  // 256
  WriteBytes(dir / "v.irw", bytes);
  WriteBytes(dir / "v.xrw", bytes);
  FillSide(*b, RecordSide::Iab, 2, 50);
  FillSide(*b, RecordSide::Vmn, 2, 50);
  AddResults(results, 2);
  TSavedSettings s = SomeSettings();
  EXPECT_EQ(ReadRawFile(dir / "v.irw", *b, RecordSide::Iab).status, RawReadResult::Refused);
  EXPECT_EQ(ReadSavedState(dir / "v.xrw", *b, results, s, false).status, RawReadResult::Refused);
  EXPECT_EQ(b->IabStarts.FrameCount, 50);
  EXPECT_EQ(b->VmnStarts.FrameCount, 50);
  EXPECT_EQ(results.Count, 2);
  // A missing file reports CannotOpen, again without touching b.
  EXPECT_EQ(ReadRawFile(dir / "none.irw", *b, RecordSide::Iab).status, RawReadResult::CannotOpen);
  EXPECT_EQ(b->IabStarts.FrameCount, 50);
}

// Files damaged in each part: the sides they would replace are left empty, a saved state's
// result list reset and the settings untouched.
TEST_F(RawFixture, DamagedFilesLeaveTheSidesEmptyAndTheSettings) {
  FillSide(*a, RecordSide::Iab, 2, 40);
  FillSide(*a, RecordSide::Vmn, 2, 40, 2);
  AddResults(results, 2);
  const TSavedSettings saved = SomeSettings();
  ASSERT_TRUE(WriteRawFile(*a, RecordSide::Iab, dir / "g.irw").ok);
  ASSERT_TRUE(WriteRawFile(*a, RecordSide::Vmn, dir / "g.vrw").ok);
  ASSERT_TRUE(WriteSavedState(*a, results, saved, dir / "g.xrw").ok);
  const std::vector<uint8_t> irw = FileBytes(dir / "g.irw"), vrw = FileBytes(dir / "g.vrw"), xrw = FileBytes(dir / "g.xrw");
  // .xrw layout of this fixture: Iab part at 4 (8 + 2 x 196 + 40 x 16 = 1040 bytes), Vmn part at
  // 1044 (4 + 8 + 392 + 40 x 20 = 1204), results at 2248, settings after 2 x 16,584 entries.
  const size_t vmnAt = 1044, resultsAt = 2248, settingsAt = resultsAt + 12 + 2 * 16584;
  // After the 46-byte timing come 12 bytes, two 4-byte words and a 512-byte reserved block; the
  // total checks the offsets above.
  ASSERT_EQ(xrw.size(), settingsAt + 46 + 12 + 4 + 4 + 512);

  struct Case {
    const char* name;
    const char* file;  // extension
    const std::vector<uint8_t>& base;
    size_t at;         // where to write `value`, or where to cut when value is absent
    bool cut;
    int64_t value;     // an int32 written at `at` (or a double when `isDouble`)
    bool isDouble = false;
    const char* says = "";  // part of the reason
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case cuts the file at `at` (resizing past the end appends zero bytes), writes a NaN
  // there, or writes an int32 there; an empty `says` matches any reason. In .irw the counts are at
  // 4 and 8, the per-start arrays from 12, start records from 28 and frames from 404.
  const Case cases[] = {
      {"irw cut in the arrays", "irw", irw, 14, true, 0},
      {"irw cut in the start records", "irw", irw, 12 + 16 + 100, true, 0},
      {"irw cut in the frames", "irw", irw, irw.size() - 5, true, 0},
      {"irw StartCount above capacity", "irw", irw, 4, false, 56251},
      {"irw FrameCount negative", "irw", irw, 8, false, -1},
      {"irw start beyond its frames", "irw", irw, 12 + 12, false, 39},
      {"irw start ChannelCount 21", "irw", irw, 12 + 16 + 116, false, 21},
      {"irw frame time not a number", "irw", irw, 12 + 392, false, 0, true},
      {"vrw cut in the frames", "vrw", vrw, vrw.size() - 1, true, 0},
      {"vrw channels 21", "vrw", vrw, 4, false, 21},
      {"vrw FrameCount above capacity", "vrw", vrw, 12, false, 7200001},
      // Counts that the rest of the file does not match say so, not what their misreading finds.
      {"vrw channel count 0", "vrw", vrw, 4, false, 0, false, "the counts do not match the file's length"},
      {"vrw StartCount 0", "vrw", vrw, 8, false, 0, false, "the counts do not match the file's length"},
      {"irw StartCount 0", "irw", irw, 4, false, 0, false, "the counts do not match the file's length"},
      {"irw bytes after the frames", "irw", irw, irw.size() + 1, true, 0, false, "the counts do not match"},
      {"xrw cut in the Iab part", "xrw", xrw, 500, true, 0},
      {"xrw cut in the Vmn part", "xrw", xrw, vmnAt + 600, true, 0},
      {"xrw cut in the results", "xrw", xrw, resultsAt + 12 + 100, true, 0},
      {"xrw cut in the settings", "xrw", xrw, settingsAt + 10, true, 0},
      {"xrw result Count 513", "xrw", xrw, resultsAt, false, 513},
      {"xrw unsound entry", "xrw", xrw, resultsAt + 12 + 576, false, 4001},
      {"xrw TimeOffset not a number", "xrw", xrw, resultsAt + 4, false, 0, true},
      {"xrw Vmn channels -1", "xrw", xrw, vmnAt, false, -1},
      {"xrw Vmn channels 0", "xrw", xrw, vmnAt, false, 0, false, "the counts do not match the file's length"},
      {"xrw Iab StartCount 0", "xrw", xrw, 4, false, 0, false, "the counts do not match the file's length"},
      {"xrw bytes after the reserved block", "xrw", xrw, xrw.size() + 4, true, 0, false, "the counts do not match"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy and a b refilled with 3 starts, 60 frames and 5 channels,
    // so what the failed read cleared is visible.
    std::vector<uint8_t> bytes = c.base;
    if (c.cut) {
      bytes.resize(c.at);
    } else if (c.isDouble) {
      std::memcpy(bytes.data() + c.at, &nan, 8);
    } else {
      const int32_t v = static_cast<int32_t>(c.value);
      std::memcpy(bytes.data() + c.at, &v, 4);
    }
    const auto path = dir / (std::string("d.") + c.file);
    WriteBytes(path, bytes);
    FillSide(*b, RecordSide::Iab, 3, 60);
    FillSide(*b, RecordSide::Vmn, 3, 60, 5);
    TResultList list;
    AddResults(list, 4);
    TSavedSettings s;
    RawReadResult r;
    const std::string ext = c.file;
    if (ext == "xrw")
      r = ReadSavedState(path, *b, list, s, false);
    else
      r = ReadRawFile(path, *b, ext == "irw" ? RecordSide::Iab : RecordSide::Vmn);
    // Damaged files fail rather than being refused; the message is the path, a colon and the
    // reason.
    EXPECT_EQ(r.status, RawReadResult::Failed) << c.name;
    EXPECT_NE(r.reason.find(c.says), std::string::npos) << c.name << ": " << r.reason;
    EXPECT_EQ(r.message, path.string() + ": " + r.reason) << c.name;
    // .irw clears only Iab, .vrw only Vmn and the channel count, .xrw both sides and the result
    // list; the fresh settings, IpMode 0 and Option 8, stay.
    const bool iab = ext != "vrw", vmn = ext != "irw";
    EXPECT_EQ(b->IabStarts.StartCount == 0 && b->IabStarts.FrameCount == 0, iab) << c.name;
    EXPECT_EQ(b->VmnStarts.StartCount == 0 && b->VmnStarts.FrameCount == 0, vmn) << c.name;
    EXPECT_EQ(b->ChannelCount, vmn ? 0 : 5) << c.name;
    EXPECT_EQ(list.Count, ext == "xrw" ? 0 : 4) << c.name;
    EXPECT_EQ(s.IpMode, 0) << c.name;
    EXPECT_EQ(s.Option, 8u) << c.name;
  }
}

TEST_F(RawFixture, SavedStateWriterTakesOnlyOffsetsItsReaderTakes) {
  FillSide(*a, RecordSide::Vmn, 1, 10);
  const TSavedSettings settings;
  const double inf = std::numeric_limits<double>::infinity();
  // ±MaxTimeOffsetSeconds are written and read back exactly; 1e12, infinity and NaN are refused
  // with a message naming TimeOffset, and no file is created.
  const struct {
    double offset;
    bool written;
  } cases[] = {{MaxTimeOffsetSeconds, true}, {-MaxTimeOffsetSeconds, true}, {1e12, false}, {-1e12, false},
               {inf, false}, {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    results.TimeOffset = c.offset;
    const auto path = dir / "offset.xrw";
    // Removing the file first lets the exists check show whether a refused write left anything
    // behind.
    std::filesystem::remove(path);
    const RawWriteResult w = WriteSavedState(*a, results, settings, path);
    EXPECT_EQ(w.ok, c.written) << w.message;
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    if (!c.written) {
      EXPECT_NE(w.message.find("TimeOffset"), std::string::npos) << w.message;
      continue;
    }
    TResultList back;
    TSavedSettings s;
    EXPECT_TRUE(ReadSavedState(path, *b, back, s, false).ok());
    EXPECT_EQ(back.TimeOffset, c.offset);
  }
}

TEST_F(RawFixture, OnlyRegularFilesAreOpenedAndWithoutWaiting) {
  // A FIFO, a folder or a device named .irw/.vrw/.xrw/.srw: refused at once with what it is, and
  // nothing touched. A missing file says so.
  for (const char* ext : {".irw", ".vrw", ".xrw", ".srw"}) {
    // Each extension gets a fresh folder of non-regular files, plus a missing name whose reason is
    // the usual "No such file or directory".
    TempDir here;
    auto bad = MakeNonRegularFiles(here.path(), ext);
    bad.push_back({"missing", here / (std::string("none") + ext), "No such file or directory"});
    for (const NonRegularFile& f : bad) {
      SCOPED_TRACE(f.path.filename().string());
      FillSide(*b, RecordSide::Iab, 2, 50);
      FillSide(*b, RecordSide::Vmn, 2, 50);
      TResultList list;
      AddResults(list, 2);
      TSavedSettings s;
      RawReadResult r;
      const std::string e = ext;
      // The read runs under EndsWithin with a limit of 5, so an open that waited, as one on a FIFO
      // can, fails the test instead of hanging it.
      EXPECT_TRUE(EndsWithin(
          5,
          [&] {
            // .srw goes through ReadSavedState with true, the older layout; .xrw with false.
            r = e == ".irw"   ? ReadRawFile(f.path, *b, RecordSide::Iab)
                : e == ".vrw" ? ReadRawFile(f.path, *b, RecordSide::Vmn)
                              : ReadSavedState(f.path, *b, list, s, e == ".srw");
          },
          bad[0].path));
      EXPECT_EQ(r.status, RawReadResult::CannotOpen);
      EXPECT_EQ(r.reason, f.reason);
      EXPECT_EQ(r.message, "Cannot open file : " + f.path.string() + "\n" + f.reason);
      // Nothing was opened, so b and the list keep what they held.
      EXPECT_EQ(b->IabStarts.FrameCount, 50);
      EXPECT_EQ(b->VmnStarts.FrameCount, 50);
      EXPECT_EQ(list.Count, 2);
    }
  }
}

// An .srw of the full image size, sparse: only the used parts hold data.
TEST_F(RawFixture, SparseOlderStateRestoresBothSidesAndKeepsTheOption) {
  const auto path = dir / "old.srw";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate gives the file the full image size with holes that read as zeros, so only the fields
  // below need writing.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(SrwFileSize)), 0);
  auto put = [&](uint64_t at, const void* p, size_t n) {
    ASSERT_EQ(::pwrite(fd, p, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
  };
  auto putI32 = [&](uint64_t at, int32_t v) { put(at, &v, 4); };
  auto putF64 = [&](uint64_t at, double v) { put(at, &v, 8); };
  auto putF32 = [&](uint64_t at, float v) { put(at, &v, 4); };
  putI32(0, 512);
  putI32(4, 3);  // ChannelCount
  // The Vmn table's two arrays are 225000 bytes apart and its start images begin 450000 in; Vmn
  // frames take 96 bytes (8 time, 4 flags, 20 floats), Iab frames 16.
  const uint64_t vmnTable = 8, vmnFrames = 19575020, iabTable = 710775020, iabFrames = 730350028;
  const uint64_t resultsAt = 845550028, settingsAt = 854041052;
  putI32(vmnTable, 1);
  putI32(vmnTable + 4, 5);
  putI32(vmnTable + 8 + 225000, 5);  // StartFrameCount[0]
  TStartRecord start;
  start.ChannelCount = 3;
  start.Electrode[13] = {1.5f, 2.5f};  // P12 is part of the image
  start.RsCheck[7] = 3.0f;
  unsigned char image[StartRecordImageSize];
  EncodeStartRecordImage(start, image);
  put(vmnTable + 8 + 450000, image, sizeof image);
  for (int k = 0; k < 5; ++k) {
    putF64(vmnFrames + 96 * k, 45000.5 + k / 8640000.0);
    putI32(vmnFrames + 96 * k + 8, (k << 8) | 0x30);
    putF32(vmnFrames + 96 * k + 12 + 8, 2.0f + static_cast<float>(k));
    putF32(vmnFrames + 96 * k + 12 + 4 * 19, 99.0f);  // past the channel count
  }
  putI32(iabTable, 1);
  putI32(iabTable + 4, 2);
  putI32(iabTable + 8 + 225000, 2);
  for (int k = 0; k < 2; ++k) {
    putF64(iabFrames + 16 * k, 45000.25);
    putF32(iabFrames + 16 * k + 12, 250.0f);
  }
  TResultList list;
  AddResults(list, 2);
  putI32(resultsAt, 2);
  // TimeOffset follows a fixed block of 512 entries: 8 + 512 × 16584 = 8491016.
  putF64(resultsAt + 8491016, 0.75);
  for (int i = 0; i < 2; ++i) {
    std::vector<unsigned char> entry(ResultEntryImageSize);
    EncodeResultEntry(list.Entries[static_cast<size_t>(i)], entry.data());
    put(resultsAt + 8 + 16584 * static_cast<uint64_t>(i), entry.data(), entry.size());
  }
  unsigned char timing[IpTimingImageSize];
  EncodeIpTiming(SomeSettings().Timing, timing);
  put(settingsAt, timing, sizeof timing);
  // ProcessFlags, FilterFlags, ProcessExtra and IpMode follow the 46-byte timing at 4-byte steps.
  putI32(settingsAt + 46, 0x9);
  putI32(settingsAt + 50, 0x2);
  putI32(settingsAt + 54, 7);
  putI32(settingsAt + 58, 2);
  ::close(fd);

  TResultList read;
  TSavedSettings s;
  // Option is set to 0x4 beforehand and must still be 0x4 after the .srw read.
  s.Option = 0x4;
  const RawReadResult r = ReadSavedState(path, *b, read, s, true);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(b->ChannelCount, 3);
  EXPECT_EQ(b->VmnStarts.FrameCount, 5);
  EXPECT_EQ(b->VmnStarts.Starts[0].Electrode[13].Y, 2.5f);
  EXPECT_EQ(b->VmnStarts.Starts[0].RsCheck[7], 3.0f);
  // Frame 4's Value[2] is 2 + 4 = 6; the 99 in slot 19 lies past the 3 channels and is dropped.
  EXPECT_EQ(b->VmnFrames[4].Sample.Value[2], 6.0f);
  EXPECT_EQ(b->VmnFrames[4].Sample.Value[19], 0.0f);
  EXPECT_EQ(b->IabStarts.FrameCount, 2);
  EXPECT_EQ(b->IabFrames[1].Sample.Current, 250.0f);
  EXPECT_EQ(read.Count, 2);
  EXPECT_EQ(read.TimeOffset, 0.75);
  EXPECT_EQ(read.Entries[1].Vp, 2.5f);
  EXPECT_EQ(s.Timing, SomeSettings().Timing);
  EXPECT_EQ(s.ProcessFlags, 0x9u);
  EXPECT_EQ(s.FilterFlags, 0x2u);
  EXPECT_EQ(s.ProcessExtra, 7u);
  EXPECT_EQ(s.IpMode, 2);
  EXPECT_EQ(s.Option, 0x4u);

  // One byte short: refused, both sides emptied.
  std::filesystem::resize_file(path, SrwFileSize - 1);
  EXPECT_EQ(ReadSavedState(path, *b, read, s, true).status, RawReadResult::Failed);
  EXPECT_EQ(b->VmnStarts.FrameCount, 0);
  EXPECT_EQ(read.Count, 0);
}

// Long runs of frames are read in parts side by side: the same frames as a read in one part, and
// a damaged frame in the last part still fails the whole read.
TEST_F(RawFixture, LongFrameRunsReadInPartsAsInOne) {
  // 200001 frames with 7 channels make 40-byte frames (8 + 4 + 28), so the last frame's time
  // starts 40 bytes before the end.
  FillSide(*a, RecordSide::Vmn, 3, 200001, 7);
  ASSERT_TRUE(WriteRawFile(*a, RecordSide::Vmn, dir / "long.vrw").ok);
  ASSERT_TRUE(ReadRawFile(dir / "long.vrw", *b, RecordSide::Vmn).ok());
  ExpectSidesEqual(*a, *b, RecordSide::Vmn);

  std::vector<uint8_t> bytes = FileBytes(dir / "long.vrw");
  const double inf = std::numeric_limits<double>::infinity();
  std::memcpy(bytes.data() + bytes.size() - 40, &inf, 8);  // the last frame's date-time
  WriteBytes(dir / "long.vrw", bytes);
  const RawReadResult r = ReadRawFile(dir / "long.vrw", *b, RecordSide::Vmn);
  EXPECT_EQ(r.status, RawReadResult::Failed);
  // The failure names the last frame, index 200000, and the Vmn side is emptied.
  EXPECT_NE(r.message.find("frame 200000"), std::string::npos) << r.message;
  EXPECT_EQ(b->VmnStarts.FrameCount, 0);
}
