// What every FileSystem must answer alike: the same directory built in each
// backend, the same questions asked. The in-memory one judges the run in the
// unit tests and the fuzzer, so wherever it answers differently from the
// real system, those judge a tool that does not exist.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <type_traits>

#include "cli/run_sequence.h"
#include "platform/memory/file_system.h"
#include "platform/posix/file_system.h"
#include "platform/scratch_name.h"

namespace tamberlo {
namespace {

// Each backend with the same means of building a directory. Names are
// relative to the test's own directory.
class MemoryBackend {
 public:
  FileSystem& files() { return files_; }
  Bytes path(BytesView name) const { return Bytes(name); }
  void file(BytesView name, BytesView data) { files_.addFile(name, data); }
  void directory(BytesView name) { files_.addDirectory(name); }
  void readOnlyDirectory(BytesView name) {
    files_.addDirectory(name);
    files_.entries[Bytes(name)].writable = false;
  }
  void fifo(BytesView name) { files_.addSpecial(name); }
  void link(BytesView name, BytesView target) { files_.addLink(name, target); }
  void unreadable(BytesView name) { files_.faults.failOpenForReading = EACCES; (void)name; }
  void shrink(BytesView name, std::size_t size) {
    (void)name;
    files_.faults.readableUpTo = size;
  }
  void limitFileSize(std::size_t size) {
    files_.faults.writableUpTo = size;
    files_.faults.writeError = EFBIG;
  }
  // Room for extra descriptors more: none for the output's directory, one
  // for it and none for the file, or two, where the scratch way needs no
  // more.
  void limitDescriptors(int extra) {
    files_.faults.failOpenDirectory = extra == 0 ? EMFILE : 0;
    files_.faults.failCreate = extra == 1 ? EMFILE : 0;
  }
  bool canTakePermissionsAway() const { return true; }
  std::optional<Bytes> contents(BytesView name) const {
    const Bytes* data = files_.contents(name);
    return data ? std::optional<Bytes>(*data) : std::nullopt;
  }
  bool isDirectory(BytesView name) const { return files_.entryKind(name) == EntryKind::directory; }
  std::size_t scratchFilesLeft() const { return files_.scratchFiles().size(); }

