#pragma once
// The old Kestrix file's record (TOldRecord) and its writer: a TData in the old record's form,
// and the old file made of such records. TMerovan writes the old file through this unit alone
// (TMerovan::saveBin); the set that also reads old files builds on it.
//
// Old Kestrix file, little-endian, packed:
//   offset 0     uint32  version word: written 0x80000002; readers also know 0x80000003 (or any
//                        word with bit 24 set: a points table follows the head) and 0x80000004
//                        (a data directory and a path table follow, and path indices follow
//                        every record)
//          4     uint8   system code, written 9
//          5     1024    head text, zero-padded, written "export Kestrix III"
//       1029     768000  points table, 64,000 x 3 floats        (0x80000003 / bit 24 only)
//       next     260     data directory, zero-padded            (0x80000004 only)
//       next     uint16  path count, then each path: uint16 byte count and the bytes (likewise)
//       next             up to 64,000 old records (TOldRecord); in 0x80000004 each is followed by
//                        two int16, the Iab then the Vmn path index

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Data.h"

class ByteSink;

// One old record. The int16 kind at offset 2 gives its length in a file: kind 1 280 bytes,
// kind 2 296, kind 3 304, any other kind 248; bytes a record does not carry read as zero.
struct TOldRecord {
  static constexpr size_t kSize = 304;
  static constexpr size_t kMinSize = 248;
  // Offsets of the fields.
  static constexpr size_t kElArray = 0, kKind = 2, kTime = 4, kMdly = 8, kPositionFlag = 12, kIgnoreFlag = 14,
                          kX = 16, kY = 32, kZ = 48, kPs = 64, kVp = 68, kIn = 72, kRho = 76, kMpp = 80,
                          kDeviation = 84, kTm = 88, kMppx = 168, kBits = 248, kName = 252, kNameSize = 12,
                          kLatitude = 264, kLongitude = 268, kNbCren = 272, kRsCheck = 276, kTxVab = 280,
                          kTxBat = 284, kRxBat = 288, kRxTemperature = 292, kDateTime = 296;
  static_assert(kMppx + 20 * 4 == kBits && kName + kNameSize == kLatitude && kDateTime + 8 == kSize,
                "the old record's fields are packed");

  int16_t el_array = 0;
  int16_t kind = 3;
  float time = 0, mdly = 0;
  int16_t position_flag = 0, ignore_flag = 0;
  std::array<float, 4> x{}, y{}, z{};  // electrodes A, B, M, N
  float ps = 0, vp = 0, in = 0, rho = 0, mpp = 0, deviation = 0;
  std::array<float, 20> tm{}, mppx{};
  uint32_t bits = 0;  // 0-3 channel, 4-7 channel count, 8 overload, 9 always 1, 10 sync channel,
                      // 11 gap filler, 16-31 quadripole measured
  std::array<char, kNameSize> name{};
  float latitude = 0, longitude = 0;  // degrees and minutes (ddmm.mmm)
  float nb_cren = 0, rs_check = 0;
  float tx_vab = 0, tx_bat = 0, rx_bat = 0, rx_temperature = 0;  // kinds 2 and 3
  double date_time = 0;                                          // kind 3

  // The number of bytes a record of this kind takes in a file.
  static size_t sizeOfKind(int16_t kind);
  // Decodes a 304-byte image (bytes past the record's length zero).
  static TOldRecord fromImage(const std::array<uint8_t, kSize>& image);
  std::array<uint8_t, kSize> toImage() const;
  bool operator==(const TOldRecord&) const = default;
};

namespace oldbin {

constexpr uint32_t kWrittenVersion = 0x80000002u;
constexpr size_t kHeadTextBytes = 1024;

// The old record of a TData. With useGlobalCoordinates the electrodes' coordinates are the
// record's global ones (getXA ...), else the stored ones. May throw GeographicLib::GeographicErr
// (a position in degrees with an invalid latitude).
TOldRecord OldRecordOf(const TData& record, bool useGlobalCoordinates);
// Decimal degrees -> degrees and minutes (45.5 -> 4530.0), the sign kept.
double DegreesToDdmm(double degrees);
// Writes the old file: version 0x80000002, system code 9, the head text, every record.
void WriteOldBin(ByteSink& out, const std::vector<TOldRecord>& records);

}  // namespace oldbin
