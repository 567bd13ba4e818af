/*
 * Tests TThread with gtest: a worker's Synchronize calls run on the main thread while that thread
 * blocks in WaitFor, and WaitFor returns the worker's ReturnValue. An exception thrown inside a
 * synchronised call comes back to the worker that made it. A worker waiting on another worker
 * still has the inner worker's calls served by the main thread.
 */
#include "Thread.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

// Runs a few synchronised calls and records on which thread each ran.
class Worker final : public TThread {
 public:
  std::vector<bool> ranOnMain;
  explicit Worker(int calls) : calls_(calls) { Start(); }

 protected:
  void Execute() override {
    NameThreadForDebugging("a thread name longer than fifteen bytes");
    for (int i = 0; i < calls_; ++i) Synchronize([this] { ranOnMain.push_back(IsMainThread()); });
    ReturnValue = 7;
  }

 private:
  int calls_;
};

class Thrower final : public TThread {
 public:
  Thrower() { Start(); }

 protected:
  void Execute() override {
    try {
      Synchronize([] { throw std::runtime_error("from main"); });
    } catch (const std::runtime_error& e) {
      // The result is 1 only when the very exception thrown on the main thread, message intact,
      // reaches this catch; any other runtime_error gives 2.
      ReturnValue = std::string(e.what()) == "from main" ? 1 : 2;
    }
  }
};

}  // namespace

TEST(Thread, WaitForServesSynchronisedCallsOnTheMainThread) {
  ASSERT_TRUE(IsMainThread());
  Worker worker(5);
  EXPECT_EQ(worker.WaitFor(), 7);
  EXPECT_EQ(worker.ranOnMain, std::vector<bool>(5, true));
  EXPECT_TRUE(worker.Finished());
}

TEST(Thread, AnExceptionOfASynchronisedCallReachesTheWorker) {
  Thrower thrower;
  EXPECT_EQ(thrower.WaitFor(), 1);
}

TEST(Thread, AWorkerWaitingForAnotherIsServedByTheMainThread) {
  // The sorting thread starts an open thread and waits for it itself.
  class Outer final : public TThread {
   public:
    Outer() { Start(); }
    int inner = 0;

   protected:
    void Execute() override {
      Worker w(2);
      inner = w.WaitFor();
      // Two entries, one per synchronised call of the inner Worker; outer.WaitFor returns this
      // count.
      ReturnValue = static_cast<int>(w.ranOnMain.size());
    }
  } outer;
  EXPECT_EQ(outer.WaitFor(), 2);
  EXPECT_EQ(outer.inner, 7);
}
