#pragma once

#include "platform/standard_output.h"

namespace tamberlo {

// Writes some of the bytes to fd, however the descriptor is set: one that
// is non-blocking and full is waited on. Returns how many it took; 0, with
// why set, when the write or the wait failed. Safe in a signal handler.
std::size_t writeSome(int fd, const char* data, std::size_t count, SystemError& why);

class PosixStandardOutput final : public StandardOutput {
 public:
  std::size_t write(const char* data, std::size_t count) override;
  SystemError lastError() const override { return error_; }

 private:
  SystemError error_;
};

}  // namespace tamberlo
