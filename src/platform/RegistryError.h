#pragma once
// The error of every registry access: a key or value that cannot be read as asked, a settings
// file that cannot be written, a hive store or registry file that breaks its format.

#include <stdexcept>

namespace platform {

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace platform
