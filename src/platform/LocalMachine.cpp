/*
 * Merges a hive store with the USB devices found in a sysfs folder into one read-only key tree.
 * FindUsbSerialDevices lists the folder's entries in sorted order, keeps those whose vendor and
 * product attributes read "0403" and "6001", names each by its serial attribute or folder name,
 * and notes whether a ttyUSB entry lies below it. LocalMachineView reads the store and scans the
 * devices once, when it is made. Its KeyExists, SubKeyNames and Value first ask Device whether the
 * key is at or below a device key under kFtdiDevicesKey, answer from the device list when it is,
 * and otherwise ask the store. Key components are compared after FoldCase.
 */
#include "LocalMachine.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs attribute file, without its end ("" when unreadable).
std::string Attribute(const fs::path& file) {
  // A missing or unreadable attribute leaves the stream failed, so no line is read and "" comes
  // back.
  std::ifstream in(file);  // own path: a kernel attribute under /sys
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// A ttyUSB* entry within a few levels below the device (the interface folders hold it); links
// are not followed, so the walk stays inside the device.
bool HasTty(const fs::path& device) {
  std::error_code ec;
  // With the error_code form, a missing or unreadable device sets ec and the loop never runs, so
  // the answer is false.
  fs::recursive_directory_iterator it(device, fs::directory_options::skip_permission_denied, ec), end;
  int visited = 0;
  // The visit count caps the walk at 10000 entries, so a huge or looping tree still ends.
  for (; !ec && it != end && visited < 10000; it.increment(ec), ++visited) {
    // rfind with position 0 is a prefix test: "ttyUSB0" matches, "myttyUSB" does not.
    if (it->path().filename().string().rfind("ttyUSB", 0) == 0) return true;
    // An entry at depth 3 is still checked but not entered, so names at depths 0 to 3 below the
    // device are seen.
    if (it.depth() >= 3) it.disable_recursion_pending();
  }
  return false;
}

// Used both ways round: a key below the devices key, and a key that is an ancestor of it. An empty
// prefix always matches.
bool StartsWithFolded(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
  if (parts.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (FoldCase(parts[i]) != FoldCase(prefix[i])) return false;
  return true;
}

const std::vector<std::string>& DevicesKey() {
  // Split once, on first use, into a function-local static.
  static const std::vector<std::string> parts = SplitKeyPath(kFtdiDevicesKey);
  return parts;
}

}  // namespace

LocalMachineSources LocalMachineSources::Resolve(const fs::path& hive, const fs::path& sysfs) {
  LocalMachineSources sources;
  sources.Store = HiveStore::DefaultPath(hive);
  if (!sysfs.empty()) sources.Sysfs = sysfs;
  else if (const char* env = std::getenv("RAVELIN_SYSFS"); env && *env) sources.Sysfs = env;
  else sources.Sysfs = "/sys/bus/usb/devices";
  return sources;
}

std::vector<UsbSerialDevice> FindUsbSerialDevices(const fs::path& sysfs) {
  std::vector<UsbSerialDevice> devices;
  std::error_code ec;
  std::vector<fs::path> entries;
  // At most 4096 entries are listed. A read error stops the listing and keeps what was gathered; a
  // missing folder gives none.
  for (fs::directory_iterator it(sysfs, ec), end; !ec && it != end && entries.size() < 4096; it.increment(ec))
    entries.push_back(it->path());
  // Sorting by path gives an order that does not depend on how the directory happens to be read,
  // and Device returns the first of any names that fold alike.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    // Interface entries such as "1-1.2:1.0" have no idVendor file, so Attribute gives "" and they
    // are skipped.
    if (FoldCase(Attribute(entry / "idVendor")) != "0403" || FoldCase(Attribute(entry / "idProduct")) != "6001") continue;
    UsbSerialDevice device;
    device.Name = Attribute(entry / "serial");
    // A serial number that could not name a key is not used as one.
    if (device.Name.empty() || device.Name.find('\\') != std::string::npos) device.Name = entry.filename().string();
    device.TtyBound = HasTty(entry);
    devices.push_back(device);
  }
  return devices;
}

