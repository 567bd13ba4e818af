#pragma once
// Sub-records of the 4096-byte header of an instrument record file (.hrw): the acquisition
// block, the twenty channel blocks and the auxiliary block, with the two bit-packed 8-byte
// sub-records inside them (PackedStamp, PackedSetting).
//
// The stored size of each block is the same in every header version (144, 168, 56 and 8
// bytes); what older versions store in those bytes differs, and the readers below convert every
// stored form into the current in-memory form. The in-memory structs keep the stored offsets
// (checked with static_assert), so a field can also be named by its byte offset in the block.
//
// Every reader expects a block cleared before (clear...Block): bits an older stored form does
// not carry stay 0. The readers decode from bytes already read (a ByteReader over the block);
// a ByteReader with too few bytes throws std::out_of_range and nothing is guessed.

#include <cstddef>
#include <cstdint>

#include "ByteOrder.h"

// The bits `first` .. `first + width - 1` of a word, shifted down.
constexpr uint32_t BitField(uint32_t word, unsigned first, unsigned width) {
  return width >= 32 ? word >> first : (word >> first) & ((uint32_t{1} << width) - 1);
}
// The word with those bits replaced by the low `width` bits of value.
constexpr uint32_t WithBitField(uint32_t word, unsigned first, unsigned width, uint32_t value) {
  const uint32_t mask = (width >= 32 ? ~uint32_t{0} : (uint32_t{1} << width) - 1) << first;
  return (word & ~mask) | ((value << first) & mask);
}

// Time stamp of an acquisition, two words of bit fields (from bit 0):
//   W0: 0-2, 3-7, 8-11, 12-15, 16-18, 19-21, 22-23, 24-26, 27-29, 30-31
//   W1: 0-2, 3-5, 6, 7, 8-13, 14-15, 16-17, 18 (always 0), 19-22, 23-31
struct PackedStamp {
  uint32_t W0 = 0;
  uint32_t W1 = 0;
};

// A packed setting:
//   S0: bit 0, bits 1-2, bit 3 (always 0), bits 4-6, bit 7, bits 8-15 (a byte), bits 16-31
//       (a signed 16-bit value)
//   S1: a 17-bit value at bits 0-16, a 15-bit value at bits 17-31
// Stored as byte c0 (S0 bits 0-7), byte c1 (S0 bits 8-15), int16 (S0 bits 16-31), word (S1).
struct PackedSetting {
  uint32_t S0 = 0;
  uint32_t S1 = 0;

  uint8_t firstByte() const { return static_cast<uint8_t>(BitField(S0, 0, 8)); }
  uint8_t secondByte() const { return static_cast<uint8_t>(BitField(S0, 8, 8)); }
  int16_t highValue() const { return static_cast<int16_t>(static_cast<uint16_t>(BitField(S0, 16, 16))); }
};

struct AcquisitionBlock {
  PackedStamp stamp;           //   0
  int32_t acq_a[3];            //   8
  int32_t acq_table[20];       //  20
  int32_t acq_b;               // 100
  float acq_level;             // 104
  int32_t acq_c[3];            // 108
  double acq_values[2];        // 120
  int32_t acq_d[2];            // 136
};

struct ChannelBlock {
  double values_0[4];          //   0
  PackedSetting setting_1;     //  32
  double values_1[4];          //  40
  PackedSetting setting_2;     //  72
  double values_2[4];          //  80
  PackedSetting setting_3;     // 112
  double values_3[4];          // 120
  PackedSetting setting_4;     // 152
  uint32_t channel_flags;      // 160
  int16_t channel_extra_1;     // 164
  int16_t channel_extra_2;     // 166
};

struct AuxBlock {
  double aux_values[4];        //   0
  PackedSetting aux_setting;   //  32
  double aux_value_1;          //  40
  double aux_value_2;          //  48
};

constexpr size_t PackedSize = 8;
constexpr size_t AcquisitionBlockSize = 144;
constexpr size_t ChannelBlockSize = 168;
constexpr size_t AuxBlockSize = 56;

static_assert(sizeof(PackedStamp) == PackedSize && sizeof(PackedSetting) == PackedSize);
static_assert(sizeof(AcquisitionBlock) == AcquisitionBlockSize);
static_assert(offsetof(AcquisitionBlock, acq_a) == 8 && offsetof(AcquisitionBlock, acq_table) == 20 &&
              offsetof(AcquisitionBlock, acq_b) == 100 && offsetof(AcquisitionBlock, acq_level) == 104 &&
              offsetof(AcquisitionBlock, acq_c) == 108 && offsetof(AcquisitionBlock, acq_values) == 120 &&
              offsetof(AcquisitionBlock, acq_d) == 136);
static_assert(sizeof(ChannelBlock) == ChannelBlockSize);
static_assert(offsetof(ChannelBlock, setting_1) == 32 && offsetof(ChannelBlock, values_1) == 40 &&
              offsetof(ChannelBlock, setting_2) == 72 && offsetof(ChannelBlock, values_2) == 80 &&
              offsetof(ChannelBlock, setting_3) == 112 && offsetof(ChannelBlock, values_3) == 120 &&
              offsetof(ChannelBlock, setting_4) == 152 && offsetof(ChannelBlock, channel_flags) == 160 &&
              offsetof(ChannelBlock, channel_extra_1) == 164 && offsetof(ChannelBlock, channel_extra_2) == 166);
static_assert(sizeof(AuxBlock) == AuxBlockSize);
static_assert(offsetof(AuxBlock, aux_setting) == 32 && offsetof(AuxBlock, aux_value_1) == 40 &&
              offsetof(AuxBlock, aux_value_2) == 48);

// Header versions at which a stored form changed.
constexpr int32_t StampWideFrom = 10107;     // above 10106: the stamp's second half stored whole
constexpr int32_t SettingWideFrom = 10004;   // above 10003: S1 stored whole; acq_level a float
constexpr int32_t ChannelFlagsWideFrom = 10107;

// Each reads the block's stored bytes (8, 8, 144, 168, 56) from `source` in the stored form of
// header version `version`. Throws std::out_of_range when `source` holds fewer bytes.
void readPackedStamp(PackedStamp& stamp, ByteReader& source, int32_t version);
void readPackedSetting(PackedSetting& setting, ByteReader& source, int32_t version);
void readAcquisitionBlock(AcquisitionBlock& block, ByteReader& source, int32_t version);
void readChannelBlock(ChannelBlock& block, ByteReader& source, int32_t version);
void readAuxBlock(AuxBlock& block, ByteReader& source, int32_t version);

// Every byte of the block to zero.
void clearAcquisitionBlock(AcquisitionBlock& block);
void clearChannelBlock(ChannelBlock& block);
void clearAuxBlock(AuxBlock& block);
// A 16-bit header field to zero.
void clearHeaderWord(int16_t& word);
