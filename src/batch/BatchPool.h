#pragma once
// The workers of a batch: items 0 .. count - 1 computed side by side by a few threads, taken by
// one consumer in index order. The consumer waits for an item with a time-out, so that between
// waits it can serve its window and read its own stop request; a stop reaches the workers,
// which read it between the steps of an item (a channel, in the batch).
//
// The pool keeps no results: a job writes the result of its item where the consumer will read
// it (a slot of its own per item), and the pool says when the item is done. Taking an item
// after its done guarantees that its slot is seen whole.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

class TBatchPool {
 public:
  // Computes item `index`; returns early (its result then unused) once `stop` is set. What it
  // throws is the item's, given to the consumer by Wait.
  using Job = std::function<void(size_t index, const std::atomic<bool>& stop)>;
  // Makes the job of one worker, on that worker's thread (its workspace, for instance). When it
  // throws, that worker ends without taking an item; when it throws for every worker, every
  // item throws what the first threw.
  using MakeJob = std::function<Job()>;

  // `workers` threads (at least 1, at most `count`) compute the items in index order, at most
  // `ahead` items (at least `workers`) beyond the last item waited for, so that results do not
  // pile up in memory.
  TBatchPool(size_t count, int workers, size_t ahead, MakeJob makeJob);
  // Stops the workers and waits for them (each ends its current step first).
  ~TBatchPool();
  TBatchPool(const TBatchPool&) = delete;
  TBatchPool& operator=(const TBatchPool&) = delete;

  // Waits at most `timeout` for item `index`: true when it is done, false when not yet. Rethrows
  // what the item's job threw. Items are waited for in increasing index order.
  bool Wait(size_t index, std::chrono::milliseconds timeout);
  // Asks the workers to end: no item is started any more, and a running job sees `stop`.
  void Stop();
  // After Stop: waits at most `timeout` for every worker to end its current step; true when all
  // have ended, so that the consumer can serve its window while they do.
  bool WaitEnded(std::chrono::milliseconds timeout);
  size_t Workers() const { return threads_.size(); }
  // Waits until every worker has made its job or failed to: the number that did. When none did,
  // throws what the first failure threw. `failure` gets the text of the first failure ("" when
  // none failed).
  size_t WaitSetUp(std::string& failure);

 private:
  void Work(const MakeJob& makeJob);

  const size_t count_;
  const size_t ahead_;
  std::mutex m_;
  std::condition_variable more_, done_;
  std::vector<char> finished_;
  std::map<size_t, std::exception_ptr> errors_;
  size_t next_ = 0, wanted_ = 0;
  size_t running_ = 0;  // workers that have not ended
  size_t setUp_ = 0, failedSetUps_ = 0;
  std::exception_ptr setUpError_;  // the first failed set-up
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};
