/*
 * Runs a fixed set of worker threads that compute numbered items ahead of one consumer, with all
 * shared state guarded by m_. Wait raises wanted_ and wakes the workers through more_. Each worker
 * makes its job, then claims next_ while it stays below both count_ and wanted_ + ahead_, marks
 * finished_ and wakes the consumer through done_. The set-up counts and the first set-up exception
 * tell the waiters when no worker can ever finish an item.
 */
#include "BatchPool.h"

#include <algorithm>

#include "ProgramStart.h"

// ahead_ is at least the worker count: 4 workers with ahead 2 give ahead 4, so every worker can
// hold an item.
TBatchPool::TBatchPool(size_t count, int workers, size_t ahead, MakeJob makeJob)
    : count_(count), ahead_(std::max<size_t>(ahead, static_cast<size_t>(std::max(workers, 1)))),
      finished_(count, 0) {
  // There are never more threads than items, so a count of 0 starts none.
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(workers, 1)), count);
  threads_.reserve(n);
  // running_ is set before any thread starts, so a worker that ends at once cannot decrement it
  // below zero.
  running_ = n;
  try {
    for (size_t i = 0; i < n; ++i) threads_.emplace_back([this, makeJob] { Work(makeJob); });
  } catch (...) {
    {
      std::lock_guard lock(m_);
      // Only the threads actually created will decrement running_.
      running_ = threads_.size();
    }
    Stop();
    for (std::thread& t : threads_) t.join();
    throw;
  }
}

TBatchPool::~TBatchPool() {
  Stop();
  for (std::thread& t : threads_) t.join();
}

void TBatchPool::Stop() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  more_.notify_all();
}

bool TBatchPool::Wait(size_t index, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  // Waiting for index 5 with ahead_ 4 lets workers start items up to 9 (next_ < 6 + 4).
  if (index + 1 > wanted_) {
    wanted_ = index + 1;
    more_.notify_all();
  }
  // With no worker able to start, nothing would ever finish the item.
  const auto nobody = [&] { return setUp_ == 0 && failedSetUps_ == threads_.size(); };
  if (!done_.wait_for(lock, timeout, [&] { return finished_[index] != 0 || nobody(); })) return false;
  // This is reached only when no worker set up: every item then rethrows the first set-up error.
  if (finished_[index] == 0) std::rethrow_exception(setUpError_);
  if (const auto e = errors_.find(index); e != errors_.end()) {
    const std::exception_ptr error = e->second;
    // The error is erased, so a second wait for the same item does not rethrow it.
    errors_.erase(e);
    std::rethrow_exception(error);
  }
  return true;
}

size_t TBatchPool::WaitSetUp(std::string& failure) {
  std::unique_lock lock(m_);
  done_.wait(lock, [&] { return setUp_ + failedSetUps_ == threads_.size(); });
  failure.clear();
  if (setUpError_) {
    try {
      std::rethrow_exception(setUpError_);
    } catch (const std::exception& e) {
      failure = platform::ExceptionText(e);
    } catch (...) {
      failure = "unknown error";
    }
  }
  // The failure text is filled even when some workers started; it throws only when none did.
  if (setUp_ == 0 && setUpError_) std::rethrow_exception(setUpError_);
  return setUp_;
}

bool TBatchPool::WaitEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  return done_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

void TBatchPool::Work(const MakeJob& makeJob) {
  struct Ended {
    TBatchPool& pool;
    ~Ended() {
      {
        std::lock_guard lock(pool.m_);
        --pool.running_;
      }
      pool.done_.notify_all();
    }
  } ended{*this};
  // Ended decrements running_ on every return path, a failed set-up included.
  Job job;
  try {
    job = makeJob();
  } catch (...) {
    // A worker that cannot start takes no item: the others compute them all.
    {
      std::lock_guard lock(m_);
      ++failedSetUps_;
      if (!setUpError_) setUpError_ = std::current_exception();
    }
    done_.notify_all();
    return;
  }
  {
    std::lock_guard lock(m_);
    ++setUp_;
  }
  done_.notify_all();
  for (;;) {
    size_t i;
    {
      std::unique_lock lock(m_);
      more_.wait(lock, [&] { return stop_ || (next_ < count_ && next_ < wanted_ + ahead_); });
      if (stop_) return;
      i = next_++;
    }
    std::exception_ptr error;
    try {
      // The job runs outside the lock, so the workers compute side by side.
      job(i, stop_);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(m_);
      if (error) errors_[i] = error;
      // finished_ is set under the lock after the job's writes, so a consumer that sees it under
      // the same lock sees those writes whole.
      finished_[i] = 1;
    }
    done_.notify_all();
  }
}
