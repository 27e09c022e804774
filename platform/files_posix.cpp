#include "platform/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/input_file_posix.h"
#include "platform/long_path_posix.h"
#include "platform/pattern.h"

// On a 32-bit system stat() refuses a file beyond 2 GiB, or one dated after
// January 2038, with EOVERFLOW unless offsets and times are of 64 bits there
// too: the build defines _FILE_OFFSET_BITS=64 and _TIME_BITS=64.
static_assert(sizeof(off_t) == 8, "files beyond 2 GiB need _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "files dated after 2038 need _TIME_BITS=64");

namespace tamberlo {

namespace {

// POSIX keeps no attribute bits. Entries that hold no user data (devices,
// FIFOs, sockets, links that lead nowhere) are reported as system entries, so
// the existence test passes them over and a FIFO can never stall the run.
unsigned attributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return attribute::directory;
  if (S_ISREG(info.st_mode)) return 0;
  return attribute::system;
}

class PosixDirectorySearch final : public DirectorySearch {
 public:
  PosixDirectorySearch(DIR* directory, Bytes leafPattern)
      : directory_(directory), leafPattern_(std::move(leafPattern)) {}
  ~PosixDirectorySearch() override { closedir(directory_); }

  unsigned attributes() const override { return attributes_; }

  bool next() override {
    while (dirent* entry = readdir(directory_)) {
      BytesView leaf(entry->d_name);
      if (!matchesPattern(leafPattern_, leaf)) continue;
      struct stat info;
      // A link that leads nowhere is a match that holds nothing.
      attributes_ = fstatat(dirfd(directory_), entry->d_name, &info, 0) == 0 ? attributesOf(info)
                                                                              : attribute::system;
      return true;
    }
    return false;
  }

 private:
  DIR* directory_;
  Bytes leafPattern_;
  unsigned attributes_ = 0;
};

class SingleEntry final : public DirectorySearch {
 public:
  explicit SingleEntry(unsigned attributes) : attributes_(attributes) {}
  unsigned attributes() const override { return attributes_; }
  bool next() override { return false; }

 private:
  unsigned attributes_;
};

}  // namespace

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

std::unique_ptr<DirectorySearch> PosixFileSystem::findFirst(BytesView pattern) {
  if (!hasWildcard(pattern)) {
    LongPath at(pattern);
    struct stat info;
    if (!at || fstatat(at.directory(), at.rest(), &info, 0) != 0) return nullptr;
    return std::make_unique<SingleEntry>(attributesOf(info));
  }
  // Wildcards act in the last part of the path; the directory is taken as
  // named. A zero byte in the last part matches no name, as no name holds one.
  std::size_t slash = pattern.rfind('/');
  LongPath parent(slash == BytesView::npos ? BytesView(".") : pattern.substr(0, slash + 1));
  Bytes leaf(slash == BytesView::npos ? pattern : pattern.substr(slash + 1));
  int fd = parent ? openat(parent.directory(), parent.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return nullptr;
  DIR* directory = fdopendir(fd);
  if (!directory) {
    ::close(fd);
    return nullptr;
  }
  auto search = std::make_unique<PosixDirectorySearch>(directory, leaf);
  if (!search->next()) return nullptr;
  return search;
}

std::unique_ptr<InputFile> PosixFileSystem::openForReading(BytesView name) {
  // O_NONBLOCK: should the name have become a FIFO since it was tested, the
  // open must not wait for a writer.
  LongPath at(name);
  int fd = at ? openat(at.directory(), at.rest(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // A regular file: O_NONBLOCK has done its job. Left set, a file system that
  // honours it (FUSE passes it to its daemon) may answer a read with EAGAIN.
  // Of the flags F_SETFL changes, the open set no other.
  fcntl(fd, F_SETFL, 0);
  return std::make_unique<PosixInputFile>(fd, info);
}

}  // namespace tamberlo
