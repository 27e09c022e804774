#include "platform/posix/input_file.h"

#include <fcntl.h>

#include <cerrno>

namespace tamberlo {

FileIdentity identityOf(const struct stat& info) {
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FileTime modifiedOf(const struct stat& info) {
  return {static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

FileIdentity PosixInputFile::identity() const { return identityOf(info_); }

FileTime PosixInputFile::modified() const { return modifiedOf(info_); }

std::size_t PosixInputFile::readAt(std::uint64_t offset, char* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd_, into + got, count - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The file was opened with O_NONBLOCK (see openForReading), which a
      // file system that honours it on a regular file answers so: the read
      // is made blocking, of the flags F_SETFL changes the only one the open
      // set, and asked again.
      if (!blocking_) {
        blocking_ = true;
        fcntl(fd_, F_SETFL, 0);
      }
      continue;
    } else {
      error_ = {"pread", n < 0 ? errno : 0};
      break;
    }
  }
  return got;
}

}  // namespace tamberlo
