/*
 * Checks the library's small value types and time helpers against fixed tables. unixToDate and
 * unixToDateTime count seconds from 1990-01-01. Disposition clamps codes and groups them into
 * families, and TGeoType validates codes on set but not when taken from storage. TFileVersion
 * compares version words with an order that is not numeric and may rewrite itself while comparing.
 * tolerantEqual compares doubles with a very small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DateTime.h"
#include "LibraryError.h"
#include "LibraryTypes.h"

TEST(UnixToDate, SplitsStampsAcrossYearAndLeapBoundaries) {
  struct Case {
    uint32_t seconds;
    uint16_t year, month, day, hour, minute, second;
  };
  // 31536000 seconds is 365 days, so 31535999 is the last second of 1990. 315532800 is 3652 days,
  // which is ten years plus the leap days of 1992 and 1996. 59 days after 2000-01-01 is February
  // 29, and 3723 seconds more is 01:02:03. 4294967295 is the largest uint32.
  const Case cases[] = {
      {0, 1990, 1, 1, 0, 0, 0},
      {31535999, 1990, 12, 31, 23, 59, 59},
      {31536000, 1991, 1, 1, 0, 0, 0},
      {315532800, 2000, 1, 1, 0, 0, 0},                    // 1992 and 1996 were leap years
      {315532800 + 59 * 86400 + 3723, 2000, 2, 29, 1, 2, 3},  // 2000-02-29 exists
      {315532800 + 60 * 86400, 2000, 3, 1, 0, 0, 0},
      {5 * 31536000 + 86400 + 45296, 1995, 1, 1, 12, 34, 56},  // one leap day (1992) before 1995
      {4294967295u, 2126, 2, 6, 6, 28, 15},  // 2100 counts as a leap year: a day early, as stated
  };
  for (const Case& c : cases) {
    uint16_t y, mo, d, h, mi, s;
    unixToDate(c.seconds, y, mo, d, h, mi, s);
    EXPECT_EQ(y, c.year) << c.seconds;
    EXPECT_EQ(mo, c.month) << c.seconds;
    EXPECT_EQ(d, c.day) << c.seconds;
    EXPECT_EQ(h, c.hour) << c.seconds;
    EXPECT_EQ(mi, c.minute) << c.seconds;
    EXPECT_EQ(s, c.second) << c.seconds;
  }
}

TEST(UnixToDateTime, CountsFrom1990ToTheMillisecond) {
  // The result is a day number plus a fraction of a day. 86399 is the last second of the first
  // day, so it equals EncodeDate plus EncodeTime. Second 0 is the whole day number 32874, with no
  // time part.
  double t = 0;
  unixToDateTime(86399, t);
  EXPECT_DOUBLE_EQ(t, platform::EncodeDate(1990, 1, 1) + platform::EncodeTime(23, 59, 59, 0));
  unixToDateTime(0, t);
  EXPECT_EQ(t, 32874.0);
  unixToDateTime(315532800 + 59 * 86400, t);
  EXPECT_EQ(t, platform::EncodeDate(2000, 2, 29));
}

TEST(Disposition, KeepsCodesBelow24AndMapsTheRestTo10) {
  // Both set and the int16 constructor keep 0 to 23 and map every other value, negatives and the
  // int16 minimum included, to 10.
  const std::pair<int16_t, int16_t> cases[] = {{0, 0}, {23, 23}, {24, 10}, {100, 10}, {-1, 10}, {-32768, 10}};
  for (const auto& [in, out] : cases) {
    Disposition d;
    d.set(in);
    EXPECT_EQ(d.get(), out) << in;
    EXPECT_EQ(Disposition(in).get(), out) << in;
  }
}

TEST(Disposition, IsAlikeWithinItsFamily) {
  struct Case {
    int16_t code, other;
    bool alike;
  };
  // Codes in one family are alike, such as 4 with 17 or 6 with 16, while 4 with 6 or 16 with 17
  // are not. The other code is clamped first, so 30 compares as 10.
  const Case cases[] = {{4, 17, true},  {17, 5, true},  {6, 16, true},  {7, 6, true}, {4, 6, false},
                        {14, 14, true}, {20, 21, false}, {18, 18, true}, {10, 30, true},  // 30 becomes 10
                        {16, 17, false}, {3, 4, false}};
  for (const Case& c : cases) EXPECT_EQ(Disposition(c.code).isAlike(c.other), c.alike) << c.code << " " << c.other;
}

TEST(TGeoType, ValidatingSetterRefusesCodesOutside0To9) {
  // A default TGeoType holds 1.
  TGeoType t;
  EXPECT_EQ(t.get(), 1);
  t.set(9);
  EXPECT_EQ(t.get(), 9);
  for (const int16_t bad : {int16_t{10}, int16_t{-1}}) {
    try {
      t.set(bad);
      FAIL() << bad;
    } catch (const LibraryError& e) {
      EXPECT_STREQ(e.what(), "not valid TGeoType");
    }
    EXPECT_EQ(t.get(), 9);
  }
  EXPECT_EQ(TGeoType::fromStored(-7).get(), -7);  // a stored code is taken as it is
}

TEST(TFileVersion, IsAtLeastByFamily) {
  struct Case {
    uint32_t mine, other;
    bool atLeast;
    uint32_t after;
  };
  // The order is not numeric: 1 counts as at least 3, yet 3 is not at least 6. Comparing strips a
  // flag byte from this object's word, so 0x01000006 becomes 6 and 0x80000003 becomes 3. Equal
  // words are left as they are.
  const Case cases[] = {
      {6, 6, true, 6},          {7, 6, true, 7}, {3, 6, false, 3}, {6, 3, true, 6}, {1, 3, true, 1},
      {4, 3, true, 4},          {5, 2, true, 5}, {2, 5, false, 2}, {1, 6, false, 1},
      {0x01000006, 6, true, 6},                // the flag byte is dropped and stays dropped
      {0x80000003, 6, false, 3},
      {0x01000006, 0x01000006, true, 0x01000006},  // equal words keep their flags
  };
  for (const Case& c : cases) {
    TFileVersion v(c.mine);
    EXPECT_EQ(v.isAtLeast(TFileVersion(c.other)), c.atLeast) << std::hex << c.mine << " " << c.other;
    EXPECT_EQ(v.get(), c.after) << std::hex << c.mine;
  }
  // A default version is 6. Setting it from int16 −2 sign-extends to 0xFFFFFFFE.
  TFileVersion v;
  EXPECT_EQ(v.get(), 6u);
  v.set(int16_t{-2});
  EXPECT_EQ(v.get(), 0xFFFFFFFEu);
}

TEST(TolerantEqual, InfinitiesAndTheSmallestStep) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b;
    bool equal;
  };
  // Opposite infinities count as equal, while NaN never does. A gap of 1e-16 is within tolerance,
  // but 3e-16, or one epsilon above 1, is not.
  const Case cases[] = {{inf, -inf, true}, {0, 1e-16, true}, {0, 3e-16, false}, {1, 1 + 2.220446049250313e-16, false},
                        {nan, nan, false}, {nan, 0, false},  {inf, 1e308, false}};
  for (const Case& c : cases) EXPECT_EQ(tolerantEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}
