#pragma once
// Worker threads in the manner of the original run-time library: a subclass overrides Execute,
// may run calls on the main thread with Synchronize, and its creator waits with WaitFor.
//
// Synchronize blocks the worker until the main thread has run the call. The main thread runs
// such calls while it waits in WaitFor, and wherever its window events are processed: the waker
// that the window layer installs posts an event for each call, so a call also runs when the main
// thread is idle in the event loop or processes events inside a handler of its own. A worker
// must therefore not count on the main thread being parked in WaitFor when its call runs.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

bool IsMainThread();

// Runs every synchronised call that is waiting for the main thread. Main thread only.
void CheckSynchronize();
// Called (from any thread) whenever a synchronised call is queued; the window layer posts an
// event to the main loop that calls CheckSynchronize.
void SetSynchronizeWaker(std::function<void()> waker);

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Waits for a running Execute to end before the object goes.
  virtual ~TThread();

  // Starts Execute on its own thread; a second call does nothing.
  void Start();
  // Waits until Execute has ended and returns ReturnValue. On the main thread it runs the
  // worker's synchronised calls while it waits.
  int WaitFor();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }

  // The thread's result, set by Execute.
  std::atomic<int> ReturnValue{0};
  // An exception that left Execute, kept for the creator (never rethrown by the thread).
  std::exception_ptr FatalException;

 protected:
  // Subclasses that are created running call Start() as the last step of their constructor.
  TThread() = default;
  virtual void Execute() = 0;
  // Runs call on the main thread and returns when it has run; rethrows what it threw.
  // Called on the main thread itself, it runs the call at once.
  void Synchronize(const std::function<void()>& call);
  // Names the calling thread; Linux keeps the first 15 bytes.
  static void NameThreadForDebugging(const std::string& name);

 private:
  void Run();
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
};

}  // namespace platform
