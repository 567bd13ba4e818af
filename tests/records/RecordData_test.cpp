/*
 * Checks the record layer's building blocks: converting between whole seconds and TDateTime,
 * converting the NMEA degrees-and-minutes form to degrees, building a TRecordData without
 * committing its memory, writing start records through a FILE and reading them back, and laying
 * out TVmnFrameStore frames a stride apart. The large record types are held through unique_ptr, so
 * their tables live on the heap. The frame-store tests call Reset or Widen before each write,
 * because the stride those calls choose decides which values a frame keeps.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>

#include "Ondavoheader.h"
#include "TempDir.h"
#include "Tools.h"

using platform::EncodeDate;
using platform::EncodeTime;

TEST(RecordTime, SecondsAndDateTime) {
  TDateTime t;
  SecondsToDateTime(0, t);
  EXPECT_DOUBLE_EQ(t, EncodeDate(1990, 1, 1));
  SecondsToDateTime(86399, t);
  EXPECT_DOUBLE_EQ(t, EncodeDate(1990, 1, 1) + EncodeTime(23, 59, 59, 0));
  // s starts at 1, so the 0 expected below can only come from the call.
  uint32_t s = 1;
  DateTimeToSeconds(s, EncodeDate(1990, 1, 1) + EncodeTime(0, 0, 0, 999));
  EXPECT_EQ(s, 0u);  // the milliseconds are dropped
  DateTimeToSeconds(s, EncodeDate(1990, 1, 2));
  EXPECT_EQ(s, 86400u);
  // 700000000 s is 8101 whole days (699926400 s) plus 73600 s, and 73600 s is 20 h 26 min 40 s
  // into the day.
  SecondsToDateTime(700000000, t);
  EXPECT_DOUBLE_EQ(t, EncodeDate(2012, 3, 7) + EncodeTime(20, 26, 40, 0));
}

// 4530 means 45 degrees and 30 minutes, and 30 / 60 adds the 0.5; a negative input gives a
// negative result.
TEST(RecordTime, NmeaToDegrees) {
  EXPECT_NEAR(NmeaToDegrees(4530.0f), 45.5f, 1e-5);
  EXPECT_NEAR(NmeaToDegrees(-4530.0f), -45.5f, 1e-5);
  EXPECT_EQ(NmeaToDegrees(0.0f), 0.0f);
}

TEST(RecordData, BuildingItCommitsAlmostNoMemory) {
  auto resident = [] {
    long pages = 0, rss = 0;
    // The second field of statm is the resident page count, and multiplying by 4096 assumes a 4
    // KiB page.
    std::ifstream("/proc/self/statm") >> pages >> rss;
    return rss * 4096L;
  };
  const long before = resident();
  auto data = std::make_unique<TRecordData>();
  EXPECT_LT(resident() - before, 16L << 20);
  // Reading the last frame and the last start touches their pages, and both still read zero.
  EXPECT_EQ(data->VmnFrames[MaxFrames - 1].Sample.Flags, 0u);
  EXPECT_EQ(data->VmnStarts.Starts[MaxStarts - 1].ChannelCount, 0);
}

TEST(RecordData, StartRecordsWriteAndReadBackTheirDiskFields) {
  auto data = std::make_unique<TRecordData>();
  TStartTable& table = data->VmnStarts;
  table.StartCount = 3;
  for (int i = 0; i < 3; ++i) {
    TStartRecord& r = table.Starts[i];
    for (int e = 0; e < ElectrodeCount; ++e) r.Electrode[e] = TElectrodeXY(e + i * 100.0f, -e - 0.5f);
    r.Latitude = 4530.25f; r.Longitude = -123.5f; r.InjectedCurrent = 10.5f;
    r.ChannelCount = 10; r.InputRange = 1; r.HeaderCode = 3.5f; r.AltitudeZ = 812;
    for (int k = 0; k < 5; ++k) { r.SpareWords[k] = k + 1; r.TailWords[k] = -k - 1; }
    r.StampCode = 5;
    for (int k = 0; k < MaxVmnChannels; ++k) r.RsCheck[k] = 1000.0f + k;
    r.RxBattery = 124; r.RxTemperature = -7;
  }
  TempDir dir;
  const auto path = (dir / "starts.bin").string();
  FILE* f = std::fopen(path.c_str(), "wb");
  // Index 3 equals StartCount, so the call returns true without writing anything, which the ftell
  // of 0 confirms.
  ASSERT_TRUE(WriteStartRecord(table, f, 3));  // index == StartCount writes nothing
  EXPECT_EQ(std::ftell(f), 0);
  ASSERT_TRUE(WriteStartRecords(table, f));
  std::fclose(f);
  // Three starts take exactly three disk records, with no header before them.
  EXPECT_EQ(std::filesystem::file_size(path), 3 * StartRecordDiskSize);

  auto back = std::make_unique<TRecordData>();
  back->IabStarts.StartCount = 3;
  // RsCheck[5] also keeps its 9 after the read while RsCheck[1] is read from disk, so only part of
  // RsCheck has bytes in the disk image.
  back->IabStarts.Starts[1].Electrode[20] = TElectrodeXY(7, 8);  // no place on disk: kept
  back->IabStarts.Starts[1].RsCheck[5] = 9;
  f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(ReadStartRecords(back->IabStarts, f));
  std::fclose(f);
  const TStartRecord& r = back->IabStarts.Starts[1];
  for (int e = 0; e < DiskElectrodeCount; ++e) {
    EXPECT_EQ(r.Electrode[e].X, e + 100.0f);
    EXPECT_EQ(r.Electrode[e].Y, -e - 0.5f);
  }
  EXPECT_EQ(r.Electrode[20].X, 7);
  EXPECT_EQ(r.RsCheck[5], 9);
  EXPECT_EQ(r.RsCheck[1], 1001.0f);
  EXPECT_EQ(r.Latitude, 4530.25f);
  EXPECT_EQ(r.ChannelCount, 10);
  EXPECT_EQ(r.SpareWords[4], 5);
  EXPECT_EQ(r.TailWords[4], -5);
  EXPECT_EQ(r.StampCode, 5);
  EXPECT_EQ(r.RxBattery, 124);
  EXPECT_EQ(r.RxTemperature, -7);

  // A file that ends inside the third record: two records read.
  std::filesystem::resize_file(path, 2 * StartRecordDiskSize + 100);
  auto partial = std::make_unique<TRecordData>();
  partial->VmnStarts.StartCount = 3;
  f = std::fopen(path.c_str(), "rb");
  // StartCount of 3 asks for three records; the cut file yields false, yet both whole records are
  // filled, as Electrode[12].X of 12 + 100 in start 1 shows.
  EXPECT_FALSE(ReadStartRecords(partial->VmnStarts, f));
  std::fclose(f);
  EXPECT_EQ(partial->VmnStarts.Starts[1].Electrode[12].X, 112.0f);
}

TEST(VmnFrameStore, StrideFollowsTheChannelCount) {
  struct Case {
    int32_t channels;
    size_t stride;
    int32_t held;
  };
  // The rows fit a stride of 12 bytes plus 4 per held value, rounded up to a multiple of 8. For
  // example, 10 channels hold 11 values, giving 12 + 44 = 56; 20 channels hold 20, giving 12 + 80
  // = 92, rounded to 96. Both 0 and 1 channels hold one value.
  const Case cases[] = {{0, 16, 1}, {1, 16, 1}, {2, 24, 3}, {3, 24, 3}, {10, 56, 11}, {15, 72, 15}, {20, 96, 20}};
  auto store = std::make_unique<TVmnFrameStore>();
  EXPECT_EQ(store->Stride(), sizeof(TVmnFrame));  // as constructed: every value
  for (const Case& c : cases) {
    store->Reset(c.channels);
    EXPECT_EQ(store->Stride(), c.stride) << c.channels;
    EXPECT_EQ(store->HeldValues(), c.held) << c.channels;
    // Frames lie a stride apart, and a value past those held reads 0 and takes no write.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&(*store)[3].Time) - store->FrameBytes(0), 3 * static_cast<ptrdiff_t>(c.stride));
    (*store)[0].Sample.Value[c.held] = 5;
    // The write to Value[held] landed in no stored byte, so it reads back 0; the const overload
    // also returns 0 well past the held count.
    EXPECT_EQ((*store)[0].Sample.Value[c.held], 0.0f) << c.channels;
    EXPECT_EQ(std::as_const(*store)[0].Sample.Value[MaxVmnChannels - 1 + c.held], 0.0f) << c.channels;
  }
}

TEST(VmnFrameStore, WideningKeepsEveryValueAndAddsZeros) {
  auto store = std::make_unique<TVmnFrameStore>();
  constexpr int32_t frames = 5000;
  const auto value = [](int32_t k, int32_t c) { return static_cast<float>(k) + 0.125f * static_cast<float>(c + 1); };
  // Every widening from 0, 3 or 10 channels to a larger 3, 11 or 20 is tried; pairs where to is
  // not larger are skipped.
  for (int32_t from : {0, 3, 10}) {
    for (int32_t to : {3, 11, 20}) {
      if (to <= from) continue;
      store->Reset(from);
      const int32_t held = store->HeldValues();
      for (int32_t k = 0; k <= frames; ++k) {
        TVmnFrame f;
        f.Time = 40000 + k;
        // Flags encode k, so a frame moved to the wrong slot shows in Flags as well as in Time.
        f.Sample.Flags = static_cast<uint32_t>(k) * 16 + 1;
        for (int32_t c = 0; c < held; ++c) f.Sample.Value[c] = value(k, c);
        store->Set(k, f);
      }
      store->Widen(to, frames);  // the frame at `frames` is past the count: not kept
      ASSERT_EQ(store->HeldValues(), vmnframes::HeldValues(to));
      for (int32_t k = 0; k < frames; ++k) {
        const TVmnFrame f = store->Get(k);
        ASSERT_EQ(f.Time, 40000 + k) << from << "->" << to << " frame " << k;
        ASSERT_EQ(f.Sample.Flags, static_cast<uint32_t>(k) * 16 + 1) << k;
        // Values below the old held count keep their numbers, and the values the narrower stride
        // had no room for read 0.
        for (int32_t c = 0; c < MaxVmnChannels; ++c)
          ASSERT_EQ(f.Sample.Value[c], c < held ? value(k, c) : 0.0f) << from << "->" << to << " frame " << k << " value " << c;
      }
    }
  }
  // Narrower than it is: nothing moves.
  store->Widen(2, frames);
  // After the loops the store holds 20 values, and Widen(2) leaves that count as it is.
  EXPECT_EQ(store->HeldValues(), 20);
}

TEST(VmnFrameStore, FramesAssignedAcrossStridesTakeWhatTheyHold) {
  // The wide store is left as constructed and holds every value; narrow holds 5 after Reset(4).
  auto wide = std::make_unique<TVmnFrameStore>();
  auto narrow = std::make_unique<TVmnFrameStore>();
  narrow->Reset(4);  // 5 values
  TVmnFrame f;
  f.Time = 123.5;
  f.Sample.Flags = 0x41;
  for (int c = 0; c < MaxVmnChannels; ++c) f.Sample.Value[c] = static_cast<float>(c + 1);
  (*wide)[7] = f;
  (*narrow)[2] = (*wide)[7];
  (*wide)[8] = std::as_const(*narrow)[2];
  const TVmnFrame back = wide->Get(8);
  EXPECT_EQ(back.Time, 123.5);
  EXPECT_EQ(back.Sample.Flags, 0x41u);
  // The frame went through narrow, so values from index 5 up are lost, while Time and Flags
  // survive both copies.
  for (int c = 0; c < MaxVmnChannels; ++c) EXPECT_EQ(back.Sample.Value[c], c < 5 ? c + 1.0f : 0.0f) << c;
}
