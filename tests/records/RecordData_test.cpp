#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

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
  uint32_t s = 1;
  DateTimeToSeconds(s, EncodeDate(1990, 1, 1) + EncodeTime(0, 0, 0, 999));
  EXPECT_EQ(s, 0u);  // the milliseconds are dropped
  DateTimeToSeconds(s, EncodeDate(1990, 1, 2));
  EXPECT_EQ(s, 86400u);
  SecondsToDateTime(700000000, t);
  EXPECT_DOUBLE_EQ(t, EncodeDate(2012, 3, 7) + EncodeTime(20, 26, 40, 0));
}

TEST(RecordTime, NmeaToDegrees) {
  EXPECT_NEAR(NmeaToDegrees(4530.0f), 45.5f, 1e-5);
  EXPECT_NEAR(NmeaToDegrees(-4530.0f), -45.5f, 1e-5);
  EXPECT_EQ(NmeaToDegrees(0.0f), 0.0f);
}

TEST(RecordData, BuildingItCommitsAlmostNoMemory) {
  auto resident = [] {
    long pages = 0, rss = 0;
    std::ifstream("/proc/self/statm") >> pages >> rss;
    return rss * 4096L;
  };
  const long before = resident();
  auto data = std::make_unique<TRecordData>();
  EXPECT_LT(resident() - before, 16L << 20);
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
  ASSERT_TRUE(WriteStartRecord(table, f, 3));  // index == StartCount writes nothing
  EXPECT_EQ(std::ftell(f), 0);
  ASSERT_TRUE(WriteStartRecords(table, f));
  std::fclose(f);
  EXPECT_EQ(std::filesystem::file_size(path), 3 * StartRecordDiskSize);

  auto back = std::make_unique<TRecordData>();
  back->IabStarts.StartCount = 3;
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
  EXPECT_FALSE(ReadStartRecords(partial->VmnStarts, f));
  std::fclose(f);
  EXPECT_EQ(partial->VmnStarts.Starts[1].Electrode[12].X, 112.0f);
}
