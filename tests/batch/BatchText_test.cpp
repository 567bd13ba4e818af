// The batch log's texts and the rules of a run: file numbers and their gaps, the period test,
// captions, the Kestrix name and the log path.

#include <gtest/gtest.h>

#include "BatchText.h"
#include "DateTime.h"

TEST(BatchTextTest, ResultAndProblemLines) {
  // The second argument adds "LOST PPS" after a tab, and the third adds "OVERLOAD" after a space.
  // The value is written with three decimals, so 12.3456 gives 12.346.
  EXPECT_EQ(ResultLine(12.3456f, true, false), "\tRho(Ohm.m)= 12.346\tLOST PPS \r\n");
  EXPECT_EQ(ResultLine(-3.5f, false, true), "\tRho(Ohm.m)= -3.500 OVERLOAD \r\n");
  EXPECT_EQ(ProblemLine(true, true), "\tPPS Lost OVERLOAD\r\n");
  EXPECT_EQ(ProblemLine(false, true), "\t OVERLOAD\r\n");
  // With neither problem there is no line at all, not an empty one.
  EXPECT_EQ(ProblemLine(false, false), "");
  // Channels are passed from zero, so index 1 is written as "Channel 2".
  EXPECT_EQ(ChannelLine(1), "\t\tChannel 2");
  EXPECT_EQ(VmnFileLine("/d/VP0001.vmn", false), "\r\n\tFILE Vmn : /d/VP0001.vmn");
  // Passing true drops the leading line break, for a file line that is not preceded by one.
  EXPECT_EQ(VmnFileLine("/d/VP0001.vmn", true), "\tFILE Vmn : /d/VP0001.vmn");
  EXPECT_EQ(StartLine("s0", true), "\r\n\ts0");
  // Passing false adds the trailing line break, the form used when the start line must end its own
  // line.
  EXPECT_EQ(StartLine("s1", false), "\r\n\ts1\r\n");
  EXPECT_EQ(SeparatorLine(), "\r\n" + std::string(67, '-'));
  EXPECT_EQ(KestrixCreatedLine("/r/out.binx"), "Kestrix file: /r/out.binx  created");
}

TEST(BatchTextTest, CaptionsOfTheEstimateAndTheEnd) {
  // Under a minute the caption ends in "s " with a space. From 125 s it is split into minutes and
  // seconds, and from 3725 s into hours as well, with no trailing space.
  EXPECT_EQ(EndCaption(59), "Batch ended, process time : 59 s ");
  EXPECT_EQ(EndCaption(125), "Batch ended, process time : 2 min 5 s");
  EXPECT_EQ(EndCaption(3725), "Batch ended, process time : 1 h 2 min 5 s");
  // Up to 60 s the estimate is in seconds and above that in minutes, padded to two digits, so 100
  // s gives "02". Longer times keep every digit, as 123 minutes shows.
  EXPECT_EQ(EstimateCaption(100), " Estimated time left 02 minutes");
  EXPECT_EQ(EstimateCaption(5), " Estimated time left 05 secondes");
  EXPECT_EQ(EstimateCaption(60), " Estimated time left 60 secondes");
  EXPECT_EQ(EstimateCaption(0), " Estimated time left 00 secondes");
  EXPECT_EQ(EstimateCaption(123 * 60), " Estimated time left 123 minutes");
}

TEST(BatchTextTest, HeaderReportsTheCheckedItems) {
  TBatchHeaderInfo info;
  info.Process = "Synchronisation on IAB";
  info.IpWindow = "Arithmetic";
  info.SpJumpsChecked = info.RejectNoiseChecked = true;
  info.ISpacingUsedChecked = true;
  info.Time = "Compute Time auto. on Iab wave";
  const std::vector<std::string> h = BatchLogHeader(info, platform::EncodeDate(2024, 5, 14));
  ASSERT_EQ(h.size(), 8u);
  EXPECT_EQ(h[0].substr(0, 29), "\r\n\r\n------------------------ ");
  EXPECT_EQ(h[1], "\r\nPROCESS :\r\n\tType of process : Synchronisation on IAB\r\n");
  // The checked filters are joined with " & ". With none checked the line reads "Off".
  EXPECT_EQ(h[2], "\tFilter : Sp jumps & Reject noise\r\n");
  EXPECT_EQ(h[3], "\tChargeability windows : Arithmetic\r\n");
  EXPECT_EQ(h[4], "\tAbsolute Rho value : false\r\n");
  EXPECT_EQ(h[6], "\r\nOPTION :\r\n\tApply Ca and Cb spacings from I Ondavo : true\r\n");
  EXPECT_EQ(h[7], "\tTime : Compute Time auto. on Iab wave\r\n");
  info.SpJumpsChecked = info.RejectNoiseChecked = false;
  // Only the filter line is read here, so a date value of 0 is enough.
  EXPECT_EQ(BatchLogHeader(info, 0)[2], "\tFilter : Off\r\n");
}

