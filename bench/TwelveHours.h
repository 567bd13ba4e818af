#pragma once
// The 12-hour, 10-channel record of the read and open benchmarks, and a way to make it in a
// child process so that the generator's memory does not count in the benchmark's peak.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

#include "RecordGenerator.h"

constexpr int32_t TwelveHours = 12 * 3600 * 100;  // frames
constexpr int Channels = 10;

inline recgen::RecordParams TwelveHourParams() {
  recgen::RecordParams p;
  p.timeBaseMs = 2000;
  p.startFrames = {TwelveHours};
  p.channels.clear();
  for (int c = 0; c < Channels; ++c)
    p.channels.push_back({100.0f / static_cast<float>(c + 1), 20, 300, 5, 0.001f, 0.05f});
  p.currentNoiseMa = 0.1f;
  return p;
}

// Runs make in a child process; true when it returned true there.
inline bool MadeInChild(const std::function<bool()>& make) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    bool ok = false;
    try {
      ok = make();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
