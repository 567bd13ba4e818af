// The "IP time" dialog's rules: what it shows of a window set and the check of what was typed.

#include "IpTimeCore.h"

#include <gtest/gtest.h>

#include "DateTime.h"

namespace {

std::array<std::string, IpWindowCount> Cells(const char* text) {
  std::array<std::string, IpWindowCount> cells;
  cells.fill(text);
  return cells;
}

TIpTiming WithTime(uint16_t time, uint16_t vdelay = 0) {
  TIpTiming t;
  t.Time = time;
  t.VDelay = vdelay;
  return t;
}

}  // namespace

TEST(IpTimeGrid, CaptionsAndCells) {
  EXPECT_EQ(IpTimeCaption(0), "TM 1 / 5");
  EXPECT_EQ(IpTimeCaption(1), "TM 6 / 10");
  EXPECT_EQ(IpTimeCaption(3), "TM 16 / 20");
  const int cells[][3] = {{0, 0, 2}, {4, 0, 6}, {5, 1, 2}, {12, 2, 4}, {19, 3, 6}};
  for (const auto& c : cells) {
    EXPECT_EQ(IpTimeColumn(c[0]), c[1]) << c[0];
    EXPECT_EQ(IpTimeRow(c[0]), c[2]) << c[0];
  }
}

TEST(IpTimeGrid, ViewInMsAndOverrunInRed) {
  // Arithmetic, time base 800: 96 + 8 + 640 = 744 fits.
  const TIpTimeView fits = IpTimeView(IpTimingPresets[0][IpModeArithmetic]);
  EXPECT_EQ(fits.MDelay, "960");
  EXPECT_EQ(fits.Cells, Cells("320"));
  EXPECT_FALSE(fits.Overrun);

  TIpTiming t = WithTime(200);
  t.MDelay = 24;
  for (uint16_t& w : t.Tm) w = 8;  // 24 + 8 + 160 = 192
  EXPECT_FALSE(IpTimeView(t).Overrun);
  t.Tm[19] = 17;                   // 201
  EXPECT_TRUE(IpTimeView(t).Overrun);
  EXPECT_EQ(IpTimeView(t).Cells[19], "170");
}

TEST(IpTimeCheck, WindowsPastTheTimeBaseAreRefused) {
  // Time 200, M delay 240 ms, twenty windows of 100 ms: the 17th ends at 202.
  const TIpTimeCheck first = CheckIpTime(WithTime(200), "240", Cells("100"));
  EXPECT_EQ(first.Errors, (std::vector<std::string>{"202 > 200", "212 > 200", "222 > 200", "232 > 200"}));
  EXPECT_TRUE(first.Failed());
  EXPECT_EQ(first.Timing.MDelay, 24);
  EXPECT_EQ(first.Timing.VDelay, 126);
  for (int i = 0; i < IpWindowCount; ++i) EXPECT_EQ(first.Timing.Tm[i], i < 16 ? 10 : 0) << i;

  // Shown again with the refused windows at 0 and accepted as it is.
  const TIpTimeView again = IpTimeView(first.Timing);
  EXPECT_EQ(again.Cells[16], "0");
  EXPECT_FALSE(again.Overrun);
  const TIpTimeCheck second = CheckIpTime(first.Timing, again.MDelay, again.Cells);
  EXPECT_FALSE(second.Failed());
  EXPECT_EQ(second.Timing, first.Timing);
}

TEST(IpTimeCheck, WithoutATimeBaseNoEndIsChecked) {
  // Time 0: no record has given a time base yet.
  const TIpTimeCheck check = CheckIpTime(WithTime(0, 126), "240", Cells("100"));
  EXPECT_FALSE(check.Failed());
  for (int i = 0; i < IpWindowCount; ++i) EXPECT_EQ(check.Timing.Tm[i], 10) << i;
  EXPECT_EQ(check.Timing.VDelay, 126);  // the set keeps its delay: there is no time base to take one from
  EXPECT_FALSE(IpTimeView(check.Timing).Overrun);
  // Negative values are still refused.
  EXPECT_EQ(CheckIpTime(WithTime(0), "100", Cells("-50")).Errors.size(), 20u);
}

TEST(IpTimeCheck, TheRefusalLineNamesTheFirstThreeAndCountsTheRest) {
  EXPECT_EQ(IpTimeRefusalText({}), "");
  EXPECT_EQ(IpTimeRefusalText({"-10 < 0"}), "Refused (tens of ms): -10 < 0");
  EXPECT_EQ(IpTimeRefusalText({"202 > 200", "212 > 200", "222 > 200"}),
            "Refused (tens of ms): 202 > 200, 212 > 200, 222 > 200");
  EXPECT_EQ(IpTimeRefusalText(std::vector<std::string>(20, "208 > 200")),
            "Refused (tens of ms): 208 > 200, 208 > 200, 208 > 200 and 17 more");
}

