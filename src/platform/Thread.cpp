/*
 * Lets worker threads run calls on the main thread, and lets the main thread wait for a worker
 * while still serving those calls. Synchronize queues a pointer to a PendingCall on its own stack,
 * calls the optional waker, and sleeps until CheckSynchronize, on the main thread, has run the
 * call and set done. One mutex and condition variable in the shared SyncQueue cover queued calls,
 * completed calls and finished threads.
 */
#include "Thread.h"

#include <deque>
#include <pthread.h>

namespace platform {

namespace {

// Set during static initialisation, so the main thread is the one that initialises this file's
// statics.
const std::thread::id g_mainThread = std::this_thread::get_id();

struct PendingCall {
  const std::function<void()>* call = nullptr;
  std::exception_ptr error;
  bool done = false;
};

// Calls queued by workers for the main thread, and the events the main thread waits on.
struct SyncQueue {
  std::mutex mutex;
  std::condition_variable changed;  // a call was queued, one was run, or a thread finished
  std::deque<PendingCall*> calls;
  std::function<void()> waker;
};

SyncQueue& Queue() {
  static SyncQueue* queue = new SyncQueue;  // never destroyed: workers may outlive statics
  return *queue;
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == g_mainThread; }

void SetSynchronizeWaker(std::function<void()> waker) {
  std::lock_guard lock(Queue().mutex);
  Queue().waker = std::move(waker);
}

void CheckSynchronize() {
  if (!IsMainThread()) return;
  SyncQueue& q = Queue();
  for (;;) {
    PendingCall* pending;
    {
      std::lock_guard lock(q.mutex);
      if (q.calls.empty()) return;
      pending = q.calls.front();
      // Popped under the lock but run outside it, so workers can keep queuing while the call runs.
      q.calls.pop_front();
    }
    try {
      (*pending->call)();
    } catch (...) {
      // The exception is handed to the waiting worker, which rethrows it from Synchronize.
      pending->error = std::current_exception();
    }
    {
      std::lock_guard lock(q.mutex);
      // Set under the mutex so the worker's wait predicate cannot miss it between its check and
      // its sleep.
      pending->done = true;
    }
    q.changed.notify_all();
  }
}

TThread::~TThread() {
  if (thread_.joinable()) {
    // Joining at once could block forever on a worker waiting in Synchronize; WaitFor serves its
    // calls first.
    if (IsMainThread()) WaitFor();
    thread_.join();
  }
}

void TThread::Start() {
  // exchange makes a second Start do nothing.
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    FatalException = std::current_exception();
  }
  {
    std::lock_guard lock(Queue().mutex);
    finished_ = true;
  }
  Queue().changed.notify_all();
}

int TThread::WaitFor() {
  if (!started_) return ReturnValue;
  if (IsMainThread()) {
    SyncQueue& q = Queue();
    for (;;) {
      CheckSynchronize();
      std::unique_lock lock(q.mutex);
      q.changed.wait(lock, [&] { return finished_.load() || !q.calls.empty(); });
      // The loop ends only when the worker has finished and no queued call remains.
      if (finished_ && q.calls.empty()) break;
    }
  }
  // A thread cannot join itself, so WaitFor called from within Execute skips the join.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return ReturnValue;
}

void TThread::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  SyncQueue& q = Queue();
  PendingCall pending;
  // pending stays valid because this function returns only after done is set.
  pending.call = &call;
  std::function<void()> waker;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(&pending);
    waker = q.waker;
  }
  q.changed.notify_all();
  // The waker is copied under the lock and called outside it.
  if (waker) waker();
  std::unique_lock lock(q.mutex);
  q.changed.wait(lock, [&] { return pending.done; });
  if (pending.error) std::rethrow_exception(pending.error);
}

void TThread::NameThreadForDebugging(const std::string& name) {
  // Linux limits a thread name to 16 bytes with the terminator, so the name is cut to 15.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace platform
