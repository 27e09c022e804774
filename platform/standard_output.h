#pragma once

#include <cstddef>

#include "platform/bytes.h"
#include "platform/system_error.h"

namespace tamberlo {

// The process's standard output as a plain byte sink: where the console
// output writes when standard output is a file, a pipe or a device.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // Writes bytes unchanged and returns how many were written; 0 means the
  // write failed.
  virtual std::size_t write(const char* data, std::size_t count) = 0;
  // Why the last write that returned 0 failed, kept by the call that failed
  // ({"write", errno}, {"WriteFile", GetLastError()}): errno or the last
  // error may have changed since. No call named before any write failed.
  virtual SystemError lastError() const = 0;
};

// Writes all the bytes, however few each write takes. A failed write drops
// the rest of them and nothing more: the run goes on whether or not anyone
// reads its output.
inline void writeAll(StandardOutput& out, BytesView bytes) {
  while (!bytes.empty()) {
    std::size_t taken = out.write(bytes.data(), bytes.size());
    if (taken == 0) return;
    bytes.remove_prefix(taken);
  }
}

}  // namespace tamberlo
