/*
 * Checks the IP timing presets and their helpers: every cell of the 7 × 4 preset table, how a base
 * index and mode pick a preset or the caller's programmable timing, the mode-to-menu-tag mapping,
 * the text and stored forms, and the mode name LogIpMode leaves in the logger. Only the last test
 * touches shared state, the logger's message queue.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "IpTiming.h"
#include "VelmoraLogger.h"

namespace {

// Keeps the nonzero Tm widths in order, so a preset can be compared with a short expected list
// instead of twenty padded slots.
std::vector<int> Widths(const TIpTiming& t) {
  std::vector<int> w;
  for (uint16_t v : t.Tm)
    if (v) w.push_back(v);
  return w;
}

// Expands (count, value) runs: {{8, 16}, {6, 32}} gives eight 16s then six 32s.
std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> w;
  for (auto [n, v] : runs) w.insert(w.end(), n, v);
  return w;
}

}  // namespace

TEST(IpTimingPresets, Table) {
  // Time and VDelay depend only on the row; MDelay and the widths also vary with the mode. Rows 5
  // and 6 have no windows and zero delays.
  const int times[7] = {800, 400, 200, 100, 50, 25, 0};
  const int vdelays[7] = {534, 262, 126, 58, 28, 13, 8};
  struct Row {
    int mdelay[4];
    std::vector<int> tm[4];
  };
  const Row rows[7] = {
      {{96, 32, 16, 2},
       {Repeat({{20, 32}}), Repeat({{8, 16}, {6, 32}, {6, 64}}), {12, 22, 42, 82, 162, 322},
        {4, 6, 8, 10, 12, 15, 18, 22, 25, 28, 32, 36, 40, 45, 50, 58, 70, 85, 101, 118}}},
      {{48, 16, 16, 2},
       {Repeat({{20, 16}}), Repeat({{8, 8}, {6, 16}, {6, 32}}), {12, 22, 42, 82, 162},
        {4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 25, 28, 32, 38, 45, 53}}},
      {{24, 4, 16, 2},
       {Repeat({{20, 8}}), Repeat({{7, 4}, {7, 8}, {6, 16}}), {12, 22, 42, 82},
        {2, 3, 3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20}}},
      {{12, 4, 16, 2},
       {Repeat({{20, 4}}), Repeat({{8, 2}, {6, 4}, {6, 8}}), {12, 22, 42},
        {1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 8, 9}}},
      {{6, 4, 16, 16}, {{4, 4, 4}, {4, 8, 16}, {8, 18}, {8, 18}}},
      {{0, 0, 0, 0}, {{}, {}, {}, {}}},
      {{0, 0, 0, 0}, {{}, {}, {}, {}}},
  };
  for (int b = 0; b < 7; ++b) {
    for (int m = 0; m < 4; ++m) {
      SCOPED_TRACE(testing::Message() << "row " << b << " mode " << m);
      const TIpTiming& t = IpTimingPresets[b][m];
      EXPECT_EQ(t.Time, times[b]);
      EXPECT_EQ(t.VDelay, vdelays[b]);
      EXPECT_EQ(t.MDelay, rows[b].mdelay[m]);
      EXPECT_EQ(Widths(t), rows[b].tm[m]);
      // Every window closes before the next on-time.
      EXPECT_LE(t.MDelay + 3 + t.WindowSpan(), std::max<int>(t.Time, 3 + t.MDelay));
    }
  }
  // For row 0 mode 0, 96 plus twenty widths of 32 (640) gives 736.
  EXPECT_EQ(IpTimingPresets[0][0].MDelay + IpTimingPresets[0][0].WindowSpan(), 736);
}

TEST(IpTimingPresets, LookupByMode) {
  TIpTiming programmable;
  programmable.Time = 77;
  struct Case {
    int base, mode;
    const TIpTiming* want;
  };
  // Modes 0 to 3 pick their preset, 99 and 150 return the programmable timing, -1, 4 and 98 fall
  // back to mode 0, and bases 9 and -1 both land on row 6. Comparing addresses checks that a
  // reference into the table or the argument comes back, not a copy.
  const Case cases[] = {
      {2, 0, &IpTimingPresets[2][0]}, {2, 3, &IpTimingPresets[2][3]}, {0, 1, &IpTimingPresets[0][1]},
      {2, 99, &programmable},         {2, 150, &programmable},         {2, -1, &IpTimingPresets[2][0]},
      {2, 4, &IpTimingPresets[2][0]}, {2, 98, &IpTimingPresets[2][0]}, {9, 2, &IpTimingPresets[6][2]},
      {-1, 1, &IpTimingPresets[6][1]},
  };
  for (const Case& c : cases) EXPECT_EQ(&IpTimingFor(c.base, c.mode, programmable), c.want) << c.base << " " << c.mode;

  // 0 to 3 and 99 keep their value; every other mode tried, including 100, becomes 0.
  const std::pair<int, int> tags[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {99, 99}, {4, 0}, {-1, 0}, {100, 0}};
  for (auto [mode, tag] : tags) EXPECT_EQ(IpModeMenuTag(mode), tag) << mode;
}

TEST(IpTiming, TextForm) {
  std::ostringstream out;
  out << IpTimingPresets[0][0];
  std::string tm = "Tm : [32";
  for (int i = 1; i < 20; ++i) tm += "; 32";
  // No trailing newline, and all twenty Tm slots are printed, zeros included.
  EXPECT_EQ(out.str(), "Time : 800\nV delay : 534\nM delay : 96\n" + tm + "]");
  std::ostringstream empty;
  empty << TIpTiming();
  EXPECT_EQ(empty.str(), "Time : 0\nV delay : 0\nM delay : 0\nTm : [0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0; 0]");
}

TEST(IpTiming, StoredFormIs23LittleEndianWords) {
  TIpTiming t = IpTimingPresets[1][3];
  t.Time = 0x1234;
  unsigned char bytes[IpTimingImageSize];
  EncodeIpTiming(t, bytes);
  // Words are little-endian: Time 0x1234 is stored as 0x34 then 0x12, VDelay from offset 2, MDelay
  // at 4 and Tm[i] at 6 + 2i, so Tm[19] is at 44.
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  EXPECT_EQ(bytes[2], 262 & 0xFF);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[6], 4);        // Tm[0]
  EXPECT_EQ(bytes[44], 53);      // Tm[19]
  EXPECT_EQ(DecodeIpTiming(bytes), t);
}

TEST(IpTiming, LogTextBecomesTheHeadOfTheNextInfoMessage) {
  const std::pair<int, const char*> names[] = {{0, "Arithmetic"},        {1, "Semi logarithmic"},
                                               {2, "Logarithmic"},       {3, "Cole-Cole"},
                                               {99, "Programmable Windows..."}, {7, "Not define"}};
  while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
  // The queue is drained first so that each popped message is the one this loop ends; mode 7 gets
  // the fallback name.
  for (auto [mode, name] : names) {
    EXPECT_STREQ(IpModeName(mode), name);
    LogIpMode(mode);
    EXPECT_FALSE(VelmoraLogger::hasMessages());  // nothing ended yet
    // Ending the info stream closes the message that LogIpMode began.
    VelmoraLogger::info() << std::endl;
    ASSERT_TRUE(VelmoraLogger::hasMessages());
    const auto m = VelmoraLogger::getInstance().popMessage();
    EXPECT_EQ(m.text, std::string("Chargeability windows : \n\t") + name + "\n");
    EXPECT_EQ(m.severity, VelmoraLogger::Info);
  }
}
