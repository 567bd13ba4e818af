// What the window shows of a result: number texts, warning colours, hints, electrode edits.

#include "ShowCore.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Compute.h"

// FormatFixed rounds half away from zero on the stored binary value: 0.125 is exact and gives
// 0.13, and -0.125 gives -0.13, while 2.675f is just below and gives 2.67. Carries reach the
// integer part (9.99951 gives 10.000). A negative value rounding to zero prints without its sign,
// and 0 decimals drop the point. NaN and the infinities print as NAN, INF and -INF.
TEST(NumberTexts, FixedAndGeneralForms) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } fixed[] = {
      {250.0034, 3, "250.003"}, {0.125, 2, "0.13"},   {-0.125, 2, "-0.13"}, {2.675f, 2, "2.67"},  // 2.67499995
      {9.99951, 3, "10.000"},    {99.96, 1, "100.0"},  {-0.0004, 3, "0.000"}, {-0.0, 2, "0.00"},
      {12.8, 1, "12.8"},        {1e7, 2, "10000000.00"}, {0.5, 0, "1"},     {NAN, 2, "NAN"},
      {INFINITY, 3, "INF"},     {-INFINITY, 3, "-INF"},
  };
  for (const Case& c : fixed) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
  // FormatGeneral prints no trailing zeros or point, so 29 / 100.0 shows 0.29 and 43200.0 shows
  // 43200.
  EXPECT_EQ(FormatGeneral(12.5), "12.5");
  EXPECT_EQ(FormatGeneral(29 / 100.0), "0.29");
  EXPECT_EQ(FormatGeneral(4320000 / 100.0), "43200");
  EXPECT_EQ(FormatGeneral(0), "0");
  EXPECT_EQ(FormatGeneral(-3.99), "-3.99");
}

// T Min and T Max show a sample index in seconds and Compute reads them back: every index of a
// start comes back as itself, so a Compute over the shown span starts where the result did.
TEST(NumberTexts, SampleIndexesComeBackFromTheirText) {
  // Every index up to 200000 is tried, then one in 997 up to MaxComputedSamples; each is shown as
  // i / 100 seconds and must read back as i.
  for (int32_t i = 0; i <= MaxComputedSamples; i += (i < 200000 ? 1 : 997)) {
    const std::string text = FormatGeneral(i / 100.0);
    ASSERT_EQ(SecondsToSampleIndex(TextToFloat(text)), i) << text;
  }
}

namespace {

// A successful result of time base 200 with arithmetic windows, every value in range.
TResultEntry GoodEntry() {
  // Mi falls by 0.5 a window from 14, so Mi[0] is 14 and Mi[19] is 4.5; all values sit where the
  // view colours them lime.
  TResultEntry e;
  e.StartIndex = 0;
  e.SampleCount = 8000;
  e.FirstIndex = 399;
  e.LastIndex = 7199;
  e.Stack = 15;
  e.Timing = IpTimingPresets[2][0];
  e.Vp = 250.0034f;
  e.Sp = 12.84f;
  e.In = 499.96f;
  e.Rho = 94.256f;
  e.M = 4.5f;
  e.Q = 0.01f;
  for (int k = 0; k < IpWindowCount; ++k) e.Mi[k] = 14.0f - 0.5f * k;
  return e;
}

using C = FieldColour;

}  // namespace

