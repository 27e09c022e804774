#pragma once

// What every FileSystem must answer alike: the same directory built in each
// backend, the same questions asked. The in-memory one judges the run in the
// unit tests and the fuzzer, so wherever it answers differently from the
// real system, those judge a tool that does not exist.
//
// A backend of the suite builds the directory (names relative to a
// directory of the test's own) and says what its system answers where
// systems differ in their words: expected(situation), the call and the error.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "riff/entry_exists.h"
#include "platform/files.h"
#include "platform/memory/file_system.h"
#include "platform/scratch_name.h"

namespace tamberlo::contract {

// Where the systems' words differ.
enum class Situation {
  refused,  // the layer refused, no call failed
  openMissing,
  openThroughFile,
  openDirectory,
  openFifo,
  directoryMissing,
  directoryIsAFile,
  lastPartTooLong,
  zeroByte,
  directoryNotWritable,
  directoryAtTheName,
  shrunk,
  fileSizeLimit,
  noDescriptorForTheDirectory,
  noDescriptorForTheFile,
  unreadable,
};

// What a POSIX system answers, through the POSIX backend's calls.
// What the backends on a real disk read back of the directory a test made:
// a file's bytes (none when it is not a regular file), and how many scratch
// files are left anywhere below it.
inline std::optional<Bytes> contentsOnDisk(const Bytes& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline std::size_t scratchFilesOnDisk(const Bytes& root) {
  std::size_t found = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
    if (entry.path().filename().string().starts_with(".")) ++found;
  }
  return found;
}

inline SystemError posixAnswer(Situation situation) {
  switch (situation) {
    case Situation::refused: return {};
    case Situation::openMissing: return {"openat", ENOENT};
    case Situation::openThroughFile: return {"openat", ENOTDIR};
    case Situation::openDirectory: return {nullptr, EISDIR};
    case Situation::openFifo: return {nullptr, EINVAL};
    case Situation::directoryMissing: return {"openat", ENOENT};
    case Situation::directoryIsAFile: return {"openat", ENOTDIR};
    case Situation::lastPartTooLong: return {"fstatat", ENAMETOOLONG};
    case Situation::zeroByte: return {nullptr, EINVAL};
    case Situation::directoryNotWritable: return {"openat", EACCES};
    case Situation::directoryAtTheName: return {"renameat", EISDIR};
    case Situation::shrunk: return {"pread", 0};
    case Situation::fileSizeLimit: return {"write", EFBIG};
    case Situation::noDescriptorForTheDirectory: return {"openat", EMFILE};
    case Situation::noDescriptorForTheFile: return {"openat", EMFILE};
    case Situation::unreadable: return {"openat", EACCES};
  }
  return {};
}

// The fake, which answers as a POSIX system does.
class MemoryBackend {
 public:
  static constexpr bool posixEntries = true;
  static constexpr bool limits = true;
  static constexpr bool longLastParts = true;
  static SystemError expected(Situation situation) { return posixAnswer(situation); }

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

TYPED_TEST_SUITE_P(FileSystemContract);

void expectError(SystemError got, SystemError expected, const std::string& what = "") {
  EXPECT_STREQ(got.call, expected.call) << what;
  EXPECT_EQ(got.code, expected.code) << what << ": " << reasonText(got);
}

// A wildcard stands for bytes of the last part alone; the directory is taken
// as named. What counts as existing: files and directories, through links;
// not a FIFO, which could stall the run, nor a link that leads nowhere.
TYPED_TEST_P(FileSystemContract, ExistenceAndPatterns) {
  auto& b = this->b;
  if (!TypeParam::posixEntries) GTEST_SKIP() << "FIFOs and symbolic links are POSIX entries";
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
TYPED_TEST_P(FileSystemContract, OnlyARegularFileOpensForReading) {
  auto& b = this->b;
  b.file("in.wav", "abc");
  b.directory("d.wav");
  ASSERT_TRUE(this->input("in.wav"));
  EXPECT_EQ(this->input("in.wav")->identity(), this->input("in.wav")->identity());
  EXPECT_NE(this->input("in.wav")->identity(), FileIdentity{});
  const struct {
    const char* name;
    Situation situation;
  } refused[] = {
      {"missing.wav", Situation::openMissing},
      {"in.wav/x", Situation::openThroughFile},
      {"d.wav", Situation::openDirectory},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(this->input(c.name)) << c.name;
    expectError(this->files().lastError(), TypeParam::expected(c.situation), c.name);
  }
  if (!TypeParam::posixEntries) return;
  b.fifo("f.wav");
  b.link("lf.wav", "in.wav");
  b.link("ld.wav", "missing.wav");
  ASSERT_TRUE(this->input("lf.wav"));
  EXPECT_EQ(this->input("lf.wav")->identity(), this->input("in.wav")->identity());
  EXPECT_FALSE(this->input("ld.wav"));
  expectError(this->files().lastError(), TypeParam::expected(Situation::openMissing), "dangling link");
  EXPECT_FALSE(this->input("f.wav"));
  expectError(this->files().lastError(), TypeParam::expected(Situation::openFifo), "FIFO");
}

// The output's directory must be there, and be a directory; a last part
// must fit a directory entry. Refused before any copy is made.
TYPED_TEST_P(FileSystemContract, AnOutputNeedsADirectoryThatCanHoldItsName) {
  auto& b = this->b;
  b.file("file", "");
  if (TypeParam::longLastParts) {
    const Bytes atLimit(directoryEntryRoom, 'n');
    EXPECT_TRUE(this->writeOutput(atLimit, "data"));
    EXPECT_EQ(b.contents(atLimit), "data");
  }
  const struct {
    Bytes name;
    Situation situation;
  } refused[] = {
      {"missing/out", Situation::directoryMissing},
      {"file/out", Situation::directoryIsAFile},
      {Bytes(directoryEntryRoom + 1, 'n'), Situation::lastPartTooLong},
      {Bytes(300, 'n'), Situation::lastPartTooLong},
      {Bytes("a\0b", 3), Situation::zeroByte},
  };
  for (const auto& c : refused) {
    Output out = this->prepare(c.name);
    EXPECT_EQ(out.state(), Output::State::failed) << c.name.size();
    EXPECT_FALSE(out.start(false));
    expectError(out.lastError(), TypeParam::expected(c.situation), c.name.substr(0, 12));
  }
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

TYPED_TEST_P(FileSystemContract, AnOutputCannotBeMadeInADirectoryThatCannotBeWritten) {
  auto& b = this->b;
  if (!b.canTakePermissionsAway()) GTEST_SKIP() << "permissions do not hold this user back";
  b.readOnlyDirectory("ro");
  Output out = this->prepare("ro/out");
  EXPECT_EQ(out.state(), Output::State::prepared);
  EXPECT_FALSE(out.start(false));
  expectError(out.lastError(), TypeParam::expected(Situation::directoryNotWritable));
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// What may stand at the output name, as the extraction meets it: each entry
// but a directory is replaced, and a link itself, never what it leads to.
TYPED_TEST_P(FileSystemContract, WhatStandsAtTheOutputName) {
  const struct {
    const char* what;
    void (*make)(TypeParam&);
    EntryKind kind;
    bool posixEntry;
  } cases[] = {
      {"nothing", [](TypeParam&) {}, EntryKind::none, false},
      {"file", [](TypeParam& b) { b.file("out", "earlier"); }, EntryKind::other, false},
      {"link to a file", [](TypeParam& b) { b.link("out", "target"); }, EntryKind::other, true},
      {"link to a directory", [](TypeParam& b) { b.link("out", "dir"); }, EntryKind::other, true},
      {"dangling link", [](TypeParam& b) { b.link("out", "missing"); }, EntryKind::other, true},
      {"FIFO", [](TypeParam& b) { b.fifo("out"); }, EntryKind::other, true},
  };
  for (const auto& c : cases) {
    if (c.posixEntry && !TypeParam::posixEntries) continue;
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
TYPED_TEST_P(FileSystemContract, ADirectoryAtTheOutputNameStays) {
  auto& b = this->b;
  b.directory("out");
  Output out = this->prepare("out");
  EXPECT_EQ(out.entryKind(), EntryKind::directory);
  EXPECT_TRUE(out.start(false));
  EXPECT_TRUE(out.write("new", 3));
  EXPECT_FALSE(out.finish());
  expectError(out.lastError(), TypeParam::expected(Situation::directoryAtTheName));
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
TYPED_TEST_P(FileSystemContract, TheInputIsKnownUnderEveryName) {
  auto& b = this->b;
  b.file("in.wav", "input");
  b.file("other", "other");
  std::unique_ptr<InputFile> in = this->input("in.wav");
  ASSERT_TRUE(in);
  EXPECT_TRUE(this->prepare("in.wav", in->identity()).leadsToInput());
  EXPECT_FALSE(this->prepare("other", in->identity()).leadsToInput());
  EXPECT_FALSE(this->prepare("none", in->identity()).leadsToInput());
  if (!TypeParam::posixEntries) return;
  b.link("in.wav.stripped", "in.wav");
  EXPECT_TRUE(this->prepare("in.wav.stripped", in->identity()).leadsToInput());

  Output out = this->prepare("late", in->identity());
  EXPECT_TRUE(out.start(false));
  b.link("late", "in.wav");
  EXPECT_FALSE(out.finish());
  expectError(out.lastError(), SystemError{});
  EXPECT_EQ(b.contents("in.wav"), "input");
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// The steps in their order only: a call out of turn is refused and changes
// nothing; an output dropped before it is finished leaves nothing.
TYPED_TEST_P(FileSystemContract, CallsOutOfTurnAreRefused) {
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
    expectError(out.lastError(), SystemError{});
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
TYPED_TEST_P(FileSystemContract, AShrunkInputEndsTheCopyEarly) {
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
  expectError(out.lastError(), TypeParam::expected(Situation::shrunk));
  EXPECT_EQ(out.state(), Output::State::failed);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

TYPED_TEST_P(FileSystemContract, LimitsAreToldApartFromPermissions) {
  auto& b = this->b;
  if (!TypeParam::limits) GTEST_SKIP() << "ulimit is a POSIX matter";
  b.limitFileSize(4);
  {
    Output limited = this->prepare("limited");
    ASSERT_TRUE(limited.start(false));
    EXPECT_FALSE(limited.write("0123456789", 10));
    expectError(limited.lastError(), TypeParam::expected(Situation::fileSizeLimit), "file size limit");
  }
  EXPECT_EQ(b.contents("limited"), std::nullopt);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);

  // A descriptor limit: none left for the output's directory, none for the
  // file, or room enough for the scratch way, which needs no duplicate.
  const struct {
    int extra;
    Situation situation;
    bool prepared, written;
  } limits[] = {{0, Situation::noDescriptorForTheDirectory, false, false},
                {1, Situation::noDescriptorForTheFile, true, false},
                {2, Situation::refused, true, true}};
  for (const auto& c : limits) {
    {
      b.limitDescriptors(c.extra);
      Output out = this->prepare("few");
      EXPECT_EQ(out.state() != Output::State::failed, c.prepared) << c.extra;
      EXPECT_EQ(out.start(false) && out.write("x", 1) && out.finish(), c.written) << c.extra;
      if (!c.written) expectError(out.lastError(), TypeParam::expected(c.situation), std::to_string(c.extra));
    }
    b.limitDescriptors(100);
  }
  EXPECT_EQ(b.contents("few"), "x");
  EXPECT_EQ(b.scratchFilesLeft(), 0u);

  if (!b.canTakePermissionsAway()) return;
  b.file("secret.wav", "");
  b.unreadable("secret.wav");
  EXPECT_FALSE(this->input("secret.wav"));
  expectError(this->files().lastError(), TypeParam::expected(Situation::unreadable), "unreadable");
}

REGISTER_TYPED_TEST_SUITE_P(FileSystemContract, ExistenceAndPatterns, OnlyARegularFileOpensForReading,
                            AnOutputNeedsADirectoryThatCanHoldItsName,
                            AnOutputCannotBeMadeInADirectoryThatCannotBeWritten, WhatStandsAtTheOutputName,
                            ADirectoryAtTheOutputNameStays, TheInputIsKnownUnderEveryName,
                            CallsOutOfTurnAreRefused, AShrunkInputEndsTheCopyEarly,
                            LimitsAreToldApartFromPermissions);

}  // namespace tamberlo::contract
