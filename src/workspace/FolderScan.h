#pragma once
// The folder scanners of the batch list, the position import and the data sorting: they walk a
// folder tree and append the record files they find to a list of full paths.

#include <filesystem>
#include <string>
#include <vector>

// Record file extensions, lower-case with their point, as the dialogs offer them.
inline const std::vector<std::string> IabListExtensions = {".iab", ".irw"};
inline const std::vector<std::string> VmnListExtensions = {".vmn", ".vrw", ".hrw"};
inline const std::vector<std::string> SortDataExtensions = {".iab", ".irw", ".vmn", ".vrw"};

// The walk of one folder: first every sub-folder (direct children, in the order the file system
// gives them), each walked whole, then the folder's own files in that order. A file whose
// extension (from its last point), lower-cased, equals one of `extensions` is appended as its
// full path, unless IsListedRecord says it is listed already. A folder that does not exist or
// cannot be read adds nothing; entries that vanish during the walk are passed over. Symbolic
// links to folders are not followed, so a link loop cannot make the walk endless.
void AddFilesFromFolder(std::vector<std::string>& list, const std::filesystem::path& folder,
                        const std::vector<std::string>& extensions, bool isVmn);

// The same walk without the duplicate test: every matching file is appended.
void AddAllFilesFromFolder(std::vector<std::string>& list, const std::filesystem::path& folder,
                           const std::vector<std::string>& extensions);

// The duplicate test of the batch lists. The first entry whose base name (no folder, no
// extension) equals the new file's decides: on an Iab list a listed ".iab" entry gives way to a
// new ".irw" file, on a Vmn list a listed ".vmn" entry to a new ".vrw" file (the entry is removed
// from `list` and the result is false); any other first match gives true (the file is listed
// already). No match gives false. Base names are compared whole, so IN001.iab is not taken for a
// copy of IN0012.iab.
bool IsListedRecord(std::vector<std::string>& list, const std::filesystem::path& file, bool isVmn);

// The extension of a file name from its last point, point included, lower-cased ("" when none).
std::string LowerExtension(const std::filesystem::path& file);