TEST(ResultView, TextsOfAResult) {
  const TResultView v = ResultView(GoodEntry());
  // Vp and Rho show three decimals; M, Q, In and Mi two; Sp one. Time shows the timing's time
  // times ten (200 gives 2000), and TMin and TMax show the indexes over 100 (399 gives 3.99).
  EXPECT_EQ(v.Vp.Text, "250.003");
  EXPECT_EQ(v.Rho.Text, "94.256");
  EXPECT_EQ(v.Sp.Text, "12.8");
  EXPECT_EQ(v.M.Text, "4.50");
  EXPECT_EQ(v.Q.Text, "0.01");
  EXPECT_EQ(v.Stack.Text, "15");
  EXPECT_EQ(v.Time.Text, "2000");
  EXPECT_EQ(v.In.Text, "499.96");
  EXPECT_EQ(v.TMin.Text, "3.99");
  EXPECT_EQ(v.TMax.Text, "71.99");
  EXPECT_EQ(v.Mi[0].Text, "14.00");
  EXPECT_EQ(v.Mi[19].Text, "4.50");
  EXPECT_EQ(v.VpHint, "Vdly " + std::to_string(IpTimingPresets[2][0].VDelay * 10) + "ms");
  for (const TFieldView* f : {&v.Vp, &v.Rho, &v.M, &v.Q, &v.Stack, &v.Time, &v.In, &v.TMin, &v.TMax})
    EXPECT_EQ(f->Colour, C::Lime);

  // Time base 800, arithmetic windows.
  TResultEntry e = GoodEntry();
  e.Timing = IpTimingPresets[0][0];
  // With the time base 800 preset, Time shows 8000 and the M and Mi hints follow its windows.
  const TResultView slow = ResultView(e);
  EXPECT_EQ(slow.MHint, "960ms<->7360ms");
  EXPECT_EQ(slow.MiHint[0], "320ms");
  EXPECT_EQ(slow.Time.Text, "8000");
}