TEST(BatchTextTest, FileNumbersAndTheirGaps) {
  // A number is read only from two known letters, in either case, followed by four digits. Any
  // other name gives -1.
  EXPECT_EQ(FileNumber("IN0003.iab"), 3);
  EXPECT_EQ(FileNumber("vp1234.vmn"), 1234);
  EXPECT_EQ(FileNumber("VP12.vmn"), -1);
  EXPECT_EQ(FileNumber("XX0003.iab"), -1);
  EXPECT_EQ(FileNumber("IN03"), -1);
  const std::string bullet = "\t\xE2\x80\xA2  ";
  struct Case {
    std::vector<std::string> list;
    std::string missing;
  } cases[] = {
      {{"/a/VP0003.vmn", "/a/VP0009.vmn", "/a/VP0005.vmn"},
       "\r\n\r\nMissing files number vmn :\r\n" + bullet + "4\r\n" + bullet + "6\r\n" + bullet + "7\r\n" + bullet +
           "8\r\n"},
      {{"/a/VP0003.vmn", "/a/VP0003.vmn", "/a/VP0004.vmn"}, ""},
      {{"/a/VP0003.vmn"}, ""},
      // Unnumbered names take no part: no gap from 0.
      {{"/a/other.vmn", "/a/VP0002.vmn", "/a/VP0003.vmn"}, ""},
      {{"/a/VP12.vmn", "/a/VP0002.vmn", "/a/VP0004.vmn"}, "\r\n\r\nMissing files number vmn :\r\n" + bullet + "3\r\n"},
  };
  // The list is empty text when nothing is missing. Otherwise it starts with two line breaks.
  for (const Case& c : cases) EXPECT_EQ(ListMissingNumbers(c.list, "vmn"), c.missing) << c.list.front();
}

TEST(BatchTextTest, PeriodsThatTouchOrOverlapMatch) {
  // Iab period [10, 20].
  struct Case {
    double vs, ve;
    bool mismatch;
  } cases[] = {
      {20, 30, false},  // begins when the Iab period ends
      {0, 10, false},   // ends when it begins
      {15, 40, false},  // overlaps
      {0, 9, true},     // before
      {21, 30, true},   // after
      {5, 25, false},   // covers it
  };
  // Both ends of each period count as inside. A Vmn period that starts exactly at the Iab period's
  // end, or ends exactly at its start, still matches.
  for (const Case& c : cases) EXPECT_EQ(PeriodsDoNotMatch(10, 20, c.vs, c.ve), c.mismatch) << c.vs << " " << c.ve;
}

TEST(BatchTextTest, PathsOfTheDialogAndTheLog) {
  // The folder keeps its trailing slash, and a bare name gives an empty folder.
  EXPECT_EQ(BatchStartFolder("/d/res/run.binx"), "/d/res/");
  EXPECT_EQ(BatchStartFolder("run.binx"), "");
  EXPECT_EQ(BatchLogPath("/d/res/run.binx"), "/d/res/run.log");
  // The extension is replaced with ".log", or ".log" is added when there is none.
  EXPECT_EQ(BatchLogPath("/d/res/run"), "/d/res/run.log");
  EXPECT_TRUE(IsKestrixFileName("out.binx "));
  // The extension test ignores case and a trailing space, and it accepts both ".bin" and ".binx".
  EXPECT_TRUE(IsKestrixFileName("/a/OUT.Bin"));
  EXPECT_FALSE(IsKestrixFileName("out.txt"));
  EXPECT_FALSE(IsKestrixFileName(""));
}
