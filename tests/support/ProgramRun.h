#pragma once
// Running the built programs from tests: an argument list, never a shell.

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramRun {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; -1 when the program did not end normally
};

// A shell's limits, set in the child alone before it starts the program.
struct ProgramLimits {
  rlim_t fileSize = RLIM_INFINITY;  // bytes, as ulimit -f
  // Too little memory for the programs' large buffers, as ulimit -v 300 MB. Under
  // AddressSanitizer, whose shadow memory alone is past any such limit, its allocator refuses
  // every buffer above 1 MB instead: the same failure where the programs allocate.
  bool smallMemory = false;
};

// Runs args[0] with the arguments that follow and waits for it.
ProgramRun RunProgram(const std::vector<std::string>& args, const ProgramLimits& limits = {});

// Starts `instrument`, a simulated instrument that prints the path of its terminal on its first
// line, then runs `program` under `limits` with every argument "{port}" replaced by that path.
// The program's outcome; the instrument's exit status in *instrumentStatus when given.
ProgramRun RunAgainstInstrument(const std::vector<std::string>& instrument, std::vector<std::string> program,
                                const ProgramLimits& limits = {}, int* instrumentStatus = nullptr);

// Starts args[0] with its standard output and error on the given descriptors; returns its pid
// (-1 when it could not be started).
pid_t SpawnProgram(const std::vector<std::string>& args, int outFd, int errFd, const ProgramLimits& limits = {});
// Waits for a started program: its exit status, or -1.
int WaitProgram(pid_t pid);
// Everything left to read on a descriptor (which stays open).
std::string ReadAllFrom(int fd);
