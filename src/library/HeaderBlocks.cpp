/*
 * Decodes each stored header block into its in-memory struct in stored byte order, with the header
 * version choosing the stored form; the block readers hand their packed parts to readPackedStamp
 * and readPackedSetting. The readers merge into the bits already present, so a clear must come
 * first.
 */
#include "HeaderBlocks.h"


void readPackedStamp(PackedStamp& stamp, ByteReader& source, int32_t version) {
  stamp.W0 = source.u32();
  const uint32_t b4 = source.u8();
  const uint32_t b5 = source.u8();
  const uint32_t v = source.u16();
  // W1 starts from its current value, so in the older form bits 19-22 keep theirs, 0 after a
  // clear.
  uint32_t w1 = WithBitField(stamp.W1, 0, 8, b4);
  if (version >= StampWideFrom) {
    w1 = WithBitField(w1, 8, 8, b5);
    // Bit 2 of v is masked off so that W1 bit 18 stays 0.
    w1 = WithBitField(w1, 16, 16, v & ~uint32_t{0x4});
  } else {
    // The older form packs fewer fields: b5 holds bits 8-11 and 14-15, v bits 16-17 and 23-31.
    w1 = WithBitField(w1, 8, 4, BitField(b5, 0, 4));
    w1 = WithBitField(w1, 12, 2, 0);
    w1 = WithBitField(w1, 14, 2, BitField(b5, 4, 2));
    w1 = WithBitField(w1, 16, 2, BitField(v, 0, 2));
    w1 = WithBitField(w1, 18, 1, 0);
    // With v = 0x0FF8, BitField(v, 3, 9) = 0x1FF, which sets bits 23-31; v bit 2 is dropped in
    // this form too.
    w1 = WithBitField(w1, 23, 9, BitField(v, 3, 9));
  }
  stamp.W1 = w1;
}

void readPackedSetting(PackedSetting& setting, ByteReader& source, int32_t version) {
  const uint32_t c0 = source.u8();
  const uint32_t c1 = source.u8();
  const uint32_t h = source.u16();
  const uint32_t w = source.u32();
  setting.S0 = (c0 & ~uint32_t{0x8}) | (c1 << 8) | (h << 16);
  // Before SettingWideFrom only the low 17 bits of w are taken and S1 bits 17-31 keep their value:
  // after a clear, w = 0xFFFFFFFF gives S1 = 0x1FFFF.
  setting.S1 = version >= SettingWideFrom ? w : WithBitField(setting.S1, 0, 17, BitField(w, 0, 17));
}

void readAcquisitionBlock(AcquisitionBlock& block, ByteReader& source, int32_t version) {
  readPackedStamp(block.stamp, source, version);
  for (int32_t& v : block.acq_a) v = source.i32();
  for (int32_t& v : block.acq_table) v = source.i32();
  block.acq_b = source.i32();
  // Older versions store acq_level as an int32, converted to float here.
  block.acq_level = version >= SettingWideFrom ? source.f32() : static_cast<float>(source.i32());
  for (int32_t& v : block.acq_c) v = source.i32();
  for (double& v : block.acq_values) v = source.f64();
  for (int32_t& v : block.acq_d) v = source.i32();
}

void readChannelBlock(ChannelBlock& block, ByteReader& source, int32_t version) {
  double* values[4] = {block.values_0, block.values_1, block.values_2, block.values_3};
  PackedSetting* settings[4] = {&block.setting_1, &block.setting_2, &block.setting_3, &block.setting_4};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) values[i][j] = source.f64();
    readPackedSetting(*settings[i], source, version);
  }
  // Each branch consumes 8 bytes after the 160 of values and settings, so the block stays 168
  // bytes; the older forms keep only the low 3 or 1 flag bits.
  if (version >= ChannelFlagsWideFrom) {
    block.channel_flags = source.u32();
    block.channel_extra_1 = source.i16();
    block.channel_extra_2 = source.i16();
  } else if (version >= SettingWideFrom) {
    block.channel_flags = WithBitField(block.channel_flags, 0, 3, BitField(source.u32(), 0, 3));
    source.skip(4);
  } else {
    block.channel_flags = WithBitField(block.channel_flags, 0, 1, BitField(source.u8(), 0, 1));
    source.skip(7);
  }
}

void readAuxBlock(AuxBlock& block, ByteReader& source, int32_t version) {
  for (double& v : block.aux_values) v = source.f64();
  readPackedSetting(block.aux_setting, source, version);
  block.aux_value_1 = source.f64();
  block.aux_value_2 = source.f64();
}

void clearAcquisitionBlock(AcquisitionBlock& block) { block = AcquisitionBlock{}; }
void clearChannelBlock(ChannelBlock& block) { block = ChannelBlock{}; }
void clearAuxBlock(AuxBlock& block) { block = AuxBlock{}; }
void clearHeaderWord(int16_t& word) { word = 0; }
