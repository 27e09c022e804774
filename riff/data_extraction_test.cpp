#include "riff/data_extraction.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/memory/file_system.h"
#include "tests/collected_output.h"
#include "tests/expected_lines.h"
#include "tests/wav.h"

namespace tamberlo {
namespace {

using test::chunk;
using test::lines;
using test::fmtChunk;
using test::riff;

using Collected = test::CollectedOutput;

struct Extraction {
  MemoryFileSystem files;
  Collected out;
  ConsoleOut console{out};

  explicit Extraction(const std::string& data) {
    files.addFile("in.wav", riff(fmtChunk() + chunk("data", data)));
  }
  ExitStatus run() {
    std::optional<DataChunk> found = walkToDataChunk(files, console, "in.wav");
    if (!found) return ExitStatus::failure;
    out.bytes.clear();
    return extractDataChunkTo(files, console, "in.wav.stripped", std::move(*found), &reason);
  }
  SystemError reason;
};

const std::string notCreated = lines({test::notCreated});
const std::string notWritten = lines({test::notWritten});
const std::string working = lines({test::working});

// Every fault at the seam to the file system, each met with an earlier
// output at the name: a fault before any byte is copied leaves that output as
// it was; a fault once the copy has begun takes it, since it went when the
// copy began, and leaves nothing in its place. Either way no file the
// extraction wrote stays under a name of its own, and the run knows which
// call failed and why.
TEST(DataExtraction, EveryFaultOfTheFileSystemIsAnErrorLine) {
  const struct {
    const char* what;
    std::string data;
    void (*fault)(MemoryFaults&);
    std::string shown;  // after the "Stripped file: " line
    bool earlierStays;
    const char* call;
    int code;
  } cases[] = {
      {"directory", "abc", [](MemoryFaults& f) { f.failOpenDirectory = EMFILE; }, notCreated, true, "openat", EMFILE},
      {"create", "abc", [](MemoryFaults& f) { f.failCreate = EACCES; }, notCreated, true, "openat", EACCES},
      {"delete", "abc", [](MemoryFaults& f) { f.failRemove = EPERM; }, notCreated, true, "unlinkat", EPERM},
      {"shrinking source", test::pattern(100000), [](MemoryFaults& f) { f.readableUpTo = 44 + 40000; },
       working + "4532813" + lines({test::dataNotRead}), false, "pread", 0},
      {"failing source", test::pattern(100000),
       [](MemoryFaults& f) {
         f.readableUpTo = 44 + 40000;
         f.readError = EIO;
       },
       working + "4532813" + lines({test::dataNotRead}), false, "pread", EIO},
      {"write", test::pattern(100000), [](MemoryFaults& f) { f.writableUpTo = 65536; },
       working + "453281365581" + notWritten, false, "write", ENOSPC},
      {"close", "abc", [](MemoryFaults& f) { f.failClose = EIO; }, working + "45" + notWritten, false, "close", EIO},
      {"naming", "abc", [](MemoryFaults& f) { f.failPublish = EACCES; }, working + "45" + notWritten, false,
       "renameat", EACCES},
  };
  for (const auto& c : cases) {
    Extraction x(c.data);
    x.files.addFile("in.wav.stripped", "earlier output");
    c.fault(x.files.faults);
    EXPECT_EQ(x.run(), ExitStatus::failure) << c.what;
    EXPECT_EQ(x.out.bytes, lines({test::strippedFile("in.wav.stripped")}) + c.shown) << c.what;
    const Bytes* left = x.files.contents("in.wav.stripped");
    if (c.earlierStays) {
      ASSERT_NE(left, nullptr) << c.what;
      EXPECT_EQ(*left, "earlier output") << c.what;
    } else {
      EXPECT_EQ(left, nullptr) << c.what;
    }
    EXPECT_TRUE(x.files.scratchFiles().empty()) << c.what;
    EXPECT_STREQ(x.reason.call, c.call) << c.what;
    EXPECT_EQ(x.reason.code, c.code) << c.what;
  }
}

// Emptying an entry that could not be deleted would write through it, into
// whatever it is: another user's file, a mount point, a FIFO.
TEST(DataExtraction, AnEntryThatCannotBeDeletedIsNotWrittenThrough) {
  Extraction x("abc");
  x.files.addSpecial("in.wav.stripped");
  x.files.faults.failRemove = EPERM;
  EXPECT_EQ(x.run(), ExitStatus::failure);
  EXPECT_EQ(x.out.bytes, lines({test::strippedFile("in.wav.stripped")}) + notCreated);
  EXPECT_EQ(x.files.entries.at("in.wav.stripped").kind, MemoryEntry::Kind::special);
  EXPECT_TRUE(x.files.scratchFiles().empty());
}

// Several extractions at once, each with its own file system and console,
// as the batch program runs them: nothing that one run keeps is another's.
TEST(DataExtraction, RunsInSeveralThreadsAtOnce) {
  constexpr int runs = 8;
  const auto data = [](int run) { return std::string(10 * CopyBlockSize + 7, static_cast<char>('a' + run)); };
  std::vector<std::string> stripped(runs);
  std::vector<std::thread> threads;
  for (int run = 0; run < runs; ++run) {
    threads.emplace_back([run, &data, &stripped] {
      Extraction x(data(run));
      if (x.run() == ExitStatus::success) stripped[run] = *x.files.contents("in.wav.stripped");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int run = 0; run < runs; ++run) EXPECT_TRUE(stripped[run] == data(run)) << run;
}

}  // namespace
}  // namespace tamberlo
