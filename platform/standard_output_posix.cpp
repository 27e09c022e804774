/*
 * Sends bytes to standard output, one successful write a call, starting over only when a signal
 * interrupted before anything went out.
 */
#include "platform/standard_output_posix.h"

#include <unistd.h>

#include <cerrno>

namespace tamberlo {

std::size_t PosixStandardOutput::write(const char* data, std::size_t count) {
  for (;;) {
    ssize_t n = ::write(STDOUT_FILENO, data, count);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace tamberlo
