// The output's steps on a POSIX system: the stripped file written in the
// output's directory unnamed, or under a scratch name, until it is complete.
//
// Linux-only, and guarded as such, so that a port to another POSIX system
// starts here: O_TMPFILE for the unnamed file (named by linkat with
// AT_EMPTY_PATH or through /proc/self/fd, see unnamed_link.h),
// copy_file_range for the copy in the kernel and getrandom for the scratch
// name's digits. Without them the file is made under a scratch name from
// the start, copied through the process, and its digits come from the time
// and the process. (O_PATH: see long_path.h.)

#include "platform/posix/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#endif

#include <cerrno>
#include <ctime>

#include "platform/posix/ending_signals.h"
#include "platform/posix/input_file.h"
#include "platform/posix/scratch_lock.h"
#include "platform/posix/unnamed_link.h"
#include "platform/scratch_name.h"

namespace tamberlo {

namespace {

std::uint64_t randomBits() {
  std::uint64_t random = 0;
#ifdef __linux__
  if (getrandom(&random, sizeof random, 0) == static_cast<ssize_t>(sizeof random)) return random;
#endif
  // Without the system's randomness the time and the process tell runs apart.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
         (static_cast<std::uint64_t>(getpid()) << 44);
}

}  // namespace

PosixOutput::PosixOutput(int directory, std::shared_ptr<const void> holder, Bytes leaf, EntryKind standing,
                         bool closeReportsNothing)
    : directory_(directory),
      directoryHolder_(std::move(holder)),
      leaf_(std::move(leaf)),
      firstLook_(standing),
      closeReportsNothing_(closeReportsNothing) {}

bool silentClose(int fd) {
#ifdef __linux__
  // The kernel's close returns what the file system's flush does, and these
  // have none.
  struct statfs volume {};
  if (fstatfs(fd, &volume) != 0) return false;
  switch (static_cast<unsigned long>(volume.f_type)) {
    case 0x01021994UL:  // tmpfs
    case 0x858458f6UL:  // ramfs
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
      return true;
    default: return false;
  }
#else
  (void)fd;
  return false;
#endif
}

// The scratch name, if any is left, is the Output's to discard; what is
// released here is what the steps hold.
PosixOutput::~PosixOutput() {
  closeDescriptors();
  removal_.disarm();
}

EntryKind PosixOutput::entryKind() {
  if (firstLook_) {
    EntryKind standing = *firstLook_;
    firstLook_.reset();
    return standing;
  }
  struct stat info;
  if (fstatat(directory_, leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::none;
  return S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
}

bool PosixOutput::leadsTo(const FileIdentity& file) {
  struct stat info;
  if (fstatat(directory_, leaf_.c_str(), &info, 0) != 0) return false;
  return file.known && identityOf(info) == file;
}

// Tries make under fresh scratch names beside the output name until one is
// not taken yet, each armed for removal before it is tried (see
// ScratchRemoval); removal stays armed for the name made only. make sets
// error when it fails.
template <typename Make>
bool PosixOutput::underScratchName(Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Bytes candidate = scratchName(leaf_, randomBits(), directoryEntryRoom);
    if (!removal_.arm(directory_, candidate)) {
      fail(nullptr, ENFILE);
      break;
    }
    if (make(candidate)) {
      removal_.made(fd_);
      scratch_ = std::move(candidate);
      return true;
    }
    if (error.code != EEXIST) break;
  }
  removal_.disarm();
  return false;
}

bool PosixOutput::create() {
#ifdef O_TMPFILE
  // Unnamed, nothing is left should the run end by any means. The mode is
  // taken as a plain create takes it, less the umask.
  fd_ = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // An unnamed file that no link can name would be copied for nothing.
    link_ = learnedUnnamedLink(fd_, directory_);
    // Where the close reports nothing, there is nothing for a duplicate to
    // tell.
    if (link_ != UnnamedLink::none && !closeReportsNothing_) closeCheck_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (link_ != UnnamedLink::none && (closeReportsNothing_ || closeCheck_ >= 0)) {
      way_ = Way::unnamed;
      return true;
    }
    // One descriptor short, or no way to name it: the scratch way needs
    // neither a duplicate nor a link.
    ::close(fd_);
    fd_ = -1;
  }
#endif
  // Where the directory's filesystem or the system has no unnamed files.
  way_ = Way::scratch;
  return underScratchName([this](const Bytes& name) {
    fd_ = openat(directory_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) return fail("openat", errno);
    if (lockedAsWriter(name)) return true;
    // A run looking for scratch files that their writers left took it for
    // one between the open and the lock: it is that run's to remove.
    ::close(fd_);
    fd_ = -1;
    return fail(nullptr, EEXIST);
  });
}

// The writer's lock on the scratch file just made as name, which tells
// other runs that it is being written (see scratch_lock.h). A filesystem
// without locks leaves the file unproven to them, and so alone.
bool PosixOutput::lockedAsWriter(const Bytes& name) {
  switch (lockForWriting(fd_)) {
    case WriterLock::unavailable: return true;
    case WriterLock::taken: return false;
    case WriterLock::held: break;
  }
  // Another run may have locked and removed it before the lock was taken.
  struct stat opened, named;
  return fstat(fd_, &opened) == 0 && fstatat(directory_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         identityOf(opened) == identityOf(named);
}

bool PosixOutput::removeEntry() {
  return unlinkat(directory_, leaf_.c_str(), 0) == 0 || errno == ENOENT || fail("unlinkat", errno);
}

bool PosixOutput::write(const char* data, std::size_t count) {
  ScratchRemoval::Use use(removal_);
  while (count > 0) {
    ssize_t n = ::write(fd_, data, count);
    if (n > 0) {
      data += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return fail("write", n < 0 ? errno : 0);
    }
  }
  return true;
}

CopyResult PosixOutput::copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block) {
#ifdef __linux__
  // The kernel copies without the data passing through the process. Any
  // refusal or failure falls back to reading and writing the rest of the
  // block, which also tells a read fault from a write fault.
  int source = from.descriptor();
  ScratchRemoval::Use use(removal_);
  while (count > 0 && copyInKernel_ && source >= 0) {
    off_t at = static_cast<off_t>(offset);
    ssize_t n = copy_file_range(source, &at, fd_, nullptr, count, 0);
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
#endif
  if (count == 0) return CopyResult::copied;
  return OutputSteps::copy(from, offset, count, block);
}

bool PosixOutput::sync() {
  struct stat info;
  if (fstat(fd_, &info) == 0) synced_ = identityOf(info);
  while (fsync(fd_) != 0) {
    if (errno != EINTR) return fail("fsync", errno);
  }
  return true;
}

bool PosixOutput::close() {
  // A close reports what was not yet written (NFS reports its write-back
  // errors there). An unnamed file is gone with its last descriptor and
  // still has to be linked in, so the duplicate is closed in its place.
  if (way_ == Way::unnamed && closeCheck_ < 0) return true;  // a close that reports nothing
  int& closing = way_ == Way::unnamed ? closeCheck_ : fd_;
  // A scratch file stays locked until it is renamed: a duplicate keeps the
  // lock, and the end closes that one in its place.
  int keeper = way_ == Way::scratch ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
  removal_.closing(closing);
  int result = ::close(closing);
  closing = -1;
  if (keeper >= 0) {
    fd_ = keeper;
    removal_.made(fd_);
  }
  return result == 0 || errno == EINTR || fail("close", errno);
}

// Linked straight in where the name is free, which it mostly is: the
// earlier output went at the start.
OutputSteps::Named PosixOutput::publishWhereFree() {
  if (way_ != Way::unnamed) return Named::taken;
  if (linkIn(leaf_)) {
    closeDescriptors();
    return Named::published;
  }
  return error.code == EEXIST ? Named::taken : Named::failed;
}

bool PosixOutput::publish() {
  // A link never replaces, so a name taken meanwhile is replaced by a
  // rename from a scratch name.
  if (way_ == Way::unnamed) {
    // Locked before it has a name, so that no run can take it for one left.
    lockForWriting(fd_);
    if (!underScratchName([this](const Bytes& name) { return linkIn(name); })) return false;
  }
  // A rename replaces a file or link atomically and never a directory.
  if (renameat(directory_, scratch_.c_str(), directory_, leaf_.c_str()) != 0) return fail("renameat", errno);
  removal_.disarm();
  scratch_.clear();
  closeDescriptors();
  return true;
}

bool PosixOutput::syncName() {
  // Opened anew: the directory is held where it may be, to be searched
  // only (O_PATH), and such a descriptor cannot be flushed.
  int directory = openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return takeNameBack("openat", errno);
  int result = 0;
  do {
    result = fsync(directory);
  } while (result != 0 && errno == EINTR);
  int error = errno;
  ::close(directory);
  // A filesystem that cannot flush a directory at all (EINVAL) gives no
  // more than the name as it stands.
  if (result != 0 && error != EINVAL) return takeNameBack("fsync", error);
  return true;
}

// The name is taken from the file just named, and from no other that may
// stand there by now.
bool PosixOutput::takeNameBack(const char* call, int code) {
  struct stat info;
  if (fstatat(directory_, leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
      identityOf(info) == synced_) {
    unlinkat(directory_, leaf_.c_str(), 0);
  }
  return fail(call, code);
}

// Links the unnamed file as leaf, the way known to work when it was made.
bool PosixOutput::linkIn(const Bytes& leaf) {
  if (linkUnnamed(link_, fd_, directory_, leaf.c_str())) return true;
  const int code = errno;
  // The way was learned for the process, with the credentials it had then:
  // should they have changed since, the way that works now is taken.
  if (code != EEXIST) {
    UnnamedLink now = relearnedUnnamedLink(fd_, directory_);
    if (now != UnnamedLink::none && now != link_) {
      link_ = now;
      return linkUnnamed(link_, fd_, directory_, leaf.c_str()) || fail("linkat", errno);
    }
  }
  return fail("linkat", code);
}

void PosixOutput::discard() {
  closeDescriptors();
  if (scratch_.empty()) return;
  unlinkat(directory_, scratch_.c_str(), 0);
  removal_.disarm();
  scratch_.clear();
}

void PosixOutput::closeDescriptors() {
  if (closeCheck_ >= 0) ::close(closeCheck_);
  removal_.closing(fd_);
  if (fd_ >= 0) ::close(fd_);
  closeCheck_ = fd_ = -1;
}

}  // namespace tamberlo