LocalMachineView::LocalMachineView(const LocalMachineSources& sources)
    : store_(HiveStore::Load(sources.Store)), devices_(FindUsbSerialDevices(sources.Sysfs)) {}

const UsbSerialDevice* LocalMachineView::Device(const std::vector<std::string>& parts, size_t& depth) const {
  const auto& base = DevicesKey();
  // Example: for a devices key of k components, a key of k + 2 components names the device
  // parts[k] and gives depth 1.
  if (parts.size() <= base.size() || !StartsWithFolded(parts, base)) return nullptr;
  const std::string name = FoldCase(parts[base.size()]);
  for (const UsbSerialDevice& device : devices_) {
    if (FoldCase(device.Name) == name) {
      depth = parts.size() - base.size() - 1;  // components below the device key
      return &device;
    }
  }
  return nullptr;
}

bool LocalMachineView::KeyExists(const std::string& key) const {
  const std::vector<std::string> parts = SplitKeyPath(key);
  size_t depth = 0;
  if (const UsbSerialDevice* device = Device(parts, depth)) {
    if (depth == 0) return true;
    // The device key itself always exists. Below it, only "Device Parameters" exists, one level
    // down and only with a bound tty; deeper keys are absent even when the store holds them.
    return device->TtyBound && FoldCase(parts[DevicesKey().size() + 1]) == "device parameters" && depth == 1;
  }
  // The devices key and its ancestors exist once any device was found, even when the store lacks
  // them.
  if (!devices_.empty() && StartsWithFolded(DevicesKey(), parts)) return true;
  return store_.KeyExists(key);
}

std::vector<std::string> LocalMachineView::SubKeyNames(const std::string& key) const {
  const std::vector<std::string> parts = SplitKeyPath(key);
  size_t depth = 0;
  if (const UsbSerialDevice* device = Device(parts, depth)) {
    // Store sub-keys below a device are not listed, and "Device Parameters" has no sub-keys.
    if (depth == 0 && device->TtyBound) return {"Device Parameters"};
    return {};
  }
  // Keyed by the folded name, emplace keeps the first spelling, so the store's spelling wins over
  // a device's. The names come out in folded order.
  std::map<std::string, std::string> names;
  for (const std::string& name : store_.SubKeyNames(key)) names.emplace(FoldCase(name), name);
  const auto& base = DevicesKey();
  if (!devices_.empty() && parts.size() <= base.size() && StartsWithFolded(base, parts)) {
    if (parts.size() == base.size()) {
      for (const UsbSerialDevice& device : devices_) names.emplace(FoldCase(device.Name), device.Name);
    } else {
      // An ancestor of the devices key lists its next component, so the path down to the devices
      // can be walked.
      names.emplace(FoldCase(base[parts.size()]), base[parts.size()]);
    }
  }
  std::vector<std::string> out;
  for (auto& [folded, name] : names) out.push_back(name);
  return out;
}

std::optional<HiveValue> LocalMachineView::Value(const std::string& key, const std::string& name) const {
  const std::vector<std::string> parts = SplitKeyPath(key);
  size_t depth = 0;
  if (Device(parts, depth)) {
    // Below a device, a key the view lacks gives no value even when the store has one.
    if (!KeyExists(key)) return std::nullopt;
    std::optional<HiveValue> value = store_.Value(key, name);
    // On "Device Parameters", a missing ConfigData is given as a default-made HiveValue under that
    // name.
    if (!value && depth == 1 && FoldCase(name) == "configdata") {
      value = HiveValue{};
      value->Name = "ConfigData";
    }
    return value;
  }
  return store_.Value(key, name);
}

}  // namespace platform
