#pragma once
// What the program knows of itself and of the system it runs on.

#include <cstdint>
#include <string>

namespace platform {

// The program's version, from the build (the project version of CMake). Build is always 0.
struct TProgramVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
};
TProgramVersion ProgramVersion();

// The operating system's name and version as its distribution gives it, e.g.
// "Debian GNU/Linux 12 (bookworm)".
std::string OsName();
// Width of a pointer of this process in bits (32 or 64).
int ProcessBits();
// True when the system runs 64-bit programs (whatever this process is).
bool Is64BitSystem();
// True when this is a 32-bit process on a 64-bit system.
bool Is32BitProcessOn64BitSystem();

// Asks for a higher scheduling priority for the whole process. Systems that refuse it (an
// ordinary user may not lower the nice value) leave the priority as it was; returns false then.
bool RaiseProcessPriority();

}  // namespace platform
