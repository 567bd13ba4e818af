#include "ApplicationHooks.h"

#include <mutex>
#include <utility>

#include "Thread.h"
#include "VelmoraLogger.h"

namespace library {

namespace {
std::mutex g_hookMutex;
ProcessMessagesHook g_processMessages;
WarningHook g_warning;
thread_local TThreadWarningScope* t_scope = nullptr;
thread_local const WarningHook* t_scopeHook = nullptr;
}  // namespace

ProcessMessagesHook SetProcessMessagesHook(ProcessMessagesHook hook) {
  std::lock_guard lock(g_hookMutex);
  return std::exchange(g_processMessages, std::move(hook));
}

WarningHook SetWarningHook(WarningHook hook) {
  std::lock_guard lock(g_hookMutex);
  return std::exchange(g_warning, std::move(hook));
}

TThreadWarningScope::TThreadWarningScope(WarningHook hook) : hook_(std::move(hook)), outer_(t_scope) {
  t_scope = this;
  t_scopeHook = &hook_;
}

TThreadWarningScope::~TThreadWarningScope() {
  t_scope = outer_;
  t_scopeHook = outer_ ? &outer_->hook_ : nullptr;
}

// The hook is copied out so that it may run window events (which may install hooks) unlocked.
void ProcessMessages() {
  if (!platform::IsMainThread()) return;
  ProcessMessagesHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_processMessages;
  }
  if (hook) hook();
}

void ShowWarning(const std::string& text, const std::string& caption) {
  if (t_scopeHook) {
    if (*t_scopeHook) (*t_scopeHook)(text, caption);
    return;
  }
  if (!platform::IsMainThread()) {
    // A box built here would never be painted while the main thread waits for this one.
    VelmoraLogger::warning() << caption << " : " << text << std::endl;
    return;
  }
  WarningHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_warning;
  }
  if (hook) hook(text, caption);
}

}  // namespace library
