/*
 * Parses registry-editor text into a RegFile, keeps the local-machine keys in an ordered map and
 * writes them back as text, and imports a file into the store file under a lock. ParseRegFile
 * checks each line's bytes, then hands key lines to ParseSection and value lines to ParseValue,
 * which both use Quoted for escaped text. ReadBounded supplies the bytes for both ReadRegFile and
 * HiveStore::Load. Apply merges sections into keys_, whose lower-case, NUL-joined map keys keep a
 * key and everything below it in one contiguous run; KeyExists, SubKeyNames and key deletion rely
 * on that run. Import parses the file before it takes the StoreLock, then loads, applies, renders
 * with Text and saves, so a malformed file stops the import before the store is read or locked.
 */
#include "HiveStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RegularFile.h"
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
  // OR-ing in the ASCII case bit folds 'A'-'F' onto 'a'-'f'; for example 'C' gives 'c' - 'a' + 10
  // = 12. Callers check IsHex first.
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Length of the UTF-8 sequence at text[i], or 0 when it is not one (overlong forms, surrogates
// and values past U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  // lo and hi bound the second byte only. E0 needs at least A0 (no overlong forms), ED stops at 9F
  // (no surrogates), F0 needs at least 90, and F4 stops at 8F (nothing past U+10FFFF). For
  // example, E2 82 AC passes and gives 3.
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
  // A sequence cut off by the end of the line is rejected, not read past the string.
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
  size_t i = pos + 1;
  while (true) {
    // Jumps to the next quote or backslash and copies the plain run before it in one append. For
    // example, "a\"b" yields a"b and leaves pos just after the final quote.
    const size_t stop = line.find_first_of("\"\\", i);
    if (stop == std::string::npos) break;
    out.append(line, i, stop - i);
    if (line[stop] == '"') {
      pos = stop + 1;
      return out;
    }
    if (stop + 1 < line.size() && (line[stop + 1] == '\\' || line[stop + 1] == '"')) {
      out += line[stop + 1];
      i = stop + 2;
      continue;
    }
    Malformed(file, number, std::string("a backslash in the ") + what + " that is not \\\\ or \\\"");
  }
  // Reached only when the line ends before a closing quote.
  Malformed(file, number, std::string("the ") + what + " is not closed by a double quote");
}

