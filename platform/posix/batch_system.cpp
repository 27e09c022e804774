// Linux-only, and guarded as such: sched_getaffinity for the processors the
// process may run on (elsewhere, those online), /proc/self/fd for the
// descriptors open (elsewhere, or without /proc, each number is asked in
// turn), and O_PATH for the directories of an output tree (see long_path.h
// for what stands in).

#include "platform/batch_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/posix/ending_signals.h"
#include "platform/posix/long_path.h"

namespace tamberlo {

unsigned usableProcessors() {
#ifdef __linux__
  // A job started by taskset, a container or a cluster's scheduler may run
  // on fewer processors than the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#elif defined(_SC_NPROCESSORS_ONLN)
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<unsigned>(online);
#endif
  unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? known : 1;
}

unsigned long descriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<unsigned long>(limit.rlim_cur);
}

unsigned long descriptorsOpen(unsigned long limit) {
#ifdef __linux__
  // One directory read, where asking each number below a limit of a million
  // would take a while.
  if (DIR* listing = opendir("/proc/self/fd")) {
    const int own = dirfd(listing);
    unsigned long open = 0;
    while (const dirent* entry = readdir(listing)) {
      char* end = nullptr;
      unsigned long fd = std::strtoul(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0') continue;  // . and ..
      if (fd < limit && fd != static_cast<unsigned long>(own)) ++open;
    }
    closedir(listing);
    return open;
  }
#endif
  // Each number asked in turn, up to a bound that a limit seldom reaches:
  // the 1024 jobs need some 6,000.
  constexpr unsigned long probed = 65536;
  unsigned long open = 0;
  for (unsigned long fd = 0; fd < limit && fd < probed; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1 || errno != EBADF) ++open;
  }
  return open;
}

int makeDirectory(BytesView name) {
  if (name.find('\0') != BytesView::npos) return ENOENT;
  LongPath at(name);
  if (!at) return errno;
  if (mkdirat(at.directory(), at.rest(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

int makeDirectoriesBelow(BytesView base, BytesView relative) {
  if (base.find('\0') != BytesView::npos || relative.find('\0') != BytesView::npos) return ENOENT;
  LongPath at(base);
  int fd = at ? openat(at.directory(), at.rest(), directoryOnly | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return errno;
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    Bytes part(relative.substr(0, slash));
    relative.remove_prefix(slash == BytesView::npos ? relative.size() : slash + 1);
    if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
      int error = errno;
      ::close(fd);
      return error;
    }
    // O_NOFOLLOW opens a link as itself, which O_DIRECTORY then refuses.
    int next = openat(fd, part.c_str(), directoryOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    ::close(fd);
    // Other systems may refuse the link for O_NOFOLLOW first: ELOOP, as
    // POSIX has it, or EMLINK (FreeBSD). part is one name, so it was a link.
    if (next < 0) return error == ELOOP || error == EMLINK ? ENOTDIR : error;
    fd = next;
  }
  ::close(fd);
  return 0;
}

// The last words of a signal are written through it.
static_assert(handlerSafeAtomic<const char*, ATOMIC_POINTER_LOCK_FREE>);
static_assert(handlerSafeAtomic<int, ATOMIC_INT_LOCK_FREE>);

std::size_t StandardError::write(const char* data, std::size_t count) {
  for (;;) {
    ssize_t n = ::write(STDERR_FILENO, data, count);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd err = {STDERR_FILENO, POLLOUT, 0};
      if (poll(&err, 1, -1) >= 0 || errno == EINTR) continue;
      fail("poll", errno);
      return 0;
    }
    fail("write", n < 0 ? errno : 0);
    return 0;
  }
}

bool nonDirectoryAt(BytesView name) {
  LongPath at(name);
  struct stat info;
  return at && fstatat(at.directory(), at.rest(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::uint64_t> regularFileSize(BytesView name) {
  LongPath at(name);
  struct stat info;
  if (!at || fstatat(at.directory(), at.rest(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int standardErrorColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace tamberlo
