/*
 * Collects record files under a folder tree into a list of paths, keeping those whose lower-cased
 * extension is in a given set. Walk lists one folder, then recurses into its subfolders before
 * appending that folder's own matches, so files deeper in the tree come before their parent's
 * files. The unique variant asks IsListedRecord, which decides by file stem whether a file is
 * already listed or replaces a listed one. The other variant appends every match.
 */
#include "FolderScan.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Both scanners; `unique` selects the duplicate test. `depth` bounds the walk on trees deeper
// than any real folder structure (bind mounts can nest without a link).
void Walk(std::vector<std::string>& list, const fs::path& folder, const std::vector<std::string>& extensions,
          bool unique, bool isVmn, int depth) {
  constexpr int MaxDepth = 64;
  std::error_code ec;
  // Errors come back as error codes, so a folder that is missing or unreadable is skipped instead
  // of throwing. A depth beyond 64 also stops the walk.
  if (depth > MaxDepth || !fs::is_directory(folder, ec)) return;

  std::vector<fs::path> folders, files;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // The first iteration error ends the listing of this folder, and the entries already gathered
  // are kept.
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
  for (const fs::path& sub : folders) Walk(list, sub, extensions, unique, isVmn, depth + 1);
  for (const fs::path& file : files) {
    const std::string extension = LowerExtension(file);
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
    if (unique && IsListedRecord(list, file, isVmn)) continue;
    list.push_back(file.string());
  }
}

}  // namespace

std::string LowerExtension(const fs::path& file) {
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  // "A.VMN" gives ".vmn", and a name without a point gives "".
  return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

void AddFilesFromFolder(std::vector<std::string>& list, const fs::path& folder,
                        const std::vector<std::string>& extensions, bool isVmn) {
  Walk(list, folder, extensions, true, isVmn, 0);
}

void AddAllFilesFromFolder(std::vector<std::string>& list, const fs::path& folder,
                           const std::vector<std::string>& extensions) {
  Walk(list, folder, extensions, false, false, 0);
}

bool IsListedRecord(std::vector<std::string>& list, const fs::path& file, bool isVmn) {
  const std::string base = file.stem().string();
  const std::string extension = LowerExtension(file);
  for (auto it = list.begin(); it != list.end(); ++it) {
    // Stems are compared case-sensitively, and only the first listed path with the same stem is
    // examined.
    if (fs::path(*it).stem().string() != base) continue;
    const std::string entry = Lower(*it);
    // A raw file (an extension containing "vrw" for Vmn, "irw" for Iab) replaces a listed path
    // that contains ".vmn" or ".iab" anywhere. That entry is erased and false is returned, so the
    // caller appends the raw file at the end. Any other entry with the same stem makes the file a
    // duplicate.
    const bool replaces = isVmn ? extension.find("vrw") != std::string::npos && entry.find(".vmn") != std::string::npos
                                : entry.find(".iab") != std::string::npos && extension.find("irw") != std::string::npos;
    if (!replaces) return true;
    list.erase(it);
    return false;
  }
  return false;
}
