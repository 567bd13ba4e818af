#pragma once
// The local-machine root of the registry, kept in one file of the registry editor's text format
// (".reg", version 5.00), and the reader of such files.
//
// Accepted text, UTF-8, lines ended by LF or CR LF (the last line with or without its end):
//   Windows Registry Editor Version 5.00          the first line, exactly
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Key]             a key: created, its values follow
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Key]            deletes the key and every key below it
//   "name"=dword:0000001a                         8 hexadecimal digits, either case
//   "name"="text"                                 \\ and \" are the only escapes
//   "name"=hex:01,ff,2a                           bytes, two digits each (none at all is allowed)
//   "name"=-                                      deletes the value
//   blank lines (empty or spaces and tabs only)
// Nothing else: another root, a value before any key or under a deleted key, a byte-order mark,
// a NUL byte or a byte sequence that is not UTF-8 makes the reader throw ERegistryException
// "<file>:<line>: <what is wrong>".
//
// Key and value names compare without regard to ASCII case and keep the spelling they were first
// given. A key exists when the store names it or any key below it; sub-keys list in
// case-insensitive order.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RegistryError.h"

namespace platform {

// The most a registry file or the store may hold, far above any real store of this system's few
// keys (a 20,000-key store is about 2 MiB).
inline constexpr size_t kMaxRegFileBytes = size_t{16} << 20;

struct HiveValue {
  enum Kind { Dword, String, Binary };
  std::string Name;
  Kind Type = Dword;
  uint32_t Number = 0;         // Dword
  std::string Text;            // String
  std::vector<uint8_t> Bytes;  // Binary
};

// A parsed registry file: its sections in order, each a key to create (or delete) and the
// values to set (or delete, Deleted set) under it.
struct RegFile {
  struct Change {
    HiveValue Value;
    bool Deleted = false;
  };
  struct Section {
    std::string Key;  // below HKEY_LOCAL_MACHINE, components joined by '\'
    bool DeleteKey = false;
    std::vector<Change> Changes;
  };
  std::vector<Section> Sections;
};

// Parses the whole text; fileName is only used in the messages. Throws ERegistryException.
RegFile ParseRegFile(const std::string& text, const std::string& fileName);
// Reads and parses a file. Throws "<file>: <what is wrong>" for a file that does not exist
// ("file not exist"), a folder, anything but a regular file (a FIFO or a device is never waited
// for) and a file of more than kMaxRegFileBytes.
RegFile ReadRegFile(const std::filesystem::path& file);

class HiveStore {
 public:
  // The store file: `hive` when not empty, else $RAVELIN_HKLM when set and not empty, else
  // /var/lib/ravelin/HKLM.reg.
  static std::filesystem::path DefaultPath(const std::filesystem::path& hive = {});

  // Reads a store file as ReadRegFile does, except that one that does not exist is an empty
  // store. Throws ERegistryException.
  static HiveStore Load(const std::filesystem::path& file);

  // key: components below HKEY_LOCAL_MACHINE separated by '\' (leading, trailing and doubled
  // separators are ignored).
  bool KeyExists(const std::string& key) const;
  std::vector<std::string> SubKeyNames(const std::string& key) const;
  std::optional<HiveValue> Value(const std::string& key, const std::string& name) const;

  // Applies the sections in order, each in time logarithmic in the store's keys and values.
  // Deleting a key removes it and the keys below it; the key above it stays.
  void Apply(const RegFile& changes);
  // The store as registry-file text: header, then every named key with its values in the order
  // they were first set; keys come in case-insensitive order of their components (a key before
  // the keys below it); LF line ends.
  std::string Text() const;

  // Imports a registry file into the store file: the file is parsed whole first, then, under a
  // lock on the store held from its read to the rename, the store is read, changed and written
  // through a SaveFile (a temporary file renamed over the store). Throws ERegistryException for
  // a malformed or refused file or store, a store that would grow past kMaxRegFileBytes and a
  // failed write; the store file is then unchanged.
  //
  // The lock is an flock on "<store>.lock", which the importer holding it removes as it ends.
  // A waiting importer that wakes on a file already removed takes the lock again on the file
  // the name gives, so at most one importer holds the lock of the name at any time.
  static void Import(const std::filesystem::path& regFile, const std::filesystem::path& store);

 private:
  struct Entry {
    HiveValue Value;
    uint64_t Order = 0;  // when the value was first set, for the text
  };
  struct Key {
    std::string Spelling;  // the full path, '\' between components, as first given
    std::map<std::string, Entry, std::less<>> Values;  // by the name in lower case
    uint64_t NextOrder = 0;
  };
  // By the path's components in lower case joined by NUL, which no name holds and which sorts
  // before every other byte: the keys below a key follow it at once, in the order of their
  // components.
  std::map<std::string, Key, std::less<>> keys_;
};

// Splits a key path at '\', skipping empty components.
std::vector<std::string> SplitKeyPath(const std::string& key);
// ASCII lower case, for comparing names.
std::string FoldCase(const std::string& text);

}  // namespace platform
