#pragma once

#include <windows.h>

#include "platform/standard_output.h"

namespace tamberlo {

class WindowsStandardOutput final : public StandardOutput {
 public:
  // Takes the standard output handle once, at start-up.
  WindowsStandardOutput();
  HANDLE handle() const { return handle_; }
  std::size_t write(const char* data, std::size_t count) override;
  SystemError lastError() const override { return error_; }

 private:
  HANDLE handle_;
  SystemError error_;
};

}  // namespace tamberlo
