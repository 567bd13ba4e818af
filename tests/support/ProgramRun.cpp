#include "ProgramRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

pid_t SpawnProgram(const std::vector<std::string>& args, int outFd, int errFd) {
  if (args.empty()) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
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
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAllFrom(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

ProgramRun RunProgram(const std::vector<std::string>& args) {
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
  unlink(errName.c_str());
  const pid_t pid = SpawnProgram(args, out[1], err);
  close(out[1]);
  r.out = ReadAllFrom(out[0]);
  close(out[0]);
  r.status = WaitProgram(pid);
  lseek(err, 0, SEEK_SET);
  r.err = ReadAllFrom(err);
  close(err);
  return r;
}
