#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace tamberlo {

// The input as the POSIX file system opens it; the output side copies from
// its descriptor and compares its identity with what stands at a name.
class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  ~PosixInputFile() override { ::close(fd_); }

  std::uint64_t length() const override { return static_cast<std::uint64_t>(info_.st_size); }

  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override;

  int fd() const { return fd_; }
  const struct stat& info() const { return info_; }

 private:
  int fd_;
  struct stat info_;
};

}  // namespace tamberlo
