#include "ApplicationHooks.h"

#include <mutex>
#include <utility>

namespace library {

namespace {
std::mutex g_hookMutex;
ProcessMessagesHook g_processMessages;
WarningHook g_warning;
}  // namespace

ProcessMessagesHook SetProcessMessagesHook(ProcessMessagesHook hook) {
  std::lock_guard lock(g_hookMutex);
  return std::exchange(g_processMessages, std::move(hook));
}

WarningHook SetWarningHook(WarningHook hook) {
  std::lock_guard lock(g_hookMutex);
  return std::exchange(g_warning, std::move(hook));
}

// The hook is copied out so that it may run window events (which may install hooks) unlocked.
void ProcessMessages() {
  ProcessMessagesHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_processMessages;
  }
  if (hook) hook();
}

void ShowWarning(const std::string& text, const std::string& caption) {
  WarningHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_warning;
  }
  if (hook) hook(text, caption);
}

}  // namespace library
