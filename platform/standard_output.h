#pragma once

#include <cstddef>
#include <optional>

namespace tamberlo {

struct ConsoleSize {
  int columns = 0;
  int rows = 0;
};

// The process's standard output, as the console output sees it.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // The window size when standard output is an interactive console.
  virtual std::optional<ConsoleSize> consoleSize() = 0;
  // Hands bytes over and returns how many were taken; 0 means the hand-over
  // failed.
  virtual std::size_t write(const char* data, std::size_t count) = 0;
};

}  // namespace tamberlo
