#pragma once
// The two places where the library's long reads reach the application: letting it process its
// pending window messages, and showing a warning box. The library has no window; the application
// installs its own calls at start-up. Until then both do nothing, so tests and tools can run the
// readers as they are, and a test can install a hook to see when and with what it is called.
//
// The installed hooks run only on the main thread: a reader that runs on any other thread (a
// batch, a worker) never reaches a window. There a warning goes to the calling thread's own
// warning hook (TThreadWarningScope) when it has one, else to the daily log; processing messages
// does nothing.

#include <functional>
#include <string>

namespace library {

using ProcessMessagesHook = std::function<void()>;
// text: the message; caption: the box's title (for instance "WARNING").
using WarningHook = std::function<void(const std::string& text, const std::string& caption)>;

// Install a hook and return the one it replaces; an empty function restores the default.
ProcessMessagesHook SetProcessMessagesHook(ProcessMessagesHook hook);
WarningHook SetWarningHook(WarningHook hook);

// Called by the readers.
void ProcessMessages();
void ShowWarning(const std::string& text, const std::string& caption);

// While it lives, the library's warnings on the thread that made it go to `hook` (on the main
// thread too, in place of the installed hook). Scopes nest; the innermost one takes them.
class TThreadWarningScope {
 public:
  explicit TThreadWarningScope(WarningHook hook);
  ~TThreadWarningScope();
  TThreadWarningScope(const TThreadWarningScope&) = delete;
  TThreadWarningScope& operator=(const TThreadWarningScope&) = delete;

 private:
  WarningHook hook_;
  TThreadWarningScope* outer_;
};

}  // namespace library
