#include "riff/data_extraction.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/memory/file_system.h"
#include "riff/copy_loop.h"
#include "tests/recorded_events.h"
#include "tests/wav.h"

namespace tamberlo {
namespace {

using test::chunk;
using test::fmtChunk;
using test::riff;

using Told = std::vector<std::string>;

struct Extraction {
  MemoryFileSystem files;
  test::RecordedEvents events;

  explicit Extraction(const std::string& data) {
    files.addFile("in.wav", riff(fmtChunk() + chunk("data", data)));
  }
  std::optional<Failure> run() {
    WalkResult walked = walkToDataChunk(files, "in.wav", events);
    if (!walked.chunk) return walked.failure;
    events.told.clear();
    return extractDataChunk(files, "in.wav.stripped", {}, std::move(*walked.chunk), events);
  }
};

// The data of 100000 bytes at position 45, block by block.
const Told blocks = {"block 45 0", "block 32813 32768", "block 65581 65536", "block 98349 98304"};
Told first(std::size_t count) { return Told(blocks.begin(), blocks.begin() + static_cast<long>(count)); }
Told started(Told after) {
  after.insert(after.begin(), {"output in.wav.stripped", "copy"});
  return after;
}

TEST(DataExtraction, TellsEachBlockAndCompletes) {
  Extraction x(test::pattern(100000));
  EXPECT_FALSE(x.run());
  Told told = started(blocks);
  told.push_back("completed");
  EXPECT_EQ(x.events.told, told);
  EXPECT_EQ(*x.files.contents("in.wav.stripped"), test::pattern(100000));
}

// Every fault at the seam to the file system, each met with an earlier
// output at the name: a fault before any byte is copied leaves that output as
// it was; a fault once the copy has begun takes it, since it went when the
// copy began, and leaves nothing in its place. Either way no file the
// extraction wrote stays under a name of its own, and the failure names the
// call that failed and why.
TEST(DataExtraction, EveryFaultOfTheFileSystemIsAFailure) {
  const struct {
    const char* what;
    std::string data;
    void (*fault)(MemoryFaults&);
    FailureKind kind;
    Told told;
    bool earlierStays;
    const char* call;
    int code;
  } cases[] = {
      {"directory", "abc", [](MemoryFaults& f) { f.failOpenDirectory = EMFILE; }, FailureKind::notCreated,
       {"output in.wav.stripped"}, true, "openat", EMFILE},
      {"create", "abc", [](MemoryFaults& f) { f.failCreate = EACCES; }, FailureKind::notCreated,
       {"output in.wav.stripped"}, true, "openat", EACCES},
      {"delete", "abc", [](MemoryFaults& f) { f.failRemove = EPERM; }, FailureKind::notCreated,
       {"output in.wav.stripped"}, true, "unlinkat", EPERM},
      {"shrinking source", test::pattern(100000), [](MemoryFaults& f) { f.readableUpTo = 44 + 40000; },
       FailureKind::dataChunkNotRead, started(first(2)), false, "pread", 0},
      {"failing source", test::pattern(100000),
       [](MemoryFaults& f) {
         f.readableUpTo = 44 + 40000;
         f.readError = EIO;
       },
       FailureKind::dataChunkNotRead, started(first(2)), false, "pread", EIO},
      {"write", test::pattern(100000), [](MemoryFaults& f) { f.writableUpTo = 65536; }, FailureKind::notWritten,
       started(first(3)), false, "write", ENOSPC},
      {"close", "abc", [](MemoryFaults& f) { f.failClose = EIO; }, FailureKind::notWritten, started(first(1)), false,
       "close", EIO},
      {"naming", "abc", [](MemoryFaults& f) { f.failPublish = EACCES; }, FailureKind::notWritten, started(first(1)),
       false, "renameat", EACCES},
  };
  for (const auto& c : cases) {
    Extraction x(c.data);
    x.files.addFile("in.wav.stripped", "earlier output");
    c.fault(x.files.faults);
    std::optional<Failure> failure = x.run();
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->kind, c.kind) << c.what;
    EXPECT_STREQ(failure->reason.call, c.call) << c.what;
    EXPECT_EQ(failure->reason.code, c.code) << c.what;
    EXPECT_EQ(x.events.told, c.told) << c.what;
    const Bytes* left = x.files.contents("in.wav.stripped");
    if (c.earlierStays) {
      ASSERT_NE(left, nullptr) << c.what;
      EXPECT_EQ(*left, "earlier output") << c.what;
    } else {
      EXPECT_EQ(left, nullptr) << c.what;
    }
    EXPECT_TRUE(x.files.scratchFiles().empty()) << c.what;
  }
}

// Emptying an entry that could not be deleted would write through it, into
// whatever it is: another user's file, a mount point, a FIFO.
TEST(DataExtraction, AnEntryThatCannotBeDeletedIsNotWrittenThrough) {
  Extraction x("abc");
  x.files.addSpecial("in.wav.stripped");
  x.files.faults.failRemove = EPERM;
  std::optional<Failure> failure = x.run();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FailureKind::notCreated);
  EXPECT_EQ(x.files.entries.at("in.wav.stripped").kind, MemoryEntry::Kind::special);
  EXPECT_TRUE(x.files.scratchFiles().empty());
}

// What the tool refuses to replace, it refuses before any call: a
// directory with the error the system gives for it, the input under
// another name with a kind of its own. Neither is touched.
TEST(DataExtraction, RefusesADirectoryOrTheInputAtTheOutputName) {
  Extraction directory("abc");
  directory.files.addDirectory("in.wav.stripped");
  std::optional<Failure> failure = directory.run();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FailureKind::notCreated);
  EXPECT_EQ(failure->reason.call, nullptr);
  EXPECT_EQ(failure->reason.code, EISDIR);
  EXPECT_EQ(directory.files.entryKind("in.wav.stripped"), EntryKind::directory);

  Extraction link("abc");
  link.files.addLink("in.wav.stripped", "in.wav");
  failure = link.run();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FailureKind::outputLeadsToInput);
  EXPECT_EQ(failure->reason.call, nullptr);
  EXPECT_EQ(failure->reason.code, 0);
  EXPECT_EQ(link.events.told, Told{"output in.wav.stripped"});
  EXPECT_EQ(link.files.entries.at("in.wav.stripped").kind, MemoryEntry::Kind::link);
  EXPECT_TRUE(link.files.scratchFiles().empty());
}

// Several extractions at once, each with its own file system, as the batch
// program runs them: nothing that one run keeps is another's.
TEST(DataExtraction, RunsInSeveralThreadsAtOnce) {
  constexpr int runs = 8;
  const auto data = [](int run) { return std::string(10 * CopyBlockSize + 7, static_cast<char>('a' + run)); };
  std::vector<std::string> stripped(runs);
  std::vector<std::thread> threads;
  for (int run = 0; run < runs; ++run) {
    threads.emplace_back([run, &data, &stripped] {
      Extraction x(data(run));
      if (!x.run()) stripped[run] = *x.files.contents("in.wav.stripped");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int run = 0; run < runs; ++run) EXPECT_TRUE(stripped[run] == data(run)) << run;
}

}  // namespace
}  // namespace tamberlo