TEST(IpTimeCheck, OnceOverTheEndEveryLaterWindowIsRefused) {
  auto cells = Cells("0");
  cells[0] = "1000";  // ends at 12 + 8 + 100 = 120 > 100
  cells[1] = "10";
  const TIpTimeCheck c = CheckIpTime(WithTime(100, 5), "", cells);
  EXPECT_EQ(c.Timing.MDelay, 12);  // an empty M delay is 120 ms
  EXPECT_EQ(c.Timing.VDelay, 58);
  ASSERT_EQ(c.Errors.size(), 20u);
  EXPECT_EQ(c.Errors[0], "120 > 100");
  EXPECT_EQ(c.Errors[1], "121 > 100");  // the end keeps the refused width
  EXPECT_EQ(c.Errors[19], "121 > 100");
  EXPECT_EQ(c.Timing.Tm[0], 0);
  EXPECT_EQ(c.Timing.Tm[1], 0);
}

TEST(IpTimeCheck, TypedValuesAreReadAsWholeMsInTens) {
  auto cells = Cells("");  // empty cells: 0 without a word
  cells[0] = "19";    // 1
  cells[1] = "12.5";  // not a whole number: 0, and said
  cells[2] = " 30 ";  // 3
  cells[3] = "100,5";  // a comma decimal is no whole number either
  const TIpTimeCheck c = CheckIpTime(WithTime(300, 77), "250,5", cells);
  EXPECT_EQ(c.Errors, (std::vector<std::string>{"'250,5' is not a whole number (120 ms taken)",
                                                "'12.5' is not a whole number (0 ms taken)",
                                                "'100,5' is not a whole number (0 ms taken)"}));
  EXPECT_EQ(c.Timing.MDelay, 12);
  EXPECT_EQ(c.Timing.Tm[0], 1);
  EXPECT_EQ(c.Timing.Tm[1], 0);
  EXPECT_EQ(c.Timing.Tm[2], 3);
  EXPECT_EQ(c.Timing.Tm[3], 0);
  EXPECT_EQ(c.Timing.VDelay, 77);  // 300 is no standard time base
  EXPECT_EQ(c.Timing.Time, 300);
}

TEST(IpTimeCheck, NegativeAndOversizedValuesAreRefusedNotWrapped) {
  auto cells = Cells("100");
  cells[2] = "-100";
  const TIpTimeCheck negative = CheckIpTime(WithTime(800), "-240", cells);
  EXPECT_EQ(negative.Errors, (std::vector<std::string>{"-24 < 0", "-10 < 0"}));
  EXPECT_EQ(negative.Timing.MDelay, 0);
  EXPECT_EQ(negative.Timing.Tm[2], 0);
  EXPECT_EQ(negative.Timing.Tm[3], 10);  // the refused width did not shorten the end
  EXPECT_EQ(negative.Timing.VDelay, 534);

  // A small negative number truncates to 0 tens of ms: nothing to refuse.
  EXPECT_FALSE(CheckIpTime(WithTime(800), "-5", Cells("-9")).Failed());

  const TIpTimeCheck big = CheckIpTime(WithTime(65535), "700000", Cells("2000000000"));
  ASSERT_EQ(big.Errors.size(), 21u);
  EXPECT_EQ(big.Errors[0], "70000 > 65535");
  EXPECT_EQ(big.Errors[1], "200000008 > 65535");
  EXPECT_EQ(big.Errors[20], "4000000008 > 65535");  // the running end does not wrap
  EXPECT_EQ(big.Timing.MDelay, 0);
  for (uint16_t w : big.Timing.Tm) EXPECT_EQ(w, 0);
}

TEST(IpTimeCheck, TimeBaseAndStandardVDelays) {
  const uint16_t table[][2] = {{800, 534}, {400, 262}, {200, 126}, {100, 58}, {50, 28}, {25, 13}, {0, 8}};
  for (const auto& row : table) {
    uint16_t v = 999;
    EXPECT_TRUE(StandardVDelay(row[0], v));
    EXPECT_EQ(v, row[1]);
  }
  uint16_t kept = 999;
  EXPECT_FALSE(StandardVDelay(300, kept));
  EXPECT_EQ(kept, 999);

  EXPECT_EQ(IpTimeBase("2000"), 200);
  EXPECT_EQ(IpTimeBase("2009"), 200);
  EXPECT_EQ(IpTimeBase("-9"), 0);
  EXPECT_EQ(IpTimeBase("655359"), 65535);
  for (const char* bad : {"-10", "655360", "abc", "20.5"}) EXPECT_THROW(IpTimeBase(bad), platform::EConvertError) << bad;
}
