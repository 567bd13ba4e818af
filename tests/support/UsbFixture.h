#pragma once
// Fixture folders of the kernel's USB devices (the layout of /sys/bus/usb/devices): one folder per
// bus path with idVendor, idProduct and serial, an interface folder below it and, when a tty
// driver is bound, a ttyUSB0 inside the interface.

#include <filesystem>
#include <fstream>
#include <string>

inline void AddUsbDevice(const std::filesystem::path& sysfs, const std::string& bus, const std::string& vendor,
                         const std::string& product, const std::string& serial, bool tty) {
  const std::filesystem::path device = sysfs / bus;
  std::filesystem::create_directories(device / (bus + ":1.0"));
  std::ofstream(device / "idVendor") << vendor << "\n";
  std::ofstream(device / "idProduct") << product << "\n";
  if (!serial.empty()) std::ofstream(device / "serial") << serial << "\n";
  if (tty) std::filesystem::create_directories(device / (bus + ":1.0") / "ttyUSB0" / "tty" / "ttyUSB0");
}
