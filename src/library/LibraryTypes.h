#pragma once
// Small value types shared by the measure record and the measurement files: instrument time
// stamps, the electrode-array code, the geometry-type code, the file version word, the system
// code, and the library's tolerance equality of doubles.

#include <cstdint>

// Splits an instrument time stamp (whole seconds since 1990-01-01 00:00:00, no time zone) into
// its calendar fields. Every fourth year counts as a leap year, so the split is right for 1990 to
// 2099. Never fails.
void unixToDate(uint32_t seconds, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                uint16_t& minute, uint16_t& second);

// Instrument time stamp (seconds since 1990-01-01) -> calendar date-time (days since 1899-12-30,
// the fraction being the time of day). A negative value is taken as the unsigned stamp with the
// same bits. Never fails.
void unixToDateTime(int32_t seconds, double& dateTime);

// Electrode-array code, always 0..23 once set: any other code (24 and above, every negative one)
// is stored as 10.
class Disposition {
 public:
  Disposition() = default;
  Disposition(int16_t code) { set(code); }  // NOLINT: converting on purpose, like the code itself
  void set(int16_t code);
  int16_t get() const { return m_code; }
  // Arrays that the geometry treats alike: {4, 5, 17} and {6, 7, 16} form two families, every
  // other code is alike only to itself. other goes through the setter's rule first.
  bool isAlike(int16_t other) const;
  bool operator==(const Disposition&) const = default;

 private:
  int16_t m_code = 0;
};

// Geometry-type code of an electrode node or a position point (1 local, 2 global, 3 remote,
// 4 latitude/longitude, 8 no usable geometry; see Data.h). 1 after construction.
class TGeoType {
 public:
  TGeoType() = default;
  // Throws LibraryError "not valid TGeoType" for a code outside 0..9; the value is then unchanged.
  void set(int16_t code);
  int16_t get() const { return m_code; }
  // A code as a file stores it: taken without any check.
  static TGeoType fromStored(int16_t code) {
    TGeoType t;
    t.m_code = code;
    return t;
  }
  bool operator==(const TGeoType&) const = default;

 private:
  int16_t m_code = 1;
};

// Version word of a measurement file: the version in the low 24 bits, flags of the file in the
// high byte. 6 after construction.
class TFileVersion {
 public:
  TFileVersion() = default;
  explicit TFileVersion(uint32_t word) : m_word(word) {}
  void set(int16_t version) { m_word = static_cast<uint32_t>(static_cast<int32_t>(version)); }  // sign-extended
  void set(uint32_t word) { m_word = word; }
  uint32_t get() const { return m_word; }
  bool operator==(const TFileVersion&) const = default;
  // True when this version can be read as other: equal words, or the same family (versions 2..5
  // form one family, every other version the other) and a version at least other's, or this one
  // outside 2..5 and other inside. Unless the words are equal, the stored word loses its flag
  // byte (the change stays).
  bool isAtLeast(const TFileVersion& other);

 private:
  uint32_t m_word = 6;
};

class TSystemCode {
 public:
  TSystemCode() = default;
  TSystemCode(uint8_t code) : m_code(code) {}  // NOLINT: a byte is a system code
  void set(uint8_t code) { m_code = code; }
  uint8_t get() const { return m_code; }
  bool operator==(const TSystemCode&) const = default;

 private:
  uint8_t m_code = 0;
};

// True when both values are infinite (of either sign) or differ by less than 2^-52; a NaN equals
// nothing.
bool tolerantEqual(double a, double b);
