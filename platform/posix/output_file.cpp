// The output side of the POSIX file system: the output's directory, held
// open from the start of the extraction, and the stripped file written in it
// unnamed or under a scratch name until it is complete.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/posix/ending_signals.h"
#include "platform/posix/file_system.h"
#include "platform/posix/input_file.h"
#include "platform/posix/long_path.h"
#include "platform/posix/unnamed_link.h"
#include "platform/scratch_name.h"

namespace tamberlo {

namespace {

std::uint64_t randomBits() {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) == static_cast<ssize_t>(sizeof random)) return random;
  // Without the system's randomness the time and the process tell runs apart.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
         (static_cast<std::uint64_t>(getpid()) << 44);
}

// Tries make under fresh scratch names beside leaf until one is not taken
// yet, each armed for removal before it is tried (see ScratchRemoval). The
// name made, or empty when make failed otherwise; removal stays armed for
// the name made only.
template <typename Make>
Bytes underScratchName(int directory, const Bytes& leaf, ScratchRemoval& removal, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Bytes candidate = scratchName(leaf, randomBits(), directoryEntryRoom);
    if (!removal.arm(directory, candidate)) {
      errno = ENFILE;
      break;
    }
    if (make(candidate)) {
      removal.made();
      return candidate;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  removal.disarm();
  errno = error;
  return Bytes();
}

// How the file was made: unnamed (O_TMPFILE), to be linked in at the end,
// or under a scratch name, to be renamed.
enum class Way { unnamed, scratch };

// Writing until close(); closed until publish(); published or failed for
// good. Every call checks the state first, so a call out of turn is
// refused rather than tried on a descriptor already closed.
enum class State { writing, closed, published, failed };

class PosixOutputFile final : public OutputFile {
 public:
  // closeCheck: for an unnamed file, a duplicate of fd whose close reports
  // what the last close would, taken when the file is made; -1 otherwise.
  // link: for an unnamed file, the way to name it that is known to work.
  // directory: the output's directory, held open by the PosixOutputDirectory
  // that made this file and outlives it.
  PosixOutputFile(int directory, Bytes leaf, Way way, int fd, int closeCheck, UnnamedLink link, Bytes scratch,
                  ScratchRemoval removal)
      : directory_(directory), leaf_(std::move(leaf)), way_(way), fd_(fd), closeCheck_(closeCheck), link_(link),
        scratch_(std::move(scratch)), removal_(std::move(removal)) {}
  ~PosixOutputFile() override {
    if (closeCheck_ >= 0) ::close(closeCheck_);
    if (fd_ >= 0) ::close(fd_);
    removeScratch();
  }

  bool write(const char* data, std::size_t count) override {
    if (state_ != State::writing) return false;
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

  CopyResult copyFrom(InputFile& source, std::uint64_t offset, std::size_t count, char* block) override {
    if (state_ != State::writing) return CopyResult::writeFailed;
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
    if (state_ != State::writing) return state_ == State::closed || state_ == State::published;
    state_ = State::failed;
    // A close reports what was not yet written (NFS reports its write-back
    // errors there). An unnamed file is gone with its last descriptor and
    // still has to be linked in, so the duplicate is closed in its place.
    int& closing = way_ == Way::unnamed ? closeCheck_ : fd_;
    int result = ::close(closing);
    closing = -1;
    if (result != 0 && errno != EINTR) return false;
    state_ = State::closed;
    return true;
  }

  bool publish() override {
    if (state_ != State::closed) return false;
    state_ = State::failed;
    if (way_ == Way::unnamed) {
      // Linked straight in where the name is free, which it mostly is: the
      // earlier output went at the start. A link never replaces, so a name
      // taken meanwhile is replaced by a rename from a scratch name.
      if (linkUnnamed(leaf_)) return published();
      if (errno != EEXIST) return false;
      scratch_ = underScratchName(directory_, leaf_, removal_, [this](const Bytes& name) { return linkUnnamed(name); });
      if (scratch_.empty()) return false;
    }
    // A rename replaces a file or link atomically and never a directory.
    if (renameat(directory_, scratch_.c_str(), directory_, leaf_.c_str()) != 0) return false;
    removal_.disarm();
    scratch_.clear();
    return published();
  }

 private:
  bool published() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::published;
    return true;
  }

  bool linkUnnamed(const Bytes& leaf) { return tamberlo::linkUnnamed(link_, fd_, directory_, leaf.c_str()); }

  void removeScratch() {
    if (scratch_.empty()) return;
    unlinkat(directory_, scratch_.c_str(), 0);
    removal_.disarm();
    scratch_.clear();
  }

  int directory_;
  Bytes leaf_;
  Way way_;
  int fd_;
  int closeCheck_;
  UnnamedLink link_;
  Bytes scratch_;  // the scratch name the file has now; empty while it has none
  ScratchRemoval removal_;  // armed while scratch_ may exist
  State state_ = State::writing;
  bool copyInKernel_ = true;
};

class PosixOutputDirectory final : public OutputDirectory {
 public:
  PosixOutputDirectory(int fd, Bytes leaf) : directory_(fd), leaf_(std::move(leaf)) {}
  ~PosixOutputDirectory() override { ::close(directory_); }
  PosixOutputDirectory(const PosixOutputDirectory&) = delete;
  PosixOutputDirectory& operator=(const PosixOutputDirectory&) = delete;

  EntryKind entryKind() override {
    struct stat info;
    if (fstatat(directory_, leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::none;
    return S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
  }

  bool leadsTo(const InputFile& source) override {
    struct stat info;
    if (fstatat(directory_, leaf_.c_str(), &info, 0) != 0) return false;
    const struct stat& input = static_cast<const PosixInputFile&>(source).info();
    return info.st_dev == input.st_dev && info.st_ino == input.st_ino;
  }

  std::unique_ptr<OutputFile> createFile() override {
    // Unnamed, nothing is left should the run end by any means. The mode is
    // taken as a plain create takes it, less the umask.
    int fd = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // An unnamed file that no link can name would be copied for nothing.
      UnnamedLink link = workingUnnamedLink(fd, directory_);
      int closeCheck = link == UnnamedLink::none ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (closeCheck >= 0) {
        return std::make_unique<PosixOutputFile>(directory_, leaf_, Way::unnamed, fd, closeCheck, link, Bytes(),
                                                 ScratchRemoval());
      }
      // One descriptor short, or no way to name it: the scratch way needs
      // neither a duplicate nor a link.
      ::close(fd);
    }
    // Where the directory's filesystem or the system has no unnamed files.
    ScratchRemoval removal;
    Bytes scratch = underScratchName(directory_, leaf_, removal, [&](const Bytes& name) {
      fd = openat(directory_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      return fd >= 0;
    });
    if (fd < 0) return nullptr;
    return std::make_unique<PosixOutputFile>(directory_, leaf_, Way::scratch, fd, -1, UnnamedLink::none,
                                             std::move(scratch), std::move(removal));
  }

  bool removeEntry() override { return unlinkat(directory_, leaf_.c_str(), 0) == 0 || errno == ENOENT; }

 private:
  int directory_;
  Bytes leaf_;
};

}  // namespace

std::unique_ptr<OutputDirectory> PosixFileSystem::openOutputDirectory(BytesView name) {
  std::size_t slash = name.rfind('/');
  Bytes leaf(slash == BytesView::npos ? name : name.substr(slash + 1));
  if (leaf.find('\0') != Bytes::npos) return nullptr;
  LongPath at(slash == BytesView::npos ? BytesView(".") : name.substr(0, slash + 1));
  int fd = at ? openat(at.directory(), at.rest(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return nullptr;
  // The name itself must fit the directory, or the copy would be for nothing.
  struct stat info;
  if (fstatat(fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENAMETOOLONG) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixOutputDirectory>(fd, std::move(leaf));
}

}  // namespace tamberlo
