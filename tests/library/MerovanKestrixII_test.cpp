/*
 * Tests TMerovanKestrixII, which reads and writes a binary measurement file. The file is a
 * 1029-byte head followed by fixed-layout old records, whose length depends on a kind field.
 * Depending on the version word, a points table, or a data directory with a path table and
 * per-record path indices, also appears. Files are built byte by byte with Put, OldHead and
 * OldRecord, written into a TempDir and read back through read or readOldBin; saved output is
 * inspected with At. Conversions are checked both ways, from TData setters to record offsets
 * through addOldRecord and writeOldBin, and from record bytes to TData getters. The failure cases
 * require that a FormatError leaves the set untouched, and the large-file case routes warnings and
 * message pumping through replaceable library hooks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

#include "ApplicationHooks.h"
#include "ByteStream.h"
#include "LibraryError.h"
#include "MerovanKestrixII.h"
#include "TempDir.h"

namespace {

// Copies with memcpy, so unaligned offsets are fine. There is no bounds check: offset plus
// sizeof(T) must stay within bytes.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T v) {
  // Writes v over existing bytes; the vector is never grown, so it must already be long enough.
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// An old record of a given kind, byte by byte at the offsets of the old layout; its length in a
// file is the kind's.
std::vector<uint8_t> OldRecord(int16_t kind, float vp) {
  // Fills all 304 bytes of the longest layout, then cuts to the kind's size, so shorter kinds lose
  // the trailing fields. The tests below use kind 1 at 280 bytes, kind 2 at 296 and kinds 0 and 7
  // at 248.
  std::vector<uint8_t> r(304, 0);
  Put<int16_t>(r, 0, 30);     // electrode array: read as 10
  Put<int16_t>(r, 2, kind);
  Put<float>(r, 4, 2000.9f);  // time: cut toward zero
  Put<float>(r, 8, 80.0f);
  Put<int16_t>(r, 12, 1);
  Put<int16_t>(r, 14, 0);
  // Electrode x positions; the read test expects getCoefK to come out as 2π from these.
  const float x[4] = {0, 3, 1, 2};
  for (int i = 0; i < 4; ++i) Put<float>(r, 16 + 4 * i, x[i]);
  Put<float>(r, 64, 1.5f);
  Put<float>(r, 68, vp);
  Put<float>(r, 72, 1.0f);
  Put<float>(r, 76, 11.0f);
  Put<float>(r, 80, 0.0f);    // no chargeability: the deviation is Rho's
  Put<float>(r, 84, 0.5f);
  for (int i = 0; i < 20; ++i) Put<float>(r, 88 + 4 * i, static_cast<float>(10 * (i + 1)));
  for (int i = 0; i < 20; ++i) Put<float>(r, 168 + 4 * i, static_cast<float>(i) + 0.5f);
  // The low byte 0x53 packs two 4-bit numbers, channel 3 in the low half and channel count 5 in
  // the high half, matching the read expectations.
  Put<uint32_t>(r, 248, 0x00070000u | 1u << 11 | 1u << 10 | 1u << 8 | 0x53u);
  std::memcpy(r.data() + 252, "NAME", 4);
  // Coordinates are stored as degrees times 100 plus minutes, so −4530 reads back as −45.5.
  Put<float>(r, 264, -4530.0f);
  Put<float>(r, 268, 315.0f);
  Put<float>(r, 272, 12.0f);
  Put<float>(r, 276, 9.0f);
  Put<float>(r, 280, 100.0f);
  Put<float>(r, 284, 12.0f);
  Put<float>(r, 288, 11.0f);
  Put<float>(r, 292, 25.0f);
  Put<double>(r, 296, 45000.5);
  r.resize(TOldRecord::sizeOfKind(kind));
  return r;
}

std::vector<uint8_t> OldHead(uint32_t version) {
  // Version word at 0, byte 4 set to 9, and the title text from offset 5; the rest of the head
  // stays zero.
  std::vector<uint8_t> b(1029, 0);
  Put<uint32_t>(b, 0, version);
  b[4] = 9;
  std::memcpy(b.data() + 5, "old head", 8);
  return b;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Records only the last setActive value and the number of stepIt calls; every other call is
// ignored or returns 0.
class Progress : public TProgressBarInterfaceFrm {
 public:
  int steps = 0, active = 0;
  void show() override {}
  void hide() override {}
  void setMax(int32_t) override {}
  void setPosition(int32_t) override {}
  void setStep(int32_t) override {}
  void setActive(int32_t n) override { active = n; }
  int32_t getMax() override { return 0; }
  int32_t getStep() override { return 0; }
  int32_t getPosition() override { return 0; }
  int32_t isActive() override { return 0; }
  void stepIt() override { ++steps; }
};

}  // namespace

TEST(TMerovanKestrixII, EmptySetSavesA1029ByteFile) {
  TempDir dir;
  TMerovan set;
  set.saveBin((dir / "e.bin").string(), true);
  const std::vector<uint8_t> bytes = FileBytes(dir / "e.bin");
  // An empty set saves only the head: version 0x80000002, byte 4 set to 9, and the title text.
  std::vector<uint8_t> expected(1029, 0);
  Put<uint32_t>(expected, 0, 0x80000002u);
  expected[4] = 9;
  std::memcpy(expected.data() + 5, "export Kestrix III", 18);
  EXPECT_EQ(bytes, expected);

  for (double vp : {1.0, 2.0, 3.0}) {
    TData d;
    d.setVp(vp);
    set.addMeasure(d);
  }
  set.saveBin((dir / "e.bin").string(), true);
  // 1941 − 1029 = 912 = 3 × 304, so saveBin writes each measure as a 304-byte record.
  EXPECT_EQ(FileBytes(dir / "e.bin").size(), 1941u);
}

TEST(TMerovanKestrixII, OldRecordFieldsAtTheirOffsets) {
  // Each value set here is checked at its record offset below; some are changed on the way, such
  // as the ignore flag, the channel numbers, the file name and the coordinates.
  TData d;
  d.setElArray(17);
  d.setTime(2000);
  d.setMdly(80);
  d.setIgnore(5);
  d.setElectrodeXYZ(2, 1.5, -2.5, 0.25);
  d.setPs(-1.5);
  d.setVp(250.5);
  d.setIn(100);
  d.setRho(33);
  d.setMpp(4);
  d.setEtMpp(0.75);
  d.setEtRho(0.125);
  d.setTm(19, 1000);
  d.setMppWindow(0, 9.5);
  d.setChannel(12);
  d.setNbChannel(16);
  d.setOverload(1);
  d.setGapfiller(1);
  d.setMeasureFileName("ABCDEFGHIJKLMNOPQRST");
  d.setLatitude(-45.5);
  d.setLongitude(3.25);
  d.setNbCren(17);
  d.setRsCheck(2.5);
  d.setTxVab(400);
  d.setTxBat(12.5f);
  d.setRxBat(11.5f);
  d.setRxTemperature(28);
  d.setDateTime(45000.75);

  TMerovanKestrixII old;
  old.addOldRecord(d, false);
  ByteSink sink;
  old.writeOldBin(sink);
  const std::vector<uint8_t> file = sink.data();
  ASSERT_EQ(file.size(), 1029u + 304u);
  const std::vector<uint8_t> r(file.begin() + 1029, file.end());
  EXPECT_EQ(At<int16_t>(r, 0), 17);
  // Offset 2 holds the record kind, 3 here, which is why the record is the full 304 bytes.
  EXPECT_EQ(At<int16_t>(r, 2), 3);
  EXPECT_EQ(At<float>(r, 4), 2000.0f);
  EXPECT_EQ(At<float>(r, 8), 80.0f);
  EXPECT_EQ(At<int16_t>(r, 12), 1);
  // setIgnore(5) is stored as 1.
  EXPECT_EQ(At<int16_t>(r, 14), 1);
  // The x, y and z arrays each hold four floats, at 16, 32 and 48; electrode 2 lies 8 bytes into
  // each.
  EXPECT_EQ(At<float>(r, 16 + 8), 1.5f);
  EXPECT_EQ(At<float>(r, 32 + 8), -2.5f);
  EXPECT_EQ(At<float>(r, 48 + 8), 0.25f);
  EXPECT_EQ(At<float>(r, 64), -1.5f);
  EXPECT_EQ(At<float>(r, 68), 250.5f);
  EXPECT_EQ(At<float>(r, 72), 100.0f);
  EXPECT_EQ(At<float>(r, 76), 33.0f);
  EXPECT_EQ(At<float>(r, 80), 4.0f);
  EXPECT_EQ(At<float>(r, 84), 0.75f);  // Et of M
  // The timing value of window 19 sits at 88 + 19 × 4.
  EXPECT_EQ(At<float>(r, 88 + 76), 1000.0f);
  EXPECT_EQ(At<float>(r, 168), 9.5f);
  // Channel 12 and count 16 are each stored in 4 bits as the low bits of n + 6, giving 2 and 6,
  // hence 0x62.
  EXPECT_EQ(At<uint32_t>(r, 248), 0x62u | 1u << 8 | 1u << 9 | 1u << 11);
  // The 20-character name is cut to 11 characters plus a zero in a 12-byte field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 252), 12), std::string("ABCDEFGHIJK\0", 12));
  // −45.5 degrees becomes −4530 and 3.25 becomes 315, in degrees times 100 plus minutes.
  EXPECT_EQ(At<float>(r, 264), -4530.0f);
  EXPECT_EQ(At<float>(r, 268), 315.0f);
  EXPECT_EQ(At<float>(r, 272), 17.0f);
  EXPECT_EQ(At<float>(r, 276), 2.5f);
  EXPECT_EQ(At<float>(r, 280), 400.0f);
  EXPECT_EQ(At<float>(r, 284), 12.5f);
  EXPECT_EQ(At<float>(r, 288), 11.5f);
  EXPECT_EQ(At<float>(r, 292), 28.0f);
  EXPECT_EQ(At<double>(r, 296), 45000.75);
}

TEST(TMerovanKestrixII, ChannelNumbersNear2To31KeepTheirLowBits) {
  // n + 6 kept to 4 bits, without a signed overflow for the largest numbers.
  struct Case {
    int32_t channel;
    uint32_t code;
  };
  // Numbers up to 10, and −1, keep their own low 4 bits, so −1 gives 15. Above 10, the code is the
  // low 4 bits of n + 6: 11 gives 1 and 15 gives 5. For INT32_MAX, n + 6 would overflow an int32,
  // yet the expected code is still 5, and INT32_MAX − 5 gives 0.
  const Case cases[] = {{0, 0}, {10, 10}, {11, 1}, {15, 5}, {-1, 15},
                        {std::numeric_limits<int32_t>::max(), 5}, {std::numeric_limits<int32_t>::max() - 5, 0}};
  for (const Case& c : cases) {
    TMerovan set;
    TData d;
    // Fields are set directly to reach values the setters might change; copyFrom then builds the
    // old records from the TMerovan set.
    d.m_channel = c.channel;
    d.m_nb_channel = c.channel;
    set.addMeasure(d);
    TMerovanKestrixII old;
    old.copyFrom(set, false);
    ASSERT_EQ(old.m_old_records.size(), 1u);
    EXPECT_EQ(old.m_old_records[0].bits & 0xFu, c.code) << c.channel;
    EXPECT_EQ(old.m_old_records[0].bits >> 4 & 0xFu, c.code) << c.channel;
  }
}

TEST(TMerovanKestrixII, DeviationFieldChoosesRhoOrM) {
  struct Case {
    uint8_t typeOfTxRx;
    double mpp, etMpp, window1;
    float stored;
  };
  // Only type 2 can store Et of M, and only when M is non-zero or window 1 is non-zero; otherwise
  // Et of Rho, 0.125, is stored.
  const Case cases[] = {
      {3, 4, 0.75, 0, 0.125f},  // type 3: Rho's deviation whatever M is
      {1, 4, 0.75, 0, 0.125f},
      {2, 4, 0.75, 0, 0.75f},
      {2, 0, 0.75, 0, 0.125f},  // no M: Et of M reads 0, window 1 is 0
      {2, 0, 0.75, 1, 0.0f},    // no M but a window 1: Et of M (0)
  };
  for (const Case& c : cases) {
    TData d;
    d.setTypeOfTxRx(c.typeOfTxRx);
    d.setMpp(c.mpp);
    d.setEtMpp(c.etMpp);
    d.setEtRho(0.125);
    d.setMppWindow(1, c.window1);
    TMerovanKestrixII old;
    old.addOldRecord(d, false);
    EXPECT_EQ(old.m_old_records[0].deviation, c.stored) << int{c.typeOfTxRx} << " " << c.mpp << " " << c.window1;
  }
}

TEST(TMerovanKestrixII, GlobalCoordinatesOnRequest) {
  TData d;
  // With the flag true, the measure's position is added to the electrode (5 + 100 = 105 and 6 +
  // 200 = 206); with false, the local value stays.
  d.m_global_coordinates = 1;
  d.m_position.x = 100;
  d.m_position.y = 200;
  d.setElectrodeXY(0, 5, 6);
  TMerovanKestrixII old;
  old.addOldRecord(d, true);
  old.addOldRecord(d, false);
  EXPECT_EQ(old.m_old_records[0].x[0], 105.0f);
  EXPECT_EQ(old.m_old_records[0].y[0], 206.0f);
  EXPECT_EQ(old.m_old_records[1].x[0], 5.0f);
}

TEST(TMerovanKestrixII, ReadsOldRecordsOfEveryKind) {
  TempDir dir;
  // Records of four lengths share one file, so the reader must take each length from the kind at
  // bytes 2 to 3 to stay aligned with the next record.
  std::vector<uint8_t> file = OldHead(0x80000002u);
  Append(file, OldRecord(1, 3.0f));  // 280 bytes
  Append(file, OldRecord(3, 4.0f));  // 304 bytes
  Append(file, OldRecord(7, 5.0f));  // unknown kind: 248 bytes
  Append(file, OldRecord(2, 6.0f));  // 296 bytes
  WriteBytes(dir / "k.bin", file);

  TMerovanKestrixII set;
  EXPECT_EQ(set.m_system_code.get(), 9);
  set.read((dir / "k.bin").string(), nullptr);
  EXPECT_EQ(set.m_system_code.get(), 14);
  EXPECT_EQ(set.m_title, "old head");
  ASSERT_EQ(set.countMeasures(true), 4u);

  const TData& kind1 = set.getMeasure(0);
  EXPECT_EQ(kind1.getMoreMeasure(), 1);
  EXPECT_EQ(kind1.getVp(), 3.0);
  // A kind 1 record ends before the TxVab and date fields, so both read as 0.
  EXPECT_EQ(kind1.getTxVab(), 0.0f);   // not carried by kind 1
  EXPECT_EQ(kind1.getDateTime(), 0.0);

  const TData& kind3 = set.getMeasure(1);
  EXPECT_EQ(kind3.getMoreMeasure(), 3);
  // The stored 30 comes back as 10, and the time 2000.9 is truncated to 2000.
  EXPECT_EQ(kind3.getElArray().get(), 10);
  EXPECT_EQ(kind3.getTime(), 2000);
  // The chargeability at offset 80 is 0, so the deviation at 84 goes to Et of Rho and m_et_mpp
  // stays 0.
  EXPECT_EQ(kind3.getEtRho(), 0.5);
  EXPECT_EQ(kind3.m_et_mpp, 0.0);
  // Timing values at 88 are 10 × (i + 1), so index 19 reads 200; window values at 168 are i + 0.5,
  // so index 2 reads 2.5.
  EXPECT_EQ(kind3.getTm(19), 200);
  EXPECT_EQ(kind3.getMppWindow(2), 2.5);
  EXPECT_EQ(kind3.getWindowValues(0)[2], 2.5);
  EXPECT_EQ(kind3.getWindowValues(0)[20], 4.0);
  EXPECT_EQ(kind3.getChannel(), 3);
  EXPECT_EQ(kind3.getNbChannel(), 5);
  EXPECT_EQ(kind3.getOverload(), 1);
  EXPECT_EQ(kind3.m_trig_synchro_channel, 1);
  EXPECT_EQ(kind3.getGapfiller(), 1);
  EXPECT_EQ(kind3.m_quadripole_measured, 7);
  EXPECT_EQ(kind3.getMeasureFileName(), "NAME");
  EXPECT_DOUBLE_EQ(kind3.getLatitude(), -45.5);
  EXPECT_DOUBLE_EQ(kind3.getLongitude(), 3.25);
  // 12.0 read from offset 272.
  EXPECT_EQ(kind3.getNbCren(), 12);
  EXPECT_EQ(kind3.getTxVab(), 100.0f);
  EXPECT_EQ(kind3.getRxTemperature(), 25.0f);
  EXPECT_EQ(kind3.getDateTime(), 45000.5);
  EXPECT_EQ(kind3.getTypeOfTxRx(), 2);
  EXPECT_NEAR(kind3.getCoefK(), 2 * std::numbers::pi, 1e-9);  // recomputed from the electrodes
  EXPECT_EQ(kind3.m_position.m_spec.m_geo_type.get(), 1);

  EXPECT_EQ(set.getMeasure(2).getMoreMeasure(), 7);
  EXPECT_EQ(set.getMeasure(2).getChannel(), 0);  // no bit word in a 248-byte record
  EXPECT_EQ(set.getMeasure(3).getVp(), 6.0);
  // A kind 2 record is 296 bytes: it carries TxVab at 280, but not the double date at 296.
  EXPECT_EQ(set.getMeasure(3).getTxVab(), 100.0f);
  EXPECT_EQ(set.getMeasure(3).getDateTime(), 0.0);
}

TEST(TMerovanKestrixII, SavedSetReadsBack) {
  TempDir dir;
  TMerovan set;
  TData d;
  d.setVp(12.5);
  d.setIn(2);
  d.setElectrodeXY(1, 3, 0);
  d.setElectrodeXY(2, 1, 0);
  d.setElectrodeXY(3, 2, 0);
  d.setLatitude(-45.5);
  d.setLongitude(2.75);
  d.setChannel(12);
  d.setIgnore(1);
  d.setMeasureFileName("R1");
  d.setDateTime(44000.25);
  set.addMeasure(d);
  // Saves through TMerovan and reads back through TMerovanKestrixII, so the writer and the reader
  // must agree on the layout.
  set.saveBin((dir / "s.bin").string(), true);

  TMerovanKestrixII back;
  back.read((dir / "s.bin").string(), nullptr);
  ASSERT_EQ(back.countMeasures(true), 1u);
  const TData& r = back.getMeasure(0);
  EXPECT_EQ(r.getVp(), 12.5);
  EXPECT_DOUBLE_EQ(r.getLatitude(), -45.5);
  EXPECT_DOUBLE_EQ(r.getLongitude(), 2.75);
  EXPECT_EQ(r.getChannel(), 2);  // channel 12 is stored in 4 bits as 2
  EXPECT_EQ(r.getIgnore(), 1);
  EXPECT_EQ(r.getMeasureFileName(), "R1");
  EXPECT_EQ(r.getDateTime(), 44000.25);
  EXPECT_EQ(back.countMeasures(false), 0u);
}

TEST(TMerovanKestrixII, PointsTableAndPathTable) {
  TempDir dir;
  {
    std::vector<uint8_t> file = OldHead(0x80000003u);
    // With this version word, a 768000-byte points table sits between the head and the records.
    // Its first three floats become the first record's m_point, and the read sets m_format_flag to
    // 1.
    std::vector<uint8_t> points(768000, 0);
    Put<float>(points, 0, 1.5f), Put<float>(points, 4, 2.5f), Put<float>(points, 8, 3.5f);
    Append(file, points);
    Append(file, OldRecord(3, 1.0f));
    WriteBytes(dir / "p.bin", file);
    TMerovanKestrixII set;
    set.read((dir / "p.bin").string(), nullptr);
    EXPECT_EQ(set.m_format_flag, 1);
    ASSERT_EQ(set.countMeasures(true), 1u);
    EXPECT_EQ(set.getMeasure(0).m_point, (std::array<double, 3>{1.5, 2.5, 3.5}));
  }
  {
    std::vector<uint8_t> file = OldHead(0x80000004u);
    // With this version word, the head is followed by a 260-byte directory, an int16 path count
    // and length-prefixed names. Each record is then followed by two int16 path indices, Iab
    // first. The name "b.v" is stored with a trailing zero, which the expected path omits.
    std::vector<uint8_t> directory(260, 0);
    std::memcpy(directory.data(), "C:/data", 7);
    Append(file, directory);
    Append(file, {2, 0, 3, 0, 'a', '.', 'i', 4, 0, 'b', '.', 'v', 0});
    Append(file, OldRecord(3, 1.0f));
    Append(file, {0xFF, 0xFF, 1, 0});  // Iab index -1, Vmn index 1
    Append(file, OldRecord(1, 2.0f));
    Append(file, {0, 0, 0xFE, 0xFF});  // Iab index 0, Vmn index -2
    WriteBytes(dir / "q.bin", file);
    TMerovanKestrixII set;
    set.read((dir / "q.bin").string(), nullptr);
    EXPECT_EQ(set.getDataDirectory(), "C:/data");
    EXPECT_EQ(set.m_tab_path, (std::vector<std::string>{"a.i", "b.v"}));
    ASSERT_EQ(set.countMeasures(true), 2u);
    EXPECT_EQ(set.m_old_path_indices[0], 0x0001FFFFu);  // composed without sign extension
    EXPECT_EQ(set.getMeasure(0).getIndexPathIab(), -1);
    EXPECT_EQ(set.getMeasure(0).getIndexPathVmn(), 1);
    EXPECT_EQ(set.getMeasure(1).getIndexPathIab(), 0);
    EXPECT_EQ(set.getMeasure(1).getIndexPathVmn(), -2);
  }
}

TEST(TMerovanKestrixII, RefusedFilesLeaveTheSetUnchanged) {
  TempDir dir;
  TMerovanKestrixII set;
  try {
    // An empty name and a missing file are refused before any bytes are read, each with its own
    // LibraryError message.
    set.read("", nullptr);
    FAIL();
  } catch (const LibraryError& e) {
    EXPECT_STREQ(e.what(), "file name is empty");
  }
  try {
    set.read((dir / "none.bin").string(), nullptr);
    FAIL();
  } catch (const LibraryError& e) {
    EXPECT_STREQ(e.what(), "file not exist");
  }

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> cut = OldHead(0x80000002u);
  Append(cut, OldRecord(3, 1.0f));
  Append(cut, OldRecord(3, 2.0f));
  // Removing 10 bytes cuts the second record after 294 of its 304 bytes; the following resize cuts
  // it after 100.
  cut.resize(cut.size() - 10);
  cases.push_back({"record cut after its first 248 bytes", cut});
  cut.resize(1029 + 304 + 100);
  cases.push_back({"record cut inside its first 248 bytes", cut});
  std::vector<uint8_t> head = OldHead(0x80000002u);
  head.resize(600);
  cases.push_back({"head cut short", head});
  std::vector<uint8_t> points = OldHead(0x01000002u);
  // The points-table version word, but with only 5000 bytes of the table present.
  points.resize(1029 + 5000);
  cases.push_back({"points table cut short", points});
  std::vector<uint8_t> paths = OldHead(0x80000004u);
  paths.resize(1029 + 260);
  // Declares 200 paths, but only one three-letter name follows.
  Append(paths, {200, 0, 3, 0, 'a', 'b', 'c'});
  cases.push_back({"path count beyond the file", paths});
  std::vector<uint8_t> indices = OldHead(0x80000004u);
  indices.resize(1029 + 260 + 2);
  Append(indices, OldRecord(3, 1.0f));
  Append(indices, {0, 0});
  cases.push_back({"path indices cut short", indices});

  for (const Case& c : cases) {
    WriteBytes(dir / "bad.bin", c.bytes);
    TMerovanKestrixII s;
    // Each set starts with one measure, a title and system code 9, and the test requires all three
    // to survive the failed read.
    s.addMeasure(TData());
    s.m_title = "before";
    EXPECT_THROW(s.read((dir / "bad.bin").string(), nullptr), FormatError) << c.what;
    EXPECT_EQ(s.countMeasures(true), 1u) << c.what;
    EXPECT_EQ(s.m_title, "before") << c.what;
    EXPECT_EQ(s.m_system_code.get(), 9) << c.what;
  }
}

TEST(TMerovanKestrixII, MoreThan64000RecordsShowTheWarning) {
  TempDir dir;
  std::vector<uint8_t> file = OldHead(0x80000002u);
  // 64001 kind 0 records, one more than the limit the reader keeps.
  const std::vector<uint8_t> record = OldRecord(0, 1.0f);  // 248 bytes each
  file.reserve(file.size() + 64001 * record.size());
  for (int i = 0; i < 64001; ++i) Append(file, record);
  WriteBytes(dir / "big.bin", file);

  std::vector<std::pair<std::string, std::string>> shown;
  // SetWarningHook returns the hook it replaces, which is restored after the read so later tests
  // get the usual behavior.
  const library::WarningHook previous =
      library::SetWarningHook([&shown](const std::string& text, const std::string& caption) { shown.emplace_back(text, caption); });
  int pumped = 0;
  const library::ProcessMessagesHook previousPump = library::SetProcessMessagesHook([&pumped] { ++pumped; });

  Progress progress;
  TMerovanKestrixII set;
  set.read((dir / "big.bin").string(), &progress);
  library::SetWarningHook(previous);
  library::SetProcessMessagesHook(previousPump);

  EXPECT_EQ(set.countMeasures(true), 64000u);
  EXPECT_EQ(set.m_old_records.size(), 64000u);
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"64000 data points max kept", "WARNING"}}));
  EXPECT_EQ(progress.active, 1);
  // The progress bar steps once per 50 records kept (64000 / 50 = 1280), and the message pump runs
  // once more than that.
  EXPECT_EQ(progress.steps, 64000 / 50);
  EXPECT_EQ(pumped, 1 + 64000 / 50);

  // Exactly 64,000 records: no warning.
  shown.clear();
  // Dropping one record leaves exactly 64000. readOldBin reads straight from an in-memory
  // ByteSource, with no file.
  file.resize(file.size() - record.size());
  ByteSource exact(file.data(), file.size());
  TMerovanKestrixII full;
  const library::WarningHook keep =
      library::SetWarningHook([&shown](const std::string& text, const std::string& caption) { shown.emplace_back(text, caption); });
  full.readOldBin(exact);
  library::SetWarningHook(keep);
  EXPECT_EQ(full.m_old_records.size(), 64000u);
  EXPECT_TRUE(shown.empty());
}
