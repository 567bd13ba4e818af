#include "HiveStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/file.h>
#include <unistd.h>

#include "SaveFile.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kRoot[] = "HKEY_LOCAL_MACHINE";

[[noreturn]] void Malformed(const std::string& file, size_t line, const std::string& what) {
  throw ERegistryException(file + ":" + std::to_string(line) + ": " + what);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned HexDigit(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Length of the UTF-8 sequence at text[i], or 0 when it is not one (overlong forms, surrogates
// and values past U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// Reads a quoted text starting at line[pos] == '"'; returns it unescaped and leaves pos after the
// closing quote.
std::string Quoted(const std::string& line, size_t& pos, const std::string& file, size_t number, const char* what) {
  std::string out;
  for (size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      pos = i + 1;
      return out;
    }
    if (c == '\\') {
      if (i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
        out += line[++i];
        continue;
      }
      Malformed(file, number, std::string("a backslash in the ") + what + " that is not \\\\ or \\\"");
    }
    out += c;
  }
  Malformed(file, number, std::string("the ") + what + " is not closed by a double quote");
}

RegFile::Section ParseSection(const std::string& line, const std::string& file, size_t number) {
  if (line.back() != ']') Malformed(file, number, "the key is not closed by ]");
  std::string inner = line.substr(1, line.size() - 2);
  RegFile::Section section;
  if (!inner.empty() && inner[0] == '-') {
    section.DeleteKey = true;
    inner.erase(0, 1);
  }
  const size_t slash = inner.find('\\');
  const std::string root = inner.substr(0, slash);
  if (FoldCase(root) != FoldCase(kRoot))
    Malformed(file, number, "the key \"" + inner + "\" is outside " + kRoot);
  if (slash == std::string::npos || slash + 1 == inner.size())
    Malformed(file, number, std::string("a key below ") + kRoot + " is needed");
  const std::string path = inner.substr(slash + 1);
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    if (end == start || (end == std::string::npos && start == path.size()))
      Malformed(file, number, "the key \"" + inner + "\" has an empty name in its path");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (path.find(']') != std::string::npos) Malformed(file, number, "a ] inside the key name");
  section.Key = path;
  return section;
}

RegFile::Change ParseValue(const std::string& line, const std::string& file, size_t number) {
  RegFile::Change change;
  size_t pos = 0;
  change.Value.Name = Quoted(line, pos, file, number, "value name");
  if (change.Value.Name.empty()) Malformed(file, number, "an empty value name");
  if (pos >= line.size() || line[pos] != '=') Malformed(file, number, "no = after the value name");
  const std::string data = line.substr(pos + 1);
  const auto starts = [&](const char* prefix) { return data.rfind(prefix, 0) == 0; };
  if (data == "-") {
    change.Deleted = true;
  } else if (starts("dword:")) {
    const std::string digits = data.substr(6);
    if (digits.size() != 8) Malformed(file, number, "a dword needs 8 hexadecimal digits, not " + std::to_string(digits.size()));
    uint32_t v = 0;
    for (char c : digits) {
      if (!IsHex(c)) Malformed(file, number, "a dword digit that is not hexadecimal");
      v = (v << 4) | HexDigit(c);
    }
    change.Value.Type = HiveValue::Dword;
    change.Value.Number = v;
  } else if (starts("\"")) {
    size_t p = 0;
    change.Value.Text = Quoted(data, p, file, number, "text");
    if (p != data.size()) Malformed(file, number, "characters after the closing double quote");
    change.Value.Type = HiveValue::String;
  } else if (starts("hex:")) {
    const std::string list = data.substr(4);
    change.Value.Type = HiveValue::Binary;
    for (size_t i = 0; i < list.size();) {
      if (i + 2 > list.size() || !IsHex(list[i]) || !IsHex(list[i + 1]))
        Malformed(file, number, "hex: bytes are two hexadecimal digits separated by commas");
      change.Value.Bytes.push_back(static_cast<uint8_t>(HexDigit(list[i]) * 16 + HexDigit(list[i + 1])));
      i += 2;
      if (i < list.size()) {
        if (list[i] != ',' || i + 1 == list.size())
          Malformed(file, number, "hex: bytes are two hexadecimal digits separated by commas");
        ++i;
      }
    }
  } else {
    Malformed(file, number, "the value is not dword:, \"text\", hex: or -");
  }
  return change;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

std::string ReadAll(const fs::path& file, bool& exists) {
  std::ifstream in(file, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!in) {
    std::error_code ec;
    if (fs::exists(file, ec)) throw ERegistryException(file.string() + ": cannot read: " + std::strerror(errno));
    return {};
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ERegistryException(file.string() + ": cannot read");
  return text;
}

// An exclusive lock on "<store>.lock", held for the life of the object.
class StoreLock {
 public:
  explicit StoreLock(const fs::path& store) {
    const fs::path lockFile = store.string() + ".lock";
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw ERegistryException(lockFile.string() + ": cannot lock the store: " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd_);
      throw ERegistryException(lockFile.string() + ": cannot lock the store: " + std::strerror(error));
    }
  }
  ~StoreLock() { ::close(fd_); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::string FoldCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> SplitKeyPath(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

RegFile ParseRegFile(const std::string& text, const std::string& fileName) {
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
    Malformed(fileName, 1, "a UTF-16 byte-order mark: the file must be UTF-8 text");
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) Malformed(fileName, 1, "a byte-order mark before the header");

  RegFile result;
  size_t number = 0;
  size_t start = 0;
  bool haveSection = false;
  while (start < text.size() || number == 0) {
    ++number;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\0') Malformed(fileName, number, "a NUL byte");
      if (line[i] == '\r') Malformed(fileName, number, "a carriage return that does not end the line");
      const size_t n = Utf8Length(line, i);
      if (n == 0) Malformed(fileName, number, "bytes that are not UTF-8 text");
      i += n;
    }
    if (number == 1) {
      if (line != kHeader) Malformed(fileName, 1, std::string("the first line is not \"") + kHeader + "\"");
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line[0] == '[') {
      result.Sections.push_back(ParseSection(line, fileName, number));
      haveSection = true;
    } else if (line[0] == '"') {
      if (!haveSection) Malformed(fileName, number, "a value before any key");
      if (result.Sections.back().DeleteKey) Malformed(fileName, number, "a value under a deleted key");
      result.Sections.back().Changes.push_back(ParseValue(line, fileName, number));
    } else {
      Malformed(fileName, number, "neither a key, a value nor a blank line");
    }
  }
  return result;
}

RegFile ReadRegFile(const fs::path& file) {
  bool exists = false;
  const std::string text = ReadAll(file, exists);
  if (!exists) throw ERegistryException(file.string() + ": file not exist");
  return ParseRegFile(text, file.string());
}

fs::path HiveStore::DefaultPath(const fs::path& hive) {
  if (!hive.empty()) return hive;
  if (const char* env = std::getenv("RAVELIN_HKLM"); env && *env) return env;
  return "/var/lib/ravelin/HKLM.reg";
}

HiveStore HiveStore::Load(const fs::path& file) {
  bool exists = false;
  const std::string text = ReadAll(file, exists);
  HiveStore store;
  if (exists) store.Apply(ParseRegFile(text, file.string()));
  return store;
}

bool HiveStore::KeyExists(const std::string& key) const {
  const std::string folded = FoldCase(Join(SplitKeyPath(key), SplitKeyPath(key).size()));
  if (folded.empty()) return true;
  if (keys_.count(folded)) return true;
  const std::string prefix = folded + "\\";
  const auto it = keys_.lower_bound(prefix);
  return it != keys_.end() && it->first.rfind(prefix, 0) == 0;
}

std::vector<std::string> HiveStore::SubKeyNames(const std::string& key) const {
  const std::vector<std::string> parts = SplitKeyPath(key);
  const std::string folded = FoldCase(Join(parts, parts.size()));
  const std::string prefix = folded.empty() ? std::string() : folded + "\\";
  std::map<std::string, std::string> names;  // folded name -> spelling
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    const std::vector<std::string> spelled = SplitKeyPath(it->second.Spelling);
    if (spelled.size() > parts.size()) names.emplace(FoldCase(spelled[parts.size()]), spelled[parts.size()]);
  }
  std::vector<std::string> out;
  for (auto& [folded_name, spelling] : names) out.push_back(spelling);
  return out;
}

std::optional<HiveValue> HiveStore::Value(const std::string& key, const std::string& name) const {
  const std::vector<std::string> parts = SplitKeyPath(key);
  const auto it = keys_.find(FoldCase(Join(parts, parts.size())));
  if (it == keys_.end()) return std::nullopt;
  const std::string wanted = FoldCase(name);
  for (const HiveValue& v : it->second.Values)
    if (FoldCase(v.Name) == wanted) return v;
  return std::nullopt;
}

void HiveStore::Apply(const RegFile& changes) {
  for (const RegFile::Section& section : changes.Sections) {
    std::vector<std::string> parts = SplitKeyPath(section.Key);
    const std::string folded = FoldCase(Join(parts, parts.size()));
    if (section.DeleteKey) {
      keys_.erase(folded);
      const std::string prefix = folded + "\\";
      auto it = keys_.lower_bound(prefix);
      while (it != keys_.end() && it->first.rfind(prefix, 0) == 0) it = keys_.erase(it);
      continue;
    }
    // The key and the keys above it keep the spelling the store already has for them.
    for (const auto& [path, stored] : keys_) {
      const std::vector<std::string> spelled = SplitKeyPath(stored.Spelling);
      for (size_t i = 0; i < parts.size() && i < spelled.size() && FoldCase(spelled[i]) == FoldCase(parts[i]); ++i)
        parts[i] = spelled[i];
    }
    Key& key = keys_[folded];
    if (key.Spelling.empty()) key.Spelling = Join(parts, parts.size());
    for (const RegFile::Change& change : section.Changes) {
      const std::string name = FoldCase(change.Value.Name);
      auto it = std::find_if(key.Values.begin(), key.Values.end(),
                             [&](const HiveValue& v) { return FoldCase(v.Name) == name; });
      if (change.Deleted) {
        if (it != key.Values.end()) key.Values.erase(it);
      } else if (it != key.Values.end()) {
        const std::string spelling = it->Name;
        *it = change.Value;
        it->Name = spelling;
      } else {
        key.Values.push_back(change.Value);
      }
    }
  }
}

std::string HiveStore::Text() const {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [path, key] : keys_) {
    out += "\n[" + std::string(kRoot) + "\\" + key.Spelling + "]\n";
    for (const HiveValue& v : key.Values) {
      out += "\"" + Escape(v.Name) + "\"=";
      switch (v.Type) {
        case HiveValue::Dword:
          out += "dword:";
          for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(v.Number >> shift) & 0xF];
          break;
        case HiveValue::String:
          out += "\"" + Escape(v.Text) + "\"";
          break;
        case HiveValue::Binary:
          out += "hex:";
          for (size_t i = 0; i < v.Bytes.size(); ++i) {
            if (i) out += ',';
            out += kDigits[v.Bytes[i] >> 4];
            out += kDigits[v.Bytes[i] & 0xF];
          }
          break;
      }
      out += "\n";
    }
  }
  return out;
}

void HiveStore::Import(const fs::path& regFile, const fs::path& store) {
  const RegFile changes = ReadRegFile(regFile);
  StoreLock lock(store);
  HiveStore hive = Load(store);
  hive.Apply(changes);
  const std::string text = hive.Text();
  try {
    SaveBytes(store, text.data(), text.size());
  } catch (const ERegistryException&) {
    throw;
  } catch (const std::exception& e) {
    throw ERegistryException(e.what());
  }
}

}  // namespace platform