RegFile::Section ParseSection(const std::string& line, const std::string& file, size_t number) {
  // The caller has seen '[' at line[0], so the line is not empty and back() is valid.
  if (line.back() != ']') Malformed(file, number, "the key is not closed by ]");
  std::string inner = line.substr(1, line.size() - 2);
  RegFile::Section section;
  if (!inner.empty() && inner[0] == '-') {
    section.DeleteKey = true;
    inner.erase(0, 1);
  }
  const size_t slash = inner.find('\\');
  // With no backslash, substr takes all of inner as the root; a bare root then passes this check
  // and is refused just below.
  const std::string root = inner.substr(0, slash);
  if (FoldCase(root) != FoldCase(kRoot))
    Malformed(file, number, "the key \"" + inner + "\" is outside " + kRoot);
  if (slash == std::string::npos || slash + 1 == inner.size())
    Malformed(file, number, std::string("a key below ") + kRoot + " is needed");
  const std::string path = inner.substr(slash + 1);
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    // Catches empty components: a doubled separator (end == start) or a trailing one (start
    // reaches the end). For example, "SOFTWARE\\X" has an empty name between its two separators.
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
  // The caller has seen '"' at line[0], so Quoted starts at pos 0.
  change.Value.Name = Quoted(line, pos, file, number, "value name");
  if (change.Value.Name.empty()) Malformed(file, number, "an empty value name");
  if (pos >= line.size() || line[pos] != '=') Malformed(file, number, "no = after the value name");
  const std::string data = line.substr(pos + 1);
  const auto starts = [&](const char* prefix) { return data.rfind(prefix, 0) == 0; };
  if (data == "-") {
    change.Deleted = true;
  } else if (starts("dword:")) {
    const std::string digits = data.substr(6);
    // Exactly 8 digits, so the value always fits 32 bits: "dword:0000001a" gives 26.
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
    // An empty list is allowed and gives no bytes. "01,ff" gives {1, 255}. A trailing comma fails
    // the i + 1 == size test.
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

void AppendEscaped(std::string& out, const std::string& text) {
  size_t from = 0;
  for (size_t at = text.find_first_of("\\\"", from); at != std::string::npos; at = text.find_first_of("\\\"", from)) {
    out.append(text, from, at - from);
    out += '\\';
    out += text[at];
    from = at + 1;
  }
  out.append(text, from, std::string::npos);
}

// Joins only the first count parts, which lets Apply rebuild a parent's spelling from a child's.
std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

std::string MiB(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

[[noreturn]] void TooLarge(const fs::path& file, const std::string& size) {
  throw ERegistryException(file.string() + ": " + size + ", more than the " + MiB(kMaxRegFileBytes) +
                           " a registry file or store may hold");
}

// Closes a descriptor when it goes.
struct Descriptor {
  // A negative fd means nothing to close, so the destructor can run after a failed open.
  int fd;
  explicit Descriptor(int d) : fd(d) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Reads a whole registry file or store into text; false when it does not exist. Only a regular
// file is read, opened without waiting (a FIFO with no writer would hold the open for ever) and
// never past the bound (a file may grow while it is read).
bool ReadBounded(const fs::path& file, std::string& text) {
  const RegularFileOpen opened = OpenRegularFileForReading(file);
  // Wrapped before any check, so every throw below still closes the descriptor.
  const Descriptor in(opened.fd);
  if (opened.error == ENOENT) return false;
  if (opened.error != 0) throw ERegistryException(file.string() + ": cannot open: " + std::strerror(opened.error));
  if (S_ISDIR(opened.type)) throw ERegistryException(file.string() + ": is a folder, not a registry file");
  // A negative descriptor with no error reported means the opener refused the node's type.
  if (in.fd < 0)
    throw ERegistryException(file.string() + ": not a regular file (" + NonRegularKind(opened.type) +
                             "), not a registry file");
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) throw ERegistryException(file.string() + ": cannot read: " + std::strerror(errno));
  if (static_cast<uintmax_t>(st.st_size) > kMaxRegFileBytes) TooLarge(file, std::to_string(st.st_size) + " bytes");
  // One byte more than the size stat reports: a file that did not grow fills size bytes and the
  // next read returns 0. For example, 100 bytes uses a 101-byte buffer, reads 100, then 0.
  text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  while (true) {
    // A full buffer means the file grew after the stat. It doubles, capped at one past the limit,
    // so reaching kMaxRegFileBytes + 1 bytes throws instead of reading on.
    if (have == text.size()) {
      if (have > kMaxRegFileBytes) TooLarge(file, "it grew while it was read to " + std::to_string(have) + " bytes");
      text.resize(std::min(2 * have, kMaxRegFileBytes + 1));
    }
    const ssize_t n = ::read(in.fd, text.data() + have, text.size() - have);
    // A read cut short by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ERegistryException(file.string() + ": cannot read: " + std::strerror(errno));
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  text.resize(have);
  return true;
}

// An exclusive lock on "<store>.lock", held for the life of the object and removed with it.
//
// The file is removed while the lock is held, so an importer that waited on it may wake holding
// a file that no longer has the name, while a later one created a new file under it. The lock
// therefore counts only when, once taken, the name still gives the file locked; else it is taken
// again on the file the name gives now.
class StoreLock {
 public:
  explicit StoreLock(const fs::path& store) : path_(store.string() + ".lock") {
    // Each pass opens whatever file the name gives now. Giving up after 1000 replacements keeps
    // the loop from running forever.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // O_NONBLOCK keeps an open of a FIFO at this name from waiting, and O_NOFOLLOW refuses a
      // symbolic link as the last component. O_CREAT makes the first importer's open create the
      // file.
      fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
      if (fd_ < 0) Fail(errno);
      struct stat held {};
      if (::fstat(fd_, &held) != 0) Fail(errno);
      if (!S_ISREG(held.st_mode)) Fail(0);
      // Blocks until the lock is free, retrying only when a signal interrupts the wait.
      while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) Fail(errno);
      struct stat named {};
      // Same device and inode means the locked file is still the one the name gives; otherwise the
      // loop closes it and tries again.
      if (::stat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return;
      ::close(fd_);
      fd_ = -1;
    }
    throw ERegistryException(path_ + ": cannot lock the store: the lock file keeps changing");
  }
  // Unlinking while still locked means a waiter that wakes holds a nameless file and fails the
  // check in the constructor.
  ~StoreLock() {
    ::unlink(path_.c_str());  // before the lock goes: see above
    ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  // Leaves fd_ at -1 so the descriptor is not closed twice.
  [[noreturn]] void Fail(int error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw ERegistryException(path_ + ": cannot lock the store: " +
                             (error != 0 ? std::strerror(error) : "not a regular file"));
  }
  std::string path_;
  int fd_ = -1;
};

// The map key of a path: its components in lower case joined by NUL.
std::string MapKey(const std::vector<std::string>& parts) {
  // For example, {"Software", "Foo"} gives "software\0foo". Folding makes lookups ignore ASCII
  // case.
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\0';
    out += FoldCase(parts[i]);
  }
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Whether the keys (by map key) name the key `wanted`: itself, or a key below it, which would be
// the first at or after it.
template <class Keys>
bool Names(const Keys& keys, const std::string& wanted) {
  const auto it = keys.lower_bound(wanted);
  if (it == keys.end()) return false;
  // The byte after the prefix must be NUL, so "foo" is named by "foo\0bar" but not by "foobar".
  return it->first == wanted || (it->first.size() > wanted.size() && StartsWith(it->first, wanted) && it->first[wanted.size()] == '\0');
}

// The number of leading components two map keys share.
size_t SharedComponents(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t l = 0, shared = 0;
  // Each NUL inside the common prefix closes one shared component.
  for (; l < n && a[l] == b[l]; ++l)
    if (a[l] == '\0') ++shared;
  const auto boundary = [](const std::string& s, size_t at) { return at == s.size() || s[at] == '\0'; };
  // The last component counts only if it ends at the same place in both. For example, "a\0b" and
  // "a\0b\0c" share 2 components, but "a\0bc" and "a\0bd" share only 1.
  if (boundary(a, l) && boundary(b, l)) ++shared;
  return shared;
}

}  // namespace

std::string FoldCase(const std::string& text) {
  std::string out = text;
  // Only ASCII letters change; UTF-8 bytes compare as they are.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> SplitKeyPath(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= makes the last component, which has no separator after it, count too. "\A\\B\" gives
  // {A, B}.
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

RegFile ParseRegFile(const std::string& text, const std::string& fileName) {
  // Both UTF-16 byte-order marks are named so the message can say why the text is refused.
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
    // Removes the CR of a CR LF end; any other CR is refused below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const char* bytes = line.data();
    for (size_t i = 0; i < line.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      // Tabs and control bytes below CR take the slower path. Utf8Length returns 1 for them, so
      // only NUL and CR are refused.
      if (c > '\r' && c < 0x80) {  // the common case at once
        ++i;
        continue;
      }
      if (c == '\0') Malformed(fileName, number, "a NUL byte");
      if (c == '\r') Malformed(fileName, number, "a carriage return that does not end the line");
      const size_t n = Utf8Length(line, i);
      if (n == 0) Malformed(fileName, number, "bytes that are not UTF-8 text");
      i += n;
    }
    // The header is compared only after its bytes passed the checks above.
    if (number == 1) {
      if (line != kHeader) Malformed(fileName, 1, std::string("the first line is not \"") + kHeader + "\"");
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // A non-blank line, so line[0] exists. A key or value line with leading spaces falls through
    // to the error.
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
  std::string text;
  if (!ReadBounded(file, text)) throw ERegistryException(file.string() + ": file not exist");
  return ParseRegFile(text, file.string());
}

fs::path HiveStore::DefaultPath(const fs::path& hive) {
  if (!hive.empty()) return hive;
  // An empty $RAVELIN_HKLM counts as unset.
  if (const char* env = std::getenv("RAVELIN_HKLM"); env && *env) return env;
  return "/var/lib/ravelin/HKLM.reg";
}

HiveStore HiveStore::Load(const fs::path& file) {
  std::string text;
  HiveStore store;
  // A missing store is an empty store, so the first import creates it.
  if (ReadBounded(file, text)) store.Apply(ParseRegFile(text, file.string()));
  return store;
}

bool HiveStore::KeyExists(const std::string& key) const {
  const std::string wanted = MapKey(SplitKeyPath(key));
  // An empty path is the root itself, which always exists.
  return wanted.empty() || Names(keys_, wanted);
}

std::vector<std::string> HiveStore::SubKeyNames(const std::string& key) const {
  const std::vector<std::string> parts = SplitKeyPath(key);
  const std::string wanted = MapKey(parts);
  // The trailing NUL keeps "foo" from matching sibling keys such as "foobar".
  const std::string prefix = wanted.empty() ? std::string() : wanted + '\0';
  std::vector<std::string> out;
  // One step per sub-key: past a sub-key's own keys at once.
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && StartsWith(it->first, prefix);) {
    const size_t end = it->first.find('\0', prefix.size());
    const std::string child = it->first.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
    // The displayed name comes from the stored spelling at depth parts.size(), so it keeps the
    // case it was first given.
    out.push_back(SplitKeyPath(it->second.Spelling)[parts.size()]);
    std::string next = prefix;
    next += child;
    // '\1' sorts just after '\0', so this bound skips the child and all its descendants in one
    // lookup. For keys a, a\0b, a\0b\0c and a\0d, listing "A" moves from b straight to d.
    next += '\1';
    it = keys_.lower_bound(next);
  }
  return out;
}

std::optional<HiveValue> HiveStore::Value(const std::string& key, const std::string& name) const {
  const auto it = keys_.find(MapKey(SplitKeyPath(key)));
  if (it == keys_.end()) return std::nullopt;
  const auto value = it->second.Values.find(FoldCase(name));
  if (value == it->second.Values.end()) return std::nullopt;
  return value->second.Value;
}

void HiveStore::Apply(const RegFile& changes) {
  for (const RegFile::Section& section : changes.Sections) {
    std::vector<std::string> parts = SplitKeyPath(section.Key);
    const std::string wanted = MapKey(parts);
    if (section.DeleteKey) {
      // The key and the keys below it, which follow it at once.
      const auto first = keys_.lower_bound(wanted);
      std::string after = wanted;
      after += '\1';
      const auto last = keys_.lower_bound(after);
      if (first == last) continue;  // not there: nothing to delete, nothing to keep
      // The spelling is copied before erase, because the parent may need it.
      const std::vector<std::string> spelled = SplitKeyPath(first->second.Spelling);
      keys_.erase(first, last);
      // The key above stays, named by itself when no other key below it names it.
      if (parts.size() > 1) {
        const std::string parent = wanted.substr(0, wanted.rfind('\0'));
        // The re-created parent borrows its case from the erased key's first components, and its
        // value order starts at 0.
        if (!Names(keys_, parent)) keys_.emplace(parent, Key{Join(spelled, parts.size() - 1), {}, 0});
      }
      continue;
    }
    auto it = keys_.lower_bound(wanted);
    if (it == keys_.end() || it->first != wanted) {
      // A new key: the components the store has already keep the spelling they were first given.
      // The stored key sharing the most leading components with it is one of its two neighbours.
      size_t shared = 0;
      const Key* model = nullptr;
      if (it != keys_.end()) {
        // For example, with "software\0foo" stored, a new "SOFTWARE\Bar" shares 1 component and is
        // spelled "Software\Bar".
        shared = SharedComponents(it->first, wanted);
        model = &it->second;
      }
      if (it != keys_.begin()) {
        const auto before = std::prev(it);
        const size_t n = SharedComponents(before->first, wanted);
        // The later neighbour is kept on a tie; the earlier one is used when it shares more or
        // when there is no later one.
        if (n > shared || !model) {
          shared = n;
          model = &before->second;
        }
      }
      if (model && shared > 0) {
        const std::vector<std::string> spelled = SplitKeyPath(model->Spelling);
        for (size_t i = 0; i < shared; ++i) parts[i] = spelled[i];
      }
      // The hint from lower_bound makes the insert avoid a second search.
      it = keys_.emplace_hint(it, wanted, Key{Join(parts, parts.size()), {}, 0});
    }
    Key& key = it->second;
    for (const RegFile::Change& change : section.Changes) {
      const std::string name = FoldCase(change.Value.Name);
      const auto value = key.Values.find(name);
      // Deleting a value that is not there does nothing.
      if (change.Deleted) {
        if (value != key.Values.end()) key.Values.erase(value);
      } else if (value != key.Values.end()) {
        const std::string spelling = value->second.Value.Name;
        value->second.Value = change.Value;
        // An existing value takes the new type and data but keeps its first spelling and its
        // Order.
        value->second.Value.Name = spelling;
      } else {
        // Only a new value takes the next Order, so Text lists values in the order they were first
        // set.
        key.Values.emplace(name, Entry{change.Value, key.NextOrder++});
      }
    }
  }
}

std::string HiveStore::Text() const {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = kHeader;
  out += '\n';
  std::vector<const Entry*> values;
  for (const auto& [path, key] : keys_) {
    out += "\n[";
    out += kRoot;
    out += '\\';
    out += key.Spelling;
    out += "]\n";
    values.clear();
    for (const auto& [name, entry] : key.Values) values.push_back(&entry);
    // The map holds values by folded name; sorting by Order restores the order they were first
    // set.
    std::sort(values.begin(), values.end(), [](const Entry* a, const Entry* b) { return a->Order < b->Order; });
    for (const Entry* entry : values) {
      const HiveValue& v = entry->Value;
      out += '"';
      AppendEscaped(out, v.Name);
      out += "\"=";
      switch (v.Type) {
        case HiveValue::Dword:
          out += "dword:";
          // Eight lowercase digits, high nibble first: 26 gives 0000001a, which ParseValue reads
          // back.
          for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(v.Number >> shift) & 0xF];
          break;
        case HiveValue::String:
          out += '"';
          AppendEscaped(out, v.Text);
          out += '"';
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
      out += '\n';
    }
  }
  return out;
}

void HiveStore::Import(const fs::path& regFile, const fs::path& store) {
  // Parsed before the lock is taken, so a bad file never waits on or holds the store.
  const RegFile changes = ReadRegFile(regFile);
  StoreLock lock(store);
  HiveStore hive = Load(store);
  hive.Apply(changes);
  const std::string text = hive.Text();
  // Checked before saving, so a store too large to load again is never written.
  if (text.size() > kMaxRegFileBytes)
    throw ERegistryException(store.string() + ": the import would make it " + std::to_string(text.size()) +
                             " bytes, more than the " + MiB(kMaxRegFileBytes) + " a registry file or store may hold");
  try {
    SaveBytes(store, text.data(), text.size());
  } catch (const ERegistryException&) {
    throw;
  } catch (const std::exception& e) {
    throw ERegistryException(e.what());
  }
}

}  // namespace platform
