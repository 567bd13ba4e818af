/*
 * Starts built programs with fork and execv from an argument list, with their output on given
 * descriptors and any limits set in the child only. RunProgram sends standard output to a pipe and
 * standard error to an unlinked temporary file, reads the pipe to its end, waits, then rewinds and
 * reads the file. RunAgainstInstrument starts the instrument first, reads its first line as the
 * port, puts it in place of "{port}" and runs the program before waiting for the instrument.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// Set under AddressSanitizer, by GCC's macro or Clang's feature test; it picks how smallMemory is
// applied.
#define PROGRAMS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROGRAMS_SANITIZED 1
#endif
#endif

pid_t SpawnProgram(const std::vector<std::string>& args, int outFd, int errFd, const ProgramLimits& limits) {
  if (args.empty()) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (limits.fileSize != RLIM_INFINITY) {
      struct rlimit l {};
      getrlimit(RLIMIT_FSIZE, &l);
      l.rlim_cur = limits.fileSize;
      // 126 ends the child when a limit cannot be set, 127 when execv fails; the parent sees them
      // as ordinary exit statuses.
      if (setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(126);
    }
    if (limits.smallMemory) {
#ifdef PROGRAMS_SANITIZED
      std::string options = "allocator_may_return_null=1:max_allocation_size_mb=1";
      if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given) options = std::string(given) + ":" + options;
      setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
      struct rlimit l {};
      getrlimit(RLIMIT_AS, &l);
      // 300 shifted left by 20 is 300 MiB of address space.
      l.rlim_cur = rlim_t{300} << 20;
      if (setrlimit(RLIMIT_AS, &l) != 0) _exit(126);
#endif
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitProgram(pid_t pid) {
  int status = 0;
  if (pid <= 0) return -1;
  // Only a normal exit gives a status; death by a signal such as SIGXFSZ or SIGABRT gives -1.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAllFrom(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

ProgramRun RunProgram(const std::vector<std::string>& args, const ProgramLimits& limits) {
  ProgramRun r;
  int out[2];
  if (pipe(out) != 0) return r;
  // The standard error goes to a file, so that neither stream can block the other.
  std::string errName = "/tmp/program-err-XXXXXX";
  if (const char* tmp = std::getenv("TMPDIR")) errName = std::string(tmp) + "/program-err-XXXXXX";
  const int err = mkstemp(errName.data());
  if (err < 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  // Unlinked at once, the file stays readable through err and leaves nothing behind.
  unlink(errName.c_str());
  const pid_t pid = SpawnProgram(args, out[1], err, limits);
  // The parent must close its write end, or the read below never sees the end of the pipe.
  close(out[1]);
  r.out = ReadAllFrom(out[0]);
  close(out[0]);
  r.status = WaitProgram(pid);
  lseek(err, 0, SEEK_SET);
  r.err = ReadAllFrom(err);
  close(err);
  return r;
}

ProgramRun RunAgainstInstrument(const std::vector<std::string>& instrument, std::vector<std::string> program,
                                const ProgramLimits& limits, int* instrumentStatus) {
  ProgramRun r;
  int simOut[2];
  if (pipe(simOut) != 0) return r;
  const int null = open("/dev/null", O_WRONLY);
  const pid_t sim = SpawnProgram(instrument, simOut[1], null);
  close(simOut[1]);
  std::string port;
  char c;
  while (read(simOut[0], &c, 1) == 1 && c != '\n') port.push_back(c);
  close(simOut[0]);
  for (std::string& a : program)
    if (a == "{port}") a = port;
  r = RunProgram(program, limits);
  const int status = WaitProgram(sim);
  if (instrumentStatus) *instrumentStatus = status;
  if (null >= 0) close(null);
  return r;
}
