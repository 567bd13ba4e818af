// libFuzzer target of the registry-file reader: any bytes either parse or raise
// ERegistryException; what parses is applied to a store whose text must read back to the same
// store.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HiveStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::RegFile file;
  try {
    file = platform::ParseRegFile(text, "input.reg");
  } catch (const platform::ERegistryException&) {
    return 0;
  }
  platform::HiveStore store;
  store.Apply(file);
  const std::string written = store.Text();
  platform::HiveStore again;
  try {
    again.Apply(platform::ParseRegFile(written, "store.reg"));
  } catch (const platform::ERegistryException&) {
    std::abort();  // the store wrote a text its own reader refuses
  }
  if (again.Text() != written) std::abort();
  return 0;
}
