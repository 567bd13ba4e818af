#include "FolderScan.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Stem(const std::string& path) { return fs::path(path).stem().string(); }

// A listed entry gives way to a new file of the same base name: on an Iab list a ".iab" entry to
// an ".irw" file, on a Vmn list a ".vmn" entry to a ".vrw" file.
bool GivesWay(const std::string& entry, const std::string& newExtension, bool isVmn) {
  const std::string e = Lower(entry);
  return isVmn ? newExtension.find("vrw") != std::string::npos && e.find(".vmn") != std::string::npos
               : e.find(".iab") != std::string::npos && newExtension.find("irw") != std::string::npos;
}

// The list during a walk, with the positions of its entries by base name, so that the duplicate
// test of each file found costs the same however long the list (without it a folder of n files
// costs n squared). Entries that gave way are removed once, at the end.
class TListIndex {
 public:
  explicit TListIndex(std::vector<std::string>& list) : list_(list), removed_(list.size(), 0) {
    for (size_t i = 0; i < list.size(); ++i) byBase_[Stem(list[i])].push_back(i);
  }
  // IsListedRecord on the indexed list.
  bool Listed(const fs::path& file, bool isVmn) {
    const auto found = byBase_.find(file.stem().string());
    if (found == byBase_.end() || found->second.empty()) return false;
    std::vector<size_t>& positions = found->second;
    const size_t first = positions.front();
    if (!GivesWay(list_[first], LowerExtension(file), isVmn)) return true;
    removed_[first] = 1;
    ++removedCount_;
    positions.erase(positions.begin());
    return false;
  }
  void Append(const std::string& path) {
    byBase_[Stem(path)].push_back(list_.size());
    list_.push_back(path);
    removed_.push_back(0);
  }
  ~TListIndex() {
    if (removedCount_ == 0) return;
    size_t kept = 0;
    for (size_t i = 0; i < list_.size(); ++i) {
      if (removed_[i]) continue;
      if (kept != i) list_[kept] = std::move(list_[i]);
      ++kept;
    }
    list_.resize(kept);
  }

 private:
  std::vector<std::string>& list_;
  std::vector<char> removed_;
  size_t removedCount_ = 0;
  std::unordered_map<std::string, std::vector<size_t>> byBase_;
};

// Both scanners; `index` (null: no duplicate test) holds the list. `depth` bounds the walk on
// trees deeper than any real folder structure (bind mounts can nest without a link).
void Walk(std::vector<std::string>& list, TListIndex* index, const fs::path& folder,
          const std::vector<std::string>& extensions, bool isVmn, int depth) {
  constexpr int MaxDepth = 64;
  std::error_code ec;
  if (depth > MaxDepth || !fs::is_directory(folder, ec)) return;

  std::vector<fs::path> folders, files;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_symlink(typeError)) {
      // A link to a file counts as that file; a link to a folder is not walked.
      if (it->is_regular_file(typeError)) files.push_back(it->path());
      continue;
    }
    if (it->is_directory(typeError)) {
      folders.push_back(it->path());
    } else if (!typeError) {
      files.push_back(it->path());
    }
  }
  for (const fs::path& sub : folders) Walk(list, index, sub, extensions, isVmn, depth + 1);
  for (const fs::path& file : files) {
    const std::string extension = LowerExtension(file);
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
    if (!index) {
      list.push_back(file.string());
    } else if (!index->Listed(file, isVmn)) {
      index->Append(file.string());
    }
  }
}

}  // namespace

std::string LowerExtension(const fs::path& file) {
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

void AddFilesFromFolder(std::vector<std::string>& list, const fs::path& folder,
                        const std::vector<std::string>& extensions, bool isVmn) {
  TListIndex index(list);
  Walk(list, &index, folder, extensions, isVmn, 0);
}

void AddAllFilesFromFolder(std::vector<std::string>& list, const fs::path& folder,
                           const std::vector<std::string>& extensions) {
  Walk(list, nullptr, folder, extensions, false, 0);
}

bool IsListedRecord(std::vector<std::string>& list, const fs::path& file, bool isVmn) {
  const std::string base = file.stem().string();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (Stem(*it) != base) continue;
    if (!GivesWay(*it, LowerExtension(file), isVmn)) return true;
    list.erase(it);
    return false;
  }
  return false;
}
