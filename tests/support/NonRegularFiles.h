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
