/*
 * Checks the main window's free helpers against tables of inputs and expected results: how the
 * command line splits into files, start time and channel, how start and channel list items are
 * found by their text, and how a stored window rectangle and panel heights are moved and shrunk
 * onto the known monitors. It also covers the little-endian form of the stored words, the text
 * made from the process and filter words, and the version, line-splitting and support-page
 * helpers. Each test is pure data in and data out, with no window shown.
 */
#include "MainCore.h"

#include <gtest/gtest.h>

using Args = std::vector<std::string>;

TEST(CommandLine, FilesStartAndChannelAsTheProgramReadsThem) {
  // Each row gives the arguments and the expected files, start and channel. In the third row "-s
  // 44000.5" and "-c 3" are taken out and only the two files remain; "44000,5" reads like
  // "44000.5", and " 2 " reads as 2.
  struct Case {
    Args arguments;
    Args files;
    double start;
    int channel;
  } cases[] = {
      {{}, {}, 0, 0},
      {{"a.iab", "b.vmn"}, {"a.iab", "b.vmn"}, 0, 0},
      {{"a.iab", "b.vmn", "-s", "44000.5", "-c", "3"}, {"a.iab", "b.vmn"}, 44000.5, 3},
      {{"a.vmn", "2"}, {"a.vmn"}, 0, 2},
      {{"a.vmn", "0"}, {"a.vmn", "0"}, 0, 0},  // channel 0 is no channel: the argument stays a file
      {{"a.vmn", "-c"}, {"a.vmn", "-c"}, 0, 0},  // option without value: ignored, not a number
      {{"a.vmn", "-s", "44000.5"}, {"a.vmn"}, 44000.5, 0},
      {{"a.vmn", "-s", "44000,5", "-c", " 2 "}, {"a.vmn"}, 44000.5, 2},
      {{"a.vmn", "-c", "x"}, {"a.vmn"}, 0, 0},        // unreadable value reads as 0
      {{"a.vmn", "-c", "2", "-c", "4"}, {"a.vmn", "-c", "2"}, 0, 4},  // the later wins; two off the end
      {{"-s", "44000.5", "a.vmn"}, {"-s"}, 44000.5, 0},  // options are expected after the files
      {{"a.vmn", "-s", "-c", "2"}, {}, 0, 2},          // "-s" marks "-c" as its value
  };
  // The joined arguments go into SCOPED_TRACE so a failure names its row; exact comparison of the
  // start is sound because 44000.5 is exactly representable as a double.
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.arguments) trace += a + " ";
    SCOPED_TRACE(trace);
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Files, c.files);
    EXPECT_EQ(line.StartTime, c.start);
    EXPECT_EQ(line.Channel, c.channel);
  }
}

// Two items carry the asked time's text and index 1, the first of them, is returned; a start of 0
// gives -1 so the current selection is kept.
TEST(CommandLine, StartAndChannelItemsAreFoundByTheirTexts) {
  const std::string time = platform::DateTimeToStr(44000.5);
  const std::vector<std::string> starts = {"Start " + platform::DateTimeToStr(44000.25) + "  >> Data: 100",
                                           "Start " + time + "  >> Data: 200",
                                           "Start " + time + "  >> Data: 300"};
  EXPECT_EQ(FindStartItem(starts, 44000.5), 1);
  EXPECT_EQ(FindStartItem(starts, 44001.5), -1);
  EXPECT_EQ(FindStartItem(starts, 0), -1);  // no start asked: the selection stays
  const std::vector<std::string> channels = {"Channel 1", "Channel 2", "Channel 12"};
  // A channel must match the item's whole number: 2 finds "Channel 2", not "Channel 12", and 3
  // finds nothing.
  EXPECT_EQ(FindChannelItem(channels, 2), 1);
  EXPECT_EQ(FindChannelItem(channels, 12), 2);
  EXPECT_EQ(FindChannelItem(channels, 3), -1);
}

