#pragma once

#include "platform/standard_output.h"

namespace tamberlo {

class PosixStandardOutput final : public StandardOutput {
 public:
  std::size_t write(const char* data, std::size_t count) override;
  SystemError lastError() const override { return error_; }

 private:
  SystemError error_;
};

}  // namespace tamberlo
