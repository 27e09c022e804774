#include <cstring>

#include "platform/system_error.h"

namespace tamberlo {

namespace {

// strerror_r comes in two kinds: the GNU one returns the text, which may
// not be in the buffer; the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* textOf(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* textOf(int returned, const char* buffer) { return returned == 0 ? buffer : nullptr; }

}  // namespace

Bytes reasonText(SystemError error) {
  if (error.code == 0) return error.call ? "Unexpected end of file" : "";
  // strerror itself may share one buffer between threads.
  char buffer[256] = {};
  const char* text = textOf(strerror_r(error.code, buffer, sizeof buffer), buffer);
  return text ? Bytes(text) : "Unknown error " + std::to_string(error.code);
}

}  // namespace tamberlo
