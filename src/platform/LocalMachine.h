#pragma once
// The local-machine root as Linkscout reads it: the hive store merged with the kernel's USB
// devices of the converter 0403:6001.
//
// No driver installer writes device entries on this system, so the devices come from sysfs:
// below "SYSTEM\CurrentControlSet\Enum\USB\VID_0403&PID_6001" every such device is a key named by
// its serial number (else by its bus path, "1-1.2"). Its "Device Parameters" key exists when a
// tty driver is bound to it (a ttyUSB* below the device) and holds the store's values of that
// key, its ConfigData being 0 when the store has none (the kernel driver needs no
// configuration). Keys that only the store names are there as well.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HiveStore.h"

namespace platform {

struct LocalMachineSources {
  std::filesystem::path Store;  // the hive store file
  std::filesystem::path Sysfs;  // the folder of the USB devices

  // Store: HiveStore::DefaultPath(hive). Sysfs: `sysfs` when not empty, else $RAVELIN_SYSFS
  // when set and not empty, else /sys/bus/usb/devices.
  static LocalMachineSources Resolve(const std::filesystem::path& hive = {}, const std::filesystem::path& sysfs = {});
};

// The device key under which the converters are listed.
inline constexpr char kFtdiDevicesKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001";

struct UsbSerialDevice {
  std::string Name;    // serial number, else the bus path
  bool TtyBound = false;
};

// The converters 0403:6001 found in the sysfs folder (missing folder: none), in the folder's
// order. Reads at most a few levels below each device.
std::vector<UsbSerialDevice> FindUsbSerialDevices(const std::filesystem::path& sysfs);

// A snapshot of the merged view, read when it is made.
class LocalMachineView {
 public:
  // Throws ERegistryException when the store cannot be read or is malformed.
  explicit LocalMachineView(const LocalMachineSources& sources);

  bool KeyExists(const std::string& key) const;
  std::vector<std::string> SubKeyNames(const std::string& key) const;
  std::optional<HiveValue> Value(const std::string& key, const std::string& name) const;

 private:
  // The device named by the key's component below the devices key, with what follows it.
  const UsbSerialDevice* Device(const std::vector<std::string>& parts, size_t& depth) const;

  HiveStore store_;
  std::vector<UsbSerialDevice> devices_;
};

}  // namespace platform
