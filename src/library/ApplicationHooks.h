#pragma once
// The two places where the library's long reads reach the application: letting it process its
// pending window messages, and showing a warning box. The library has no window; the application
// installs its own calls at start-up. Until then both do nothing, so tests and tools can run the
// readers as they are, and a test can install a hook to see when and with what it is called.
//
// Hooks are installed on the main thread before the readers run; they are called on the thread
// that runs the reader (in Ravelin, the main thread).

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

}  // namespace library
