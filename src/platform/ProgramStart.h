#pragma once
// What every program of the system needs, whatever it does: set once, where it starts.
//
// StartProgram is the first call of every main. ToolMain wraps a command-line tool's work: it
// starts the program, and an exception that reaches the top is said on standard error with the
// tool's name and ends the run with status 1, where it would have ended the program by SIGABRT
// with the C++ library's own words.

#include <exception>
#include <functional>
#include <string>

namespace platform {

// Ignores SIGXFSZ: a write past the file-size limit (ulimit -f) then fails with EFBIG ("File too
// large"), which every save reports and cleans up after, instead of the kernel ending the program
// in the middle of it, its temporary files and locks left behind.
void StartProgram();

// The text that tells a user what an exception was: "out of memory" for std::bad_alloc (whose
// what() is the library's "std::bad_alloc"), what() for any other.
std::string ExceptionText(const std::exception& e);

// StartProgram, then `work`; an exception out of `work` prints "<name>: <text>" (ExceptionText)
// on standard error and gives 1. Returns what `work` returned otherwise.
int ToolMain(const char* name, const std::function<int()>& work) noexcept;

}  // namespace platform
