#include "platform/posix/scratch_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/input_file.h"
#include "platform/scratch_name.h"

namespace tamberlo {

namespace {

int flockWithoutWaiting(int fd, int how) {
  int result;
  do {
    result = flock(fd, how | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

WriterLock lockForWriting(int fd) {
  if (flockWithoutWaiting(fd, LOCK_EX) == 0) return WriterLock::held;
  return errno == EWOULDBLOCK ? WriterLock::taken : WriterLock::unavailable;
}

bool isScratchName(BytesView name) {
  // Most entries are no scratch file: a name that is not hidden is passed
  // by at its first byte.
  return !name.empty() && name.front() == '.' && scratchOwnerPartOfName(name);
}

std::vector<Bytes> scratchNamesIn(int directory) {
  std::vector<Bytes> found;
  DIR* entries = fdopendir(directory);
  if (!entries) {
    ::close(directory);
    return found;
  }
  while (const struct dirent* entry = readdir(entries)) {
    BytesView name(entry->d_name);
    if (isScratchName(name)) found.emplace_back(name);
  }
  closedir(entries);
  return found;
}

LeftScratchAnswer removeIfWriterGone(int directory, const char* leaf) {
  // For reading, as NFS grants a shared lock only to a file open for it;
  // O_NONBLOCK, as a FIFO that took the name must not stall the run.
  int fd = openat(directory, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {LeftScratch::gone, {}};
    return {LeftScratch::unproven, {"openat", errno}};
  }
  LeftScratchAnswer answer;
  struct stat opened, named;
  if (fstat(fd, &opened) != 0) {
    answer = {LeftScratch::unproven, {"fstat", errno}};
  } else if (!S_ISREG(opened.st_mode)) {
    answer = {LeftScratch::unproven, {nullptr, EINVAL}};
  } else if (flockWithoutWaiting(fd, LOCK_SH) != 0) {
    answer = errno == EWOULDBLOCK ? LeftScratchAnswer{LeftScratch::live, {}}
                                  : LeftScratchAnswer{LeftScratch::unproven, {"flock", errno}};
  } else if (fstatat(directory, leaf, &named, AT_SYMLINK_NOFOLLOW) != 0 || identityOf(named) != identityOf(opened)) {
    // Another run removed it meanwhile, and whatever has its name now was
    // not the file locked.
    answer = {LeftScratch::gone, {}};
  } else if (unlinkat(directory, leaf, 0) != 0) {
    // Removed while the lock is held: a writer that made the file a moment
    // ago and has yet to lock it finds the lock taken, or the name gone, and
    // takes another (see PosixOutput::create).
    answer = errno == ENOENT ? LeftScratchAnswer{LeftScratch::gone, {}}
                             : LeftScratchAnswer{LeftScratch::unproven, {"unlinkat", errno}};
  } else {
    answer = {LeftScratch::removed, {}};
  }
  ::close(fd);
  return answer;
}

}  // namespace tamberlo
