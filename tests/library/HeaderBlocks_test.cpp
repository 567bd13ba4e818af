/*
 * Checks that the header-block readers turn older stored forms into the current in-memory form,
 * choosing the conversion by version number. Packed stamps and settings are table-driven cases:
 * each builds a ByteReader over its bytes and calls the matching read function with the case's
 * version. Channel and acquisition blocks are read from zero-filled buffers with only a few bytes
 * set. The acquisition part also checks that a source one byte too short throws std::out_of_range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HeaderBlocks.h"

namespace {

// Narrows each int to unsigned char, so tables can mix 0xFF with small numbers; a value above 255
// would wrap.
std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> b;
  for (int v : values) b.push_back(static_cast<unsigned char>(v));
  return b;
}

}  // namespace

// The conversions of the older stored forms, one row per stored form.
TEST(HeaderBlocks, OlderStoredFormsConvertToTheCurrentForm) {
  struct Case {
    const char* name;
    int32_t version;
    std::vector<unsigned char> stored;
    uint32_t w0, w1;  // stamp rows
  };
  // Both rows hold the same eight bytes, so only the version changes W1. W0 takes the first four
  // bytes in little-endian order in both (1, 2, 3, 4 gives 0x04030201).
  const Case stamps[] = {
      {"wide stamp", 10107, Bytes({1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}), 0x04030201, 0xFFFBFF05},
      {"narrow stamp", 10106, Bytes({1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}), 0x04030201, 0xFF83CF05},
  };
  for (const Case& c : stamps) {
    PackedStamp s;
    ByteReader b(c.stored.data(), c.stored.size());
    readPackedStamp(s, b, c.version);
    EXPECT_EQ(s.W0, c.w0) << c.name;
    EXPECT_EQ(s.W1, c.w1) << c.name;
    // For 10106 and older, W1 is also checked field by field by bit offset and width; for example,
    // bits 23 to 31 all set read as 511.
    if (c.version <= 10106) {
      EXPECT_EQ(BitField(s.W1, 8, 4), 15u);
      EXPECT_EQ(BitField(s.W1, 12, 2), 0u);
      EXPECT_EQ(BitField(s.W1, 14, 2), 3u);
      EXPECT_EQ(BitField(s.W1, 16, 2), 3u);
      EXPECT_EQ(BitField(s.W1, 18, 1), 0u);
      EXPECT_EQ(BitField(s.W1, 19, 4), 0u);
      EXPECT_EQ(BitField(s.W1, 23, 9), 511u);
    }
  }

  struct SettingCase {
    const char* name;
    int32_t version;
    std::vector<unsigned char> stored;
    uint32_t s0, s1;
  };
  // From 10004 on, S1 is kept whole; at 10003 only its low 17 bits survive, so 0xFFFFFFFF becomes
  // 0x1FFFF. In the first row, 0xFF in the first byte is stored as 0xF7, with bit 3 cleared.
  const SettingCase settings[] = {
      {"first byte 255 loses bit 3", 10004, Bytes({0xFF, 0x12, 0x34, 0x56, 0, 0, 0, 0}), 0x563412F7, 0},
      {"narrow word keeps 17 bits", 10003, Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 0, 0x1FFFF},
      {"wide word kept whole", 10004, Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 0, 0xFFFFFFFF},
  };
  for (const SettingCase& c : settings) {
    PackedSetting s;
    ByteReader b(c.stored.data(), c.stored.size());
    readPackedSetting(s, b, c.version);
    EXPECT_EQ(s.S0, c.s0) << c.name;
    EXPECT_EQ(s.S1, c.s1) << c.name;
  }
}

TEST(HeaderBlocks, ChannelFlagsAndAcquisitionLevelByVersion) {
  struct Case {
    int32_t version;
    std::vector<unsigned char> last8;
    uint32_t flags;
    int16_t extra1;
  };
  const Case cases[] = {
      {10050, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9}), 7, 0},
      {10000, Bytes({3, 9, 9, 9, 9, 9, 9, 9}), 1, 0},
      {10107, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 3, 0}), 0xFFFFFFFF, 2},
  };
  for (const Case& c : cases) {
    // Only the eight bytes at offset 160 vary between cases. remaining() of 0 afterwards shows the
    // reader consumed the whole block for every version.
    std::vector<unsigned char> stored(ChannelBlockSize, 0);
    std::memcpy(stored.data() + 160, c.last8.data(), 8);
    ChannelBlock block;
    clearChannelBlock(block);
    ByteReader b(stored.data(), stored.size());
    readChannelBlock(block, b, c.version);
    EXPECT_EQ(b.remaining(), 0u);
    EXPECT_EQ(block.channel_flags, c.flags) << c.version;
    EXPECT_EQ(block.channel_extra_1, c.extra1) << c.version;
  }

  // acq_level: an int32 before 10004, a float from then on; a short source throws.
  std::vector<unsigned char> stored(AcquisitionBlockSize, 0);
  // Puts an int32 5 at offset 104 and a double 2.5 at offset 128; at version 10003 the int is read
  // and widened to the float 5.0.
  const int32_t five = 5;
  std::memcpy(stored.data() + 104, &five, 4);
  const double d = 2.5;
  std::memcpy(stored.data() + 128, &d, 8);
  AcquisitionBlock a;
  clearAcquisitionBlock(a);
  ByteReader b(stored.data(), stored.size());
  readAcquisitionBlock(a, b, 10003);
  EXPECT_EQ(a.acq_level, 5.0f);
  EXPECT_EQ(a.acq_values[1], 2.5);
  // One byte shorter than the block, so the reader must throw instead of reading past the end.
  ByteReader shortSource(stored.data(), AcquisitionBlockSize - 1);
  EXPECT_THROW(readAcquisitionBlock(a, shortSource, 10107), std::out_of_range);
}
