// libFuzzer target of the registry-file reader: any bytes either parse or raise
// ERegistryException; what parses is applied to a store section by section, a deleted key is
// then gone while the key above it stays as it was, and the store's text must read back to the
// same store.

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
  for (const platform::RegFile::Section& section : file.Sections) {
    platform::RegFile one;
    one.Sections.push_back(section);
    if (!section.DeleteKey) {
      store.Apply(one);
      if (!store.KeyExists(section.Key)) std::abort();
      continue;
    }
    const size_t slash = section.Key.rfind('\\');
    const std::string parent = slash == std::string::npos ? std::string() : section.Key.substr(0, slash);
    const bool parentBefore = store.KeyExists(parent);
    store.Apply(one);
    if (store.KeyExists(section.Key) || store.KeyExists(parent) != parentBefore) std::abort();
  }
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
