#pragma once
// A temporary folder for one test, removed with everything in it at the end, and the whole
// content of a file read or written as bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The bytes of a file (none when it cannot be read).
std::vector<uint8_t> FileBytes(const std::filesystem::path& path);
// Writes bytes as the whole content of a file.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The whole content of a file as text (empty when it cannot be read).
std::string FileText(const std::filesystem::path& path);