// Two stacks turn the four computed values yellow and Stack red, and a failed result is red
// everywhere. ApplyOverload turns Vp orange only on input range 0. A time base of 25, In of 0.009,
// a negative M or a Q of 10.5 each turn their own field orange.
TEST(ResultView, WarningColours) {
  struct Case {
    const char* name;
    void (*change)(TResultEntry&);
    // Vp, Rho, M, Q, Stack, Time, In, TMin, TMax
    std::array<C, 9> colours;
  } cases[] = {
      {"good", [](TResultEntry&) {}, {C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime}},
      {"two stacks", [](TResultEntry& e) { e.Stack = 2; },
       {C::Yellow, C::Yellow, C::Yellow, C::Yellow, C::Red, C::Lime, C::Lime, C::Lime, C::Lime}},
      {"failed", [](TResultEntry& e) {
         e.Stack = 0;
         e.LastIndex = e.FirstIndex;
         e.Timing.Time = 0;
         e.Vp = e.Sp = e.M = e.Q = 0;
       },
       {C::Red, C::Red, C::Red, C::Red, C::Red, C::Red, C::Red, C::Red, C::Red}},
      {"overload", [](TResultEntry& e) {
         e.Vp = 3000;
         e.Sp = -2000;
         e.Start.InputRange = 0;
         ApplyOverload(e);
       },
       {C::Orange, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime}},
      {"no overload on the high range", [](TResultEntry& e) {
         e.Vp = 3000;
         e.Sp = -2000;
         e.Start.InputRange = 1;
         ApplyOverload(e);
       },
       {C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime}},
      {"time base 25", [](TResultEntry& e) { e.Timing = IpTimingPresets[5][0]; },
       {C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Orange, C::Lime, C::Lime, C::Lime}},
      {"small current", [](TResultEntry& e) { e.In = 0.009f; },
       {C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime, C::Orange, C::Lime, C::Lime}},
      {"negative M, high Q", [](TResultEntry& e) {
         e.M = -1;
         e.Q = 10.5f;
       },
       {C::Lime, C::Lime, C::Orange, C::Orange, C::Lime, C::Lime, C::Lime, C::Lime, C::Lime}},
      // Marks laid over the yellow of few stacks.
      {"one stack, overload, negative M", [](TResultEntry& e) {
         // One stack gives the yellow of few stacks, and the overload and negative M marks then
         // replace it with orange on Vp and M only.
         e.Stack = 1;
         e.Vp = 5000;
         e.M = -2;
         ApplyOverload(e);
       },
       {C::Orange, C::Yellow, C::Orange, C::Yellow, C::Red, C::Lime, C::Lime, C::Lime, C::Lime}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TResultEntry e = GoodEntry();
    c.change(e);
    const TResultView v = ResultView(e);
    const std::array<C, 9> shown = {v.Vp.Colour,    v.Rho.Colour,  v.M.Colour,    v.Q.Colour,   v.Stack.Colour,
                                    v.Time.Colour,  v.In.Colour,   v.TMin.Colour, v.TMax.Colour};
    EXPECT_EQ(shown, c.colours);
  }
}

// Without a start, In, Time, Stack and TMin come from the entry, while Vp, Sp and Mi show zero. No
// warning colour is set, though time base 25 and In 0.001 would be marked, and hints are off.
TEST(ResultView, WithoutAStart) {
  TResultEntry e = GoodEntry();
  e.Timing.Time = 25;
  e.In = 0.001f;
  const TResultView computed = NoStartView(&e);
  EXPECT_EQ(computed.In.Text, "0.00");
  EXPECT_EQ(computed.In.Colour, C::Lime);  // the marks are not shown without a start
  EXPECT_EQ(computed.Time.Text, "250");
  EXPECT_EQ(computed.Time.Colour, C::Lime);
  EXPECT_EQ(computed.Stack.Text, "15");
  EXPECT_EQ(computed.TMin.Text, "3.99");
  EXPECT_EQ(computed.Vp.Text, "0.000");
  EXPECT_EQ(computed.Sp.Text, "0.0");
  EXPECT_EQ(computed.Mi[7].Text, "0.00");
  EXPECT_TRUE(computed.HasTime);
  EXPECT_FALSE(computed.HasHints);

  // Without an entry the texts are 0 and HasTime is false.
  const TResultView none = NoStartView(nullptr);
  EXPECT_EQ(none.In.Text, "0");
  EXPECT_EQ(none.TMin.Text, "0");
  EXPECT_EQ(none.TMax.Text, "0");
  EXPECT_EQ(none.Stack.Text, "0");
  EXPECT_FALSE(none.HasTime);
}

TEST(ElectrodeEdits, TheSelectedChannelAndTheRecordsChannels) {
  // Three channels, the second selected: P1..P4 shown, P2 and P3 lime.
  const auto looks = PositionEditLooks(3, 1);
  // Edits come as X, Y pairs from P1, so P2 and P3 are edits 2 to 5 and P4 ends at edit 7.
  for (int i = 0; i < PositionEditCount; ++i) {
    EXPECT_EQ(looks[i].Visible, i < 8) << i;
    EXPECT_EQ(looks[i].Colour, (i >= 2 && i <= 5) ? C::Lime : C::MoneyGreen) << i;
  }
  EXPECT_EQ(SpacingScroll(1), 23);
  EXPECT_EQ(SpacingScroll(-1), 0);
  // With no channel and none selected, every edit stays MoneyGreen.
  for (const auto& look : PositionEditLooks(0, -1)) EXPECT_EQ(look.Colour, C::MoneyGreen);

  TStartRecord r;
  r.Electrode[0] = {10, 1.5f};
  r.Electrode[1] = {0, -2};
  r.Electrode[2] = {20, 0.125f};
  r.Electrode[22] = {-7.5f, 3};
  r.AltitudeZ = 250.4f;
  r.Latitude = 4530.1234f;
  r.Longitude = -123.4567f;
  // PositionTexts skips Ca and Cb: Electrode[2] gives texts 0 and 1 and Electrode[22] texts 40 and
  // 41, each with two decimals, so 0.125 shows 0.13.
  const auto texts = PositionTexts(r);
  EXPECT_EQ(texts[0], "20.00");
  EXPECT_EQ(texts[1], "0.13");
  EXPECT_EQ(texts[40], "-7.50");  // P21
  EXPECT_EQ(texts[41], "3.00");
  EXPECT_EQ(texts[42], "");
  // CurrentElectrodeTexts takes Ca from Electrode[0] and Cb from Electrode[1], with zero shown as
  // 0.00.
  const TCurrentElectrodeTexts c = CurrentElectrodeTexts(r);
  EXPECT_EQ(c.XCa, "10.00");
  EXPECT_EQ(c.YCa, "1.50");
  EXPECT_EQ(c.XCb, "0.00");
  EXPECT_EQ(c.YCb, "-2.00");
  // GpsHint rounds the altitude to whole metres and shows latitude and longitude with four
  // decimals; the float nearest 4530.1234 is 4530.12353515625, hence 4530.1235.
  EXPECT_EQ(GpsHint(r), "Zgps 250m\nLat. 4530.1235\nLong. -123.4567");
}
