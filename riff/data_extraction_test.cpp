#include "riff/data_extraction.h"

#include <gtest/gtest.h>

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
    return extractDataChunk(files, console, "in.wav", std::move(*found));
  }
};

// No file the extraction wrote is left under a name of its own.
bool noScratchLeft(const MemoryFileSystem& files) {
  for (const auto& [name, entry] : files.entries) {
    if (name.starts_with(MemoryFileSystem::scratchPrefix)) return false;
  }
  return true;
}

const std::string notCreated = lines({test::notCreated});
const std::string notWritten = lines({test::notWritten});
const std::string working = lines({test::working});

// Every fault at the seam to the file system, each met with an earlier
// output at the name: a fault before any byte is copied leaves that output as
// it was; a fault once the copy has begun takes it, since it went when the
// copy began, and leaves nothing in its place. Either way no file the
// extraction wrote stays under a name of its own.
TEST(DataExtraction, EveryFaultOfTheFileSystemIsAnErrorLine) {
  const struct {
    const char* what;
    std::string data;
    void (*fault)(MemoryFaults&);
    std::string shown;  // after the "Stripped file: " line
    bool earlierStays;
  } cases[] = {
      {"directory", "abc", [](MemoryFaults& f) { f.failOpenDirectory = true; }, notCreated, true},
      {"create", "abc", [](MemoryFaults& f) { f.failCreate = true; }, notCreated, true},
      {"delete", "abc", [](MemoryFaults& f) { f.failRemove = true; }, notCreated, true},
      {"shrinking source", test::pattern(100000), [](MemoryFaults& f) { f.readableUpTo = 44 + 40000; },
       working + "4532813" + lines({test::dataNotRead}), false},
      {"write", test::pattern(100000), [](MemoryFaults& f) { f.writableUpTo = 65536; },
       working + "453281365581" + notWritten, false},
      {"close", "abc", [](MemoryFaults& f) { f.failClose = true; }, working + "45" + notWritten, false},
      {"naming", "abc", [](MemoryFaults& f) { f.failPublish = true; }, working + "45" + notWritten, false},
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
    EXPECT_TRUE(noScratchLeft(x.files)) << c.what;
  }
}

// Emptying an entry that could not be deleted would write through it, into
// whatever it is: another user's file, a mount point, a FIFO.
TEST(DataExtraction, AnEntryThatCannotBeDeletedIsNotWrittenThrough) {
  Extraction x("abc");
  MemoryEntry earlier;
  earlier.regular = false;
  x.files.entries["in.wav.stripped"] = earlier;
  x.files.faults.failRemove = true;
  EXPECT_EQ(x.run(), ExitStatus::failure);
  EXPECT_EQ(x.out.bytes, lines({test::strippedFile("in.wav.stripped")}) + notCreated);
  EXPECT_FALSE(x.files.entries.at("in.wav.stripped").regular);
  EXPECT_TRUE(noScratchLeft(x.files));
}

// The file refuses what the real ones refuse, so that a change that drops
// the close, or names a file twice, fails here as it would for real.
TEST(DataExtraction, TheOutputFileRefusesACallOutOfTurn) {
  MemoryFileSystem files;
  std::unique_ptr<OutputDirectory> directory = files.openOutputDirectory("out");
  std::unique_ptr<OutputFile> file = directory->createFile();
  EXPECT_TRUE(file->write("ab", 2));
  EXPECT_FALSE(file->publish());
  EXPECT_TRUE(file->close());
  EXPECT_FALSE(file->write("c", 1));
  EXPECT_TRUE(file->publish());
  EXPECT_FALSE(file->publish());
  EXPECT_EQ(*files.contents("out"), "ab");
}

}  // namespace
}  // namespace tamberlo
