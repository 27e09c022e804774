#pragma once

#include <string>

#include "platform/standard_output.h"

namespace tamberlo::test {

// Standard output that takes every byte and keeps it, for tests that look at
// what a unit wrote in Stream mode.
class CollectedOutput : public StandardOutput {
 public:
  std::string bytes;
  std::size_t write(const char* data, std::size_t count) override {
    bytes.append(data, count);
    return count;
  }
  SystemError lastError() const override { return {}; }  // never fails
};

}  // namespace tamberlo::test
