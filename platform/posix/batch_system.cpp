// Linux-only, and guarded as such: sched_getaffinity for the processors the
// process may run on (elsewhere, those online).

#include "platform/batch_system.h"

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

int makeDirectory(BytesView name) {
  if (name.find('\0') != BytesView::npos) return ENOENT;
  LongPath at(name);
  if (!at) return errno;
  if (mkdirat(at.directory(), at.rest(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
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
