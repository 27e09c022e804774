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

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
  failingDisk,
  undeletable,
  belowThroughFile,   // a directory below a held one, where a file stands
  belowNotWritable,   // a directory below a held one that cannot be written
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
    case Situation::failingDisk: return {"pread", EIO};
    case Situation::undeletable: return {"unlinkat", EPERM};
    case Situation::belowThroughFile: return {"openat", ENOTDIR};
    case Situation::belowNotWritable: return {"mkdirat", EACCES};
  }
  return {};
}

// The fake, which answers as a POSIX system does.
class MemoryBackend {
 public:
  static constexpr bool findsLeftScratch = true;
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
  void unreadable(BytesView name) { files_.entries.at(Bytes(name)).openError = EACCES; }
  void shrink(BytesView name, std::size_t size) { files_.entries.at(Bytes(name)).file->bytes.resize(size); }
  // Every read of the file fails with EIO.
  bool failingReads(BytesView name) {
    files_.entries.at(Bytes(name)).file->readableUpTo = 0;
    return true;
  }
  // The file at name cannot be deleted (as another user's in a sticky
  // directory); false where this backend cannot make it so.
  bool undeletable(BytesView name) {
    files_.entries.at(Bytes(name)).removeError = EPERM;
    return true;
  }
  // Nothing can be named in the directory from now on; what naming the
  // output then fails with, none where this backend cannot make it so.
  std::optional<SystemError> freeze(BytesView name) {
    files_.entries.at(Bytes(name)).writable = false;
    return SystemError{"renameat", EACCES};
  }
  void remove(BytesView name) { files_.entries.erase(Bytes(name)); }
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
  // A scratch file that another run writes now, holding its lock, until
  // writerEnds(), as its process ends.
  void liveScratch(BytesView name, BytesView data) {
    files_.addFile(name, data);
    files_.entries.at(Bytes(name)).writerLocked = true;
  }
  void writerEnds(BytesView name) { files_.entries.at(Bytes(name)).writerLocked = false; }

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

// The steps of an output, each named as a call out of turn names it.
enum class Step { entryKind, leadsToInput, start, write, copy, finish };
inline constexpr Step everyStep[] = {Step::entryKind, Step::leadsToInput, Step::start,
                                     Step::write,     Step::copy,         Step::finish};

inline const char* stepName(Step step) {
  switch (step) {
    case Step::entryKind: return "entryKind";
    case Step::leadsToInput: return "leadsToInput";
    case Step::start: return "start";
    case Step::write: return "write";
    case Step::copy: return "copy";
    case Step::finish: return "finish";
  }
  return "";
}

// The state a step is taken in.
inline Output::State turnOf(Step step) {
  return step == Step::entryKind || step == Step::leadsToInput || step == Step::start ? Output::State::prepared
                                                                                       : Output::State::writing;
}

// Takes the step; true when it answered as a refusal does.
inline bool takeStep(Output& out, Step step, InputFile& in) {
  char block[8];
  switch (step) {
    case Step::entryKind: return out.entryKind() == EntryKind::none;
    case Step::leadsToInput: return !out.leadsToInput();
    case Step::start: return !out.start(false);
    case Step::write: return !out.write("a", 1);
    case Step::copy: return out.copy(in, 0, 1, block) == CopyResult::writeFailed;
    case Step::finish: return !out.finish();
  }
  return false;
}

// A step out of turn is the caller's bug: a debug build stops at it, naming
// it and the state; a release build refuses it and changes nothing.
inline void expectOutOfTurn(Output& out, Step step, InputFile& in) {
  const std::string what = std::string(stepName(step)) + " in state " + stateName(out.state());
#ifdef NDEBUG
  const Output::State before = out.state();
  const SystemError error = out.lastError();
  EXPECT_TRUE(takeStep(out, step, in)) << what;
  EXPECT_EQ(out.state(), before) << what;
  expectError(out.lastError(), error, what);
#elif GTEST_HAS_DEATH_TEST
  EXPECT_DEATH(takeStep(out, step, in), std::string("^BUG: Output::") + stepName(step) +
                                            "\\(\\) called out of turn, in state " + stateName(out.state()) + "\n$")
      << what;
#else
  (void)in;
  GTEST_LOG_(INFO) << what << ": a debug build stops here, which this one cannot test";
#endif
}

// The steps in their order only: each in its turn works; each out of it is
// a call out of turn; an output dropped before it is finished leaves
// nothing.
TYPED_TEST_P(FileSystemContract, CallsOutOfTurnAreRefused) {
  auto& b = this->b;
  b.file("in.wav", "input");
  std::unique_ptr<InputFile> in = this->input("in.wav");
  ASSERT_TRUE(in);
  char block[8];
  {
    Output out = this->prepare("out");
    EXPECT_EQ(out.entryKind(), EntryKind::none);
    EXPECT_FALSE(out.leadsToInput());
    EXPECT_TRUE(out.start(false));
    EXPECT_EQ(out.state(), Output::State::writing);
    EXPECT_TRUE(out.write("ab", 2));
    EXPECT_EQ(out.copy(*in, 0, 5, block), CopyResult::copied);
    EXPECT_TRUE(out.finish());
    EXPECT_EQ(out.state(), Output::State::published);
    expectError(out.lastError(), SystemError{});
  }
  EXPECT_EQ(b.contents("out"), "abinput");

  // Each step in each state but its own, on an output of its own, so that
  // a stop leaves no other half done.
  for (Output::State state : {Output::State::prepared, Output::State::writing, Output::State::published}) {
    for (Step step : everyStep) {
      if (turnOf(step) == state) continue;
      Output out = this->prepare("turns");
      if (state != Output::State::prepared) {
        ASSERT_TRUE(out.start(false));
      }
      if (state == Output::State::published) {
        ASSERT_TRUE(out.finish());
      }
      ASSERT_EQ(out.state(), state);
      expectOutOfTurn(out, step, *in);
    }
  }
  EXPECT_EQ(b.scratchFilesLeft(), 0u);

  {
    Output dropped = this->prepare("dropped");
    EXPECT_TRUE(dropped.start(false));
    EXPECT_TRUE(dropped.write("ab", 2));
  }
  EXPECT_EQ(b.contents("dropped"), std::nullopt);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// A failed output refuses every step, in every build: its refusals are how
// the caller learns of the failure, and lastError() stays the failure's.
TYPED_TEST_P(FileSystemContract, AFailedOutputRefusesEveryStep) {
  auto& b = this->b;
  b.file("in.wav", "input");
  b.directory("out");
  std::unique_ptr<InputFile> in = this->input("in.wav");
  ASSERT_TRUE(in);
  for (Step step : everyStep) {
    Output unprepared = this->prepare("missing/out");
    Output unpublished = this->prepare("out");
    ASSERT_TRUE(unpublished.start(false));
    ASSERT_FALSE(unpublished.finish());
    for (Output* out : {&unprepared, &unpublished}) {
      ASSERT_EQ(out->state(), Output::State::failed);
      const SystemError why = out->lastError();
      EXPECT_TRUE(takeStep(*out, step, *in)) << stepName(step);
      EXPECT_EQ(out->state(), Output::State::failed) << stepName(step);
      expectError(out->lastError(), why, stepName(step));
    }
  }
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// Moved, an output is still one, dropped once, by its last holder; what it
// was moved from has no steps, and every step of it is out of turn.
TYPED_TEST_P(FileSystemContract, AnOutputMovedFromIsInert) {
  auto& b = this->b;
  b.file("in.wav", "input");
  std::unique_ptr<InputFile> in = this->input("in.wav");
  ASSERT_TRUE(in);
  for (Step step : everyStep) {
    Output first = this->prepare("moved");
    Output second = std::move(first);
    EXPECT_EQ(first.state(), Output::State::moved);
    expectError(first.lastError(), SystemError{});
    expectOutOfTurn(first, step, *in);
    EXPECT_TRUE(second.start(false));
    EXPECT_TRUE(second.write("x", 1));
    EXPECT_TRUE(second.finish());
    EXPECT_EQ(b.contents("moved"), "x");
  }
  {
    // Assigned over, an unfinished output is dropped: its scratch file goes.
    Output kept = this->prepare("kept");
    Output over = this->prepare("over");
    ASSERT_TRUE(kept.start(false));
    ASSERT_TRUE(over.start(false));
    ASSERT_TRUE(over.write("lost", 4));
    over = std::move(kept);
    EXPECT_EQ(kept.state(), Output::State::moved);
    EXPECT_EQ(over.state(), Output::State::writing);
    EXPECT_TRUE(over.write("kept", 4));
    EXPECT_TRUE(over.finish());
    Output failed = this->prepare("missing/out");
    failed = std::move(kept);
    EXPECT_EQ(failed.state(), Output::State::moved);
  }
  EXPECT_EQ(b.contents("kept"), "kept");
  EXPECT_EQ(b.contents("over"), std::nullopt);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// An earlier output that goes between the look and its deletion (another
// run's, a user's rm) is as good as deleted.
TYPED_TEST_P(FileSystemContract, AnEarlierOutputGoneMeanwhileIsNoFailure) {
  auto& b = this->b;
  b.file("out", "earlier");
  Output out = this->prepare("out");
  ASSERT_EQ(out.entryKind(), EntryKind::other);
  b.remove("out");
  EXPECT_TRUE(out.start(true));
  expectError(out.lastError(), SystemError{});
  EXPECT_TRUE(out.write("new", 3));
  EXPECT_TRUE(out.finish());
  EXPECT_EQ(b.contents("out"), "new");
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// An earlier output that cannot be deleted stays as it was, and no file is
// left beside it.
TYPED_TEST_P(FileSystemContract, AnEarlierOutputThatCannotBeDeletedStays) {
  auto& b = this->b;
  b.file("sticky/out", "earlier");
  if (!b.undeletable("sticky/out")) GTEST_SKIP() << "another user's file, which only root can make";
  Output out = this->prepare("sticky/out");
  ASSERT_EQ(out.entryKind(), EntryKind::other);
  EXPECT_FALSE(out.start(true));
  EXPECT_EQ(out.state(), Output::State::failed);
  expectError(out.lastError(), TypeParam::expected(Situation::undeletable));
  EXPECT_EQ(b.contents("sticky/out"), "earlier");
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// A directory that comes to refuse new names by the end: the output is not
// published, and nothing stands at its name. (Its scratch file, on the
// scratch way, can be left there: the directory refuses its removal too.)
TYPED_TEST_P(FileSystemContract, AnOutputThatCannotBeNamedIsNotPublished) {
  auto& b = this->b;
  b.directory("frozen");
  Output out = this->prepare("frozen/out");
  ASSERT_TRUE(out.start(false));
  ASSERT_TRUE(out.write("new", 3));
  std::optional<SystemError> refusal = b.freeze("frozen");
  if (!refusal) GTEST_SKIP() << "this filesystem or user cannot make a directory refuse new names";
  EXPECT_FALSE(out.finish());
  EXPECT_EQ(out.state(), Output::State::failed);
  expectError(out.lastError(), *refusal);
  EXPECT_EQ(b.contents("frozen/out"), std::nullopt);
}

// Synced, an output is flushed to the disk before it takes its name, and
// the name after: it is whole under its name, new or in place of an earlier
// one, with nothing left beside it.
TYPED_TEST_P(FileSystemContract, ASyncedOutputIsPublishedWhole) {
  auto& b = this->b;
  b.directory("d");
  b.file("d/earlier", "earlier output");
  this->files().syncOutputs(true);
  EXPECT_TRUE(this->writeOutput("d/new", "new bytes"));
  EXPECT_TRUE(this->writeOutput("d/earlier", "replaced"));
  EXPECT_EQ(b.contents("d/new"), Bytes("new bytes"));
  EXPECT_EQ(b.contents("d/earlier"), Bytes("replaced"));
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
}

// The faults that a user meets, each with the error the system gives.
TYPED_TEST_P(FileSystemContract, AShrunkInputEndsTheCopyEarly) {
  auto& b = this->b;
  b.file("in.wav", Bytes(100, 'i'));
  b.file("other.wav", Bytes(100, 'o'));
  std::unique_ptr<InputFile> in = this->input("in.wav");
  std::unique_ptr<InputFile> other = this->input("other.wav");
  ASSERT_TRUE(in && other);
  char block[100];
  // An input that shrinks once it is open ends early, with no error; the
  // other file is whole.
  b.shrink("in.wav", 10);
  Output out = this->prepare("out");
  ASSERT_TRUE(out.start(false));
  EXPECT_EQ(out.copy(*in, 0, 100, block), CopyResult::shortRead);
  expectError(out.lastError(), TypeParam::expected(Situation::shrunk));
  EXPECT_EQ(out.state(), Output::State::failed);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
  Output whole = this->prepare("whole");
  ASSERT_TRUE(whole.start(false));
  EXPECT_EQ(whole.copy(*other, 0, 100, block), CopyResult::copied);
  EXPECT_TRUE(whole.finish());
  EXPECT_EQ(b.contents("whole"), Bytes(100, 'o'));
}

// A failing disk under one file: its reads fail with EIO, and the copy
// with them; another file reads whole.
TYPED_TEST_P(FileSystemContract, AReadThatFailsEndsTheCopy) {
  auto& b = this->b;
  b.file("other.wav", "other");
  b.file("bad.wav", Bytes(16, 'b'));
  if (!b.failingReads("bad.wav")) GTEST_SKIP() << "no file here whose reads fail";
  std::unique_ptr<InputFile> bad = this->input("bad.wav");
  std::unique_ptr<InputFile> other = this->input("other.wav");
  ASSERT_TRUE(bad && other);
  char block[16];
  Output out = this->prepare("out");
  ASSERT_TRUE(out.start(false));
  EXPECT_EQ(out.copy(*bad, 0, 16, block), CopyResult::shortRead);
  EXPECT_EQ(out.state(), Output::State::failed);
  expectError(out.lastError(), TypeParam::expected(Situation::failingDisk));
  EXPECT_EQ(b.contents("out"), std::nullopt);
  EXPECT_EQ(b.scratchFilesLeft(), 0u);
  EXPECT_EQ(other->readAt(0, block, 5), 5u);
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
  b.file("open.wav", "");
  b.unreadable("secret.wav");
  EXPECT_FALSE(this->input("secret.wav"));
  expectError(this->files().lastError(), TypeParam::expected(Situation::unreadable), "unreadable");
  EXPECT_TRUE(this->input("open.wav"));
}

// Steps that count their discards, and fail the one named.
class CountedSteps final : public OutputSteps {
 public:
  CountedSteps(int& discards, std::string failing) : discards_(discards), failing_(std::move(failing)) {}
  EntryKind entryKind() override { return EntryKind::other; }
  bool leadsTo(const FileIdentity&) override { return failing_ == "leadsTo"; }
  bool create() override { return step("create"); }
  bool removeEntry() override { return step("removeEntry"); }
  bool write(const char*, std::size_t) override { return step("write"); }
  bool sync() override { return step("sync"); }
  bool close() override { return step("close"); }
  bool publish() override { return step("publish"); }
  bool syncName() override { return step("syncName"); }
  void discard() override { ++discards_; }

 private:
  bool step(const char* name) { return failing_ != name || fail(name, EIO); }
  int& discards_;
  std::string failing_;
};

// The Output discards its scratch file once, whichever way it ends
// unpublished, and never once it is published: no backend does.
TEST(OutputLife, DiscardsOnceUnlessPublished) {
  const struct {
    const char* how;
    const char* failing;
    int discards;
  } cases[] = {
      {"published", "", 0},           {"dropped prepared", "", 1}, {"dropped writing", "", 1},
      {"moved, then dropped", "", 1}, {"assigned over", "", 1},    {"create", "create", 1},
      {"removeEntry", "removeEntry", 1}, {"write", "write", 1},   {"close", "close", 1},
      {"publish", "publish", 1},      {"leads to the input", "leadsTo", 1},
      {"sync", "sync", 1},            {"syncName", "syncName", 1},
  };
  for (const auto& c : cases) {
    int discards = 0;
    {
      const bool synced = std::string(c.failing).starts_with("sync");
      Output out(std::make_unique<CountedSteps>(discards, c.failing), FileIdentity{}, synced);
      const std::string how = c.how;
      if (how == "dropped prepared") {
        EXPECT_EQ(out.state(), Output::State::prepared);
      } else if (how == "moved, then dropped") {
        ASSERT_TRUE(out.start(true));
        Output moved = std::move(out);
      } else if (how == "assigned over") {
        ASSERT_TRUE(out.start(true));
        out = Output(SystemError{"openat", ENOENT});
      } else if (out.start(true) && out.write("x", 1) && how != "dropped writing") {
        EXPECT_EQ(out.finish(), how == "published") << how;
      }
      if (*c.failing) {
        EXPECT_EQ(out.state(), Output::State::failed) << how;
      }
    }
    EXPECT_EQ(discards, c.discards) << c.how;
  }
}

// Synced, the file is flushed before its close and the name once given;
// else neither is, as tamberlo writes its file.
TEST(OutputLife, SyncsTheFileBeforeItsCloseAndTheNameAfterIt) {
  class TracedSteps final : public OutputSteps {
   public:
    explicit TracedSteps(std::string& trace) : trace_(trace) {}
    EntryKind entryKind() override { return EntryKind::none; }
    bool leadsTo(const FileIdentity&) override { return false; }
    bool create() override { return step("create"); }
    bool removeEntry() override { return step("removeEntry"); }
    bool write(const char*, std::size_t) override { return step("write"); }
    bool sync() override { return step("sync"); }
    bool close() override { return step("close"); }
    bool publish() override { return step("publish"); }
    bool syncName() override { return step("syncName"); }
    void discard() override { step("discard"); }

   private:
    bool step(const char* name) {
      trace_ += trace_.empty() ? "" : " ";
      trace_ += name;
      return true;
    }
    std::string& trace_;
  };
  for (bool synced : {true, false}) {
    std::string trace;
    Output out(std::make_unique<TracedSteps>(trace), FileIdentity{}, synced);
    EXPECT_TRUE(out.start(false) && out.write("x", 1) && out.finish());
    EXPECT_EQ(trace, synced ? "create write sync close publish syncName" : "create write close publish");
  }
}

// A synced output that cannot be flushed to the disk is not published: the
// file's flush fails before its name is given; the name's, after, takes
// the name back. Unsynced, no flush is made to fail.
TEST(MemoryFaults, ASyncedOutputThatCannotBeFlushedIsNotPublished) {
  using Set = void (*)(MemoryFaults&);
  const struct {
    const char* what;
    bool synced;
    Set fault;
    SystemError expected;
  } cases[] = {
      {"every flush", true, [](MemoryFaults& f) { f.failSync = EIO; }, {"fsync", EIO}},
      {"the file's flush", true, [](MemoryFaults& f) { f.failNth(MemoryCall::sync, 1, EIO); }, {"fsync", EIO}},
      {"the name's flush", true, [](MemoryFaults& f) { f.failNth(MemoryCall::sync, 2, ENOSPC); }, {"fsync", ENOSPC}},
      {"no flush asked", false, [](MemoryFaults& f) { f.failSync = EIO; }, {}},
      {"none fails", true, [](MemoryFaults&) {}, {}},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.addFile("out", "earlier");
    files.syncOutputs(c.synced);
    c.fault(files.faults);
    Output out = files.prepareOutput("out", {});
    bool written = out.start(true) && out.write("new", 3) && out.finish();
    EXPECT_EQ(written, c.expected.call == nullptr) << c.what;
    expectError(out.lastError(), c.expected, c.what);
    const Bytes* left = files.contents("out");
    if (written) {
      EXPECT_TRUE(left && *left == "new") << c.what;
    } else {
      EXPECT_FALSE(left) << c.what;
    }
    EXPECT_TRUE(files.scratchFiles().empty()) << c.what;
  }
}

// The double's alone: faults that no real filesystem here gives on demand
// (a close that reports a write-back error, a rename the server refuses, a
// disk that fails one call in the middle), each at its call, with its
// error, and what the output leaves.
TEST(MemoryFaults, EachCallFailsAtItsTurn) {
  using Set = void (*)(MemoryFaults&);
  const struct {
    const char* what;
    Set fault;
    SystemError expected;
    bool earlierStays;
  } cases[] = {
      {"every close", [](MemoryFaults& f) { f.failClose = EIO; }, {"close", EIO}, false},
      {"every deletion", [](MemoryFaults& f) { f.failRemove = EPERM; }, {"unlinkat", EPERM}, true},
      {"every naming", [](MemoryFaults& f) { f.failPublish = EACCES; }, {"renameat", EACCES}, false},
      {"every read from 2", [](MemoryFaults& f) { f.readableUpTo = 2; f.readError = EIO; }, {"pread", EIO}, false},
      {"the directory", [](MemoryFaults& f) { f.failNth(MemoryCall::openDirectory, 1, EMFILE); }, {"openat", EMFILE}, true},
      {"the create", [](MemoryFaults& f) { f.failNth(MemoryCall::create, 1, ENOSPC); }, {"openat", ENOSPC}, true},
      {"the deletion", [](MemoryFaults& f) { f.failNth(MemoryCall::removeEntry, 1, EBUSY); }, {"unlinkat", EBUSY}, true},
      {"the second write", [](MemoryFaults& f) { f.failNth(MemoryCall::write, 2, ENOSPC); }, {"write", ENOSPC}, false},
      {"the third write", [](MemoryFaults& f) { f.failNth(MemoryCall::write, 3, EIO); }, {"write", EIO}, false},
      {"the first read", [](MemoryFaults& f) { f.failNth(MemoryCall::read, 1, EIO); }, {"pread", EIO}, false},
      {"the close", [](MemoryFaults& f) { f.failNth(MemoryCall::close, 1, EIO); }, {"close", EIO}, false},
      {"the naming", [](MemoryFaults& f) { f.failNth(MemoryCall::publish, 1, EIO); }, {"renameat", EIO}, false},
      {"the fourth write, of three", [](MemoryFaults& f) { f.failNth(MemoryCall::write, 4, EIO); }, {}, false},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.addFile("in.wav", "abcd");
    files.addFile("out", "earlier");
    std::unique_ptr<InputFile> in = files.openForReading("in.wav");
    ASSERT_TRUE(in);
    c.fault(files.faults);
    char block[4];
    // As the extraction takes the steps, writing three times.
    Output out = files.prepareOutput("out", in->identity());
    bool written = out.start(out.entryKind() == EntryKind::other) && out.write("ab", 2) &&
                   out.copy(*in, 0, 4, block) == CopyResult::copied && out.write("cd", 2) && out.finish();
    EXPECT_EQ(written, c.expected.call == nullptr) << c.what;
    expectError(out.lastError(), c.expected, c.what);
    const Bytes* left = files.contents("out");
    const Bytes expected = !written ? "earlier" : "ababcdcd";
    if (written || c.earlierStays) {
      EXPECT_TRUE(left && *left == expected) << c.what;
    } else {
      EXPECT_FALSE(left) << c.what;
    }
    EXPECT_TRUE(files.scratchFiles().empty()) << c.what;
  }
}

// A countdown fails its own call alone: the calls before and after it work.
TEST(MemoryFaults, TheNthCallAloneFails) {
  MemoryFileSystem files;
  files.addFile("in.wav", "abcd");
  files.faults.failNth(MemoryCall::openForReading, 2, EMFILE);
  EXPECT_TRUE(files.openForReading("in.wav"));
  EXPECT_FALSE(files.openForReading("in.wav"));
  expectError(files.lastError(), {"openat", EMFILE});
  EXPECT_TRUE(files.openForReading("in.wav"));
  files.faults.failNth(MemoryCall::create, 2, EMFILE);
  for (bool made : {true, false, true}) {
    Output out = files.prepareOutput("out", {});
    EXPECT_EQ(out.start(false) && out.finish(), made);
  }
}

// The directories below a held one are made or entered level by level and
// held; a link among them is never entered, wherever it leads, and a file
// there is no directory. What stands at a name is told a link not followed.
TYPED_TEST_P(FileSystemContract, DirectoriesBelowAHeldOneAndWhatStandsInThem) {
  auto& b = this->b;
  FileSystem& files = this->files();
  b.directory("base/made");
  b.file("base/f", "");
  std::unique_ptr<Directory> base = files.openDirectory(b.path("base"));
  ASSERT_TRUE(base);
  std::unique_ptr<Directory> held = files.directoriesBelow(*base, "made/x/y");
  ASSERT_TRUE(held);
  EXPECT_TRUE(b.isDirectory("base/made/x/y"));
  Output out = files.prepareOutputIn(*held, "out", {});
  EXPECT_TRUE(out.start(false) && out.write("data", 4) && out.finish());
  EXPECT_EQ(b.contents("base/made/x/y/out"), "data");
  EXPECT_TRUE(files.directoriesBelow(*base, ""));

  EXPECT_FALSE(files.directoriesBelow(*base, "f/z"));
  expectError(files.lastError(), TypeParam::expected(Situation::belowThroughFile), "a file");
  EXPECT_FALSE(files.openDirectory(b.path("base/f")));

  b.file("base/r", "abc");
  std::unique_ptr<InputFile> r = this->input("base/r");
  ASSERT_TRUE(r);
  const Bytes rPath = b.path("base/r");
  for (const OutputPlace& place : {OutputPlace{nullptr, rPath}, OutputPlace{base.get(), "r"}}) {
    std::optional<RegularFile> found = files.regularFileAt(place);
    ASSERT_TRUE(found) << place.name;
    EXPECT_EQ(found->size, 3U);
    EXPECT_EQ(found->modified, r->modified());
    if (found->identity.known) {
      EXPECT_EQ(found->identity, r->identity());
    }
  }
  EXPECT_FALSE(files.regularFileAt({base.get(), "made"}));
  EXPECT_FALSE(files.regularFileAt({base.get(), "none"}));

  if (TypeParam::posixEntries) {
    b.directory("elsewhere");
    b.file("elsewhere/r", "abc");
    b.link("base/l", "elsewhere");
    b.link("base/lr", "elsewhere/r");
    b.fifo("base/fifo");
    EXPECT_FALSE(files.directoriesBelow(*base, "l/z"));
    expectError(files.lastError(), TypeParam::expected(Situation::belowThroughFile), "a link");
    EXPECT_FALSE(b.isDirectory("elsewhere/z"));
    for (const char* name : {"lr", "fifo"}) {
      EXPECT_FALSE(files.regularFileAt({base.get(), name})) << name;
      const Bytes path = b.path(Bytes("base/") + name);
      EXPECT_FALSE(files.regularFileAt({nullptr, path})) << name;
    }
    // The base itself may be reached through a link, the user's own.
    std::unique_ptr<Directory> through = files.openDirectory(b.path("base/l"));
    ASSERT_TRUE(through);
    EXPECT_TRUE(files.regularFileAt({through.get(), "r"}));
  }
  if (b.canTakePermissionsAway()) {
    b.readOnlyDirectory("base/ro");
    EXPECT_FALSE(files.directoriesBelow(*base, "ro/z"));
    expectError(files.lastError(), TypeParam::expected(Situation::belowNotWritable), "read-only");
  }
}

// What earlier runs left beside an output: the scratch names of every
// output in that directory are found, from its name or from the directory
// held; one whose writer has gone (a file, as SIGKILL leaves it) is
// removed, one whose writer still holds its lock stays until that writer
// ends; and one that cannot be proven or removed is left alone, with why.
TYPED_TEST_P(FileSystemContract, ScratchFilesLeftByAnotherRun) {
  if constexpr (!TypeParam::findsLeftScratch) {
    GTEST_SKIP() << "this backend leaves no scratch file that another run must remove";
  } else {
    auto& b = this->b;
    FileSystem& files = this->files();
    const Bytes dead = ".a.wav.stripped.0123456789abcdef", live = ".a.wav.stripped.fedcba9876543210",
                other = ".b.wav.stripped.00000000000000ff";
    b.file("d/" + dead, "part");
    b.liveScratch("d/" + live, "part");
    b.file("d/" + other, "part");
    // Names that only look like scratch names, and the output itself.
    for (const char* name : {".a.wav.stripped", ".a.wav.stripped.0123456789ABCDEF", "a.wav.stripped.0123456789abcdef",
                             "a.wav.stripped"}) {
      b.file(Bytes("d/") + name, "x");
    }
    std::unique_ptr<Directory> held = files.openDirectory(b.path("d"));
    ASSERT_TRUE(held);
    const std::vector<Bytes> expected{dead, live, other};
    const Bytes output = b.path("d/a.wav.stripped"), elsewhere = b.path("none/a.wav.stripped");
    for (const OutputPlace& place : {OutputPlace{nullptr, output}, OutputPlace{held.get(), "a"}}) {
      std::vector<Bytes> found = files.scratchNamesBeside(place);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, expected) << place.name;
    }
    EXPECT_EQ(files.scratchNamesBeside({nullptr, elsewhere}), std::vector<Bytes>{});

    auto remove = [&](const Bytes& name) {
      const Bytes path = b.path("d/" + name);
      return files.removeLeftScratch({nullptr, path}).what;
    };
    EXPECT_EQ(remove(dead), LeftScratch::removed);
    EXPECT_EQ(b.contents("d/" + dead), std::nullopt);
    EXPECT_EQ(remove(dead), LeftScratch::gone);
    EXPECT_EQ(remove(live), LeftScratch::live);
    EXPECT_EQ(b.contents("d/" + live), "part");
    b.writerEnds("d/" + live);
    EXPECT_EQ(files.removeLeftScratch({held.get(), live}).what, LeftScratch::removed);
    EXPECT_EQ(b.contents("d/" + live), std::nullopt);
    EXPECT_EQ(b.contents("d/" + other), "part");

    // The output this file system writes now is never taken for one left.
    Output out = this->prepare("d/b.wav.stripped");
    ASSERT_TRUE(out.start(false) && out.write("new", 3));
    for (const Bytes& name : files.scratchNamesBeside({held.get(), "b.wav.stripped"})) {
      if (name != other) {
        EXPECT_EQ(files.removeLeftScratch({held.get(), name}).what, LeftScratch::live) << name;
      }
    }
    EXPECT_TRUE(out.finish());
    EXPECT_EQ(b.contents("d/b.wav.stripped"), "new");

    if (TypeParam::posixEntries) {
      b.fifo("d/.c.wav.stripped.0000000000000001");
      LeftScratchAnswer fifo = files.removeLeftScratch({held.get(), ".c.wav.stripped.0000000000000001"});
      EXPECT_EQ(fifo.what, LeftScratch::unproven);
      expectError(fifo.why, {nullptr, EINVAL}, "a FIFO");
    }
    if (b.canTakePermissionsAway()) {
      b.file("ro/" + dead, "part");
      b.readOnlyDirectory("ro");
      const Bytes path = b.path("ro/" + dead);
      LeftScratchAnswer kept = files.removeLeftScratch({nullptr, path});
      EXPECT_EQ(kept.what, LeftScratch::unproven);
      expectError(kept.why, {"unlinkat", EACCES}, "read-only");
      EXPECT_EQ(b.contents("ro/" + dead), "part");
    }
  }
}

REGISTER_TYPED_TEST_SUITE_P(FileSystemContract, ExistenceAndPatterns, OnlyARegularFileOpensForReading,
                            AnOutputNeedsADirectoryThatCanHoldItsName,
                            AnOutputCannotBeMadeInADirectoryThatCannotBeWritten, WhatStandsAtTheOutputName,
                            ADirectoryAtTheOutputNameStays, TheInputIsKnownUnderEveryName,
                            CallsOutOfTurnAreRefused, AFailedOutputRefusesEveryStep, AnOutputMovedFromIsInert,
                            AnEarlierOutputGoneMeanwhileIsNoFailure, AnEarlierOutputThatCannotBeDeletedStays,
                            AnOutputThatCannotBeNamedIsNotPublished, ASyncedOutputIsPublishedWhole,
                            AShrunkInputEndsTheCopyEarly, AReadThatFailsEndsTheCopy,
                            LimitsAreToldApartFromPermissions, DirectoriesBelowAHeldOneAndWhatStandsInThem,
                            ScratchFilesLeftByAnotherRun);

}  // namespace tamberlo::contract
