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
#include "platform/posix/output.h"

// On a 32-bit system stat() refuses a file beyond 2 GiB, or one dated after
// January 2038, with EOVERFLOW unless offsets and times are of 64 bits there
// too: the build defines _FILE_OFFSET_BITS=64 and _TIME_BITS=64.
static_assert(sizeof(off_t) == 8, "files beyond 2 GiB need _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "files dated after 2038 need _TIME_BITS=64");

namespace tamberlo {

std::unique_ptr<DirectorySearch> PosixFileSystem::findFirst(BytesView pattern) {
  if (!hasWildcard(pattern)) {
    LongPath at(pattern);
    if (!at) return failing(at.error(), nullptr);
    struct stat info;
    if (fstatat(at.directory(), at.rest(), &info, 0) != 0) return failing({"fstatat", errno}, nullptr);
    return std::make_unique<SingleEntry>(attributesOf(info));
  }
  // Wildcards act in the last part of the path; the directory is taken as
  // named. A zero byte in the last part matches no name, as no name holds one.
  std::size_t slash = pattern.rfind('/');
  LongPath parent(slash == BytesView::npos ? BytesView(".") : pattern.substr(0, slash + 1));
  Bytes leaf(slash == BytesView::npos ? pattern : pattern.substr(slash + 1));
  if (!parent) return failing(parent.error(), nullptr);
  int fd = openat(parent.directory(), parent.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failing({"openat", errno}, nullptr);
  DIR* directory = fdopendir(fd);
  if (!directory) {
    SystemError why{"fdopendir", errno};
    ::close(fd);
    return failing(why, nullptr);
  }
  auto search = std::make_unique<PosixDirectorySearch>(directory, leaf);
  if (!search->next()) return failing({nullptr, ENOENT}, nullptr);
  return search;
}

std::unique_ptr<InputFile> PosixFileSystem::openForReading(BytesView name) {
  LongPath at(name);
  if (!at) return failing(at.error(), nullptr);
  // O_NONBLOCK: should the name have become a FIFO since it was tested, the
  // open must not wait for a writer.
  int fd = openat(at.directory(), at.rest(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failing({"openat", errno}, nullptr);
  struct stat info;
  SystemError why;
  if (fstat(fd, &info) != 0) {
    why = {"fstat", errno};
  } else if (!S_ISREG(info.st_mode)) {
    // No error number says "not a regular file"; these come closest.
    why = {nullptr, S_ISDIR(info.st_mode) ? EISDIR : EINVAL};
  }
  if (why.code != 0) {
    ::close(fd);
    return failing(why, nullptr);
  }
  // A regular file: O_NONBLOCK has done its job. Left set, a file system that
  // honours it (FUSE passes it to its daemon) may answer a read with EAGAIN.
  // Of the flags F_SETFL changes, the open set no other.
  fcntl(fd, F_SETFL, 0);
  return std::make_unique<PosixInputFile>(fd, info);
}

Output PosixFileSystem::prepareOutput(BytesView name, const FileIdentity& input) {
  std::size_t slash = name.rfind('/');
  Bytes leaf(slash == BytesView::npos ? name : name.substr(slash + 1));
  if (leaf.find('\0') != Bytes::npos) return Output(SystemError{nullptr, EINVAL});
  LongPath at(slash == BytesView::npos ? BytesView(".") : name.substr(0, slash + 1));
  if (!at) return Output(at.error());
  int fd = openat(at.directory(), at.rest(), directoryOnly | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Output(SystemError{"openat", errno});
  // The name itself must fit the directory, or the copy would be for nothing.
  // The same look tells what stands at the name, which the extraction asks
  // next: a lookup of a name that does not exist yet takes the directory's
  // lock on some file systems (tmpfs), and a batch makes one for every file.
  struct stat info;
  EntryKind standing = EntryKind::none;
  if (fstatat(fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    standing = S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
  } else if (errno == ENAMETOOLONG) {
    ::close(fd);
    return Output(SystemError{"fstatat", ENAMETOOLONG});
  }
  return Output(std::make_unique<PosixOutput>(fd, std::move(leaf), standing), input, syncsOutputs());
}

}  // namespace tamberlo