// Rectangles are Left, Top, Width, Height; a window lying on the second monitor is moved back to
// left 0, one above every monitor is moved down to the highest top (-100), and with no monitor
// known nothing changes.
TEST(Placement, TheWindowIsKeptOnTheMonitors) {
  const TRect primary{0, 0, 1280, 800};
  const TRect right{1280, -100, 1920, 1080};
  struct Case {
    const char* name;
    std::vector<TRect> monitors;
    TWindowLayout stored;
    TWindowLayout expected;
  } cases[] = {
      {"first start", {primary}, {DefaultWindowRect(1280, 800), -1, -1}, {{12, 0, 1256, 776}, -1, -1}},
      {"on the second monitor", {primary, right}, {{1500, 10, 800, 600}, 400, 200}, {{0, 10, 800, 600}, 400, 200}},
      {"above every monitor", {primary, right}, {{10, -300, 800, 600}, 400, 200}, {{10, -100, 800, 600}, 400, 200}},
      {"left of every monitor", {primary}, {{-50, 0, 800, 600}, 400, 200}, {{0, 0, 800, 600}, 400, 200}},
      {"larger than the smallest monitor", {primary, right}, {{0, 0, 1600, 1000}, 900, 950},
       {{0, 0, 1280, 800}, 266, 90}},
      {"no monitor known", {}, {{5000, 5000, 10, 10}, 1, 1}, {{5000, 5000, 10, 10}, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWindowLayout layout = c.stored;
    KeepOnMonitors(layout, c.monitors);
    EXPECT_EQ(layout.Window, c.expected.Window);
    EXPECT_EQ(layout.TopPanelHeight, c.expected.TopPanelHeight);
    EXPECT_EQ(layout.SpacingPanelHeight, c.expected.SpacingPanelHeight);
  }
}

// Only the dimension that is too large changes: the tall window keeps left 100 and width 800 but
// gets top 0 and height 776, while the wide one keeps top 50 and height 600 but gets left 0 and
// width 1270.
TEST(Placement, AWindowLargerThanTheScreenIsFitted) {
  TRect tall{100, 50, 800, 900};
  FitScreen(tall, 1280, 800);
  EXPECT_EQ(tall, (TRect{100, 0, 800, 776}));
  TRect wide{100, 50, 1400, 600};
  FitScreen(wide, 1280, 800);
  EXPECT_EQ(wide, (TRect{0, 50, 1270, 600}));
}

// A window past an edge is shifted by its overhang: left 600 plus width 1000 passes 1280, so left
// becomes 280; top 500 plus height 600 passes 800, so top becomes 200; a top of 0 above a 30-pixel
// panel becomes 30.
TEST(Placement, TheWholeFrameLandsInsideTheAvailableArea) {
  const TRect screen{0, 0, 1280, 800};
  const TRect belowPanel{0, 30, 1280, 770};  // a panel across the top of the screen
  const TRect second{1280, 0, 1920, 1080};
  struct Case {
    const char* name;
    std::vector<TRect> screens;
    TRect stored;
    bool centred;
    TRect expected;
  } cases[] = {
      {"first start, centred", {screen}, DefaultWindowRect(1280, 800), true, {12, 12, 1256, 776}},
      {"first start under a panel", {belowPanel}, DefaultWindowRect(1280, 770), true, {12, 42, 1256, 746}},
      {"settings of a 1920x1080 monitor", {screen}, {12, 0, 1896, 1056}, false, {0, 0, 1270, 776}},
      {"stored height 2000 at top 300", {screen}, {100, 300, 1000, 2000}, false, {100, 0, 1000, 776}},
      {"past the right edge", {screen}, {600, 100, 1000, 600}, false, {280, 100, 1000, 600}},
      {"past the bottom edge", {screen}, {10, 500, 800, 600}, false, {10, 200, 800, 600}},
      {"the screen's own height", {screen}, {0, 50, 800, 800}, false, {0, 0, 800, 800}},
      {"above a panel", {belowPanel}, {10, 0, 800, 600}, false, {10, 30, 800, 600}},
      {"on a larger second monitor", {screen, second}, {1400, 100, 1000, 700}, false, {0, 100, 1000, 700}},
      {"no monitor known", {}, {5000, 5000, 10, 10}, false, {5000, 5000, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWindowLayout layout{c.stored, 200, 100};
    PlaceWindow(layout, c.centred, c.screens);
    EXPECT_EQ(layout.Window, c.expected);
    // Every row with a screen, including the second-monitor row, must end wholly inside the first
    // screen listed.
    if (c.screens.empty()) continue;
    const TRect& s = c.screens[0];
    const TRect& w = layout.Window;
    EXPECT_GE(w.Left, s.Left);
    EXPECT_GE(w.Top, s.Top);
    EXPECT_LE(w.Left + w.Width, s.Left + s.Width);
    EXPECT_LE(w.Top + w.Height, s.Top + s.Height);
  }
}

// Each word is stored least significant byte first: 0x01020304 becomes 4, 3, 2, 1 and 0x80000000
// becomes 0, 0, 0, 0x80; decoding gives back the three words.
TEST(StoredWords, AreLittleEndianAndReadBack) {
  const auto bytes = EncodeProcessFilter(0x01020304, 2, 0x80000000);
  EXPECT_EQ(bytes, (std::array<uint8_t, 12>{4, 3, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0x80}));
  uint32_t p = 0, f = 0, e = 0;
  DecodeProcessFilter(bytes, p, f, e);
  EXPECT_EQ(p, 0x01020304u);
  EXPECT_EQ(f, 2u);
  EXPECT_EQ(e, 0x80000000u);
  EXPECT_EQ(EncodeOption(8), (std::array<uint8_t, 4>{8, 0, 0, 0}));
  EXPECT_EQ(DecodeOption({0x1d, 0, 0, 0}), 0x1du);
}

// From the rows: a process value of 0 means VMN, 1 means IAB, and 2 or 3 means manual; adding 8
// makes absolute rho true and adding 16 reverses the polarity; filter bit 1 adds Sp jumps and bit
// 2 adds Reject noise, each on its own tabbed line.
TEST(ConfigTexts, ProcessFilterTextFollowsTheWords) {
  struct Case {
    uint32_t process, filter;
    const char* text;
  } cases[] = {
      {0, 0,
       "Type of process : Synchronisation on VMN\nNo filter\nAbsolute rho : false\n"
       "Reverse polarity of transmitter : false"},
      {1 | 8, 1,
       "Type of process : Synchronisation on IAB\nFilter : \tSp jumps\nAbsolute rho : true\n"
       "Reverse polarity of transmitter : false"},
      {3 | 16, 3,
       "Type of process : Manual processing\nFilter : \tSp jumps\n\tReject noise\nAbsolute rho : false\n"
       "Reverse polarity of transmitter : true"},
      {2, 2,
       "Type of process : Manual processing\nFilter : \tReject noise\nAbsolute rho : false\n"
       "Reverse polarity of transmitter : false"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessFilterText(c.process, c.filter, 0xFFFFFFFF), c.text);
}

// Each version part is padded to two digits; SplitLines accepts both line ends and drops the empty
// piece after a final newline; the support page is built at the host root whether or not the home
// page has a path.
TEST(AboutTexts, VersionCommentsAndSupportPage) {
  EXPECT_EQ(VersionText(2, 10, 3), "V02.10.03");
  EXPECT_EQ(VersionText(1, 0, 0), "V01.00.00");
  EXPECT_EQ(SplitLines("one\r\ntwo\nthree"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(SplitLines("one\n"), std::vector<std::string>{"one"});
  EXPECT_EQ(SplitLines(TProgramDescription().Comments).size(), 3u);
  TWebLinks links;
  links.HomePage = "https://maker.example/en/index.html";
  EXPECT_EQ(links.SupportPage(), "https://maker.example/Support/support.html");
  links.HomePage = "https://maker.example";
  EXPECT_EQ(links.SupportPage(), "https://maker.example/Support/support.html");
}
