#include "platform/posix/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pattern.h"
#include "platform/posix/directory_search.h"
#include "platform/posix/input_file.h"
#include "platform/posix/long_path.h"

// On a 32-bit system stat() refuses a file beyond 2 GiB, or one dated after
// January 2038, with EOVERFLOW unless offsets and times are of 64 bits there
// too: the build defines _FILE_OFFSET_BITS=64 and _TIME_BITS=64.
static_assert(sizeof(off_t) == 8, "files beyond 2 GiB need _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "files dated after 2038 need _TIME_BITS=64");

namespace tamberlo {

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
