#pragma once
// Running the built programs from tests: an argument list, never a shell.

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramRun {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; -1 when the program did not end normally
};

// Runs args[0] with the arguments that follow and waits for it.
ProgramRun RunProgram(const std::vector<std::string>& args);

// Starts args[0] with its standard output and error on the given descriptors; returns its pid
// (-1 when it could not be started).
pid_t SpawnProgram(const std::vector<std::string>& args, int outFd, int errFd);
// Waits for a started program: its exit status, or -1.
int WaitProgram(pid_t pid);
// Everything left to read on a descriptor (which stays open).
std::string ReadAllFrom(int fd);
