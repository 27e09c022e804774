// The contract of the file systems, kept by the in-memory one and by the
// POSIX system's own, in a temporary directory.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/file_system_contract.h"
#include "platform/posix/file_system.h"
#include "platform/posix/unnamed_link.h"
#include "riff/entry_exists.h"

namespace tamberlo::contract {
namespace {

class PosixBackend {
 public:
  static constexpr bool findsLeftScratch = true;
  static constexpr bool posixEntries = true;
  static constexpr bool limits = true;
  static constexpr bool longLastParts = true;
  static SystemError expected(Situation situation) { return posixAnswer(situation); }

  PosixBackend() {
    const char* base = std::getenv("TMPDIR");
    Bytes pattern = Bytes(base && *base ? base : "/tmp") + "/tamberlo-contract-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    // The way the backend will take here, as its create() finds it.
    int unnamed = open(root_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      int directory = open(root_.c_str(), O_DIRECTORY | O_CLOEXEC);
      unnamedFiles_ = workingUnnamedLink(unnamed, directory) != UnnamedLink::none;
      ::close(directory);
      ::close(unnamed);
    }
  }
  ~PosixBackend() {
    // The superuser again, to give the permissions back.
    if (unprivileged_ && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
    if (limited_) setrlimit(RLIMIT_FSIZE, &before_);
    if (descriptorsLimited_) setrlimit(RLIMIT_NOFILE, &descriptorsBefore_);
    for (const Bytes& name : frozen_) setImmutable(name, false);
    for (const auto& [name, writer] : writers_) ::close(writer);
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
  // A regular file whose every read the kernel fails with EIO: the memory
  // of this process, read at address 0, which is never mapped.
  bool failingReads(BytesView name) {
    ::unlink(path(name).c_str());
    return symlink("/proc/self/mem", path(name).c_str()) == 0;
  }
  // Another user's file in a sticky directory, which this one (nobody)
  // may write in but not delete from. Only root can make it so.
  bool undeletable(BytesView name) {
    if (geteuid() != 0) return false;
    Bytes parent = path(name).substr(0, path(name).rfind('/'));
    if (chmod(parent.c_str(), 01777) != 0) std::abort();
    withoutPrivileges();
    return true;
  }
  // A directory that refuses new names: immutable for root, whom
  // permissions do not hold back, not writable for another user. The
  // naming fails where the backend's way names the file.
  std::optional<SystemError> freeze(BytesView name) {
    const char* call = unnamedFiles_ ? "linkat" : "renameat";
    if (geteuid() != 0) {
      if (chmod(path(name).c_str(), 0555) != 0) std::abort();
      return SystemError{call, EACCES};
    }
    if (!setImmutable(path(name), true)) return std::nullopt;
    frozen_.push_back(path(name));
    return SystemError{call, EPERM};
  }
  void remove(BytesView name) {
    if (::unlink(path(name).c_str()) != 0) std::abort();
  }
  // Whether the backend's outputs here are unnamed files until the end.
  bool unnamedFiles() const { return unnamedFiles_; }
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
  // A scratch file that another run writes now, holding its lock, as a
  // writer holds it, until writerEnds().
  void liveScratch(BytesView name, BytesView data) {
    file(name, data);
    int writer = open(path(name).c_str(), O_WRONLY | O_CLOEXEC);
    if (writer < 0 || flock(writer, LOCK_EX) != 0) std::abort();
    writers_[Bytes(name)] = writer;
  }
  void writerEnds(BytesView name) {
    ::close(writers_.at(Bytes(name)));
    writers_.erase(Bytes(name));
  }

 private:
  void withoutPrivileges() {
    if (geteuid() != 0 || unprivileged_) return;
    chmod(root_.c_str(), 0755);
    if (setegid(65534) != 0 || seteuid(65534) != 0) std::abort();
    unprivileged_ = true;
  }

  static bool setImmutable(const Bytes& name, bool immutable) {
    int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                 ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return done;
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
  bool unnamedFiles_ = false;
  std::vector<Bytes> frozen_;  // immutable, until the end of the test
  std::map<Bytes, int> writers_;  // the live writers' descriptors
};


// A plain create takes the mode 0666 less the umask, and so must the output,
// on either way: an unnamed file made 0600 would make every output on a
// local disk 600 where the scratch way gives 644.
TEST(PosixOutput, TakesTheModeAPlainCreateTakes) {
  // The scratch way, under a descriptor limit, after the other: the
  // sanitizers' first look at a type (UBSan's vptr check) needs a descriptor.
  bool unnamedTested = false;
  for (bool unnamed : {true, false}) {
    for (mode_t mask : {mode_t{022}, mode_t{002}, mode_t{027}}) {
      PosixBackend b;
      if (unnamed && !b.unnamedFiles()) continue;
      unnamedTested = unnamedTested || unnamed;
      const std::string what = (unnamed ? "unnamed, umask " : "scratch name, umask ") + std::to_string(mask);
      // Room for the directory and the file, none for the duplicate that
      // the unnamed way needs: the scratch way, as where no unnamed files are.
      if (!unnamed) b.limitDescriptors(2);
      mode_t before = umask(mask);
      Output out = b.files().prepareOutput(b.path("out"), {});
      bool started = out.start(false);
      umask(before);
      if (!unnamed) b.limitDescriptors(100);
      ASSERT_TRUE(started) << what;
      EXPECT_EQ(b.scratchFilesLeft(), unnamed ? 0u : 1u) << what << ": the way taken";
      EXPECT_TRUE(out.write("x", 1) && out.finish()) << what;
      struct stat info;
      ASSERT_EQ(stat(b.path("out").c_str(), &info), 0) << what;
      EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << what;
    }
  }
  if (!unnamedTested) GTEST_SKIP() << "the temporary directory has no unnamed files: the scratch way alone was tested";
}

// For many outputs, the directory held from one to the next goes only
// where the name's path still leads: one swapped in under the name since
// takes the next output.
TEST(ManyOutputs, AnOutputGoesWhereItsPathLeadsNow) {
  PosixBackend b;
  b.files().forManyOutputs(true);
  b.directory("sub");
  for (const char* leaf : {"a", "b", "c"}) {
    if (*leaf == 'c') {
      ASSERT_EQ(rename(b.path("sub").c_str(), b.path("old").c_str()), 0);
      b.directory("sub");
    }
    Output out = b.files().prepareOutput(b.path(Bytes("sub/") + leaf), {});
    ASSERT_TRUE(out.start(false) && out.write("x", 1) && out.finish()) << leaf;
  }
  EXPECT_EQ(b.contents("sub/c"), "x");
  EXPECT_EQ(b.contents("old/c"), std::nullopt);
  EXPECT_EQ(b.contents("old/b"), "x");
}

// The file itself is looked for and read in the directory held for its
// outputs, and that too only while the name's path still leads there: the
// existence test of each name looks, and what follows it takes its word.
TEST(ManyOutputs, AFileIsLookedForAndReadWhereItsPathLeadsNow) {
  PosixBackend b;
  b.files().forManyOutputs(true);
  b.directory("sub");
  b.file("sub/a", "first");
  auto read = [&](const char* leaf) {
    const Bytes name = b.path(Bytes("sub/") + leaf);
    if (!entryExists(b.files(), name)) return Bytes("not found");
    std::unique_ptr<InputFile> in = b.files().openForReading(name);
    if (!in) return Bytes("not opened");
    char bytes[16];
    return Bytes(bytes, in->readAt(0, bytes, sizeof bytes));
  };
  EXPECT_EQ(read("a"), "first");
  ASSERT_EQ(rename(b.path("sub").c_str(), b.path("old").c_str()), 0);
  b.directory("sub");
  b.file("sub/b", "third");
  // One the renamed directory lacks, then one it holds another file of.
  EXPECT_EQ(read("b"), "third");
  b.file("sub/a", "stale");
  ASSERT_EQ(rename(b.path("sub").c_str(), b.path("older").c_str()), 0);
  b.directory("sub");
  b.file("sub/a", "second");
  EXPECT_EQ(read("a"), "second");
  EXPECT_EQ(read("c"), "not found");
}

// What stands at a name may be taken from a listing of the directory: an
// entry made since is met when the output is named, and replaced then, or
// refused when it is a directory or leads to the input, as at the start.
TEST(ManyOutputs, AnEntryMadeSinceTheListingIsMetAtTheEnd) {
  PosixBackend b;
  b.files().forManyOutputs(true);
  b.file("in.wav", "input");
  std::unique_ptr<InputFile> in = b.files().openForReading(b.path("in.wav"));
  ASSERT_TRUE(in);
  // The first output opens the directory, the second lists it.
  for (const char* leaf : {"first", "second"}) {
    Output out = b.files().prepareOutput(b.path(leaf), in->identity());
    ASSERT_TRUE(out.start(false) && out.write("x", 1) && out.finish()) << leaf;
  }
  b.file("earlier", "earlier");
  b.directory("directory");
  b.link("link", "in.wav");
  const struct {
    const char* name;
    bool published;
  } cases[] = {{"earlier", true}, {"directory", false}, {"link", false}};
  for (const auto& c : cases) {
    Output out = b.files().prepareOutput(b.path(c.name), in->identity());
    const EntryKind kind = out.entryKind();
    if (kind == EntryKind::directory || (kind == EntryKind::other && out.leadsToInput())) continue;
    ASSERT_TRUE(out.start(kind == EntryKind::other) && out.write("new", 3)) << c.name;
    EXPECT_EQ(out.finish(), c.published) << c.name;
  }
  EXPECT_EQ(b.contents("earlier"), "new");
  EXPECT_TRUE(std::filesystem::is_directory(b.path("directory")));
  EXPECT_TRUE(std::filesystem::is_symlink(b.path("link")));
  EXPECT_EQ(b.contents("in.wav"), "input");
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, FileSystemContract, MemoryBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, FileSystemContract, PosixBackend);

}  // namespace tamberlo::contract
