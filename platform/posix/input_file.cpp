#include "platform/posix/input_file.h"

#include <cerrno>

namespace tamberlo {

std::size_t PosixInputFile::readAt(std::uint64_t offset, char* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd_, into + got, count - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;  // EAGAIN only where the descriptor could not be made blocking
    } else {
      break;
    }
  }
  return got;
}

}  // namespace tamberlo
