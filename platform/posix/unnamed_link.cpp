/*
 * Gives an unnamed file its name with linkat, by its descriptor or through its /proc entry. The
 * probe and the final naming both go through linkUnnamed, so the way tested is the way used. The
 * way learned is kept in one atomic for the whole process; outside Linux the probes answer none
 * and linking fails.
 */
#include "platform/posix/unnamed_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

// Linux only: elsewhere no file is made unnamed, and none needs naming.
#ifdef __linux__

namespace tamberlo {

namespace {

bool linkThroughProc(int fd, int directory, const char* leaf) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // The /proc entry is a symbolic link: without AT_SYMLINK_FOLLOW, linkat would try to link the
  // entry itself, not the open file.
  return linkat(AT_FDCWD, path, directory, leaf, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

UnnamedLink workingUnnamedLink(int fd, int directory) {
  if (!linkUnnamed(UnnamedLink::byDescriptor, fd, directory, ".") && errno == EEXIST) {
    return UnnamedLink::byDescriptor;
  }
  if (!linkUnnamed(UnnamedLink::throughProc, fd, directory, ".") && errno == EEXIST) {
    return UnnamedLink::throughProc;
  }
  return UnnamedLink::none;
}

namespace {
// Relaxed order is enough, as the value guards no other data; threads racing here merely probe
// twice.
std::atomic<UnnamedLink> learned{UnnamedLink::none};
}  // namespace

UnnamedLink learnedUnnamedLink(int fd, int directory) {
  UnnamedLink known = learned.load(std::memory_order_relaxed);
  return known != UnnamedLink::none ? known : relearnedUnnamedLink(fd, directory);
}

UnnamedLink relearnedUnnamedLink(int fd, int directory) {
  UnnamedLink way = workingUnnamedLink(fd, directory);
  learned.store(way, std::memory_order_relaxed);
  return way;
}

bool linkUnnamed(UnnamedLink way, int fd, int directory, const char* leaf) {
  switch (way) {
    case UnnamedLink::byDescriptor: return linkat(fd, "", directory, leaf, AT_EMPTY_PATH) == 0;
    case UnnamedLink::throughProc: return linkThroughProc(fd, directory, leaf);
    case UnnamedLink::none: break;
  }
  // Must not be EEXIST, which callers read as a name already taken.
  errno = ENOENT;
  return false;
}

}  // namespace tamberlo

#else

namespace tamberlo {

UnnamedLink workingUnnamedLink(int, int) { return UnnamedLink::none; }
UnnamedLink learnedUnnamedLink(int, int) { return UnnamedLink::none; }
UnnamedLink relearnedUnnamedLink(int, int) { return UnnamedLink::none; }

bool linkUnnamed(UnnamedLink, int, int, const char*) {
  errno = ENOSYS;
  return false;
}

}  // namespace tamberlo

#endif
