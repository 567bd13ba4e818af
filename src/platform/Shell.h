#pragma once
// Opening documents and addresses with the desktop's programs, and starting programs, without
// ever going through a command interpreter.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Opens an address ("https://...", "mailto:...") or a file with the desktop's program for it.
// Returns false when the desktop could not be asked.
bool ShellOpen(const std::string& target);
// Starts a program with the given arguments (no command interpreter) and does not wait for it.
// Returns false when it could not be started.
bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// For tests: receives every request instead of the desktop; kind is "open" or "start", target
// the address or program, arguments the program's arguments. An empty function restores the
// desktop. The function's result is the request's result.
struct ShellRequest {
  std::string kind;
  std::string target;
  std::vector<std::string> arguments;
};
void SetShellForTesting(std::function<bool(const ShellRequest&)> shell);

}  // namespace platform
