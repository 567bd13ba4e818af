/*
 * Tests that TThreadOpenFile reads one side of a generated record pair into a shared TRecordData,
 * returns 1 from WaitFor on success and 0 when the file cannot be opened, and runs the start-list
 * step on the main thread, only for the Vmn side.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordGenerator.h"
#include "TempDir.h"
#include "Thread.h"
#include "Tthreadopenfile.h"

namespace {

struct StepLog {
  std::vector<std::string> texts;
  int calls = 0;
  bool onMainThread = false;
  TThreadOpenFile::StartListStep Step() {
    // The lambda captures this, so each StepLog is declared outside the block that holds the
    // thread calling it.
    return [this](const std::vector<std::string>& t) {
      ++calls;
      onMainThread = platform::IsMainThread();
      texts = t;
    };
  }
};

}  // namespace

TEST(TThreadOpenFile, ReadsASideAndFillsTheStartListOnTheMainThread) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {300, 250};
  recgen::WriteRecordPair(p, dir / "pair");
  auto data = std::make_unique<TRecordData>();

  StepLog vmn;
  {
    // The block ends the thread's lifetime before the log is checked.
    TThreadOpenFile thread(false, 1, *data, dir / "pair.vmn", vmn.Step());
    EXPECT_EQ(thread.WaitFor(), 1);
    EXPECT_FALSE(thread.Corrupted);
    EXPECT_EQ(thread.CurrentStartTable, &data->VmnStarts);
  }
  EXPECT_EQ(vmn.calls, 1);
  EXPECT_TRUE(vmn.onMainThread);
  // One line per start, ending with that start's frame count.
  EXPECT_EQ(vmn.texts, (std::vector<std::string>{"Start 14/05/2024 09:30:00  >> Data: 300",
                                                 "Start 14/05/2024 09:30:13  >> Data: 250"}));

  // The Iab side has no start list; a thread created suspended runs once started.
  StepLog iab;
  {
    TThreadOpenFile thread(true, 0, *data, dir / "pair.iab", iab.Step());
    thread.Start();
    EXPECT_EQ(thread.WaitFor(), 1);
  }
  EXPECT_EQ(iab.calls, 0);
  // Both threads fill the same data, so each start table holds the pair's two starts.
  EXPECT_EQ(data->IabStarts.StartCount, 2);
  EXPECT_EQ(data->VmnStarts.StartCount, 2);
}

TEST(TThreadOpenFile, FailedReadReturnsZeroWithoutTheStartListStep) {
  TempDir dir;
  auto data = std::make_unique<TRecordData>();
  StepLog log;
  TThreadOpenFile thread(false, 1, *data, dir / "missing.vmn", log.Step());
  EXPECT_EQ(thread.WaitFor(), 0);
  EXPECT_EQ(thread.Result.error, BlockReadError::CannotOpen);
  EXPECT_EQ(log.calls, 0);
}
