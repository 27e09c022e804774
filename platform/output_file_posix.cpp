// The output side of the POSIX file system: the stripped file written
// unnamed or under a hidden name, its naming once complete, and its removal
// when a signal ends the run first.

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files_posix.h"
#include "platform/input_file_posix.h"
#include "platform/long_path_posix.h"

namespace tamberlo {

namespace {

// The signals that end a run the way a user or a batch system ends it. The
// temporary name that an output may have is removed before the run dies of
// one; what the handler needs for that is laid out before the name exists,
// so that all it does is remove the name and raise the signal again.
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct PendingRemoval {
  volatile sig_atomic_t armed = 0;
  int folder = -1;
  char leaf[NAME_MAX + 1] = {};
};
PendingRemoval pending;

void removePendingAndEnd(int signal) {
  int saved = errno;
  if (pending.armed) unlinkat(pending.folder, pending.leaf, 0);
  // The handler was reset to the default on entry: raised again, the signal
  // ends the process once the handler returns, as it would have without it.
  raise(signal);
  errno = saved;
}

// Holds the ending signals back while a temporary name comes into being and
// is armed for removal, so that no signal falls between the two.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : endingSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void armRemoval(int folder, const Bytes& leaf) {
  std::memcpy(pending.leaf, leaf.c_str(), leaf.size() + 1);
  pending.folder = folder;
  pending.armed = 1;
}

// A hidden name beside the output, unique by chance: the output's own last
// part, shortened so that the whole fits any folder entry, and 16 random hex
// digits.
Bytes temporaryLeaf(const Bytes& leaf) {
  unsigned char random[8] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without the system's randomness the time and the process tell runs apart.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                          (static_cast<std::uint64_t>(getpid()) << 44);
    std::memcpy(random, &mixed, sizeof random);
  }
  Bytes name(1, '.');
  name.append(leaf, 0, 200);
  name.push_back('.');
  for (unsigned char byte : random) {
    name.push_back("0123456789abcdef"[byte >> 4]);
    name.push_back("0123456789abcdef"[byte & 15]);
  }
  return name;
}

// Tries make under fresh temporary names beside leaf until one is not taken
// yet, with the ending signals held until the name that came into being is
// armed for removal. The name made, or empty when make failed otherwise.
template <typename Make>
Bytes underTemporaryName(int folder, const Bytes& leaf, Make make) {
  EndingSignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Bytes candidate = temporaryLeaf(leaf);
    if (make(candidate)) {
      armRemoval(folder, candidate);
      return candidate;
    }
    if (errno != EEXIST) break;
  }
  return Bytes();
}

