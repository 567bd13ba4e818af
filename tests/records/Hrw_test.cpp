/*
 * Tests ReadHrwFile, which reads a file of header, result and footer blocks into the Vmn start and
 * frame tables of a TRecordData. Each test builds its bytes with HrwBuilder, writes them under a
 * TempDir through the fixture, and checks the starts, frames, flags, positions and warnings. A
 * file cut short must keep its complete blocks and give one warning. A malformed file must leave
 * the side empty, and one that cannot be opened must leave it unchanged. GeoCoordinate, the NMEA
 * conversions and THrwRecord's footer accessor are checked alongside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GeoCoordinate.h"
#include "Hrw.h"
#include "HrwBuilder.h"
#include "NonRegularFiles.h"
#include "TempDir.h"
#include "Tools.h"

namespace {

constexpr uint32_t T0 = 1057046400;  // 2023-07-01 08:00:00

// records lives on the heap and persists across Read calls within a test, so a later read shows
// what an earlier one leaves behind.
struct HrwFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();

  // Every call rewrites the same r.hrw, so only the builder passed last is read.
  HrwReadResult Read(const HrwBuilder& b) {
    const auto path = dir / "r.hrw";
    WriteBytes(path, b.bytes());
    return ReadHrwFile(path, *records);
  }
  const TStartRecord& Start(int i) const { return records->VmnStarts.Starts[i]; }
};

// Frame times are TDateTime values counted in days, so differences from this are multiplied by
// 86400 to give seconds.
TDateTime Seconds(uint32_t s) {
  TDateTime t;
  SecondsToDateTime(s, t);
  return t;
}

}  // namespace

TEST_F(HrwFixture, SixThousandResultsMakeOneStartOfFrames) {
  HrwBlockSpec spec;
  spec.setting0 = 0x100;  // low byte 0: frame flag bit 1
  HrwBuilder b;
  b.header(spec);
  // The last argument marks only the first result. Putting k in the third value makes every frame
  // identifiable.
  for (int32_t k = 0; k < 6000; ++k) b.result(T0, k, {1.5, -2.25, static_cast<double>(k)}, k == 0 ? 1 : 0);
  const HrwReadResult r = Read(b);
  ASSERT_TRUE(r.ok()) << r.message;
  const TStartTable& t = records->VmnStarts;
  EXPECT_EQ(t.StartCount, 1);
  EXPECT_EQ(t.FrameCount, 6000);
  EXPECT_EQ(t.StartFrameCount[0], 6000);
  EXPECT_EQ(records->ChannelCount, 3);
  EXPECT_EQ(Start(0).ChannelCount, 3);
  // SpareWords[2] holds the index of the start's last result: 5999 here, and 0 for a start without
  // results.
  EXPECT_EQ(Start(0).SpareWords[2], 5999);
  const TVmnFrame& last = records->VmnFrames[5999];
  // Results are 10 ms apart by index, so frame 5999 lies 59.99 s after T0.
  EXPECT_NEAR((last.Time - Seconds(T0)) * 86400.0, 59.99, 1e-6);
  // The value count sits from bit 4, the result index from bit 8, bit 1 comes from the zero low
  // setting byte, and bit 0 marks only the first result.
  EXPECT_EQ(last.Sample.Flags, (3u << 4) | (5999u << 8) | 0x2);
  EXPECT_EQ(records->VmnFrames[0].Sample.Flags, (3u << 4) | 0x3);
  EXPECT_EQ(last.Sample.Value[2], 5999.0f);
  EXPECT_EQ(last.Sample.Value[3], 0.0f);
}

TEST_F(HrwFixture, FooterAfterTheResultsGivesTheSettings) {
  HrwBlockSpec head, foot;
  head.code = 7;
  head.electrodes[0][0] = 1;
  foot.code = 9;
  foot.electrodes[0][0] = 10;     // Ca X
  foot.electrodes[3][1] = 13;     // P2 Y
  foot.electrodes[22][0] = 21;    // P21 X, from channel block 19
  foot.altitude = 123.5;
  foot.stampByte3 = 0xFD;
  foot.rs[19] = 4.5;
  foot.currentUa = 2500;
  foot.setting0 = 1;              // low byte not 0: flag bit 1 clear
  head.setting0 = 0;
  HrwBuilder b;
  // The footer written after the results replaces the header's settings for the start: code 9
  // instead of 7, and electrode X 10 instead of 1.
  b.header(head).result(T0, 0, {1}).result(T0, 1, {2}).footer(foot);
  ASSERT_TRUE(Read(b).ok());
  const TStartRecord& s = Start(0);
  EXPECT_EQ(s.HeaderCode, 9.0f);
  EXPECT_EQ(s.Electrode[0].X, 10.0f);
  EXPECT_EQ(s.Electrode[3].Y, 13.0f);
  EXPECT_EQ(s.Electrode[22].X, 21.0f);
  EXPECT_EQ(s.AltitudeZ, 123.5f);
  EXPECT_EQ(s.StampCode, 5);
  EXPECT_EQ(s.RsCheck[19], 4.5f);
  // The 2500 in the footer's current field is read as 2.5, a factor of 1000.
  EXPECT_EQ(s.InjectedCurrent, 2.5f);
  EXPECT_EQ(records->VmnFrames[1].Sample.Flags & 0x2, 0u);
}

TEST_F(HrwFixture, StartsRecordsAndSkipsOtherBlocks) {
  HrwBlockSpec spec;
  spec.acqChannelCount = 4;
  HrwBuilder b;
  b.header(spec).result(T0, 0, {1, 2});
  b.words({5, 77, 88});  // a tag-5 block: skipped four bytes at a time
  b.header(spec);        // a record without results
  b.header(spec).result(T0 + 10, 0, {3, 4}).result(T0 + 10, 1, {5, 6});
  ASSERT_TRUE(Read(b).ok());
  const TStartTable& t = records->VmnStarts;
  ASSERT_EQ(t.StartCount, 3);
  EXPECT_EQ(t.FrameCount, 3);
  // A start without results gets FirstFrame 1, the next frame's index, and the following start
  // begins at that same frame.
  EXPECT_EQ(t.FirstFrame[1], 1);
  EXPECT_EQ(t.StartFrameCount[1], 0);
  // The start's channel count comes from the acquisition block (4), although its results carry 2
  // values.
  EXPECT_EQ(Start(1).ChannelCount, 4);  // from the acquisition block
  EXPECT_EQ(Start(1).SpareWords[2], 0);
  EXPECT_EQ(t.FirstFrame[2], 1);
  EXPECT_EQ(records->ChannelCount, 4);
  EXPECT_EQ(records->VmnFrames[2].Sample.Value[1], 6.0f);
}

// A record of 2 values, then one of 7, read after a record of 12 values: the frames widen for
// the second and keep every value of the first; nothing of the earlier read stays.
TEST_F(HrwFixture, ResultsWithMoreValuesWidenTheFramesAndNothingOfAnEarlierReadStays) {
  HrwBuilder wide;
  wide.header(HrwBlockSpec{});
  for (int32_t k = 0; k < 400; ++k) wide.result(T0, k, std::vector<double>(12, 99.0));
  ASSERT_TRUE(Read(wide).ok());
  records->ChannelCount = 0;  // the largest of the reads: the opener starts it from 0

  // Each frame and channel gets a distinct value; frame 300, channel 6 is 303.5.
  const auto value = [](int32_t k, int c) { return static_cast<double>(k) + 0.5 * (c + 1); };
  HrwBuilder b;
  b.header(HrwBlockSpec{});
  for (int32_t k = 0; k < 300; ++k) b.result(T0, k, {value(k, 0), value(k, 1)});
  b.header(HrwBlockSpec{});
  for (int32_t k = 0; k < 50; ++k) {
    std::vector<double> v;
    for (int c = 0; c < 7; ++c) v.push_back(value(300 + k, c));
    b.result(T0 + 10, k, v);
  }
  ASSERT_TRUE(Read(b).ok());
  ASSERT_EQ(records->VmnStarts.FrameCount, 350);
  EXPECT_EQ(records->ChannelCount, 7);
  // After widening, frames hold 7 values and the 2-value frames keep theirs with zeros beyond.
  // Nothing from the earlier 12-value read appears in channels 7 and up.
  EXPECT_EQ(records->VmnFrames.HeldValues(), 7);
  for (int32_t k = 0; k < 350; ++k) {
    const int n = k < 300 ? 2 : 7;
    for (int c = 0; c < MaxVmnChannels; ++c)
      ASSERT_EQ(records->VmnFrames[k].Sample.Value[c], c < n ? static_cast<float>(value(k, c)) : 0.0f) << k << " " << c;
  }
}

TEST_F(HrwFixture, PositionsAndReceiverReadings) {
  struct Case {
    const char* name;
    int kind, zone;
    char hemisphere;
    double easting, northing;
    float battery, temperature;
    bool south;          // latitude below 0
    float latitude, longitude;  // NMEA, checked when not south
    int16_t rxBattery, rxTemperature;
    bool warning;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  // Battery and temperature are truncated toward zero into int16: 12.9 gives 12 and -3.7 gives -3.
  // NaN and 40000 give 0.
  const Case cases[] = {
      {"equator at 3 E", 2, 31, 'N', 500000, 0, 12.9f, -3.7f, false, 0, 300.0f, 12, -3, false},
      {"lower-case s is south", 2, 31, 's', 500000, 5000000, 0, 0, true, 0, 0, 0, 0, false},
      {"any other letter is south", 2, 31, 'x', 500000, 5000000, nan, 40000, true, 0, 0, 0, 0, false},
      {"no GPS fix: zone 0 and zeros", 2, 0, 0, 0, 0, 0, 0, false, 0, 0, 0, 0, true},
      {"other kind: no position", 1, 31, 'N', 500000, 0, 0, 0, false, 0, 0, 0, 0, false},
      // GeographicLib gives NaN for NaN input without throwing: that does not convert either.
      {"NaN easting", 2, 31, 'N', dnan, 0, 0, 0, false, 0, 0, 0, 0, true},
      {"NaN northing", 2, 31, 'N', 500000, dnan, 0, 0, false, 0, 0, 0, 0, true},
      {"infinite northing", 2, 31, 'N', 500000, std::numeric_limits<double>::infinity(), 0, 0, false, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    HrwBlockSpec spec;
    spec.positionKind = c.kind;
    spec.zone = c.zone;
    spec.hemisphere = c.hemisphere;
    spec.easting = c.easting;
    spec.northing = c.northing;
    spec.battery = c.battery;
    spec.temperature = c.temperature;
    HrwBuilder b;
    b.header(spec);
    const HrwReadResult r = Read(b);
    ASSERT_TRUE(r.ok()) << c.name;
    const TStartRecord& s = Start(0);
    // South cases check only the latitude's sign. Longitude 300 is NMEA for 3°00′, the central
    // meridian of zone 31, where easting 500000 lies.
    if (c.south) {
      EXPECT_LT(s.Latitude, 0) << c.name;
      EXPECT_NEAR(s.Longitude, 300.0f, 0.01f) << c.name;
    } else {
      EXPECT_NEAR(s.Latitude, c.latitude, 1e-4) << c.name;
      EXPECT_NEAR(s.Longitude, c.longitude, 1e-4) << c.name;
    }
    EXPECT_EQ(s.RxBattery, c.rxBattery) << c.name;
    EXPECT_EQ(s.RxTemperature, c.rxTemperature) << c.name;
    // Exactly one warning when a kind-2 position cannot be converted (zone 0, NaN or infinite),
    // and none otherwise, kind 1 included.
    EXPECT_EQ(r.warnings.size(), c.warning ? 1u : 0u) << c.name;
  }
  // NMEA is whole degrees times 100 plus minutes: 45.5° gives 45·100 + 30 = 4530, and -3.25° gives
  // -(300 + 15).
  EXPECT_DOUBLE_EQ(DegreesToNmea(45.5), 4530.0);
  EXPECT_DOUBLE_EQ(DegreesToNmea(-3.25), -315.0);
  EXPECT_NEAR(NmeaToDegrees(static_cast<float>(DegreesToNmea(45.5))), 45.5f, 1e-5);
  const GeoCoordinate p(31, 'N', 500000, 0);
  EXPECT_NEAR(p.latitude(), 0, 1e-9);
  EXPECT_NEAR(p.longitude(), 3, 1e-9);
}

TEST_F(HrwFixture, BlocksCutByTheEndOfTheFileAreDropped) {
  HrwBlockSpec head, foot;
  head.code = 1;
  foot.code = 2;
  HrwBuilder full;
  full.header(head).result(T0, 0, {1}).result(T0, 1, {2});
  // resultsEnd is the offset where the footer begins.
  const size_t resultsEnd = full.bytes().size();
  full.footer(foot);
  HrwBuilder withResultCut;
  withResultCut.header(head).result(T0, 0, {1}).result(T0, 1, {2, 3});
  HrwBuilder withHeaderCut;
  withHeaderCut.header(head).result(T0, 0, {1}).header(head);
  const struct {
    const char* name;
    const HrwBuilder& b;
    size_t keep;
    int32_t starts, frames;
    float code;
  } cases[] = {
      {"footer cut: the header serves", full, full.bytes().size() - 1, 1, 2, 1.0f},
      {"result cut inside its values", withResultCut, withResultCut.bytes().size() - 3, 1, 1, 1.0f},
      {"result cut inside its head", full, resultsEnd - 24 + 10, 1, 1, 1.0f},
      {"second header cut: its record dropped", withHeaderCut, withHeaderCut.bytes().size() - 100, 1, 1, 1.0f},
  };
  // Only the first keep bytes are written. The read must still succeed with one warning, dropping
  // the cut block and keeping the complete ones. resultsEnd - 24 + 10 keeps 10 bytes of the span
  // the test gives the last one-value result.
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.b.bytes().begin(), c.b.bytes().begin() + static_cast<std::ptrdiff_t>(c.keep));
    WriteBytes(dir / "cut.hrw", bytes);
    const HrwReadResult r = ReadHrwFile(dir / "cut.hrw", *records);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.message;
    EXPECT_EQ(r.warnings.size(), 1u) << c.name;
    EXPECT_EQ(records->VmnStarts.StartCount, c.starts) << c.name;
    EXPECT_EQ(records->VmnStarts.FrameCount, c.frames) << c.name;
    // HeaderCode 1 in every case shows that no settings are taken from a cut footer.
    EXPECT_EQ(Start(0).HeaderCode, c.code) << c.name;
  }
}

TEST_F(HrwFixture, MalformedFilesLeaveTheSideEmpty) {
  HrwBlockSpec spec;
  HrwBlockSpec wide;
  wide.acqChannelCount = 21;
  HrwBuilder good;
  good.header(spec).result(T0, 0, {1, 2});
  HrwBuilder tooMany;
  tooMany.header(spec).result(T0, 0, {1}).resultWithCount(T0, 1, 21, std::vector<double>(21, 0.0));
  HrwBuilder negative;
  negative.header(spec).resultWithCount(T0, 0, -1, {});
  HrwBuilder wideStart;
  wideStart.header(spec).result(T0, 0, {1}).header(wide);
  const struct {
    const char* name;
    const HrwBuilder& b;
    const char* reason;
  } cases[] = {
      {"21 values", tooMany, "result with 21 values"},
      {"negative value count", negative, "result with -1 values"},
      {"start channel count 21", wideStart, "channel count 21"},
  };
  for (const auto& c : cases) {
    // Reading a good file first fills the side, so each case shows that a malformed read clears
    // what was there instead of keeping it.
    ASSERT_TRUE(Read(good).ok());
    records->ChannelCount = 0;
    const HrwReadResult r = Read(c.b);
    EXPECT_EQ(r.status, HrwReadResult::Malformed) << c.name;
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << c.name << ": " << r.message;
    EXPECT_EQ(records->VmnStarts.StartCount, 0) << c.name;
    EXPECT_EQ(records->VmnStarts.FrameCount, 0) << c.name;
    EXPECT_EQ(records->ChannelCount, 0) << c.name;
  }

  EXPECT_EQ(ReadHrwFile(dir / "missing.hrw", *records).status, HrwReadResult::CannotOpen);
  // This five-byte file holds no start and reads as ok with zero starts.
  WriteBytes(dir / "empty.hrw", {9, 0, 0, 0, 3});
  const HrwReadResult empty = ReadHrwFile(dir / "empty.hrw", *records);
  EXPECT_TRUE(empty.ok());
  EXPECT_EQ(records->VmnStarts.StartCount, 0);
}

TEST_F(HrwFixture, OnlyRegularFilesAreOpenedAndWithoutWaiting) {
  // A FIFO would block, /dev/zero would be scanned for ever four bytes at a time, a folder gave
  // "read error": each is refused at once with what it is, the side left as it was.
  auto bad = MakeNonRegularFiles(dir.path(), ".hrw");
  bad.push_back({"missing", dir / "none.hrw", "No such file or directory"});
  for (const NonRegularFile& f : bad) {
    // Preset counts that any read would overwrite: if they are unchanged, the file was refused
    // before the side was touched.
    records->VmnStarts.StartCount = 2;
    records->VmnStarts.FrameCount = 9;
    HrwReadResult r;
    // EndsWithin bounds the call, so an open that blocks fails the test instead of hanging it.
    EXPECT_TRUE(EndsWithin(5, [&] { r = ReadHrwFile(f.path, *records); }, bad[0].path)) << f.label;
    EXPECT_EQ(r.status, HrwReadResult::CannotOpen) << f.label;
    EXPECT_EQ(r.reason, f.reason) << f.label;
    // The message is the fixed prefix, the path, a newline, then the system's reason.
    EXPECT_EQ(r.message, "Cannot open file : " + f.path.string() + "\n" + f.reason) << f.label;
    EXPECT_EQ(records->VmnStarts.StartCount, 2) << f.label;
    EXPECT_EQ(records->VmnStarts.FrameCount, 9) << f.label;
  }
}

// footer() on a record without one throws std::runtime_error carrying this exact text.
TEST(HrwRecord, FooterAccessorThrowsWithoutFooter) {
  THrwRecord r;
  EXPECT_FALSE(r.hasFooter());
  try {
    (void)r.footer();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "footer not exist");
  }
}
