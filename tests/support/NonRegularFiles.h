#pragma once
// Paths that name something other than a regular file, for the readers' refusal tests: a FIFO
// (no writer), a folder, a link to /dev/zero (never ends) and a link to /dev/urandom (never ends,
// never repeats).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct NonRegularFile {
  std::string label;
  std::filesystem::path path;
  std::string reason;  // what OpenRegularFile says of it
};

// The four, made in `dir`, each named "<label><extension>".
std::vector<NonRegularFile> MakeNonRegularFiles(const std::filesystem::path& dir, const std::string& extension);

// Runs `read` on a thread and waits for it at most `seconds`. A reader still blocked in the open
// or the read of `fifo` is then released (the FIFO is opened for writing and closed, which gives
// it the end of the file), so that a fault fails the test instead of hanging it. True when
// `read` ended in time.
bool EndsWithin(double seconds, const std::function<void()>& read, const std::filesystem::path& fifo);

// For a read that must run on this thread (a window's open): after `seconds`, a reader still
// blocked on `fifo` is released the same way until the guard is destroyed. Released() tells
// whether it had to.
class FifoReleaser {
 public:
  FifoReleaser(std::filesystem::path fifo, double seconds);
  ~FifoReleaser();
  FifoReleaser(const FifoReleaser&) = delete;
  FifoReleaser& operator=(const FifoReleaser&) = delete;
  bool Released() const;

 private:
  struct State;
  State* state_;
};
