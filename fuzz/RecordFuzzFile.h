#pragma once
// The record readers (.hrw, raw files, saved states) take a path: each fuzz input is written to
// one file of the run, inside a private folder made under $TMPDIR (else /tmp). The folder and
// its file are removed when the run ends normally; fuzz/check.sh also points TMPDIR at a folder
// of its own that it removes, so that a run stopped by a finding leaves nothing behind either.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzfile {

inline std::string& Folder() {
  static std::string folder;
  return folder;
}
inline std::string& File() {
  static std::string file;
  return file;
}

inline void RemoveAtExit() {
  if (!File().empty()) ::unlink(File().c_str());
  if (!Folder().empty()) ::rmdir(Folder().c_str());
}

}  // namespace fuzzfile

inline const std::string& FuzzFilePath(const char* extension) {
  static const std::string path = [extension] {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/ravelin-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    fuzzfile::Folder() = folder;
    fuzzfile::File() = folder + "/input" + extension;
    std::atexit(fuzzfile::RemoveAtExit);
    return fuzzfile::File();
  }();
  return path;
}

inline const std::string& WriteFuzzFile(const char* extension, const uint8_t* data, size_t size) {
  const std::string& path = FuzzFilePath(extension);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}
