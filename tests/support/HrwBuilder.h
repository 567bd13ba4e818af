#pragma once
// Bytes of an instrument record file (.hrw) for tests: header and footer blocks in the stored
// form of header version 10107, result blocks and arbitrary words, appended in order.

#include <cstdint>
#include <vector>

struct HrwBlockSpec {
  int32_t version = 10107;
  int32_t code = 0;             // becomes HeaderCode
  uint8_t stampByte3 = 0;       // fourth byte of the acquisition stamp (StampCode: low 3 bits)
  int32_t acqChannelCount = 0;  // acquisition offset 108
  double electrodes[23][2] = {};  // Ca, Cb, P1 .. P21: X, Y
  double altitude = 0;
  int positionKind = 0;       // 2: UTM
  int zone = 0;
  char hemisphere = 0;
  double easting = 0;
  double northing = 0;
  double rs[20] = {};
  double currentUa = 0;
  float battery = 0;
  float temperature = 0;
  int16_t setting0 = 0;       // low byte 0 sets frame flag bit 1
};

class HrwBuilder {
 public:
  // A 4096-byte header (tag 1) or footer (tag 2).
  HrwBuilder& header(const HrwBlockSpec& spec, int32_t tag = 1);
  HrwBuilder& footer(const HrwBlockSpec& spec) { return header(spec, 2); }
  // A result block of values.size() values (n may be given apart to lie).
  HrwBuilder& result(uint32_t time, int32_t counter, const std::vector<double>& values, int16_t flags = 0);
  HrwBuilder& resultWithCount(uint32_t time, int32_t counter, int16_t n, const std::vector<double>& values);
  HrwBuilder& words(const std::vector<int32_t>& words);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
