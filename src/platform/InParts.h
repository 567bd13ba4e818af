#pragma once
// Work cut into parts that run side by side: part 0 on the calling thread, the others on threads
// of their own. A part whose thread cannot be had runs on the calling thread after part 0, so the
// work is always done whole. Parts must not write what another part reads or writes.

#include <cstddef>
#include <future>
#include <system_error>
#include <vector>

namespace platform {

// Runs work(0) .. work(parts - 1) and returns when all have ended; an exception of a part is
// passed on once every part has ended. With sideBySide false, the parts run here in turn.
template <typename Work>
void InParts(size_t parts, Work&& work, bool sideBySide = true) {
  if (!sideBySide || parts < 2) {
    for (size_t p = 0; p < parts; ++p) work(p);
    return;
  }
  // A future of std::async waits for its part when destroyed, however this function is left.
  std::vector<std::future<void>> others(parts);
  for (size_t p = 1; p < parts; ++p) {
    try {
      others[p] = std::async(std::launch::async, [&work, p] { work(p); });
    } catch (const std::system_error&) {
      // Run below.
    }
  }
  work(0);
  for (size_t p = 1; p < parts; ++p) {
    if (others[p].valid())
      others[p].get();
    else
      work(p);
  }
}

}  // namespace platform
