#include "platform/posix/standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tamberlo {

namespace {

// A parent may have left standard output non-blocking (a Node.js child
// process, a CI runner): a full pipe or terminal then answers EAGAIN rather
// than waiting, and its bytes must wait until there is room, not be lost.
bool waitUntilWritable(int fd) {
  pollfd out = {fd, POLLOUT, 0};
  for (;;) {
    int ready = poll(&out, 1, -1);
    if (ready > 0) return true;  // POLLERR or POLLHUP too: the write tells what went wrong
    if (ready < 0 && errno != EINTR) return false;  // errno says why
  }
}

}  // namespace

std::size_t writeSome(int fd, const char* data, std::size_t count, SystemError& why) {
  for (;;) {
    ssize_t n = ::write(fd, data, count);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitUntilWritable(fd)) continue;
      why = {"poll", errno};
      return 0;
    }
    why = {"write", n < 0 ? errno : 0};
    return 0;
  }
}

std::size_t PosixStandardOutput::write(const char* data, std::size_t count) {
  return writeSome(STDOUT_FILENO, data, count, error_);
}

}  // namespace tamberlo
