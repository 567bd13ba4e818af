/*
 * Tests TData, the measurement record: its defaults, its geometric factor and resistivity, its
 * checked accessors, how electrode coordinates turn into global ones, and its binary record
 * format. StoredRecord builds the bytes of a record of any version on its own, ReadStored parses
 * them and checks that the reader used up exactly those bytes, and Written serializes a record.
 * The format tests read StoredRecord bytes, write them back and compare byte by byte. They also
 * check which fields each version carries and what defaults fill the rest, and that malformed
 * input raises FormatError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <GeographicLib/Constants.hpp>

#include "ByteStream.h"
#include "CoordinateRecord.h"
#include "Data.h"
#include "LibraryError.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Appended after each record by ReadStored; finding it intact right after read() shows the
// record's end was neither overshot nor fallen short of.
constexpr uint32_t kSentinel = 0xCAFEBABEu;

// What a stored record of a given version holds; StoredRecord lays it out byte by byte as the
// record layout gives it for that version, independently of TData::write.
struct Stored {
  int32_t version = 13;
  int16_t elArray = 14;
  // Stored as a length-prefixed run of bytes; the reader keeps only what precedes a zero byte.
  std::string name = "meas";  // may hold a zero byte
  // Written in the given order with duplicates, so tests can feed the reader unsorted or repeated
  // values.
  std::vector<uint64_t> values = {9, 4};
  // Geo type of the position point; before version 13 this type and the point's x and y decide the
  // global-coordinates flag on reading.
  int16_t positionGeoType = 2;
  double positionX = 100, positionY = 200;
  uint8_t globalCoordinates = 0;
};

// The trailing numbers tag field groups; every branch on v adds or drops a group the way the
// reader expects for that version. Texts are an i32 length followed by that many bytes with no
// terminator.
std::vector<uint8_t> StoredRecord(const Stored& s) {
  const int32_t v = s.version;
  ByteSink b;
  auto text = [&b](const std::string& t) {
    b.i32(static_cast<int32_t>(t.size()));
    b.bytes(t.data(), t.size());
  };
  auto fill = [&b](size_t n) {
    for (size_t i = 0; i < n; ++i) b.u8(0xEE);
  };
  b.i32(v);
  b.f64(1000.25);  // date
  b.f64(0);        // Iab date
  b.i32(1);        // overload
  b.i32(12);       // stacks
  b.f64(1.5), b.f64(7.5), b.f64(2.0), b.f64(3.25);  // ps vp in mpp
  // Twenty f64s that before version 11 become window set 0, so set 0 holds 5.5 at index 5.
  for (int i = 0; i < 20; ++i) b.f64(i + 0.5);
  b.f64(0), b.f64(11.0), b.f64(0.5), b.f64(0.25), b.f64(9.0);  // K rho et_rho et_mpp rs_check
  b.f32(100), b.f32(12), b.f32(30), b.f32(11), b.f32(25);      // tx_vab tx_bat tx_temp rx_bat rx_temp
  // 800 raw samples, the whole of tab_raw.
  for (int i = 0; i < 800; ++i) b.f32(static_cast<float>(i));
  text(s.name);                                                   // 1
  b.i32(5);                                                       // 2
  // Up to version 2 this value is an i32, so 250 is read instead of 250.5.
  if (v <= 2) b.i32(250); else b.f64(250.5);                     // 3
  // Read back as 10 when it is 30 or -1 (see VersionRules), while the default 14 survives the byte
  // comparison.
  b.i16(s.elArray);                                               // 4
  b.i32(1), b.i32(2), b.f64(0.1), b.f64(0.2);                     // 5, 6
  b.i32(2000), b.i32(40), b.i32(80);                              // 7
  for (int i = 0; i < 20; ++i) b.i32(10 * (i + 1));               // 8
  b.u8(1);                                                        // 9
  b.i32(3), b.i32(100);                                           // 10
  for (uint8_t i = 1; i <= 9; ++i) b.u8(i);                       // 11
  b.i32(8), b.u8(1);                                              // 12, 13
  text("seq");                                                    // 14
  b.i32(2), b.i32(10);                                            // 15
  b.i32(1), b.i32(10), b.i32(7);                                  // 16
  for (int i = 21; i <= 25; ++i) b.i32(i);                        // 17
  b.f64(5.0);                                                     // 18
  b.i32(3), b.i32(0);                                             // 19
  b.u8(1), b.u8(1), b.u8(2);                                      // 20
  b.f64(10.0), b.f64(0.5);                                        // 21
  // One electrode spec; from version 5 it ends with an extra byte, which older records read as 0.
  auto spec = [&](int16_t geoType, int32_t electrode) {
    b.i32(0), b.i16(geoType), b.i32('T'), b.i32(31), b.i32(electrode);
    if (v >= 5) b.u8(0x5A);
  };
  // A, B, M, N at x 0, 3, 1, 2: the "Wenner-like line" geometry, with k equal to 2 pi.
  const double nodeX[4] = {0, 3, 1, 2};
  for (int id = 0; id < 4; ++id) {                                // 22
    b.f64(nodeX[id]), b.f64(0), b.f64(0), b.f64(0);
    spec(1, id + 1);
  }
  // Orientation 90 is the default and leaves the local frame unrotated.
  b.f64(s.positionX), b.f64(s.positionY), b.f64(0), b.f64(90.0);  // 23
  spec(s.positionGeoType, 0);
  b.f64(0), b.f64(0);
  b.zeros(9), b.zeros(2);                                         // 24, 25
  b.f64(45.5), b.f64(3.25);                                       // 26
  b.i16(3);                                                       // 27
  b.i32(0), b.i32(1), b.i32(-1);                                  // 28
  // Version 1 has 56 filler bytes where later versions store two texts; 0xEE makes sure the reader
  // skips them and leaves both texts empty.
  if (v == 1) fill(56);                                           // 29
  else if (v > 1) text("x1"), text("x2");
  b.f64(1), b.f64(2), b.f64(3);                                   // 30
  b.u8(13);                                                       // 31
  // Filler present in versions 1 to 8 only.
  if (v >= 1 && v <= 8) fill(48);                                 // 32
  for (int i = 31; i <= 36; ++i) b.i32(i);                        // 33
  if (v >= 3) b.u32(0x10);                                        // 34
  b.u8(14), b.u32(15), b.u32(16), b.u8(24), b.u8(25), b.u8(26);  // 35
  b.u32(17), b.u32(18), b.u32(27), b.u32(12), b.u32(28), b.u32(1);
  // Read as m_vmn_serial.
  b.i16(1234);                                                    // 36
  for (uint32_t i = 111; i <= 114; ++i) b.u32(i);                 // 37
  if (v >= 3) {                                                   // 38
    b.u8(2), b.u8(3), b.u8(19), b.u8(29), b.u8(30), b.u32(32);
    b.u8(33), b.u8(34), b.u8(35), b.u8(31), b.u32(38), b.u32(39), b.u32(40), b.u8(41), b.i16(42), b.i16(43);
  }
  if (v >= 3 && v <= 5) fill(4);                                  // 39
  if (v >= 4) {                                                   // 40
    b.f32(5.5f), b.i16(6), b.i16(7), b.i16(8), b.f32(9.5f);
    b.u8(200), b.u8(21), b.u8(22), b.u8(23), b.u8(36), b.u8(37);
  }
  // From version 6 these become m_misc_04, so element 7 holds 48.
  if (v >= 6) for (uint8_t i = 41; i <= 48; ++i) b.u8(i);        // 41
  if (v >= 7) b.u32(47);                                          // 42
  // The i16 79 becomes m_iab_serial and the i32 77 m_vmn_file_number.
  if (v >= 8) b.i32(77), b.i32(78), b.i16(79);                    // 43
  if (v >= 10) b.f64(44.5), b.f64(45.5), b.u32(46), b.u64(0x4848);  // 44
  if (v >= 11) {
    b.u8(49);                                                     // 45
    // Count of u64 values; it is checked against the bytes that remain before any value is read.
    b.i32(static_cast<int32_t>(s.values.size()));                 // 46
    for (const uint64_t value : s.values) b.u64(value);
    // Window sets 0 and 2, twenty doubles each; 2 × 20 × 8 is the 320 bytes the offset arithmetic
    // in later tests steps over.
    for (int i = 0; i < 20; ++i) b.f64(100 + i);                  // 47
    for (int i = 0; i < 20; ++i) b.f64(200 + i);
  }
  // Element 20 of sets 0 and 2; before version 12 it is taken from Vp, 7.5 here.
  if (v >= 12) b.f64(120.0), b.f64(220.0);                        // 48
  if (v >= 13) b.u8(s.globalCoordinates);                         // 49
  return b.data();
}

// Reads one record from bytes followed by the sentinel, and checks that the reader stopped
// exactly at the record's end.
TData ReadStored(std::vector<uint8_t> bytes) {
  const uint32_t sentinel = kSentinel;
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&sentinel), reinterpret_cast<const uint8_t*>(&sentinel) + 4);
  ByteSource in(bytes.data(), bytes.size());
  TData d;
  d.read(in);
  // A reader that stopped early or late would read something other than the sentinel here.
  EXPECT_EQ(in.u32(), kSentinel) << "the reader did not stop at the record's end";
  return d;
}

std::vector<uint8_t> Written(TData d) {
  ByteSink out;
  d.write(out);
  return out.data();
}

// A record with every kind of field away from its default.
TData FilledRecord(int seed) {
  TData d;
  d.m_input_range = 1;
  d.m_gain_index = 3;
  d.m_gain = 2.5 + seed;
  d.m_offset = -0.125;
  d.m_channel = seed % 20;
  d.m_channel_i = 1;
  d.m_gapfiller = 1;
  d.m_date_time = 45000.5 + seed;
  d.m_date_time_i = 45000.25;
  d.m_overload = 1;
  d.m_nb_cren = 17;
  d.m_ps = -12.5;
  d.m_vp = 512.75 + seed;
  d.m_in = 250.0;
  d.m_mpp = 14.5;
  for (unsigned i = 0; i < 20; ++i) {
    d.m_mppx[i] = 20.0 - i * 0.75;
    d.m_tm[i] = static_cast<int32_t>(40 * (i + 1));
    // Besides window i of set 0, this also sets element 20 of that set to the third argument.
    d.setWindowValue(i, d.m_mppx[i] * 1.5, d.m_vp);
  }
  // operator[] creates set 2, so the record carries both stored sets.
  d.m_windows[2].fill(-3.5);
  d.m_coef_k = 18.85;
  d.m_rho = 41.0;
  d.m_et_rho = 0.3;
  d.m_et_mpp = 0.4;
  d.m_rs_check = 1.75;
  d.m_tx_vab = 400.5f;
  d.m_tx_bat = 12.25f;
  d.m_rx_bat = 11.5f;
  d.m_tx_temperature = 35.0f;
  d.m_rx_temperature = 28.5f;
  for (size_t i = 0; i < d.tab_raw.size(); ++i) d.tab_raw.set(i, static_cast<float>(i) * 0.5f - 100.0f);
  d.m_measure_file_name = "V-1234@56.vmn #" + std::to_string(seed);
  d.m_vab_max_tx = 800.0;
  d.m_el_array.set(17);
  d.m_nb_channel = 10;
  d.m_vmn_serial = 1234;
  d.m_iab_serial = -5;
  d.m_misc_01 = 0xDEADBEEF;
  d.m_misc_04 = {1, 2, 3, 4, 5, 6, 7, 8};
  d.m_misc_11 = {9, 10, 11, 12};
  d.m_misc_20 = 250;
  d.m_misc_21 = 7;
  d.m_misc_42 = -42;
  d.m_time = 2000;
  d.m_vdly = 40;
  d.m_mdly = 80;
  d.m_type_of_tx_rx = 3;
  // 1024 characters pass; 1025 are refused by both reader and writer.
  d.m_sequence_file_name = std::string(1024, 's');  // the longest text a record stores
  d.m_spacing = 5.0;
  d.setElectrodeXYZ(0, 0, 0, 0.5);
  d.setElectrodeXYZ(1, 30, 0, 0);
  d.setElectrodeXYZ(2, 10, 1, 0);
  d.setElectrodeXYZ(3, 20, 1, 0);
  d.setElectrodeGeoType(1, TGeoType::fromStored(3));
  // Only kept from version 5 on; the current version keeps it.
  d.m_quadripole.m_nodes[2].m_spec.m_spec_byte = 0x7F;
  d.m_position = {1000, 2000, 50, 30.0, {}, 1.5, 2.5};
  d.m_position.m_spec.m_utm_grid_char = 'T';
  d.m_global_coordinates = 1;
  d.m_ignore = static_cast<uint8_t>(seed % 2);
  d.m_latitude = 45.5;
  d.m_longitude = -3.25;
  d.m_more_measure = 3;
  d.m_index_path_iab = 0;
  d.m_index_path_vmn = 1;
  d.m_extra_text_1 = "one";
  d.m_extra_text_2 = "two";
  d.m_point = {1.0, 2.0, 3.0};
  d.m_vmn_file_number = 56;
  d.m_iab_file_number = 57;
  d.m_misc_48 = 0x0123456789ABCDEFull;
  // The top bit exercises the full unsigned 64-bit range.
  d.m_values = {3, 1ull << 63, 17};
  d.m_misc_49 = 9;
  return d;
}

}  // namespace

TEST(TData, NewRecordDefaults) {
  const TData d;
  EXPECT_EQ(d.version, 13);
  EXPECT_EQ(d.m_type_of_tx_rx, 2);
  EXPECT_EQ(d.m_misc_21, 4);
  EXPECT_EQ(d.m_index_path_iab, -1);
  EXPECT_EQ(d.m_index_path_vmn, -1);
  EXPECT_EQ(d.m_pps_occure, -1);
  EXPECT_EQ(d.m_misc_48, ~uint64_t{0});
  EXPECT_EQ(d.m_position.m_orientation, 90.0);
  EXPECT_EQ(d.m_position.m_spec.m_geo_type.get(), 1);
  for (const TElectrodeNode& node : d.m_quadripole.m_nodes) EXPECT_EQ(node.m_spec.m_geo_type.get(), 1);
  // With all four electrodes at one place every distance is zero, and the factor is reported as 0.
  EXPECT_EQ(d.computeCoefK(), 0.0);  // all electrodes coincide
  // A new record has no window sets, while one read from bytes has sets 0 and 2.
  EXPECT_TRUE(d.m_windows.empty());
}

TEST(TData, GeometricFactor) {
  const double inf = HUGE_VAL;
  struct Case {
    const char* what;
    double a, b, m, n;  // x of A, B, M, N in metres; inf: remote (geo type 3)
    double in;
    int16_t elArray;
    double k;
  };
  const Case cases[] = {
      {"Wenner-like line", 0, 3, 1, 2, 1, 0, 2 * kPi},
      {"array 14 doubles it", 0, 3, 1, 2, 1, 14, 4 * kPi},
      {"B and N remote", 0, inf, 1, inf, 1, 0, 2 * kPi},
      {"current at the threshold", 0, 3, 1, 2, 0.0001, 0, 0},
      {"negative current", 0, 3, 1, 2, -0.5, 0, 2 * kPi},
      {"A and M coincide", 0, 3, 0, 2, 1, 0, 0},
      {"M and N swapped", 0, 3, 2, 1, 1, 0, -2 * kPi},
      {"every pair remote", inf, inf, 1, 2, 1, 0, 1},
      {"A and M remote", inf, 3, inf, 2, 1, 0, 2 * kPi},
  };
  for (const Case& c : cases) {
    TData d;
    d.setIn(c.in);
    d.setElArray(c.elArray);
    const double x[4] = {c.a, c.b, c.m, c.n};
    for (unsigned id = 0; id < 4; ++id) {
      if (std::isinf(x[id]))
        d.setElectrodeGeoType(id, TGeoType::fromStored(3));
      else
        d.setElectrodeXY(id, x[id], 0);
    }
    EXPECT_NEAR(d.computeCoefK(), c.k, 1e-9) << c.what;
  }

  // AM and AN are both √34 and BM and BN both √34, so G is 0, and the factor is then reported as 1
  // rather than divided by zero.
  TData d;  // G exactly 0: A-M equals A-N and B-M equals B-N
  d.setIn(1);
  d.setElectrodeXY(0, 0, 0);
  d.setElectrodeXY(1, 10, 0);
  d.setElectrodeXY(2, 5, 3);
  d.setElectrodeXY(3, 5, -3);
  EXPECT_EQ(d.computeCoefK(), 1.0);
}

// getEtMpp reports no deviation while the chargeability is 0, so 5 appears only after setMpp(2).
TEST(TData, AccessorsWithRules) {
  TData d;
  d.setEtMpp(5);
  EXPECT_EQ(d.getEtMpp(), 0.0);  // no chargeability, no deviation
  d.setMpp(2);
  EXPECT_EQ(d.getEtMpp(), 5.0);

  try {
    d.setTm(20, 1);
    FAIL();
  } catch (const IndexError& e) {
    EXPECT_STREQ(e.what(), "20>=20");
  }
  try {
    d.setMppWindow(25, 1);
    FAIL();
  } catch (const IndexError& e) {
    EXPECT_STREQ(e.what(), "25>=20");
  }
  EXPECT_THROW(d.getTm(20), IndexError);
  EXPECT_THROW(d.getMppWindow(20), IndexError);
  d.setTm(19, 7);
  EXPECT_EQ(d.getTm(19), 7);

  // The window set is created even when the index is then refused.
  EXPECT_THROW(d.setWindowValue(20, 1.0, 9.0), IndexError);
  ASSERT_EQ(d.m_windows.count(0), 1u);
  EXPECT_EQ(d.m_windows[0][20], 9.0);
  d.setWindowValue(3, 2.5, 8.0);
  EXPECT_EQ(d.m_windows[0][3], 2.5);
  EXPECT_EQ(d.m_windows[0][20], 8.0);

  try {
    d.setElectrodeXY(4, 1, 1);
    FAIL();
  } catch (const LibraryError& e) {
    EXPECT_STREQ(e.what(), "TQuadripole::getElectrodeName index : 4 not valid");
  }
  EXPECT_EQ(d.getNodeA().x, 0.0);
}

// With the global flag set, the electrode's local x and y, less the point's local offsets, are
// rotated by the orientation minus 90 degrees and then added to the point's x and y, and its z is
// added to the point's z: (10, 0) at orientation 0 becomes (0, 10), giving (100, 210) and z 1 + 5.
TEST(TData, GlobalCoordinatesThroughThePositionPoint) {
  TData d;
  d.m_global_coordinates = 1;
  d.m_position.x = 100;
  d.m_position.y = 200;
  d.m_position.z = 5;
  d.m_position.m_orientation = 0;
  d.setElectrodeXYZ(0, 10, 0, 1);
  EXPECT_NEAR(d.getXA(), 100, 1e-9);  // theta -90 degrees: x turns into y
  EXPECT_NEAR(d.getYA(), 210, 1e-9);
  EXPECT_EQ(d.getZA(), 6);

  d.m_position.m_orientation = 90;  // the default orientation does not rotate
  d.m_position.m_local_x = 4;
  // No rotation: 100 + 10 − 4.
  EXPECT_NEAR(d.getXA(), 106, 1e-9);
  EXPECT_NEAR(d.getYA(), 200, 1e-9);

  d.setElectrodeXYZ(1, 7, 8, 0);
  // Geo type 2 takes the electrode's own coordinates as global ones.
  d.setElectrodeGeoType(1, TGeoType::fromStored(2));
  EXPECT_EQ(d.getXB(), 7);
  EXPECT_EQ(d.getZB(), 5);  // a global z of 0 takes the point's
  d.setElectrodeXYZ(1, 7, 8, 2);
  EXPECT_EQ(d.getZB(), 2);

  d.setElectrodeGeoType(2, TGeoType::fromStored(3));
  // A remote electrode (geo type 3) reads as infinity on every axis.
  EXPECT_TRUE(std::isinf(d.getXM()) && std::isinf(d.getYM()) && std::isinf(d.getZM()));

  d.m_global_coordinates = 0;  // stored coordinates
  EXPECT_EQ(d.getXA(), 10);
  // Without the flag the stored coordinates come back, even for the remote M.
  EXPECT_EQ(d.getXM(), 0);

  // A position in degrees is the origin of the local frame in UTM.
  d.m_global_coordinates = 1;
  d.m_position = {};
  d.m_position.x = 45;
  d.m_position.y = 3;
  // Geo type 4 reads x and y as latitude and longitude; an out-of-range latitude makes the
  // projection throw.
  d.m_position.m_spec.m_geo_type = TGeoType::fromStored(4);
  const TCoordinateRecord origin(45, 3, 0, 0);
  EXPECT_NEAR(d.getXA(), origin.getEasting() + 10, 1e-6);
  EXPECT_NEAR(d.getYA(), origin.getNorthing(), 1e-6);
  d.m_position.x = 91;
  EXPECT_THROW(d.getXA(), GeographicLib::GeographicErr);
}

// rho = Vp × k / In: with k = 2 pi this gives 3 × 2 pi / 1.
TEST(TData, ResistivityAndPolarity) {
  TData d;
  d.setIn(1);
  d.setVp(3);
  d.setElectrodeXY(1, 3, 0);
  d.setElectrodeXY(2, 1, 0);
  d.setElectrodeXY(3, 2, 0);
  EXPECT_NEAR(d.computeRho(), 3 * 2 * kPi, 1e-9);

  // reversePolarity also recomputes rho, which goes to −6 pi while k is unchanged.
  d.reversePolarity();  // positive current: Vp changes sign
  EXPECT_EQ(d.getVp(), -3);
  EXPECT_NEAR(d.getRho(), -6 * kPi, 1e-9);
  EXPECT_NEAR(d.getCoefK(), 2 * kPi, 1e-9);
  d.setIn(-1);
  d.reversePolarity();  // negative current: the current changes sign
  EXPECT_EQ(d.getIn(), 1);
  EXPECT_EQ(d.getVp(), -3);

  d.setRho(77);
  d.setIgnore(1);
  // An ignored record gives 0 and updateRho keeps the stored 77.
  EXPECT_EQ(d.computeRho(), 0);
  d.updateRho();  // ignored: nothing recomputed
  EXPECT_EQ(d.getRho(), 77);

  d.setIgnore(0);
  d.setPositionGeoType(TGeoType::fromStored(8));
  // With position geo type 8 computeRho falls back to the stored value, and updateRho then marks
  // the record ignored.
  EXPECT_EQ(d.computeRho(), 77);  // no usable geometry: the stored value
  d.updateRho();
  EXPECT_EQ(d.getIgnore(), 1);
}

// 4585 bytes is the size with every text empty and no values; each text adds its length and each
// value 8 bytes.
TEST(TDataFile, DefaultRecordIs4585BytesAndReadsBackEqual) {
  TData d;
  const std::vector<uint8_t> bytes = Written(d);
  EXPECT_EQ(bytes.size(), 4585u);
  const TData back = ReadStored(bytes);
  EXPECT_EQ(back.m_windows.size(), 2u);
  for (const double v : back.m_windows.at(2)) EXPECT_EQ(v, 0.0);
  TData original;
  // Reading creates sets 0 and 2 filled with zeros, so the original needs both before the records
  // compare equal.
  original.m_windows[0];
  original.m_windows[2];
  EXPECT_EQ(back, original);

  d.m_measure_file_name = "abc";
  d.m_extra_text_2 = "de";
  d.m_values = {1, 2};
  EXPECT_EQ(Written(d).size(), 4585u + 3 + 2 + 16);
}

TEST(TDataFile, WriterLayoutMatchesTheVersion13Layout) {
  Stored s;
  s.globalCoordinates = 1;
  // The writer emits the value set in ascending order, so only sorted input can match byte for
  // byte.
  s.values = {4, 9};  // ascending, as the writer stores a set
  const std::vector<uint8_t> stored = StoredRecord(s);
  const TData d = ReadStored(stored);
  const std::vector<uint8_t> written = Written(d);
  ASSERT_EQ(written.size(), stored.size());
  for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(written[i], stored[i]) << "offset " << i;
}

TEST(TDataFile, FilledRecordRoundTrips) {
  for (int seed = 0; seed < 2; ++seed) {
    const TData d = FilledRecord(seed);
    EXPECT_EQ(ReadStored(Written(d)), d) << seed;
  }
}

// Version 14 is read with the same rules as 13.
TEST(TDataFile, VersionRules) {
  for (int32_t v = 1; v <= 14; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    Stored s;
    s.version = v;
    // Odd versions store 30 and even ones −1; both read back as 10.
    s.elArray = v % 2 ? 30 : -1;
    const TData d = ReadStored(StoredRecord(s));
    EXPECT_EQ(d.version, v);
    EXPECT_EQ(d.m_vab_max_tx, v <= 2 ? 250.0 : 250.5);
    EXPECT_EQ(d.m_el_array.get(), 10);
    EXPECT_EQ(d.m_extra_text_1, v == 1 ? "" : "x1");
    EXPECT_EQ(d.m_extra_text_2, v == 1 ? "" : "x2");
    EXPECT_EQ(d.m_misc_13, 13);
    EXPECT_EQ(d.m_nb_quadripole, 31);
    EXPECT_EQ(d.m_misc_10, v >= 3 ? 0x10u : 0u);
    EXPECT_EQ(d.m_vmn_serial, 1234);
    EXPECT_EQ(d.m_misc_43, v >= 3 ? 43 : 0);
    EXPECT_EQ(d.m_quadripole.m_nodes[3].m_spec.m_spec_byte, v >= 5 ? 0x5A : 0);
    EXPECT_EQ(d.m_quadripole.m_nodes[3].m_spec.m_num_elect, 4);
    EXPECT_EQ(d.m_position.m_spec.m_spec_byte, v >= 5 ? 0x5A : 0);
    EXPECT_EQ(d.m_misc_20, v >= 4 ? 200 : 0);  // one byte, zero-extended
    EXPECT_EQ(d.m_misc_21, v >= 4 ? 21 : 4);
    EXPECT_EQ(d.m_misc_04[7], v >= 6 ? 48 : 0);
    EXPECT_EQ(d.m_misc_47, v >= 7 ? 47u : 0u);
    EXPECT_EQ(d.m_iab_serial, v >= 8 ? 79 : 0);
    EXPECT_EQ(d.m_vmn_file_number, v >= 8 ? 77 : 0);
    EXPECT_EQ(d.m_misc_48, v >= 10 ? 0x4848u : ~uint64_t{0});
    EXPECT_EQ(d.m_misc_49, v >= 11 ? 49 : 0);
    EXPECT_EQ(d.m_values, (v >= 11 ? std::set<uint64_t>{4, 9} : std::set<uint64_t>{}));
    const TData::WindowValues set0 = d.getWindowValues(0);
    EXPECT_EQ(set0[5], v >= 11 ? 105.0 : 5.5);                  // before 11: the windows of m_mppx
    EXPECT_EQ(set0[20], v >= 12 ? 120.0 : 7.5);                 // before 12: Vp
    EXPECT_EQ(d.m_windows.count(2), v >= 11 ? 1u : 0u);
    if (v >= 11) {
      EXPECT_EQ(d.m_windows.at(2)[20], v >= 12 ? 220.0 : 7.5);
    }
    EXPECT_EQ(d.m_global_coordinates, v >= 13 ? 0 : 1);          // before 13: from the position point
  }
}

TEST(TDataFile, GlobalCoordinatesOfOldRecordsComeFromThePositionPoint) {
  struct Case {
    int16_t geoType;
    double x, y;
    uint8_t global;
  };
  // In version 12 the flag came out 1 for geo type 2, and for geo type 4 unless x and y are both 0
  // (a NaN y still counts); it is 0 for geo types 1 and 8.
  const Case cases[] = {{4, 45, 3, 1}, {4, 0, 0, 0}, {4, 0, NAN, 1}, {2, 0, 0, 1}, {1, 45, 3, 0}, {8, 1, 1, 0}};
  for (const Case& c : cases) {
    Stored s;
    s.version = 12;
    s.positionGeoType = c.geoType;
    s.positionX = c.x;
    s.positionY = c.y;
    EXPECT_EQ(ReadStored(StoredRecord(s)).m_global_coordinates, c.global) << c.geoType << " " << c.x << " " << c.y;
  }
}

TEST(TDataFile, TextsAndValueSets) {
  Stored s;
  s.name = std::string("ab\0cd", 5);
  s.values = {3, 1, 3};
  TData d = ReadStored(StoredRecord(s));
  EXPECT_EQ(d.m_measure_file_name, "ab");  // cut at the zero byte
  EXPECT_EQ(d.m_values, (std::set<uint64_t>{1, 3}));
  const std::vector<uint8_t> out = Written(d);
  // The name adds 2 (cut at the zero byte), "seq" 3, "x1" and "x2" 2 each, and two values 16.
  EXPECT_EQ(out.size(), 4585u + 2 + 3 + 2 + 2 + 16);  // name, "seq", "x1", "x2", two values
  // The values are stored in ascending order with their count: find them before the windows.
  const size_t valuesAt = out.size() - 1 - 16 - 320 - 16 - 4;
  ByteSource values(out.data() + valuesAt, 20);
  EXPECT_EQ(values.i32(), 2);
  EXPECT_EQ(values.u64(), 1u);
  EXPECT_EQ(values.u64(), 3u);
}

TEST(TDataFile, MalformedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The name count sits at offset 3480: version 4, two dates 16, two ints 8, 4 + 20 + 5 doubles
  // 232, 5 floats 20, 800 floats 3200; 4 + 3476 puts the given count there.
  auto withName = [](int32_t count) {
    ByteSink b;
    b.i32(13);
    b.zeros(3476);
    b.i32(count);
    b.zeros(2000);
    return b.data();
  };
  cases.push_back({"text count above 1024", withName(1025)});
  cases.push_back({"negative text count", withName(-1)});
  {
    Stored s;
    s.values = {};
    std::vector<uint8_t> bytes = StoredRecord(s);
    // With no values the count is the four bytes just before the window sets.
    const size_t countAt = bytes.size() - 1 - 16 - 320 - 4;
    const int32_t huge = 1000;  // 8000 bytes of values that are not there
    std::memcpy(bytes.data() + countAt, &huge, 4);
    cases.push_back({"value count larger than the data", bytes});
  }
  const std::vector<uint8_t> whole = StoredRecord(Stored{});
  // Cuts: empty input, inside the version, right before the name count, mid-record, and one byte
  // short of the end.
  for (const size_t keep : {size_t{0}, size_t{2}, size_t{3480}, size_t{4000}, whole.size() - 1})
    cases.push_back({"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(keep))});

  for (const Case& c : cases) {
    ByteSource in(c.bytes.data(), c.bytes.size());
    TData d;
    EXPECT_THROW(d.read(in), FormatError) << c.what << " " << c.bytes.size();
  }

  // 42 values would fill the 337 bytes after the count, but the window sets (and the last byte)
  // must follow them: the count is refused before any value is read.
  Stored s;
  s.values = {};
  std::vector<uint8_t> bytes = StoredRecord(s);
  const size_t countAt = bytes.size() - 1 - 16 - 320 - 4;
  const int32_t filling = 42;
  std::memcpy(bytes.data() + countAt, &filling, 4);
  ByteSource in(bytes.data(), bytes.size());
  TData d;
  try {
    d.read(in);
    ADD_FAILURE();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "value count 42 larger than the data that remains");
  }
}

TEST(TDataFile, RawSamplesKeepTheirBytes) {
  TData d;
  EXPECT_TRUE(d.tab_raw.isZero());
  // The samples keep their exact bits: −0.0 survives writing and reading, and index 800 is past
  // the end.
  d.tab_raw.set(0, -0.0f);  // a negative zero is not dropped
  d.tab_raw.set(799, 1.5f);
  EXPECT_THROW(d.tab_raw.set(800, 1), IndexError);
  const TData back = ReadStored(Written(d));
  EXPECT_TRUE(std::signbit(back.tab_raw.get(0)));
  EXPECT_EQ(back.tab_raw, d.tab_raw);

  // Changing the copy leaves back untouched.
  TData copy = back;  // copies are deep
  copy.tab_raw.set(5, 2.0f);
  EXPECT_EQ(back.tab_raw.get(5), 0.0f);
  TData zeros;
  zeros.tab_raw.set(3, 1.0f);
  zeros.tab_raw.set(3, 0.0f);
  // A sample set back to 0 compares equal to a fresh record.
  EXPECT_EQ(zeros, TData());  // equal by value
}

// The 1025-character text is refused before any byte reaches the sink.
TEST(TDataFile, WriterRefusesTextsTheReaderCannotTakeBack) {
  TData d;
  d.m_extra_text_1 = std::string(1025, 'x');
  ByteSink out;
  EXPECT_THROW(d.write(out), FormatError);
  EXPECT_EQ(out.size(), 0u);  // nothing written
}
