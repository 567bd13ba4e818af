// The logger redirects the standard streams of the whole process: it gets a program of its own.
#include "VelmoraLogger.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {
std::vector<VelmoraLogger::LogMessage> Drain() {
  std::vector<VelmoraLogger::LogMessage> all;
  while (VelmoraLogger::hasMessages()) all.push_back(VelmoraLogger::getInstance().popMessage());
  return all;
}
}  // namespace

TEST(VelmoraLogger, AFreshLoggerHasNoMessages) { EXPECT_FALSE(VelmoraLogger::hasMessages()); }

TEST(VelmoraLogger, EqualStampsKeepTheirOrderAndEarlierStampsComeFirst) {
  VelmoraLogger::setClockForTesting(1000);
  VelmoraLogger::info() << "first" << std::endl;
  VelmoraLogger::error() << "second " << 2 << std::endl;
  VelmoraLogger::setClockForTesting(500);  // the clock was set back
  VelmoraLogger::warning() << "earlier" << std::endl;
  VelmoraLogger::setClockForTesting(1000);
  VelmoraLogger::event() << std::flush;  // an empty flush queues an empty text
  VelmoraLogger::setClockForTesting(0);
  const auto all = Drain();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].text, "earlier\n");
  EXPECT_EQ(all[0].severity, VelmoraLogger::Warning);
  EXPECT_EQ(all[1].text, "first\n");
  EXPECT_EQ(all[2].text, "second 2\n");
  EXPECT_EQ(all[2].severity, VelmoraLogger::Error);
  EXPECT_EQ(all[3].text, "");
  EXPECT_EQ(all[3].severity, VelmoraLogger::Event);
}

TEST(VelmoraLogger, StandardStreamsAreRedirected) {
  VelmoraLogger::getInstance();
  std::cout << "to out";
  EXPECT_FALSE(VelmoraLogger::hasMessages());  // stays in the buffer until a flush
  std::cout << std::endl;
  std::cerr << "a" << "b";  // the error stream flushes after every output operation
  // The error stream is tied to the output stream, whose (empty) flushes are left out here.
  std::vector<VelmoraLogger::LogMessage> all;
  for (auto& m : Drain())
    if (!m.text.empty()) all.push_back(m);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].severity, VelmoraLogger::Info);
  EXPECT_EQ(all[0].text, "to out\n");
  EXPECT_EQ(all[1].severity, VelmoraLogger::Error);
  EXPECT_EQ(all[1].text, "a");
  EXPECT_EQ(all[2].text, "b");
}

TEST(VelmoraLogger, SeverityNames) {
  EXPECT_EQ(VelmoraLogger::severityName(0), "success");
  EXPECT_EQ(VelmoraLogger::severityName(7), "file");
  EXPECT_EQ(VelmoraLogger::severityName(8), "");
  EXPECT_EQ(VelmoraLogger::severityName(-1), "");
}
