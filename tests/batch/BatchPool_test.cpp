// The batch's worker pool: items taken in order whatever the workers, a wait that times out, an
// item's exception given to its consumer alone, and a stop that reaches a running job.

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BatchPool.h"

using namespace std::chrono_literals;

TEST(BatchPoolTest, EveryItemIsComputedOnceAndTakenInOrder) {
  for (int workers : {1, 3, 8}) {
    std::vector<int> results(20, -1);
    std::atomic<int> calls{0};
    TBatchPool pool(results.size(), workers, 2, [&]() -> TBatchPool::Job {
      return [&](size_t i, const std::atomic<bool>&) {
        ++calls;
        results[i] = static_cast<int>(i * i);
      };
    });
    for (size_t i = 0; i < results.size(); ++i) {
      while (!pool.Wait(i, 10ms)) {
      }
      EXPECT_EQ(results[i], static_cast<int>(i * i)) << workers;
    }
    EXPECT_EQ(calls, 20) << workers;
    EXPECT_LE(pool.Workers(), static_cast<size_t>(workers));
  }
}

TEST(BatchPoolTest, WaitTimesOutWhileTheItemRunsAndAnItemsExceptionIsItsOwn) {
  std::atomic<bool> release{false};
  TBatchPool pool(3, 2, 2, [&]() -> TBatchPool::Job {
    return [&](size_t i, const std::atomic<bool>&) {
      if (i == 0)
        while (!release) std::this_thread::sleep_for(1ms);
      if (i == 1) throw std::runtime_error("item 1");
    };
  });
  EXPECT_FALSE(pool.Wait(0, 20ms));
  release = true;
  while (!pool.Wait(0, 10ms)) {
  }
  try {
    while (!pool.Wait(1, 10ms)) {
    }
    ADD_FAILURE() << "item 1 did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 1");
  }
  while (!pool.Wait(2, 10ms)) {
  }
}

// Memory for one worker's workspace but not for three: the worker that could start computes every
// item, and the consumer learns how many started and why the others did not.
TEST(BatchPoolTest, WorkersThatCannotBeSetUpTakeNoItem) {
  std::atomic<int> made{0};
  std::vector<int> results(12, -1);
  TBatchPool pool(results.size(), 3, 3, [&]() -> TBatchPool::Job {
    if (made++ > 0) throw std::bad_alloc();
    return [&](size_t i, const std::atomic<bool>&) { results[i] = static_cast<int>(i); };
  });
  std::string failure;
  EXPECT_EQ(pool.WaitSetUp(failure), 1u);
  EXPECT_EQ(failure, "out of memory");  // in the log's words, not the library's
  for (size_t i = 0; i < results.size(); ++i) {
    while (!pool.Wait(i, 10ms)) {
    }
    EXPECT_EQ(results[i], static_cast<int>(i));
  }
}

TEST(BatchPoolTest, WhenNoWorkerCanBeSetUpEveryItemFailsWithTheReason) {
  TBatchPool pool(2, 2, 2, []() -> TBatchPool::Job { throw std::bad_alloc(); });
  std::string failure;
  EXPECT_THROW(pool.WaitSetUp(failure), std::bad_alloc);
  for (size_t i = 0; i < 2; ++i) EXPECT_THROW(while (!pool.Wait(i, 10ms)){}, std::bad_alloc);
}

TEST(BatchPoolTest, StopReachesARunningJobAndStartsNoMore) {
  std::atomic<int> started{0};
  {
    TBatchPool pool(100, 4, 8, [&]() -> TBatchPool::Job {
      return [&](size_t, const std::atomic<bool>& stop) {
        ++started;
        while (!stop) std::this_thread::sleep_for(1ms);
      };
    });
    EXPECT_FALSE(pool.Wait(0, 20ms));
    pool.Stop();
  }  // joins: every running job saw the stop
  EXPECT_LE(started, 4);
}

TEST(BatchPoolTest, WaitEndedTimesOutUntilTheRunningJobsEnd) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  TBatchPool pool(2, 2, 2, [&]() -> TBatchPool::Job {
    return [&](size_t, const std::atomic<bool>&) {
      ++started;
      while (!release) std::this_thread::sleep_for(1ms);
    };
  });
  while (started < 2) std::this_thread::sleep_for(1ms);
  pool.Stop();
  EXPECT_FALSE(pool.WaitEnded(20ms));
  release = true;
  while (!pool.WaitEnded(10ms)) {
  }
}
