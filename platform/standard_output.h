#pragma once

#include <cstddef>

namespace tamberlo {

// The process's standard output as a plain byte sink: where the console
// output writes when standard output is a file, a pipe or a device.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // Hands bytes over unchanged and returns how many were taken; 0 means the
  // hand-over failed.
  virtual std::size_t write(const char* data, std::size_t count) = 0;
};

}  // namespace tamberlo
