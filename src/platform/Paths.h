#pragma once
// Folders of the program: the per-user data folder, a private temporary folder per run and the
// folder of the running program.

#include <filesystem>

namespace platform {

// $APPDATA when set and not empty, else $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path AppDataFolder();
// A folder created for this run with mode 0700 under the system's temporary folder, removed at
// exit. Throws std::runtime_error when it cannot be created.
std::filesystem::path TempFolder();
// The folder of the running executable.
std::filesystem::path ProgramFolder();

}  // namespace platform
