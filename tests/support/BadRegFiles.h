#pragma once
// Files that the .reg reader must refuse, for the store's and hivemend's tests: a FIFO (no
// writer), links to /dev/zero and /dev/urandom, a folder and a file one byte past the bound.

#include <filesystem>
#include <string>
#include <vector>

struct BadRegFile {
  std::string name;    // made in the folder given
  std::string reason;  // a piece of what the refusal says
};

std::vector<BadRegFile> MakeBadRegFiles(const std::filesystem::path& dir);
