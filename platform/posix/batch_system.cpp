// Linux-only, and guarded as such: sched_getaffinity for the processors the
// process may run on (elsewhere, those online), and /proc/self/fd for the
// descriptors open (elsewhere, or without /proc, each number is asked in
// turn).

#include "platform/batch_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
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
#include "platform/posix/standard_output.h"
#include "platform/stream_input.h"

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

void keepThreadStacksSmall() {
#if defined(__GLIBC__)
  // A job's deepest call takes a few kilobytes; its copy block is a
  // thread's own static, not on the stack. The sanitizers' frames are
  // larger, and so is the room kept here.
  constexpr std::size_t stackSize = 1024 * 1024;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, stackSize) == 0) pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
  }
  // Each heap that the C library makes for a thread reserves 64 MiB of
  // address space as it is first needed, after the threads are made: under
  // an address space limit (ulimit -v) the jobs' few small allocations
  // share one.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
#endif
}

unsigned jobsTheAddressSpaceHolds() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  // A stack of 1 MiB and as much again for a file's buffers, names and
  // lines, with room to spare.
  constexpr rlim_t eachJob = 2 * 1024 * 1024;
  const rlim_t jobs = limit.rlim_cur / 2 / eachJob;
  return jobs < 1 ? 1 : jobs > 65536 ? 65536 : static_cast<unsigned>(jobs);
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

// The last words of a signal are written through it.
static_assert(handlerSafeAtomic<const char*, ATOMIC_POINTER_LOCK_FREE>);
static_assert(handlerSafeAtomic<int, ATOMIC_INT_LOCK_FREE>);

std::size_t StandardError::write(const char* data, std::size_t count) {
  SystemError why;
  std::size_t taken = writeSome(STDERR_FILENO, data, count, why);
  if (taken == 0) fail(why.call, why.code);
  return taken;
}

std::optional<std::uint64_t> regularFileSize(BytesView name) {
  LongPath at(name);
  struct stat info;
  if (!at || fstatat(at.directory(), at.rest(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {

// A directory read by its descriptor: each entry's kind is the entry's own
// (d_type, or lstat's where the filesystem does not tell it), and the
// directories below are opened relative to it with O_NOFOLLOW.
class PosixTreeDirectory final : public TreeDirectory {
 public:
  explicit PosixTreeDirectory(int fd) : fd_(fd) {}
  ~PosixTreeDirectory() override { ::close(fd_); }
  PosixTreeDirectory(const PosixTreeDirectory&) = delete;
  PosixTreeDirectory& operator=(const PosixTreeDirectory&) = delete;

  bool entries(std::vector<TreeEntry>& into, SystemError& why) override {
    // readdir takes a descriptor of its own, which closedir closes.
    int listed = dup(fd_);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
      why = {listed >= 0 ? "fdopendir" : "dup", errno};
      if (listed >= 0) ::close(listed);
      return false;
    }
    rewinddir(listing);
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(listing);
      if (!entry) break;
      const Bytes name = entry->d_name;
      if (name == "." || name == "..") continue;
      into.push_back({name, kindOf(*entry)});
    }
    const int error = errno;
    closedir(listing);
    if (error != 0) {
      why = {"readdir", error};
      return false;
    }
    return true;
  }

  std::unique_ptr<TreeDirectory> enter(BytesView leaf, SystemError& why) override {
    const Bytes name(leaf);
    int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      why = {"openat", errno};
      return nullptr;
    }
    return std::make_unique<PosixTreeDirectory>(fd);
  }

 private:
  TreeEntryKind kindOf(const dirent& entry) const {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(fd_, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return TreeEntryKind::other;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    return type == DT_REG ? TreeEntryKind::regular : type == DT_DIR ? TreeEntryKind::directory : TreeEntryKind::other;
  }

  int fd_;
};

}  // namespace

TreeStart openTree(BytesView name) {
  TreeStart start;
  LongPath at(name);
  struct stat info;
  if (!at || fstatat(at.directory(), at.rest(), &info, 0) != 0 || !S_ISDIR(info.st_mode)) return start;
  start.isDirectory = true;
  int fd = openat(at.directory(), at.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    start.error = {"openat", errno};
    return start;
  }
  start.directory = std::make_unique<PosixTreeDirectory>(fd);
  return start;
}

std::unique_ptr<InputFile> standardInputStream() { return std::make_unique<StreamInputFile>(stdin); }

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int standardErrorColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace tamberlo
