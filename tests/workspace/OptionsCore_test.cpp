// The processing options as words and texts, and the computation inputs as typed.

#include "OptionsCore.h"

#include <gtest/gtest.h>

#include "DateTime.h"

// Each case's checks read the word's fields: bits 3 and 4 pick the time search (0 Vmn, 1 Iab, 3
// manual, 2 none, which leaves the first text line empty), bit 2 is ZoomAuto and bit 0 the
// I-Ondavo spacing.
TEST(OptionWord, ChecksAndTextsFollowTheBits) {
  struct Case {
    uint32_t option;
    TOptionChecks checks;  // OnV, OnI, Manual, ZoomAuto, ISpacingUsed
    // Three lines joined by newlines: the time search, the spacing and the zoom.
    const char* text;
  } cases[] = {
      {8, {false, true, false, false, false},
       "Compute time auto. on iab wave\nNot apply Ca and Cb spacings from I-Ondavo\nZoom auto : false"},
      {0, {true, false, false, false, false},
       "Compute time auto. on vmn wave\nNot apply Ca and Cb spacings from I-Ondavo\nZoom auto : false"},
      {1 | 4 | (3 << 3), {false, false, true, true, true},
       "Enter time manualy\nApply Ca and Cb spacings from I-Ondavo\nZoom auto : true"},
      {4 | (2 << 3), {false, false, false, true, false},
       "\nNot apply Ca and Cb spacings from I-Ondavo\nZoom auto : true"},
      // Bits the options do not use (1 and above 4) are kept.
      {0x80000000u | 2 | 8, {false, true, false, false, false},
       "Compute time auto. on iab wave\nNot apply Ca and Cb spacings from I-Ondavo\nZoom auto : false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(OptionChecks(c.option), c.checks);
    EXPECT_EQ(OptionText(c.option), c.text);
    // Round trip: a word rebuilt from its own checks comes back unchanged, its unused bits
    // included.
    EXPECT_EQ(OptionFromChecks(c.option, c.checks), c.option);
  }
}

TEST(OptionWord, ChecksReadBackIntoTheWord) {
  // Time search tested on Vmn, then Iab, then manual; other bits kept.
  EXPECT_EQ(OptionFromChecks(0x100u | 1 | 4 | (3 << 3), {true, false, false, false, false}), 0x100u);
  // From 0, Manual puts 3 into bits 3 and 4, and ZoomAuto and ISpacingUsed set bits 2 and 0,
  // giving 29.
  EXPECT_EQ(OptionFromChecks(0, {false, false, true, true, true}), 1u | 4u | (3u << 3));
  // Iab keeps field value 1 (8), and the spacing check adds bit 0: 8 | 1 = 9.
  EXPECT_EQ(OptionFromChecks(8, {false, true, false, false, true}), 9u);
  // No time search checked: the word keeps its own.
  EXPECT_EQ(OptionFromChecks(2 << 3, {}), 2u << 3);
  // A spacing flag of 1 gives the Apply form of the line seen in the option texts.
  EXPECT_EQ(ISpacingText(1), "Apply Ca and Cb spacings from I-Ondavo");
}

// Only the low bits choose the process: 1 with 8 and 16 set still reads as IAB, and both 2 and 3
// read as manual.
TEST(OptionWord, ProcessAndFilterTexts) {
  struct Case {
    uint32_t process;
    const char* text;
  } types[] = {
      {0, "Type of process : \n\tSynchronisation on VMN"},
      {1 | 8 | 16, "Type of process : \n\tSynchronisation on IAB"},
      {2, "Type of process : \n\tManual processing"},
      {3, "Type of process : \n\tManual processing"},
  };
  for (const Case& c : types) EXPECT_EQ(TypeOfProcessText(c.process), c.text);
  // WithTypeOfProcess swaps the process value 1 for 2 and keeps the 8 and 16 beside it.
  EXPECT_EQ(WithTypeOfProcess(8 | 16 | 1, 2), 8u | 16u | 2u);

  // Bit 0 adds the Sp jumps line and bit 1 the noise line, each ending in a newline; with neither
  // set, 4 alone still gives No filter.
  struct Filter {
    uint32_t filter;
    const char* text;
  } filters[] = {
      {0, "No filter"},
      {1, "Filter : \n\tSp jumps\n"},
      {2, "Filter : \n\tReject noise\n"},
      {3 | 4, "Filter : \n\tSp jumps\n\tReject noise\n"},
      {4, "No filter"},
  };
  for (const Filter& f : filters) EXPECT_EQ(FilterText(f.filter), f.text);
}

// Time is read as an integer in ms, and In as a float that also takes a comma as its decimal mark.
// T min and T max are seconds turned into sample indexes at 100 a second. 0.019 gives 1, so a
// leftover part of a sample is dropped. Yet 0.29 and 4.56, whose products with 100 are not exact
// in binary, still give 29 and 456. Spaces around a number are accepted.
TEST(SpanInputs, ConvertWithTheSampleRounding) {
  struct Case {
    const char *time, *in, *tmin, *tmax;
    TSpanInputs expected;
  } cases[] = {
      {"2000", "1.5", "12.5", "71999", {2000, 1.5f, 1250, 7199900}},
      {" 0 ", "0", "0.019", "0.29", {0, 0, 1, 29}},
      {"-1", "-2,5", "1.23", "4.56", {-1, -2.5f, 123, 456}},
  };
  for (const Case& c : cases) {
    const TSpanInputs s = ReadSpanInputs(c.time, c.in, c.tmin, c.tmax);
    EXPECT_EQ(s.PeriodMs, c.expected.PeriodMs) << c.time;
    EXPECT_FLOAT_EQ(s.In, c.expected.In) << c.in;
    EXPECT_EQ(s.First, c.expected.First) << c.tmin;
    EXPECT_EQ(s.Last, c.expected.Last) << c.tmax;
  }
}

// Texts are read in the order Time, In, T min, T max, and the first that fails throws with its
// label, so a bad In hides a bad T min. 1e39 is past the float range; 1e300 reads as a number but
// has no sample index, which gets its own message.
TEST(SpanInputs, TheFirstBadTextIsReported) {
  struct Case {
    const char *time, *in, *tmin, *tmax, *error;
  } cases[] = {
      {"20.5", "x", "0", "1", "Time (ms) : '20.5' is not a valid integer value"},
      {"2000", "x", "y", "1", "In (mA) : 'x' is not a valid floating point value"},
      {"2000", "1e39", "0", "1", "In (mA) : '1e39' is not a valid floating point value"},
      {"2000", "1", "", "1", "T min (s) : '' is not a valid floating point value"},
      {"2000", "1", "0", "1e300", "T max (s) : Invalid sample index"},
  };
  for (const Case& c : cases) {
    try {
      ReadSpanInputs(c.time, c.in, c.tmin, c.tmax);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const platform::EConvertError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// NextStartSpan puts the given end text into T min and gives T max the text 71999, which reads
// back as the span of the first conversion case.
TEST(SpanInputs, NextStartsFromTheEndOfTheSpan) {
  const TSpanTexts next = NextStartSpan("12.5");
  EXPECT_EQ(next.TMin, "12.5");
  EXPECT_EQ(next.TMax, "71999");
  const TSpanInputs s = ReadSpanInputs("2000", "0", next.TMin, next.TMax);
  EXPECT_EQ(s.First, 1250);
  EXPECT_EQ(s.Last, 7199900);
}

// XCb of 100000 is accepted; each P text k holds 20 + k, so XP[20] reads 40.
TEST(ElectrodeInputs, AllConvertedBeforeAnyIsStored) {
  TElectrodeTexts texts;
  texts.XCa = "10";
  texts.YCa = "-1.5";
  texts.XCb = "100000";
  texts.YCb = "0";
  for (size_t k = 0; k < texts.XP.size(); ++k) {
    texts.XP[k] = std::to_string(20 + k);
    texts.YP[k] = "0.25";
  }
  const TElectrodeInputs v = ReadElectrodeInputs(texts);
  EXPECT_EQ(v.XCa, 10.0f);
  EXPECT_EQ(v.YCa, -1.5f);
  EXPECT_EQ(v.XCb, 100000.0f);
  EXPECT_EQ(v.XP[20], 40.0f);
  EXPECT_EQ(v.YP[20], 0.25f);

  // 1e40 is past the float range whether it sits in the first field, XCa, or in YCb.
  for (auto bad : {&TElectrodeTexts::XCa, &TElectrodeTexts::YCb}) {
    TElectrodeTexts t = texts;
    t.*bad = "1e40";
    EXPECT_THROW(ReadElectrodeInputs(t), platform::EConvertError);
  }
  TElectrodeTexts last = texts;
  // The message names index 20 as YP21, so positions are counted from 1 in error texts.
  last.YP[20] = "12a";
  try {
    ReadElectrodeInputs(last);
    ADD_FAILURE();
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "YP21 (m) : '12a' is not a valid floating point value");
  }
}

// A remembered channel still below the new count is kept, one past the list falls back to 0, and
// an empty list or no remembered channel (-1) gives -1.
TEST(ChannelList, SelectionAfterTheListIsRebuilt) {
  struct Case {
    int remembered, count, expected;
  } cases[] = {{2, 4, 2}, {3, 3, 0}, {7, 2, 0}, {0, 0, -1}, {-1, 3, -1}, {1, 2, 1}};
  for (const Case& c : cases) EXPECT_EQ(ChannelAfterRebuild(c.remembered, c.count), c.expected);
}

// The checked item picks TimeSearch. Only the manual one reads the time text, so otherwise an
// unreadable text is ignored and TypedPeriodMs stays 0. With nothing checked, TimeSearch is -1.
// IpMode is copied and Display comes out false.
TEST(ComputeOptions, TimeSearchFromTheCheckedItemAndTheTypedTimeOnlyWhenManual) {
  struct Case {
    bool manual, onI, onV;
    const char* text;
    int32_t search, periodMs;
  } cases[] = {
      {true, false, false, "1000", TimeSearchManual, 1000},
      {false, true, false, "abc", TimeSearchOnIab, 0},  // not read without the manual time
      {false, false, true, "", TimeSearchOnVmn, 0},
      {false, false, false, "1000", -1, 0},
  };
  for (const Case& c : cases) {
    TComputeOptionInputs in;
    in.IpMode = IpModeProgrammable;
    in.SearchTimeManual = c.manual;
    in.SearchTimeOnI = c.onI;
    in.SearchTimeOnV = c.onV;
    in.TimeText = c.text;
    const TComputeOptions o = BuildComputeOptions(in);
    EXPECT_EQ(o.TimeSearch, c.search) << c.text;
    EXPECT_EQ(o.TypedPeriodMs, c.periodMs) << c.text;
    EXPECT_EQ(o.IpMode, IpModeProgrammable);
    EXPECT_FALSE(o.Display);
  }
  // With manual checked, a time text that is not an integer throws EConvertError out of
  // BuildComputeOptions.
  TComputeOptionInputs bad;
  bad.SearchTimeManual = true;
  bad.TimeText = "12a";
  EXPECT_THROW(BuildComputeOptions(bad), platform::EConvertError);
}