 private:
  MemoryFileSystem files_;
};

class PosixBackend {
 public:
  PosixBackend() {
    const char* base = std::getenv("TMPDIR");
    Bytes pattern = Bytes(base && *base ? base : "/tmp") + "/tamberlo-contract-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~PosixBackend() {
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
  }
  void fifo(BytesView name) {
    parents(name);
    mkfifo(path(name).c_str(), 0666);
  }
  void link(BytesView name, BytesView target) {
    parents(name);
    if (symlink(path(target).c_str(), path(name).c_str()) != 0) std::abort();
  }
  void unreadable(BytesView name) { chmod(path(name).c_str(), 0); }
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
  // Permissions do not hold the superuser back.
  bool canTakePermissionsAway() const { return geteuid() != 0; }
  std::optional<Bytes> contents(BytesView name) const {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path(name), ignored)) return std::nullopt;
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool isDirectory(BytesView name) const {
    struct stat info;
    return lstat(path(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  std::size_t scratchFilesLeft() const {
    std::size_t found = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      if (entry.path().filename().string().starts_with(".")) ++found;
    }
    return found;
  }

 private:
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
};

template <typename Backend>
class FileSystemContract : public ::testing::Test {
 protected:
  Backend b;

  FileSystem& files() { return b.files(); }

  std::unique_ptr<InputFile> input(BytesView name) { return files().openForReading(b.path(name)); }

  Output prepare(BytesView name, const FileIdentity& identity = {}) {
    return files().prepareOutput(b.path(name), identity);
  }

  // The extraction's own policy: what stands at the name goes once the new
  // file exists; the data written; the file finished.
  bool writeOutput(BytesView name, BytesView data) {
    Output out = prepare(name);
    return out.start(out.entryKind() == EntryKind::other) && out.write(data.data(), data.size()) && out.finish();
  }
};

using Backends = ::testing::Types<MemoryBackend, PosixBackend>;
class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, MemoryBackend> ? "Memory" : "Posix";
  }
};
TYPED_TEST_SUITE(FileSystemContract, Backends, BackendNames);

void expectError(SystemError got, const char* call, int code, const std::string& what = "") {
  EXPECT_STREQ(got.call, call) << what;
  EXPECT_EQ(got.code, code) << what << ": " << reasonText(got);
}

// A wildcard stands for bytes of the last part alone; the directory is taken
// as named. What counts as existing: files and directories, through links;
// not a FIFO, which could stall the run, nor a link that leads nowhere.
TYPED_TEST(FileSystemContract, ExistenceAndPatterns) {
  auto& b = this->b;
  b.file("sub/x.wav", "");
  b.file("sub/plain.wav", "");
  b.fifo("f.wav");
  b.fifo("sub/f.wav");
  b.directory("d.wav");
  b.link("lf.wav", "sub/x.wav");
  b.link("ld.wav", "missing.wav");
  const struct {
    const char* pattern;
    bool exists;
  } cases[] = {
      {"sub/x.wav", true},   {"sub/*.wav", true},   {"sub/?.wav", true},    {"*x.wav", false},
      {"*.wav", true},       {"f*.wav", false},     {"f.wav", false},       {"sub/f*", false},
      {"d.wav", true},       {"d*", true},          {"lf.wav", true},       {"ld.wav", false},
      {"l?.wav", true},      {"s?b/x.wav", false},  {"*/x.wav", false},     {"sub*x.wav", false},
      {"missing.wav", false}, {"sub/x.wav/", false}, {"*", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entryExists(this->files(), b.path(c.pattern)), c.exists) << c.pattern;
  }
}

// Only a file can be read: each other case with what the system says.
TYPED_TEST(FileSystemContract, OnlyARegularFileOpensForReading) {
  auto& b = this->b;
  b.file("in.wav", "abc");
  b.directory("d.wav");
  b.fifo("f.wav");
  b.link("lf.wav", "in.wav");
  b.link("ld.wav", "missing.wav");
  ASSERT_TRUE(this->input("in.wav"));
  ASSERT_TRUE(this->input("lf.wav"));
  EXPECT_EQ(this->input("lf.wav")->identity(), this->input("in.wav")->identity());
  const struct {
    const char* name;
    const char* call;
    int code;
  } refused[] = {
      {"missing.wav", "openat", ENOENT},
      {"ld.wav", "openat", ENOENT},
      {"in.wav/x", "openat", ENOTDIR},
      {"d.wav", nullptr, EISDIR},
      {"f.wav", nullptr, EINVAL},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(this->input(c.name)) << c.name;
    expectError(this->files().lastError(), c.call, c.code, c.name);
  }
}

// The output's directory must be there, and be a directory; a last part
// must fit a directory entry. Refused before any copy is made.
TYPED_TEST(FileSystemContract, AnOutputNeedsADirectoryThatCanHoldItsName) {
  auto& b = this->b;
  b.file("file", "");
  const Bytes atLimit(directoryEntryRoom, 'n');
  EXPECT_TRUE(this->writeOutput(atLimit, "data"));
  EXPECT_EQ(b.contents(atLimit), "data");
  const struct {
    Bytes name;
    const char* call;
    int code;
  } refused[] = {
      {"missing/out", "openat", ENOENT},
      {"file/out", "openat", ENOTDIR},
      {Bytes(directoryEntryRoom + 1, 'n'), "fstatat", ENAMETOOLONG},
      {Bytes(300, 'n'), "fstatat", ENAMETOOLONG},
      {Bytes("a\0b", 3), nullptr, EINVAL},
  };
  for (const auto& c : refused) {
    Output out = this->prepare(c.name);
    EXPECT_EQ(out.state(), Output::State::failed) << c.name.size();
    EXPECT_FALSE(out.start(false));
    expectError(out.lastError(), c.call, c.code, c.name.substr(0, 12));
  }
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

TYPED_TEST(FileSystemContract, AnOutputCannotBeMadeInADirectoryThatCannotBeWritten) {
  auto& b = this->b;
  if (!b.canTakePermissionsAway()) GTEST_SKIP() << "the superuser writes in any directory";
  b.readOnlyDirectory("ro");
  Output out = this->prepare("ro/out");
  EXPECT_EQ(out.state(), Output::State::prepared);
  EXPECT_FALSE(out.start(false));
  expectError(out.lastError(), "openat", EACCES);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// What may stand at the output name, as the extraction meets it: each entry
// but a directory is replaced, and a link itself, never what it leads to.
TYPED_TEST(FileSystemContract, WhatStandsAtTheOutputName) {
  const struct {
    const char* what;
    void (*make)(TypeParam&);
    EntryKind kind;
  } cases[] = {
      {"nothing", [](TypeParam&) {}, EntryKind::none},
      {"file", [](TypeParam& b) { b.file("out", "earlier"); }, EntryKind::other},
      {"link to a file", [](TypeParam& b) { b.link("out", "target"); }, EntryKind::other},
      {"link to a directory", [](TypeParam& b) { b.link("out", "dir"); }, EntryKind::other},
      {"dangling link", [](TypeParam& b) { b.link("out", "missing"); }, EntryKind::other},
      {"FIFO", [](TypeParam& b) { b.fifo("out"); }, EntryKind::other},
  };
  for (const auto& c : cases) {
    TypeParam b;
    b.file("target", "target's own");
    b.directory("dir");
    c.make(b);
    Output out = b.files().prepareOutput(b.path("out"), {});
    EXPECT_EQ(out.entryKind(), c.kind) << c.what;
    EXPECT_FALSE(out.leadsToInput()) << c.what;
    EXPECT_TRUE(out.start(c.kind == EntryKind::other)) << c.what;
    EXPECT_TRUE(out.write("new", 3)) << c.what;
    EXPECT_TRUE(out.finish()) << c.what;
    EXPECT_EQ(b.contents("out"), "new") << c.what;
    EXPECT_EQ(b.contents("target"), "target's own") << c.what;
    EXPECT_TRUE(b.isDirectory("dir")) << c.what;
    EXPECT_EQ(b.scratchFilesLeft(), 0u) << c.what;
  }
}

// A directory is never replaced: met at the start or come by the end.
TYPED_TEST(FileSystemContract, ADirectoryAtTheOutputNameStays) {
  auto& b = this->b;
  b.directory("out");
  Output out = this->prepare("out");
  EXPECT_EQ(out.entryKind(), EntryKind::directory);
  EXPECT_TRUE(out.start(false));
  EXPECT_TRUE(out.write("new", 3));
  EXPECT_FALSE(out.finish());
  expectError(out.lastError(), "renameat", EISDIR);
  EXPECT_TRUE(b.isDirectory("out"));
  EXPECT_EQ(b.scratchFilesLeft(), 0u);

  Output late = this->prepare("later");
  EXPECT_TRUE(late.start(false));
  b.directory("later");
  EXPECT_FALSE(late.finish());
  EXPECT_TRUE(b.isDirectory("later"));
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// The input, under its own name or through a link, is known as the input;
// should the name come to lead to it by the end, it is not published.
TYPED_TEST(FileSystemContract, TheInputIsKnownUnderEveryName) {
  auto& b = this->b;
  b.file("in.wav", "input");
  b.link("in.wav.stripped", "in.wav");
  std::unique_ptr<InputFile> in = this->input("in.wav");
  ASSERT_TRUE(in);
  EXPECT_TRUE(this->prepare("in.wav", in->identity()).leadsToInput());
  EXPECT_TRUE(this->prepare("in.wav.stripped", in->identity()).leadsToInput());
  EXPECT_FALSE(this->prepare("other", in->identity()).leadsToInput());

  Output out = this->prepare("late", in->identity());
  EXPECT_TRUE(out.start(false));
  b.link("late", "in.wav");
  EXPECT_FALSE(out.finish());
  expectError(out.lastError(), nullptr, 0);
  EXPECT_EQ(b.contents("in.wav"), "input");
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// The steps in their order only: a call out of turn is refused and changes
// nothing; an output dropped before it is finished leaves nothing.
TYPED_TEST(FileSystemContract, CallsOutOfTurnAreRefused) {
  auto& b = this->b;
  b.file("in.wav", "input");
  std::unique_ptr<InputFile> in = this->input("in.wav");
  char block[8];
  {
    Output out = this->prepare("out");
    EXPECT_FALSE(out.write("a", 1));
    EXPECT_EQ(out.copy(*in, 0, 5, block), CopyResult::writeFailed);
    EXPECT_FALSE(out.finish());
    EXPECT_EQ(out.state(), Output::State::prepared);
    expectError(out.lastError(), nullptr, 0);
    EXPECT_TRUE(out.start(false));
    EXPECT_FALSE(out.start(false));
    EXPECT_EQ(out.entryKind(), EntryKind::none);
    EXPECT_EQ(out.state(), Output::State::writing);
    EXPECT_TRUE(out.write("ab", 2));
    EXPECT_EQ(out.copy(*in, 0, 5, block), CopyResult::copied);
    EXPECT_TRUE(out.finish());
    EXPECT_EQ(out.state(), Output::State::published);
    EXPECT_FALSE(out.finish());
    EXPECT_FALSE(out.write("c", 1));
    EXPECT_EQ(out.copy(*in, 0, 5, block), CopyResult::writeFailed);
    EXPECT_EQ(out.state(), Output::State::published);
  }
  EXPECT_EQ(b.contents("out"), "abinput");
  {
    Output dropped = this->prepare("dropped");
    EXPECT_TRUE(dropped.start(false));
    EXPECT_TRUE(dropped.write("ab", 2));
  }
  EXPECT_EQ(b.contents("dropped"), std::nullopt);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
  // Moved, an output is still one: dropped once, by its last holder.
  Output first = this->prepare("moved");
  EXPECT_TRUE(first.start(false));
  Output second = std::move(first);
  EXPECT_TRUE(second.write("x", 1));
  EXPECT_TRUE(second.finish());
  EXPECT_EQ(b.contents("moved"), "x");
}

// The faults that a user meets, each with the error the system gives.
TYPED_TEST(FileSystemContract, FaultsCarryTheSystemsError) {
  auto& b = this->b;
  b.file("in.wav", Bytes(100, 'i'));
  std::unique_ptr<InputFile> in = this->input("in.wav");
  ASSERT_TRUE(in);
  char block[100];

  // An input that shrinks once it is open ends early, with no error.
  b.shrink("in.wav", 10);
  Output out = this->prepare("out");
  ASSERT_TRUE(out.start(false));
  EXPECT_EQ(out.copy(*in, 0, 100, block), CopyResult::shortRead);
  expectError(out.lastError(), "pread", 0, "shrunk");
  EXPECT_EQ(out.state(), Output::State::failed);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);

  // A file size limit.
  b.limitFileSize(4);
  Output limited = this->prepare("limited");
  ASSERT_TRUE(limited.start(false));
  EXPECT_FALSE(limited.write("0123456789", 10));
  expectError(limited.lastError(), "write", EFBIG, "file size limit");
  EXPECT_EQ(b.contents("limited"), std::nullopt);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);

  // A descriptor limit, told apart from a permission: none left for the
  // output's directory, none for the file, or room enough for the scratch
  // way, which needs no duplicate.
  const struct {
    int extra;
    const char* call;  // of the failure, if any
    bool prepared;
  } limits[] = {{0, "openat", false}, {1, "openat", true}, {2, nullptr, true}};
  for (const auto& c : limits) {
    {
      b.limitDescriptors(c.extra);
      Output limitedOut = this->prepare("few");
      EXPECT_EQ(limitedOut.state() != Output::State::failed, c.prepared) << c.extra;
      bool written = limitedOut.start(false) && limitedOut.write("x", 1) && limitedOut.finish();
      EXPECT_EQ(written, c.call == nullptr) << c.extra;
      if (c.call) expectError(limitedOut.lastError(), c.call, EMFILE, std::to_string(c.extra));
    }
    b.limitDescriptors(100);
  }
  EXPECT_EQ(b.contents("few"), "x");
  EXPECT_EQ(b.scratchFilesLeft(), 0u);

  if (!b.canTakePermissionsAway()) return;
  b.file("secret.wav", "");
  b.unreadable("secret.wav");
  EXPECT_FALSE(this->input("secret.wav"));
  expectError(this->files().lastError(), "openat", EACCES, "unreadable");
}

}  // namespace
}  // namespace tamberlo
