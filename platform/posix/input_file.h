#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include "platform/input_file.h"

namespace tamberlo {

// The input as the POSIX file system opens it: read by offset, so that the
// descriptor's own position is never used, and copied from by the kernel.
class PosixInputFile final : public InputFile {
 public:
  // Takes over fd, which it closes.
  PosixInputFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::uint64_t length() const override { return static_cast<std::uint64_t>(info_.st_size); }
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override;
  FileIdentity identity() const override;
  FileTime modified() const override;
  int descriptor() const override { return fd_; }

 private:
  int fd_;
  struct stat info_;
  bool blocking_ = false;  // O_NONBLOCK cleared
};

// The identity of the file that info describes, and when its data was last
// modified.
FileIdentity identityOf(const struct stat& info);
FileTime modifiedOf(const struct stat& info);

}  // namespace tamberlo
