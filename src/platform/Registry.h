#pragma once
// Settings of the current user, kept by QSettings in INI files under the organisation
// "Velmora Instruments". Keys are given as the original registry paths below HKEY_CURRENT_USER:
// "\SOFTWARE\Velmora Instruments\<Application>\<group>\..." is kept in the file
// "<settings folder>/Velmora Instruments/<Application>.ini", in the group "<group>/...";
// any other path goes to "Registry.ini" under its full path.
//
// Integers are stored as numbers and binary values as byte arrays. Reading a value of another
// type raises ERegistryException; a binary value of another size than asked reads as missing.
//
// A registry object made with LocalMachineSources reads the local-machine root instead
// (LocalMachine.h), read-only: OpenKeyReadOnly, HasSubKeys, GetKeyNames, ValueExists,
// ReadInteger of a dword value and CloseKey. Each open reads the store file again.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "LocalMachine.h"
#include "RegistryError.h"

class QSettings;

namespace platform {

class TRegistry {
 public:
  TRegistry();
  // The local-machine root over the hive store and the kernel's devices, read-only.
  explicit TRegistry(const LocalMachineSources& localMachine);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // True when the key holds any value or sub-key.
  bool KeyExists(const std::string& key) const;
  // Makes `key` the current key. Without canCreate, a key that does not exist is not opened
  // and false is returned. With canCreate the key is created when values are written.
  bool OpenKey(const std::string& key, bool canCreate);
  // Writes what was set since the key was opened. Throws ERegistryException when something was
  // set and the settings file cannot be written.
  void CloseKey();
  std::string CurrentPath() const { return key_; }

  // Local-machine root: opens an existing key for reading (false when it does not exist).
  // Throws ERegistryException when the store cannot be read or is malformed.
  bool OpenKeyReadOnly(const std::string& key);
  // Local-machine root: whether the open key has sub-keys, and their names in case-insensitive
  // order (none when no key is open).
  bool HasSubKeys() const;
  std::vector<std::string> GetKeyNames() const;

  bool ValueExists(const std::string& name) const;
  // Throws ERegistryException "Invalid data type for '<name>'" when the value is not an
  // integer, and when it is missing.
  int ReadInteger(const std::string& name) const;
  void WriteInteger(const std::string& name, int value);
  // Throws as ReadInteger when the value is not text.
  std::string ReadString(const std::string& name) const;
  void WriteString(const std::string& name, const std::string& value);
  // Copies the value into buffer when it is a binary value of exactly `size` bytes and returns
  // true; returns false (buffer untouched) when it is missing or has another size. Throws as
  // ReadInteger when the value is not binary.
  bool ReadBinaryData(const std::string& name, void* buffer, size_t size) const;
  void WriteBinaryData(const std::string& name, const void* buffer, size_t size);

 private:
  void Require(const char* what) const;
  std::unique_ptr<QSettings> settings_;
  std::optional<LocalMachineSources> machine_;
  std::unique_ptr<LocalMachineView> machineView_;
  std::string key_;
  std::string group_;
  bool written_ = false;
};

// The folder that holds "Velmora Instruments/..." (by default Qt's user configuration folder,
// ~/.config). For tests and for a portable set-up.
void SetSettingsFolder(const std::filesystem::path& folder);

}  // namespace platform
