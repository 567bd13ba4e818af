#pragma once
// Opening documents and addresses with the desktop's programs, and starting programs, without
// ever going through a command interpreter.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Opens an address ("https://...", "mailto:...") or a file with the desktop's opener (xdg-open,
// else gio open), started with the target as its one argument. Returns false, with the reason in
// `reason`, when the opener could not be started (none installed, a target that is no address).
// The opener may still find that nothing opens the target (no program for its type, a missing
// file): when it ends with a failure, a box (caption "Open") says what could not be opened and
// why, with the opener's own last message when it gave one (ShellFailureText).
bool ShellOpen(const std::string& target, std::string& reason);
bool ShellOpen(const std::string& target);
// "Could not open <target>." followed by a line with the reason.
std::string ShellFailureText(const std::string& target, const std::string& reason);
// ShellOpen that says so in a box with this caption (ShellFailureText) when the opener could not
// be started. Returns what ShellOpen returns.
bool ShellOpenOrSay(const std::string& target, const std::string& caption);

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
// For tests: the opener's program and its leading arguments (the target follows them); empty:
// the desktop's own.
void SetShellOpenerForTesting(std::vector<std::string> opener);

}  // namespace platform
