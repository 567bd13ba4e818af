#pragma once
// The record readers (.hrw, raw files, saved states) take a path: each fuzz input is written to
// one temporary file of the run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline const std::string& FuzzFilePath(const char* extension) {
  static const std::string path = [extension] {
    std::string p = "/tmp/ravelin-fuzz-XXXXXX" + std::string(extension);
    const int fd = mkstemps(p.data(), static_cast<int>(std::string(extension).size()));
    if (fd < 0) std::abort();
    close(fd);
    return p;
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
