// The contract of the file systems, kept by the in-memory one and by the
// POSIX system's own, in a temporary directory.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <type_traits>

#include "platform/file_system_contract.h"
#include "platform/posix/file_system.h"

namespace tamberlo::contract {
namespace {

class PosixBackend {
 public:
  static constexpr bool posixEntries = true;
  static constexpr bool limits = true;
  static constexpr bool longLastParts = true;
  static SystemError expected(Situation situation) { return posixAnswer(situation); }

  PosixBackend() {
    const char* base = std::getenv("TMPDIR");
    Bytes pattern = Bytes(base && *base ? base : "/tmp") + "/tamberlo-contract-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~PosixBackend() {
    // The superuser again, to give the permissions back.
    if (unprivileged_ && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
    if (limited_) setrlimit(RLIMIT_FSIZE, &before_);
    if (descriptorsLimited_) setrlimit(RLIMIT_NOFILE, &descriptorsBefore_);
    // Permissions given back, so that everything can go.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ignored);
  }
  PosixBackend(const PosixBackend&) = delete;
  PosixBackend& operator=(const PosixBackend&) = delete;

  FileSystem& files() { return files_; }
  Bytes path(BytesView name) const { return root_ + "/" + Bytes(name); }
  void file(BytesView name, BytesView data) {
    parents(name);
    std::ofstream(path(name), std::ios::binary) << data;
  }
  void directory(BytesView name) { std::filesystem::create_directories(path(name)); }
  void readOnlyDirectory(BytesView name) {
    directory(name);
    chmod(path(name).c_str(), 0555);
    withoutPrivileges();
  }
  void fifo(BytesView name) {
    parents(name);
    mkfifo(path(name).c_str(), 0666);
  }
  void link(BytesView name, BytesView target) {
    parents(name);
    if (symlink(path(target).c_str(), path(name).c_str()) != 0) std::abort();
  }
  void unreadable(BytesView name) {
    chmod(path(name).c_str(), 0);
    withoutPrivileges();
  }
  void shrink(BytesView name, std::size_t size) {
    if (truncate(path(name).c_str(), static_cast<off_t>(size)) != 0) std::abort();
  }
  // A file size limit, as ulimit -f sets it, with SIGXFSZ ignored as the
  // tool ignores it: a write beyond it fails with EFBIG.
  void limitFileSize(std::size_t size) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &before_);
    struct rlimit limit = before_;
    limit.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &limit);
    limited_ = true;
  }
  // A descriptor limit, as ulimit -n sets it, that leaves room for extra
  // descriptors more than the process holds now.
  void limitDescriptors(int extra) {
    int lowestFree = dup(0);
    ::close(lowestFree);
    if (!descriptorsLimited_) getrlimit(RLIMIT_NOFILE, &descriptorsBefore_);
    struct rlimit limit = descriptorsBefore_;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree + extra);
    setrlimit(RLIMIT_NOFILE, &limit);
    descriptorsLimited_ = true;
  }
  // The superuser, whom permissions do not hold back, takes them on as
  // another user (nobody) for the rest of the test, as the user who meets
  // them would.
  bool canTakePermissionsAway() const { return true; }
  std::optional<Bytes> contents(BytesView name) const { return contentsOnDisk(path(name)); }
  bool isDirectory(BytesView name) const {
    struct stat info;
    return lstat(path(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  std::size_t scratchFilesLeft() const { return scratchFilesOnDisk(root_); }

 private:
  void withoutPrivileges() {
    if (geteuid() != 0 || unprivileged_) return;
    chmod(root_.c_str(), 0755);
    if (setegid(65534) != 0 || seteuid(65534) != 0) std::abort();
    unprivileged_ = true;
  }

  void parents(BytesView name) {
    std::size_t slash = name.rfind('/');
    if (slash != BytesView::npos) directory(name.substr(0, slash));
  }

  Bytes root_;
  PosixFileSystem files_;
  struct rlimit before_ {};
  bool limited_ = false;
  struct rlimit descriptorsBefore_ {};
  bool descriptorsLimited_ = false;
  bool unprivileged_ = false;  // the superuser acting as nobody
};


}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, FileSystemContract, MemoryBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, FileSystemContract, PosixBackend);

}  // namespace tamberlo::contract