// Written either unnamed (O_TMPFILE) or under a temporary name in the
// output's folder; folder is that folder, held open, and leaf the output's
// last part in it.
class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(int folder, Bytes leaf, int fd, Bytes temporary)
      : folder_(folder), leaf_(std::move(leaf)), fd_(fd), temporary_(std::move(temporary)) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
    removeTemporary();
    ::close(folder_);
  }

  bool write(const char* data, std::size_t count) override {
    while (count > 0) {
      ssize_t n = ::write(fd_, data, count);
      if (n > 0) {
        data += n;
        count -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

  CopyResult copyFrom(InputFile& source, std::uint64_t offset, std::size_t count,
                      char* block) override {
    // The kernel copies without the data passing through the process. Any
    // refusal or failure falls back to reading and writing the rest of the
    // block, which also tells a read fault from a write fault.
    int from = static_cast<PosixInputFile&>(source).fd();
    while (count > 0 && copyInKernel_) {
      off_t at = static_cast<off_t>(offset);
      ssize_t n = copy_file_range(from, &at, fd_, nullptr, count, 0);
      if (n > 0) {
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EBADF || errno == EPERM || errno == ETXTBSY)) {
        copyInKernel_ = false;
      }
      break;
    }
    if (count == 0) return CopyResult::copied;
    return OutputFile::copyFrom(source, offset, count, block);
  }

  bool close() override {
    if (state_ != State::writing) return state_ == State::closed;
    state_ = State::failed;
    int result;
    if (temporary_.empty()) {
      // An unnamed file is gone with its last descriptor, and it must be
      // linked in later. Closing a duplicate makes the system hand over and
      // report exactly what the last close would.
      int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
      if (copy < 0) return false;
      result = ::close(copy);
    } else {
      result = ::close(fd_);
      fd_ = -1;
    }
    if (result != 0 && errno != EINTR) return false;
    state_ = State::closed;
    return true;
  }

  bool publish() override {
    if (state_ != State::closed) return false;
    state_ = State::failed;
    if (temporary_.empty()) {
      // Linked straight in where the name is free, which it mostly is: the
      // earlier output went at the start. A link never replaces, so a name
      // taken meanwhile is replaced by a rename from a hidden name.
      if (linkUnnamed(leaf_)) return finishPublish();
      if (errno != EEXIST || !linkUnderTemporaryName()) return false;
    }
    // A rename replaces a file or link atomically and never a directory.
    if (renameat(folder_, temporary_.c_str(), folder_, leaf_.c_str()) != 0) return false;
    pending.armed = 0;
    temporary_.clear();
    return finishPublish();
  }

 private:
  enum class State { writing, closed, failed };

  bool finishPublish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::closed;
    return true;
  }

  // The file's own descriptor, or its entry in /proc where the system asks
  // for rights to link by descriptor (or /proc is all that works).
  bool linkUnnamed(const Bytes& leaf) {
    if (linkat(fd_, "", folder_, leaf.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
    return linkat(AT_FDCWD, path, folder_, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  bool linkUnderTemporaryName() {
    temporary_ = underTemporaryName(folder_, leaf_, [this](const Bytes& name) { return linkUnnamed(name); });
    return !temporary_.empty();
  }

  void removeTemporary() {
    if (temporary_.empty()) return;
    unlinkat(folder_, temporary_.c_str(), 0);
    pending.armed = 0;
    temporary_.clear();
  }

  int folder_;
  Bytes leaf_;
  int fd_;
  Bytes temporary_;  // empty while the file is unnamed, and once published
  State state_ = State::writing;
  bool copyInKernel_ = true;
};

}  // namespace

std::unique_ptr<OutputFile> PosixFileSystem::createFor(BytesView name) {
  std::size_t slash = name.rfind('/');
  Bytes leaf(slash == BytesView::npos ? name : name.substr(slash + 1));
  LongPath at(slash == BytesView::npos ? BytesView(".") : name.substr(0, slash + 1));
  int folder = at && leaf.find('\0') == Bytes::npos
                   ? openat(at.directory(), at.rest(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                   : -1;
  if (folder < 0) return nullptr;
  // The name itself must fit the folder, or the copy would be for nothing.
  struct stat info;
  if (fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENAMETOOLONG) {
    ::close(folder);
    return nullptr;
  }
  // Unnamed, nothing is left should the run end by any means. The mode is
  // taken as a plain create takes it, less the umask.
  int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) return std::make_unique<PosixOutputFile>(folder, leaf, fd, Bytes());

  // Where the folder's filesystem or the system has no unnamed files.
  Bytes temporary = underTemporaryName(folder, leaf, [&](const Bytes& name) {
    fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    return fd >= 0;
  });
  if (fd >= 0) return std::make_unique<PosixOutputFile>(folder, leaf, fd, temporary);
  ::close(folder);
  return nullptr;
}

void removeTemporaryFilesOnEndingSignals() {
  for (int signal : endingSignals) {
    struct sigaction current {};
    // A signal ignored by whoever started the tool (nohup, a background job)
    // stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removal {};
    removal.sa_handler = removePendingAndEnd;
    removal.sa_flags = SA_RESETHAND;
    sigemptyset(&removal.sa_mask);
    for (int other : endingSignals) sigaddset(&removal.sa_mask, other);
    sigaction(signal, &removal, nullptr);
  }
}

}  // namespace tamberlo
