// libFuzzer target: the version document that the update server publishes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "UpdateCheckCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto document = ParseVersionDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  if (document) {
    // Whatever was accepted must be usable by the rest of the check.
    (void)IsNewer(document->Version, {3, 2, 1});
    (void)SetupFileName(document->Url);
  }
  return 0;
}
