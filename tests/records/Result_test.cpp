/*
 * Checks the fixed byte image of a TResultEntry and of a TResultList. Encode writes each field at
 * a set offset and zeroes the padding, Decode refuses counts and indices that cannot be used, and
 * decoding then encoding reproduces the same bytes. TResultList hands out slots through Append,
 * finds entries by start and channel through Find, wraps to its oldest slot when full, and keeps
 * TimeOffset across Reset. Filled gives every field a value of its own, so a misplaced field shows
 * up as a wrong number at its offset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ByteOrder.h"
#include "Result.h"

namespace {

// An entry whose every field holds a value of its own.
TResultEntry Filled() {
  TResultEntry e;
  e.StartIndex = 123456;
  e.SampleCount = 720000;
  e.Channel = 7;
  e.Date = 45000.25;
  for (int i = 0; i < ElectrodeCount; ++i) e.Start.Electrode[i] = TElectrodeXY(i + 0.5f, -i - 0.25f);
  e.Start.Latitude = 4530.5f;
  e.Start.ChannelCount = 10;
  e.Start.StampCode = 99;
  for (int i = 0; i < MaxVmnChannels; ++i) e.Start.RsCheck[i] = 1000.0f + i;
  e.Start.RxBattery = -3;
  e.Start.RxTemperature = 41;
  e.Start.TailWords[4] = 0x01020304;
  e.FirstIndex = 10;
  e.LastIndex = 700000;
  e.Stack = 55;
  e.ProcessFlags = 0x19;
  e.FilterFlags = 3;
  e.ProcessExtra = 0xABCDEF01;
  e.IpMode = 99;
  e.Timing = IpTimingPresets[0][3];
  e.Overload = 1;
  e.Reserved[6] = 17;
  e.Sp = -12.5f;
  e.Vp = 250.25f;
  e.In = 100.5f;
  e.Rho = 3.75f;
  e.M = 12.0f;
  for (int i = 0; i < 20; ++i) e.Mi[i] = i * 1.5f;
  e.Q = 0.5f;
  e.CurvePoints = 3200;
  for (int i = 0; i < CurveCapacity; ++i) e.Curve[i] = i * 0.25f;
  return e;
}

// memcpy reads a value at any offset whatever its alignment, in the host's byte order.
template <typename T>
T At(const unsigned char* bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

}  // namespace

TEST(ResultEntry, ImageOffsetsAndPadding) {
  // The buffer starts filled with 0xEE, so each offset that reads 0 (12, 438, 16580) shows Encode
  // wrote zeros there rather than leaving the bytes untouched.
  std::vector<unsigned char> b(ResultEntryImageSize, 0xEE);
  const TResultEntry e = Filled();
  EncodeResultEntry(e, b.data());
  EXPECT_EQ(At<int32_t>(b.data(), 0), 123456);
  EXPECT_EQ(At<int32_t>(b.data(), 4), 720000);
  EXPECT_EQ(At<int32_t>(b.data(), 8), 7);
  EXPECT_EQ(At<uint32_t>(b.data(), 12), 0u);
  EXPECT_EQ(At<double>(b.data(), 16), 45000.25);
  // The start record begins at 24, and the entry's own fields resume at 364.
  EXPECT_EQ(At<float>(b.data(), 24), 0.5f);                 // Start.Electrode[0].X
  EXPECT_EQ(At<float>(b.data(), 24 + 184), 4530.5f);        // Start.Latitude
  EXPECT_EQ(At<int32_t>(b.data(), 24 + 196), 10);           // Start.ChannelCount
  EXPECT_EQ(At<float>(b.data(), 24 + 236 + 76), 1019.0f);   // Start.RsCheck[19]
  EXPECT_EQ(At<int16_t>(b.data(), 24 + 316), -3);           // Start.RxBattery
  EXPECT_EQ(At<int32_t>(b.data(), 24 + 336), 0x01020304);   // Start.TailWords[4]
  EXPECT_EQ(At<int32_t>(b.data(), 364), 10);
  EXPECT_EQ(At<int32_t>(b.data(), 368), 700000);
  EXPECT_EQ(At<int32_t>(b.data(), 372), 55);
  EXPECT_EQ(At<uint32_t>(b.data(), 376), 0x19u);
  EXPECT_EQ(At<uint32_t>(b.data(), 380), 3u);
  EXPECT_EQ(At<uint32_t>(b.data(), 384), 0xABCDEF01u);
  EXPECT_EQ(At<int32_t>(b.data(), 388), 99);
  EXPECT_EQ(At<uint16_t>(b.data(), 392), 800);              // Timing.Time
  EXPECT_EQ(At<uint16_t>(b.data(), 436), 118);              // Timing.Tm[19]
  EXPECT_EQ(At<uint16_t>(b.data(), 438), 0);
  EXPECT_EQ(At<int32_t>(b.data(), 440), 1);
  EXPECT_EQ(At<int32_t>(b.data(), 468), 17);                // Reserved[6]
  EXPECT_EQ(At<float>(b.data(), 472), -12.5f);
  EXPECT_EQ(At<float>(b.data(), 476), 250.25f);
  EXPECT_EQ(At<float>(b.data(), 480), 100.5f);
  EXPECT_EQ(At<float>(b.data(), 484), 3.75f);
  EXPECT_EQ(At<float>(b.data(), 488), 12.0f);
  // Mi[19] is 19 × 1.5 = 28.5, stored at 492 + 76.
  EXPECT_EQ(At<float>(b.data(), 492 + 19 * 4), 28.5f);
  EXPECT_EQ(At<float>(b.data(), 572), 0.5f);
  EXPECT_EQ(At<int32_t>(b.data(), 576), 3200);
  EXPECT_EQ(At<float>(b.data(), 580), 0.0f);
  // Curve[3999] is 3999 × 0.25 = 999.75, and the curve ends at 580 + 4000 × 4 = 16580, where the
  // zero padding is checked next.
  EXPECT_EQ(At<float>(b.data(), 580 + 3999 * 4), 999.75f);
  EXPECT_EQ(At<uint32_t>(b.data(), 16580), 0u);

  TResultEntry back;
  EXPECT_TRUE(DecodeResultEntry(b.data(), back));
  std::vector<unsigned char> again(ResultEntryImageSize);
  EncodeResultEntry(back, again.data());
  // Comparing whole buffers covers the padding too, so every byte must come back.
  EXPECT_EQ(again, b);
}

TEST(ResultEntry, DecodeFlagsCountsThatCannotBeUsed) {
  std::vector<unsigned char> b(ResultEntryImageSize);
  struct Case {
    const char* name;
    size_t offset;
    int32_t value;
  };
  // Each case spoils one 4-byte field of an image that otherwise decodes. For example, a LastIndex
  // of 720001 is one past SampleCount 720000, while Filled's 700000 is accepted.
  const Case cases[] = {
      {"curve points", 576, 4001}, {"negative curve points", 576, -4},  {"first index", 364, -1},
      {"last before first", 368, 5}, {"last past the count", 368, 720001}, {"huge count", 4, 5000000},
      {"channel", 8, 20},
  };
  for (const Case& c : cases) {
    TResultEntry e = Filled();
    // Encoding afresh each round keeps one case's bad value out of the next.
    EncodeResultEntry(e, b.data());
    std::memcpy(b.data() + c.offset, &c.value, 4);
    EXPECT_FALSE(DecodeResultEntry(b.data(), e)) << c.name;
  }
}

TEST(ResultList, FreshLookupAppendAndOverwriteWhenFull) {
  auto list = std::make_unique<TResultList>();
  EXPECT_EQ(list->Count, 0);
  EXPECT_EQ(list->TimeOffset, 0.0);
  ASSERT_EQ(list->Entries.size(), static_cast<size_t>(MaxResults));
  // A fresh list marks every entry with StartIndex -1, yet Find(-1, 0) still misses.
  for (const TResultEntry& e : list->Entries) ASSERT_EQ(e.StartIndex, -1);
  EXPECT_EQ(list->Find(-1, 0), -1);  // free entries past Count are not looked at

  auto add = [&](int32_t start, int32_t channel, float vp) {
    const int32_t i = list->Append();
    list->Entries[i].StartIndex = start;
    list->Entries[i].Channel = channel;
    list->Entries[i].Vp = vp;
    return i;
  };
  EXPECT_EQ(add(0, 2, 1), 0);
  EXPECT_EQ(add(600, 2, 2), 1);  // same channel, another start
  EXPECT_EQ(add(0, 3, 3), 2);
  EXPECT_EQ(add(0, 2, 4), 3);    // a duplicate key, as a saved-state file may bring
  EXPECT_EQ(list->Count, 4);
  // Slots 0 and 3 both hold the key (0, 2), and Find returns 3.
  EXPECT_EQ(list->Find(0, 2), 3);  // the last match wins
  EXPECT_EQ(list->Find(600, 2), 1);
  EXPECT_EQ(list->Find(600, 3), -1);

  // Filling the remaining slots brings Count up to MaxResults.
  for (int32_t k = 4; k < MaxResults; ++k) add(1000 + k, 0, 0);
  EXPECT_EQ(list->Count, MaxResults);
  // Full: the oldest entries are handed out again in turn, cleared.
  EXPECT_EQ(add(9000, 1, 5), 0);
  // Once the list is full, Count stays at MaxResults and each Append returns the next slot from 0
  // on, cleared to StartIndex -1 and Vp 0.
  EXPECT_EQ(list->Count, MaxResults);
  EXPECT_EQ(list->Find(9000, 1), 0);
  EXPECT_EQ(list->Append(), 1);
  EXPECT_EQ(list->Entries[1].StartIndex, -1);
  EXPECT_EQ(list->Entries[1].Vp, 0.0f);

  list->TimeOffset = 3.5;
  // Reset empties the list but leaves TimeOffset, and the next Append starts again at slot 0.
  list->Reset();
  EXPECT_EQ(list->Count, 0);
  EXPECT_EQ(list->TimeOffset, 3.5);
  EXPECT_EQ(list->Find(9000, 1), -1);
  EXPECT_EQ(list->Append(), 0);
}

TEST(ResultList, ImageRoundTripAndRefusedCounts) {
  auto list = std::make_unique<TResultList>();
  list->Count = 2;
  list->Entries[0] = Filled();
  list->Entries[1].StartIndex = 600;
  list->TimeOffset = -0.5;
  std::vector<unsigned char> image;
  EncodeResultList(*list, image);
  // The image holds the count at 0, entries 16584 bytes apart from offset 8, then TimeOffset as a
  // double: 8 + 512 × 16584 + 8 = 8491024.
  ASSERT_EQ(image.size(), 8491024u);
  EXPECT_EQ(At<int32_t>(image.data(), 0), 2);
  EXPECT_EQ(At<int32_t>(image.data(), 8), 123456);
  EXPECT_EQ(At<double>(image.data(), 8 + 512 * 16584), -0.5);

  auto back = std::make_unique<TResultList>();
  ASSERT_TRUE(DecodeResultList(image.data(), image.size(), *back));
  EXPECT_EQ(back->Count, 2);
  EXPECT_EQ(back->TimeOffset, -0.5);
  EXPECT_EQ(back->Entries[0].Curve[3999], 999.75f);
  EXPECT_EQ(back->Find(600, 0), 1);

  // 513 is one more than the 512 entries the image has room for, so Decode refuses it and back
  // keeps its Count of 2.
  const int32_t bad = 513;
  std::memcpy(image.data(), &bad, 4);
  EXPECT_FALSE(DecodeResultList(image.data(), image.size(), *back));
  EXPECT_EQ(back->Count, 2);
  // An image one byte short of full size is refused as well.
  EXPECT_FALSE(DecodeResultList(image.data(), image.size() - 1, *back));
}
