#include "riff/data_extraction.h"

#include <gtest/gtest.h>

#include "platform/files_memory.h"
#include "tests/collected_output.h"
#include "tests/wav.h"

namespace tamberlo {
namespace {

using test::chunk;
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

const std::string start = "Stripped file: in.wav.stripped\r\nWorking...\r\n";

// No file the extraction wrote is left under a name of its own.
bool noTemporaryLeft(const MemoryFileSystem& files) {
  for (const auto& [name, entry] : files.entries) {
    if (name.starts_with(MemoryFileSystem::temporaryPrefix)) return false;
  }
  return true;
}

TEST(DataExtraction, ASourceThatShrinksIsAnErrorNotZeroPadding) {
  Extraction x(test::pattern(100000));
  x.files.faults.readableUpTo = 44 + 40000;
  EXPECT_EQ(x.run(), ExitStatus::failure);
  EXPECT_EQ(x.out.bytes, start + "4532813* Error: data chunk could not be read!\r\n");
  EXPECT_EQ(x.files.contents("in.wav.stripped"), nullptr);
  EXPECT_TRUE(noTemporaryLeft(x.files));
}

TEST(DataExtraction, AFailedWriteIsAnError) {
  Extraction x(test::pattern(100000));
  x.files.faults.writableUpTo = 65536;
  EXPECT_EQ(x.run(), ExitStatus::failure);
  EXPECT_EQ(x.out.bytes, start + "453281365581* Error: stripped file could not be written!\r\n");
  EXPECT_EQ(x.files.contents("in.wav.stripped"), nullptr);
  EXPECT_TRUE(noTemporaryLeft(x.files));
}

// Every byte was copied, but the file never got its name: the earlier
// output is gone all the same, and nothing is left in its place.
TEST(DataExtraction, AFailedCloseOrNamingIsAnError) {
  const struct {
    const char* what;
    bool MemoryFaults::*fault;
  } cases[] = {{"close", &MemoryFaults::failClose}, {"naming", &MemoryFaults::failPublish}};
  for (const auto& c : cases) {
    Extraction x("abc");
    x.files.addFile("in.wav.stripped", "earlier output");
    x.files.faults.*c.fault = true;
    EXPECT_EQ(x.run(), ExitStatus::failure) << c.what;
    EXPECT_EQ(x.out.bytes, start + "45* Error: stripped file could not be written!\r\n") << c.what;
    EXPECT_EQ(x.files.contents("in.wav.stripped"), nullptr) << c.what;
    EXPECT_TRUE(noTemporaryLeft(x.files)) << c.what;
  }
}

TEST(DataExtraction, AFailedCreateIsAnError) {
  Extraction x("abc");
  x.files.faults.failCreate = true;
  EXPECT_EQ(x.run(), ExitStatus::failure);
  EXPECT_EQ(x.out.bytes, "Stripped file: in.wav.stripped\r\n* Error: stripped file could not be created!\r\n");
}

// Emptying an entry that could not be deleted would write through it, into
// whatever it is: another user's file, a mount point, a FIFO.
TEST(DataExtraction, AnEntryThatCannotBeDeletedIsNotWrittenThrough) {
  for (bool regular : {true, false}) {
    Extraction x("abc");
    MemoryEntry earlier;
    earlier.regular = regular;
    earlier.data = std::make_shared<Bytes>("earlier output");
    x.files.entries["in.wav.stripped"] = earlier;
    x.files.faults.failRemove = true;
    EXPECT_EQ(x.run(), ExitStatus::failure) << regular;
    EXPECT_EQ(x.out.bytes, "Stripped file: in.wav.stripped\r\n* Error: stripped file could not be created!\r\n")
        << regular;
    EXPECT_TRUE(x.files.entries.at("in.wav.stripped").regular == regular) << regular;
    EXPECT_EQ(*x.files.entries.at("in.wav.stripped").data, "earlier output") << regular;
    EXPECT_TRUE(noTemporaryLeft(x.files)) << regular;
  }
}

}  // namespace
}  // namespace tamberlo
